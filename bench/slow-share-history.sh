#!/bin/bash
# The calibration history of a year (bench_history's: 365 day folders of 13 chromatograms
# of about 40 kB, 4,745 files) through the slow network share of bench/slow-share.sh
# (bench_slowshare: 1 ms before every look-up, attribute call, open and read, no caching),
# read by `mirelka-cli history`. Prints the file-system operations per file of one history,
# the most round trips waited for at once, the history's times (the best and the median of
# RUNS, all on one mount), and the floor: the round trips the history asked for, 16 at a
# time (the pool of file reads), 1 ms each. With OTHER_CLI (another build's mirelka-cli, for
# a before-and-after in one run), the same for it, its runs alternating with this build's.
#
#   bench/slow-share-history.sh [BUILD_DIR] [RUNS] [OTHER_CLI]      (build/ and 5 unless given)
#
# Needs /dev/fuse, the right to mount (root, or fusermount3 from Debian's fuse3), and the
# build's mirelka-cli, bench_make_history_year and bench_slowshare. Installs nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-5}
other=${3:-}
files=4745
delay_ms=1
in_flight=16

name=slow-share-history
tools="mirelka-cli bench_make_history_year"
source "$here/slow-share-common.sh"
"$build/bin/bench_make_history_year" "$work/files"

history() {  # history CLI
  local days
  days=$("$1" history "$work/share" | grep -c '^[0-9]\{4\}-')
  if [ "$days" -ne 365 ]; then
    echo "slow-share-history: $1 found $days days, not 365" >&2
    exit 1
  fi
}

# The operations of one history, counted by the file system; prints "PER_FILE_TEXT|FLOOR_MS".
count_ops() {  # count_ops CLI
  mount_share "$work/counts.json" "$delay_ms"
  history "$1"
  unmount_share
  /usr/bin/python3 - "$work/counts.json" "$files" "$delay_ms" "$in_flight" <<'PY'
import json, sys
counts = json.load(open(sys.argv[1]))
files, delay, in_flight = int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
most = counts.pop("most in flight", 0)
total = sum(counts.values())
waited = sum(counts.get(op, 0) for op in ("lookup", "getattr", "open", "read"))
detail = ", ".join(f"{op} {n / files:.2f}" for op, n in sorted(counts.items(), key=lambda kv: -kv[1]) if n >= files / 100)
floor = waited * delay / in_flight
print(f"{total / files:.2f} per file ({detail}); {waited / files:.2f} waited for a file; "
      f"at most {most} round trips waited for at once|{floor:.0f}")
PY
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
best() { printf '%s\n' "$@" | sort -n | head -1; }
timed() {  # timed CLI: milliseconds
  local start end
  start=$(date +%s%N)
  history "$1"
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

ops=$(count_ops "$build/bin/mirelka-cli")
if [ -n "$other" ]; then other_ops=$(count_ops "$other"); fi

mount_share "$work/counts-timed.json" "$delay_ms"
times=()
other_times=()
for _ in $(seq "$runs"); do
  times+=("$(timed "$build/bin/mirelka-cli")")
  if [ -n "$other" ]; then other_times+=("$(timed "$other")"); fi
done
unmount_share

report() {  # report NAME OPS TIMES...
  local name=$1 counted=$2
  shift 2
  local floor=${counted##*|} med
  med=$(median "$@")
  echo "  $name: best $(best "$@") ms, median $med ms of $runs runs ($* ms)"
  echo "    file-system operations: ${counted%|*}"
  echo "    floor (its round trips, $in_flight at a time, $delay_ms ms each): $floor ms; median / floor: $(/usr/bin/python3 -c "print(f'{$med / max($floor, 1):.2f}')")"
}
echo "slow-share-history: mirelka-cli history of a year ($files chromatograms in 365 folders) through a share with $delay_ms ms a round trip"
report "$build/bin/mirelka-cli" "$ops" "${times[@]}"
if [ -n "$other" ]; then report "$other" "$other_ops" "${other_times[@]}"; fi
