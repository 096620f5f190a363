#!/usr/bin/env bash
# Changes one coefficient of a small component table RUNS times under random faults of the
# file system calls (libfiu's fiu-run, Debian's fiu-utils), then checks after each run:
# - a run that says it succeeded left the value it was asked for, and the log's chain
#   holds with the table as its last version;
# - a run that failed left the table as it was, unless it said the new table took the old
#   one's place before the failure (its folder could not be synced); and where the log no
#   longer holds with the table after it (and did before), the run said so. A save cut
#   short is completed or taken back by the next run.
# Usage: bench/table-fault-sweep.sh [BUILD_DIR] [RUNS] [PROBABILITY]
set -u
BUILD=${1:-build}
RUNS=${2:-300}
P=${3:-0.1}
CLI="$(cd "$BUILD" && pwd)/bin/mirelka-cli"
command -v fiu-run >/dev/null || { echo "fiu-run is missing (apt-get install fiu-utils)"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table="$work/CompsTable.csv"
printf 'h\r\n1;метан;---;1,000000;0\r\n2;этан;---;1,870000;0\r\n' | iconv -f utf-8 -t cp1251 >"$table"
ok=0 failed=0 bad=0 told=0
for i in $(seq 1 "$RUNS"); do
  before=$(sha256sum <"$table")
  "$CLI" components log --components "$table" >/dev/null 2>&1
  chainBefore=$?
  fiu-run -x -c "enable_random name=posix/io/*,probability=$P" "$CLI" components set этан "1,$i" --components "$table" \
    >/dev/null 2>"$work/err"
  rc=$?
  after=$(sha256sum <"$table")
  "$CLI" components log --components "$table" >/dev/null 2>&1
  chain=$?
  if [ "$rc" = 0 ]; then
    ok=$((ok + 1))
    value=$("$CLI" components --components "$table" | awk -F'\t' '$2=="этан"{print $3}' | tr , .)
    want=$(awk -v v="1.$i" 'BEGIN{print v+0}')
    if [ "$chain" != 0 ] || [ "$value" != "$want" ]; then bad=$((bad + 1)); echo "run $i: success, but value $value or chain $chain"; "$CLI" components log --components "$table" 2>&1 >/dev/null | head -3; [ -n "${STOP_AT_FIRST:-}" ] && exit 1; fi
  else
    failed=$((failed + 1))
    if [ "$before" != "$after" ] && ! grep -q "заменён, но" "$work/err"; then
      bad=$((bad + 1)); echo "run $i: failed and changed the table without saying so"; cat "$work/err"
    fi
    if [ "$chain" != 0 ] && [ "$chainBefore" = 0 ]; then
      if grep -q "будет записана при следующем сохранении" "$work/err"; then told=$((told + 1))
      else bad=$((bad + 1)); echo "run $i: the log no longer ends at the table, untold"; cat "$work/err"; fi
    fi
  fi
done
echo "runs=$RUNS succeeded=$ok failed=$failed told-inconsistent=$told bad=$bad"
[ "$bad" = 0 ]
