// A read-only passthrough file system that behaves like a network share: every look-up,
// attribute call, open and read waits DELAY_MS milliseconds first (a round trip to the
// server). Folder listings carry each entry's type, as a share's listing does. No attribute
// or entry caching (unless CACHE_S asks for it) and direct I/O, so every operation of a
// client reaches it. It counts every operation the kernel asks of it, and the most round
// trips waited for at once (the client's concurrency), and writes them as JSON to COUNTS at
// unmount.
//
//   bench_slowshare SOURCE MOUNTPOINT COUNTS [DELAY_MS [CACHE_S]]   (1 ms and 0 s unless given)
//
// CACHE_S lets the client keep the names and attributes it was told for that many seconds,
// as a network share's client does: a file rewritten in SOURCE meanwhile then shows its
// former size while its reads (direct I/O) give what it holds now.
//
// Runs in the foreground until the mount point is unmounted. It is written on libfuse3's
// low-level interface and multithreaded loop, with enough threads that waiting requests
// never queue behind each other: its own cost is microseconds a request, so what the
// benchmark measures is the client. (A Python server spent more processor time a scan than
// the scan it served, and libfuse's path-based interface let few first look-ups of a folder
// run at once.)

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

enum Op { Lookup, Getattr, Readlink, Opendir, Readdir, Releasedir, Open, Read, Flush, Release, Statfs, Forget, OpCount };
const char* const opNames[OpCount] = {"lookup", "getattr", "readlink", "opendir", "readdir", "releasedir",
                                      "open",   "read",    "flush",    "release", "statfs",  "forget"};

// A file or folder the kernel knows, by the source's device and inode: an O_PATH descriptor
// of it and the number of look-ups the kernel has not yet forgotten.
struct Inode {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t lookups = 0;
};

struct Share {
    Inode root;
    std::mutex mutex;  // guards `inodes` and every Inode::lookups
    std::map<std::pair<dev_t, ino_t>, Inode*> inodes;
    std::string countsPath;
    std::chrono::microseconds delay{1000};
    double cacheSeconds = 0;  // how long the client may keep names and attributes
    std::atomic<long> counts[OpCount] = {};
    std::atomic<int> waiting{0};
    std::atomic<int> mostWaiting{0};
};
Share share;

void count(Op op) { share.counts[op].fetch_add(1, std::memory_order_relaxed); }

