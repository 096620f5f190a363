# Sourced by bench/slow-share.sh and bench/slow-share-history.sh: the slow share's set-up.
# Before sourcing, set `name` (for messages), `build` (the build folder) and `tools` (the
# build's programs the script needs). Gives `work` (a temporary folder holding files/ and
# share/, removed at the end, the share unmounted first), `mount_share COUNTS_FILE
# [DELAY_MS]` (bench_slowshare over files/ at share/) and `unmount_share`. Where this system
# has no FUSE it says so and ends the script with success: nothing to measure here.

if [ ! -e /dev/fuse ]; then
  echo "$name: skipped, /dev/fuse is missing (no FUSE in this system)"
  exit 0
fi
for tool in $tools bench_slowshare; do
  if [ ! -x "$build/bin/$tool" ]; then
    echo "$name: $build/bin/$tool is missing; build it first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
mounted=
fs_pid=
cleanup() {
  if [ -n "$mounted" ]; then
    fusermount3 -u "$work/share" 2>/dev/null || fusermount -u "$work/share" 2>/dev/null || umount "$work/share" || true
  fi
  if [ -n "$fs_pid" ]; then wait "$fs_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/files" "$work/share"

mount_share() {
  "$build/bin/bench_slowshare" "$work/files" "$work/share" "$@" &
  fs_pid=$!
  mounted=1
  for _ in $(seq 100); do
    if mountpoint -q "$work/share"; then return 0; fi
    sleep 0.1
  done
  echo "$name: the FUSE file system did not mount" >&2
  exit 1
}
unmount_share() {
  fusermount3 -u "$work/share" 2>/dev/null || fusermount -u "$work/share" 2>/dev/null || umount "$work/share"
  mounted=
  wait "$fs_pid" || true
  fs_pid=
}
