#!/usr/bin/python3
"""A read-only passthrough file system that behaves like a network share: every look-up,
attribute call, open and read waits DELAY seconds first (a round trip to the server).
Folder listings carry each entry's type, as a share's listing does. Counts every
operation the kernel asks of it and writes the counts as JSON to COUNTS at unmount.

    slowshare.py SOURCE MOUNTPOINT COUNTS [DELAY]   (DELAY 0.001 unless given)

Uses Debian's python3-fusepy; runs in the foreground until the mount point is unmounted.
"""

import collections
import errno
import json
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

DELAYED = {"getattr", "open", "read"}


class SlowShare(Operations):
    def __init__(self, root, counts_path, delay):
        self.root = os.path.realpath(root)
        self.counts_path = counts_path
        self.delay = delay
        self.counts = collections.Counter()
        self.mutex = threading.Lock()

    def __call__(self, op, *args):
        with self.mutex:
            self.counts[op] += 1
        if op in DELAYED:
            time.sleep(self.delay)
        return super().__call__(op, *args)

    # Locks are the kernel's own, as on a share that keeps them on the client.
    lock = None

    def _full(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def destroy(self, path):
        with open(self.counts_path, "w") as out:
            json.dump(dict(self.counts), out)

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._full(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        return {key: getattr(st, key) for key in
                ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")}

    def readlink(self, path):
        return os.readlink(self._full(path))

    def opendir(self, path):
        if not os.path.isdir(self._full(path)):
            raise FuseOSError(errno.ENOTDIR)
        return 0

    def readdir(self, path, fh):
        full = self._full(path)
        yield ".", {"st_mode": 0o040755}, 0
        yield "..", {"st_mode": 0o040755}, 0
        with os.scandir(full) as entries:
            for entry in entries:
                yield entry.name, {"st_mode": entry.stat(follow_symlinks=False).st_mode}, 0

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        try:
            return os.open(self._full(path), os.O_RDONLY)
        except OSError as e:
            raise FuseOSError(e.errno)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0

    def statfs(self, path):
        st = os.statvfs(self._full(path))
        return {key: getattr(st, key) for key in
                ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                 "f_frsize", "f_namemax")}


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    delay = float(sys.argv[4]) if len(sys.argv) == 5 else 0.001
    FUSE(SlowShare(sys.argv[1], sys.argv[3], delay), sys.argv[2], foreground=True, nothreads=False, ro=True,
         direct_io=True, attr_timeout=0, entry_timeout=0, negative_timeout=0)


if __name__ == "__main__":
    main()