void roundTrip() {
    const int now = share.waiting.fetch_add(1) + 1;
    int most = share.mostWaiting.load();
    while (now > most && !share.mostWaiting.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(share.delay);
    share.waiting.fetch_sub(1);
}

Inode& inodeOf(fuse_ino_t ino) {
    return ino == FUSE_ROOT_ID ? share.root : *reinterpret_cast<Inode*>(static_cast<uintptr_t>(ino));
}

int statOf(const Inode& inode, struct stat* st) {
    return fstatat(inode.fd, "", st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

void slowLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    count(Lookup);
    roundTrip();
    fuse_entry_param e {};
    const int fd = openat(inodeOf(parent).fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    if (fstatat(fd, "", &e.attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        close(fd);
        fuse_reply_err(req, error);
        return;
    }
    Inode* inode = nullptr;
    {
        const std::lock_guard<std::mutex> lock(share.mutex);
        Inode*& known = share.inodes[{e.attr.st_dev, e.attr.st_ino}];
        if (!known) {
            known = new Inode;
            known->fd = fd;
            known->device = e.attr.st_dev;
            known->inode = e.attr.st_ino;
        } else {
            close(fd);
        }
        ++known->lookups;
        inode = known;
    }
    e.ino = reinterpret_cast<uintptr_t>(inode);
    e.attr_timeout = share.cacheSeconds;
    e.entry_timeout = share.cacheSeconds;
    fuse_reply_entry(req, &e);
}

void forgetOne(fuse_ino_t ino, uint64_t lookups) {
    if (ino == FUSE_ROOT_ID)
        return;
    Inode& inode = inodeOf(ino);
    const std::lock_guard<std::mutex> lock(share.mutex);
    inode.lookups -= std::min(lookups, inode.lookups);
    if (inode.lookups == 0) {
        share.inodes.erase({inode.device, inode.inode});
        close(inode.fd);
        delete &inode;
    }
}

void slowForget(fuse_req_t req, fuse_ino_t ino, uint64_t lookups) {
    count(Forget);
    forgetOne(ino, lookups);
    fuse_reply_none(req);
}

void slowForgetMulti(fuse_req_t req, size_t n, fuse_forget_data* forgets) {
    count(Forget);
    for (size_t i = 0; i < n; ++i)
        forgetOne(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void slowGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    count(Getattr);
    roundTrip();
    struct stat st {};
    const int error = statOf(inodeOf(ino), &st);
    if (error)
        fuse_reply_err(req, error);
    else
        fuse_reply_attr(req, &st, share.cacheSeconds);
}

void slowReadlink(fuse_req_t req, fuse_ino_t ino) {
    count(Readlink);
    char target[PATH_MAX + 1];
    const ssize_t n = readlinkat(inodeOf(ino).fd, "", target, PATH_MAX);
    if (n < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    target[n] = '\0';
    fuse_reply_readlink(req, target);
}

// An O_PATH descriptor reopened for reading, as the kernel does for /proc/self/fd/N.
int reopen(const Inode& inode, int flags) {
    const std::string path = "/proc/self/fd/" + std::to_string(inode.fd);
    return open(path.c_str(), flags | O_CLOEXEC);
}

// An open folder: its stream, and an entry read that did not fit the last reply.
struct Folder {
    DIR* dir = nullptr;
    off_t offset = 0;
    dirent* pending = nullptr;
};

void slowOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    count(Opendir);
    const int fd = reopen(inodeOf(ino), O_RDONLY | O_DIRECTORY);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        fuse_reply_err(req, error);
        return;
    }
    fi->fh = reinterpret_cast<uintptr_t>(new Folder{dir, 0, nullptr});
    if (fuse_reply_open(req, fi) != 0) {
        closedir(dir);
        delete reinterpret_cast<Folder*>(static_cast<uintptr_t>(fi->fh));
    }
}

void slowReaddir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    count(Readdir);
    Folder& folder = *reinterpret_cast<Folder*>(static_cast<uintptr_t>(fi->fh));
    if (offset != folder.offset) {
        seekdir(folder.dir, offset);
        folder.pending = nullptr;
        folder.offset = offset;
    }
    std::vector<char> reply(size);
    size_t used = 0;
    for (;;) {
        dirent* entry = folder.pending;
        if (!entry) {
            errno = 0;
            entry = readdir(folder.dir);
            if (!entry) {
                if (errno != 0 && used == 0) {
                    fuse_reply_err(req, errno);
                    return;
                }
                break;
            }
        }
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        const size_t needed = fuse_add_direntry(req, reply.data() + used, size - used, entry->d_name, &st, entry->d_off);
        if (needed > size - used) {
            folder.pending = entry;  // the next reply starts with it
            break;
        }
        folder.pending = nullptr;
        folder.offset = entry->d_off;
        used += needed;
    }
    fuse_reply_buf(req, reply.data(), used);
}

void slowReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    count(Releasedir);
    Folder* folder = reinterpret_cast<Folder*>(static_cast<uintptr_t>(fi->fh));
    closedir(folder->dir);
    delete folder;
    fuse_reply_err(req, 0);
}

void slowOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    count(Open);
    if ((fi->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(req, EROFS);
        return;
    }
    roundTrip();
    const int fd = reopen(inodeOf(ino), O_RDONLY | (fi->flags & O_NONBLOCK));
    if (fd < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = 1;
    fi->keep_cache = 0;
    if (fuse_reply_open(req, fi) != 0)
        close(fd);
}

void slowRead(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    count(Read);
    roundTrip();
    thread_local std::vector<char> buffer;
    if (buffer.size() < size)
        buffer.resize(size);
    const ssize_t n = pread(static_cast<int>(fi->fh), buffer.data(), size, offset);
    if (n < 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_buf(req, buffer.data(), static_cast<size_t>(n));
}

void slowFlush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    count(Flush);
    fuse_reply_err(req, 0);
}

void slowRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    count(Release);
    close(static_cast<int>(fi->fh));
    fuse_reply_err(req, 0);
}

void slowStatfs(fuse_req_t req, fuse_ino_t) {
    count(Statfs);
    struct statvfs st {};
    if (fstatvfs(share.root.fd, &st) != 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_statfs(req, &st);
}

// Look-ups in one folder side by side, as a network file system's client makes them.
// libfuse 3.14 (Debian 12) leaves FUSE_PARALLEL_DIROPS out of its answer to the kernel's
// INIT although its documentation calls it on by default; without it the kernel looks up
// the names of a folder it has not seen yet one at a time, which a network share's client
// does not. So the answer is mended on its way to the kernel: the session reads and writes
// the device through these two functions, which set the flag in the INIT answer.
constexpr uint32_t kInitOpcode = 26;          // FUSE_INIT
constexpr uint32_t kParallelDirops = 1u << 18;  // FUSE_PARALLEL_DIROPS
std::atomic<uint64_t> initUnique{0};

ssize_t deviceRead(int fd, void* buffer, size_t size, void*) {
    const ssize_t n = read(fd, buffer, size);
    uint32_t opcode = 0;
    if (n >= 16 && initUnique.load() == 0) {
        std::memcpy(&opcode, static_cast<char*>(buffer) + 4, sizeof opcode);
        if (opcode == kInitOpcode) {
            uint64_t unique = 0;
            std::memcpy(&unique, static_cast<char*>(buffer) + 8, sizeof unique);
            initUnique.store(unique);
        }
    }
    return n;
}

ssize_t deviceWritev(int fd, iovec* iov, int count, void*) {
    // The answer: a header (length, error, unique) and, for INIT, fuse_init_out, whose
    // fourth 32-bit field is the flags.
    if (count >= 2 && iov[0].iov_len >= 16 && iov[1].iov_len >= 16 && initUnique.load() != 0) {
        uint64_t unique = 0;
        std::memcpy(&unique, static_cast<char*>(iov[0].iov_base) + 8, sizeof unique);
        if (unique == initUnique.load()) {
            uint32_t flags = 0;
            std::memcpy(&flags, static_cast<char*>(iov[1].iov_base) + 12, sizeof flags);
            flags |= kParallelDirops;
            std::memcpy(static_cast<char*>(iov[1].iov_base) + 12, &flags, sizeof flags);
        }
    }
    return writev(fd, iov, count);
}

void slowDestroy(void*) {
    std::FILE* out = std::fopen(share.countsPath.c_str(), "w");
    if (!out) {
        std::perror(share.countsPath.c_str());
        return;
    }
    std::fputc('{', out);
    for (int op = 0; op < OpCount; ++op)
        if (const long n = share.counts[op].load())
            std::fprintf(out, "\"%s\": %ld, ", opNames[op], n);
    std::fprintf(out, "\"most in flight\": %d}\n", share.mostWaiting.load());
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT COUNTS [DELAY_MS [CACHE_S]]\n", argv[0]);
        return 2;
    }
    share.root.fd = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (share.root.fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    share.countsPath = argv[3];
    if (argc >= 5) {
        char* end = nullptr;
        const double ms = std::strtod(argv[4], &end);
        if (*end || !(ms >= 0 && ms <= 10000)) {
            std::fprintf(stderr, "%s: DELAY_MS must be a number of milliseconds from 0 to 10000\n", argv[0]);
            return 2;
        }
        share.delay = std::chrono::microseconds(static_cast<long>(ms * 1000));
    }
    if (argc == 6) {
        char* end = nullptr;
        const double seconds = std::strtod(argv[5], &end);
        if (*end || !(seconds >= 0 && seconds <= 86400)) {
            std::fprintf(stderr, "%s: CACHE_S must be a number of seconds from 0 to 86400\n", argv[0]);
            return 2;
        }
        share.cacheSeconds = seconds;
    }

    fuse_lowlevel_ops ops {};
    ops.lookup = slowLookup;
    ops.forget = slowForget;
    ops.forget_multi = slowForgetMulti;
    ops.getattr = slowGetattr;
    ops.readlink = slowReadlink;
    ops.opendir = slowOpendir;
    ops.readdir = slowReaddir;
    ops.releasedir = slowReleasedir;
    ops.open = slowOpen;
    ops.read = slowRead;
    ops.flush = slowFlush;
    ops.release = slowRelease;
    ops.statfs = slowStatfs;
    ops.destroy = slowDestroy;

    char program[] = "bench_slowshare";
    char options[] = "-o";
    char optionList[] = "ro,fsname=slowshare,subtype=slowshare";
    char* args[] = {program, options, optionList, nullptr};
    fuse_args fargs = FUSE_ARGS_INIT(3, args);
    fuse_session* session = fuse_session_new(&fargs, &ops, sizeof ops, nullptr);
    if (!session)
        return 1;
    int result = 1;
    if (fuse_set_signal_handlers(session) == 0) {
        fuse_custom_io io {};
        io.read = deviceRead;
        io.writev = deviceWritev;
        if (fuse_session_mount(session, argv[2]) == 0) {
            if (fuse_session_custom_io(session, &io, fuse_session_fd(session)) != 0)
                std::fprintf(stderr, "bench_slowshare: look-ups in a folder stay one at a time\n");
            // A request that waits for its round trip holds a thread; libfuse's default
            // of 10 threads would queue the client's requests behind each other.
            fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(config, 256);
            fuse_loop_cfg_set_idle_threads(config, 64);
            result = fuse_session_loop_mt(session, config) == 0 ? 0 : 1;
            fuse_loop_cfg_destroy(config);
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    for (const auto& [key, inode] : share.inodes) {  // the look-ups the kernel never forgot
        close(inode->fd);
        delete inode;
    }
    close(share.root.fd);
    return result;
}
