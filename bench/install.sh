#!/usr/bin/env bash
# The staged installation against the direct extraction it replaced: (a) 20,000 small
# files and (b) one 512 MiB deflated file, each installed over an engine folder that
# already holds the same set (every file is replaced, as in an update). "direct" extracts
# straight into the engine folder and leaves the data in the page cache; "direct+sync"
# adds one sync of the file system afterwards, the least a crash-safe direct extraction
# would pay; "staged" extracts beside the folder, flushes the file system once, writes
# the journal and switches file by file with backups. The three take turns; prints the
# best wall time of each over the runs and the ratio of staged to direct.
# A flush of the file system also writes what other programs left unwritten on it; on a
# shared machine VAKDUNE_BENCH_LOOP=1 (as root) runs on a file system of its own, an ext4
# image mounted through a loop device, so that only the installation's data is flushed.
#   [VAKDUNE_BENCH_LOOP=1] bench/install.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
tool=$(realpath "$build/bench/install_bench")
[ -x "$tool" ] || { echo "build $tool first (ninja -C $build install_bench)"; exit 1; }

# The archives are the extraction benchmark's, made once and shared with it.
source bench/archives.sh

engine="$work/install/Engine"
rm -rf "$work/install"; mkdir -p "$work/install"
if [ "${VAKDUNE_BENCH_LOOP:-0}" = 1 ]; then
  # The image is written out in full and the loop device reads and writes it directly:
  # a loop device that kept its own page cache over a sparse image would hold every flushed
  # byte a second time and write it, with the image's block allocation, only when flushed
  # again, which is nothing like a disk.
  dd if=/dev/zero of="$work/install.img" bs=8M count=384 oflag=direct status=none
  mkfs.ext4 -q -F "$work/install.img"
  loop=$(losetup --find --show --direct-io=on "$work/install.img")
  mount "$loop" "$work/install"
  trap 'umount "$work/install"; losetup -d "$loop"; rm -f "$work/install.img"' EXIT
fi
# The timing pieces: measure_once, keep_if_best, in_random_order, ratio.
source bench/measure.sh

for archive in small-files.zip mixed-deflated.zip; do
  generate "$archive"
  rm -rf "$engine" "$engine".*; mkdir -p "$engine"
  "$tool" direct "$work/$archive" "$engine" # the set the updates replace
  forget_runs
  # The three take turns, run after run and in an order that changes from round to round,
  # so that a slow spell of the shared machine falls on all of them alike; each keeps its
  # best run.
  for _ in $(seq "$runs"); do
    for way in $(in_random_order direct synced staged); do
      sync
      case $way in
        direct) line=$(measure_once "$tool" direct "$work/$archive" "$engine") ;;
        synced) line=$(measure_once sh -c "'$tool' direct '$work/$archive' '$engine' && sync -f '$engine'") ;;
        staged) line=$(measure_once "$tool" staged "$work/$archive" "$engine") ;;
      esac
      keep_if_best "$way" "$line"
    done
  done
  direct=${wall[direct]} synced=${wall[synced]} staged=${wall[staged]}
  echo
  echo "== $archive"
  printf '%-12s %8ss\n' direct "$direct" direct+sync "$synced"
  printf '%-12s %8ss  %s of direct, %s of direct+sync\n' staged "$staged" \
    "$(ratio "$staged" "$direct")" "$(ratio "$staged" "$synced")"
done
rm -rf "$engine" "$engine".*
