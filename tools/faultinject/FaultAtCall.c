/* A preload library for fault-injection runs: fails chosen calls of libfiu's failure points
 * by their number, so that a run is repeated exactly ("the 7th pread fails with EIO").
 *
 *   LD_PRELOAD="/usr/lib/fiu/fiu_posix_preload.so libmirelka_faultatcall.so" \
 *   MIRELKA_FAULTS="posix/io/rw/pread@7:5 libc/mm/malloc@1200" program ...
 *
 * Each fault is POINT@N[:ERRNO]: the N-th call (from 1) through the point fails, with that
 * error number (libfiu picks one of the function's own otherwise). With MIRELKA_FAULT_COUNTS
 * set to a file, the number of calls of every point named is appended to it at exit
 * ("POINT COUNT" lines), so that a sweep knows how far to go; with MIRELKA_FAULT_TRACE set,
 * the stack of every call failed is printed on standard error. Only libfiu's control API is
 * used: the calls themselves are failed by libfiu's POSIX preload library, except openat
 * (and openat64), which that library does not wrap: they are failed here, through the
 * point of open (posix/io/oc/open), since an opening by a name in an open folder is an
 * opening all the same. */
#define _GNU_SOURCE  /* RTLD_NEXT, O_TMPFILE */
#define FIU_ENABLE 1 /* fiu_fail is a call, not 0, in the wrappers below */
#include <fiu-control.h>
#include <fiu.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/types.h>
#include <execinfo.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_FAULTS 16
#define MAX_NAME 64

struct Fault {
  char point[MAX_NAME];
  long call;  /* 0: only counted */
  long error; /* 0: libfiu's choice */
};

struct Point {
  char name[MAX_NAME];
  atomic_long calls;
};

static struct Fault faults[MAX_FAULTS];
static int faultCount;
static struct Point points[MAX_FAULTS];
static int pointCount;
static char countsFile[4096];
static int trace;

static struct Point* pointNamed(const char* name) {
  for (int i = 0; i < pointCount; ++i)
    if (strcmp(points[i].name, name) == 0) return &points[i];
  return NULL;
}

/* Called by libfiu for every call through an enabled point; allocates nothing. */
static int decide(const char* name, int* failnum, void** failinfo, unsigned int* flags) {
  (void)failnum;
  (void)flags;
  struct Point* p = pointNamed(name);
  if (!p) return 0;
  const long call = atomic_fetch_add(&p->calls, 1) + 1;
  for (int i = 0; i < faultCount; ++i) {
    if (faults[i].call == call && strcmp(faults[i].point, name) == 0) {
      *failinfo = (void*)(intptr_t)faults[i].error;
      if (trace) {  // where the call failed, for a finding
        void* frames[32];
        fprintf(stderr, "fault: %s@%ld\n", name, call);
        backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
      }
      return 1;
    }
  }
  return 0;
}

typedef int (*OpenAtFunction)(int, const char*, int, ...);
static OpenAtFunction realOpenat;
static OpenAtFunction realOpenat64;

static int failedOpening(void) {
  void* info = fiu_failinfo();
  errno = info ? (int)(intptr_t)info : EACCES;
  return -1;
}

static mode_t modeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  if (fiu_fail("posix/io/oc/open")) return failedOpening();
  if (!realOpenat) realOpenat = (OpenAtFunction)dlsym(RTLD_NEXT, "openat");
  return realOpenat(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  if (fiu_fail("posix/io/oc/open")) return failedOpening();
  if (!realOpenat64) realOpenat64 = (OpenAtFunction)dlsym(RTLD_NEXT, "openat64");
  return realOpenat64(folder, path, flags, mode);
}

static void writeCounts(void) {
  if (!countsFile[0]) return;
  FILE* out = fopen(countsFile, "a");
  if (!out) return;
  for (int i = 0; i < pointCount; ++i) fprintf(out, "%s %ld\n", points[i].name, atomic_load(&points[i].calls));
  fclose(out);
}

/* libfiu's POSIX library looks up the functions it wraps when first called on a thread,
 * under libfiu's lock; that deadlocks with a thread that loads a library meanwhile (the
 * dynamic linker's lock, then an allocation through libfiu). The programs load libraries
 * on threads of their own only for iconv's converters of the code page: those are loaded
 * here, while the process has one thread, and kept, and every wrapped function the
 * programs use is called once. A deadlock of the tool is then not taken for one of the
 * program. */
static void warmUp(void) {
  const char* codePage = getenv("MIRELKA_ANSI_CODEPAGE");
  if (!codePage || !*codePage) codePage = "WINDOWS-1251";
  (void)iconv_open("UTF-16LE", codePage);  // kept open: the converters stay loaded
  (void)iconv_open(codePage, "UTF-16LE");
  (void)iconv_open("UTF-16LE", "UTF-8");
  void* block = malloc(16);
  block = realloc(block, 32);
  free(block);
  free(calloc(1, 16));
  free(strdup("x"));
  free(strndup("x", 1));
  char byte;
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (read(fd, &byte, 1) < 0 || pread(fd, &byte, 1, 0) < 0) byte = 0;
    close(fd);
  }
  DIR* dir = opendir("/");
  if (dir) {
    while (readdir(dir)) {
    }
    closedir(dir);
  }
  FILE* file = fopen("/dev/null", "r");
  if (file) {
    if (fread(&byte, 1, 1, file) == 0) byte = 0;
    fclose(file);
  }
}

__attribute__((constructor)) static void start(void) {
  const char* wanted = getenv("MIRELKA_FAULTS");
  const char* counts = getenv("MIRELKA_FAULT_COUNTS");
  trace = getenv("MIRELKA_FAULT_TRACE") != NULL;
  if (counts) snprintf(countsFile, sizeof countsFile, "%s", counts);
  if (!wanted || !*wanted) return;
  char text[1024];
  snprintf(text, sizeof text, "%s", wanted);
  char* save = NULL;
  for (char* item = strtok_r(text, " ,;", &save); item && faultCount < MAX_FAULTS; item = strtok_r(NULL, " ,;", &save)) {
    struct Fault f = {{0}, 0, 0};
    char* at = strchr(item, '@');
    if (at) {
      *at = 0;
      char* colon = strchr(at + 1, ':');
      if (colon) {
        *colon = 0;
        f.error = strtol(colon + 1, NULL, 10);
      }
      f.call = strtol(at + 1, NULL, 10);
    }
    snprintf(f.point, sizeof f.point, "%s", item);
    faults[faultCount++] = f;
    if (!pointNamed(f.point) && pointCount < MAX_FAULTS) {
      snprintf(points[pointCount].name, MAX_NAME, "%s", f.point);
      atomic_init(&points[pointCount].calls, 0);
      ++pointCount;
    }
  }
  /* The functions wrapped here, looked up while the process has one thread. */
  realOpenat = (OpenAtFunction)dlsym(RTLD_NEXT, "openat");
  realOpenat64 = (OpenAtFunction)dlsym(RTLD_NEXT, "openat64");
  fiu_init(0);
  warmUp();
  for (int i = 0; i < pointCount; ++i) fiu_enable_external(points[i].name, 1, NULL, 0, decide);
  atexit(writeCounts);
}
