#!/usr/bin/env bash
# Extracting (a) one 512 MiB deflated file of mixed data, (b) 20,000 small files and
# (c) 512 MiB stored: vakdune-extract against unzip -qo, bsdtar -xf and 7z x, each into
# an empty folder, the tools taking turns. Prints the best wall time of each over the
# runs, its ratio to the fastest peer measured in the same run, the processor time (user +
# system) of that run, which is the steadier figure on a shared machine, and the peak
# memory (maximum resident set) of each tool.
#   bench/extract.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
tool=$(realpath "$build/tools/vakdune-extract")
[ -x "$tool" ] || { echo "build $tool first (ninja -C $build vakdune-extract)"; exit 1; }

# The archives are made by generate (bench/archives.sh), once, in $work.
source bench/archives.sh

# The timing pieces: measure_once, keep_if_best, in_random_order, fastest_of, ratio, mib.
source bench/measure.sh

out="$work/out"
# The output folder is emptied before each run, outside the measured time.
extract_once() {
  rm -rf "$out"; mkdir -p "$out"; sync
  measure_once "$@"
}

for archive in mixed-deflated.zip small-files.zip mixed-stored.zip; do
  generate "$archive"
  path="$work/$archive"
  echo
  echo "== $archive ($(stat -c %s "$path") bytes)"
  forget_runs
  # The tools take turns, run after run, so that a slow spell of the shared machine falls
  # on all of them alike; each keeps its best run. The order changes from round to round:
  # on a virtual machine a run can pay for the memory its predecessor's output freed (the
  # host takes such pages back), so no tool may always follow the same one.
  for _ in $(seq "$runs"); do
    for t in $(in_random_order ours unzip bsdtar 7z); do
      case $t in
        ours) line=$(extract_once "$tool" -d "$out" "$path") ;;
        unzip) line=$(extract_once unzip -qo "$path" -d "$out") ;;
        bsdtar) line=$(extract_once bsdtar -xf "$path" -C "$out") ;;
        7z) line=$(extract_once 7z x -y -bd -o"$out" "$path") ;;
      esac
      keep_if_best "$t" "$line"
    done
  done
  fastest=$(fastest_of unzip bsdtar 7z)
  printf '%-18s %9s %16s %9s %12s\n' "tool" "wall (s)" "/fastest peer" "cpu (s)" "peak (MiB)"
  for t in ours unzip bsdtar 7z; do
    name=$t; [ "$t" = ours ] && name=vakdune-extract
    printf '%-18s %9s %16s %9s %12s\n' "$name" "${wall[$t]}" "$(ratio "${wall[$t]}" "$fastest")" \
      "${cpu[$t]}" "$(mib "${mem[$t]}")"
  done
done
rm -rf "$out"
