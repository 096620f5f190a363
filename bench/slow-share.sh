#!/bin/bash
# The browser's folder scan over a slow network share: 1,000 chromatograms of about
# 100 kB, seen through a passthrough FUSE file system (bench_slowshare, bench/SlowShare.cpp)
# that waits 1 ms before every look-up, attribute call, open and read (direct I/O, no
# attribute or entry caching), scanned by `mirelka-cli scan`. Prints the scan's time (the
# best and the median of RUNS, the first right after mounting), the file-system operations
# per file of one scan, and for comparison the time of opening each file and reading its
# first 8 KiB, one file after the other.
#
#   bench/slow-share.sh [BUILD_DIR] [RUNS]      (build/ and 5 unless given)
#
# Needs /dev/fuse, the right to mount (root, or fusermount3 from Debian's fuse3), and the
# build's mirelka-cli, bench_make_chromatograms and bench_slowshare (built where libfuse3's
# headers are, libfuse3-dev). Installs nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-5}
files=1000

name=slow-share
tools="mirelka-cli bench_make_chromatograms"
source "$here/slow-share-common.sh"
"$build/bin/bench_make_chromatograms" "$work/files" "$files"

scan() {
  local listed
  listed=$("$build/bin/mirelka-cli" scan "$work/share" | wc -l)
  if [ "$listed" -lt "$files" ]; then
    echo "slow-share: the scan listed $listed lines for $files files" >&2
    exit 1
  fi
}

# The operations of one scan, counted by the file system.
mount_share "$work/counts.json"
scan
unmount_share
ops=$(/usr/bin/python3 - "$work/counts.json" "$files" <<'PY'
import json, sys
counts = json.load(open(sys.argv[1]))
files = int(sys.argv[2])
most = counts.pop("most in flight", 0)
total = sum(counts.values())
detail = ", ".join(f"{op} {n / files:.2f}" for op, n in sorted(counts.items(), key=lambda kv: -kv[1]) if n >= files / 100)
print(f"{total / files:.2f} per file ({detail}); at most {most} round trips waited for at once")
PY
)

# The times.
mount_share "$work/counts-timed.json"
times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  scan
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000000 )))
done
floor=$(/usr/bin/python3 - "$work/share" <<'PY'
import os, sys, time
folder = sys.argv[1]
names = sorted(os.listdir(folder))
start = time.monotonic()
for name in names:
    fd = os.open(os.path.join(folder, name), os.O_RDONLY)
    os.read(fd, 8192)
    os.close(fd)
print(round((time.monotonic() - start) * 1000))
PY
)
unmount_share
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "slow-share: mirelka-cli scan of $files chromatograms through a share with 1 ms a round trip"
echo "  time: best ${sorted[0]} ms, median ${sorted[$(( runs / 2 ))]} ms of $runs runs (${times[*]} ms)"
echo "  file-system operations: $ops"
echo "  for comparison, opening each file and reading 8 KiB, one after the other: $floor ms"
