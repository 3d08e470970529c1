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

out="$work/out"
# One timed run: wall time, processor time (user + system) and peak memory (KiB). The
# output folder is emptied before it, outside the measured time.
measure_once() {
  rm -rf "$out"; mkdir -p "$out"; sync
  /usr/bin/time -o "$work/time" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || true
  read -r wall user sys mem < <(tail -1 "$work/time")
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $mem"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

for archive in mixed-deflated.zip small-files.zip mixed-stored.zip; do
  generate "$archive"
  path="$work/$archive"
  echo
  echo "== $archive ($(stat -c %s "$path") bytes)"
  declare -A wall=() cpu=() mem=()
  # The tools take turns, run after run, so that a slow spell of the shared machine falls
  # on all of them alike; each keeps its best run.
  for _ in $(seq "$runs"); do
    for t in ours unzip bsdtar 7z; do
      case $t in
        ours) line=$(measure_once "$tool" -d "$out" "$path") ;;
        unzip) line=$(measure_once unzip -qo "$path" -d "$out") ;;
        bsdtar) line=$(measure_once bsdtar -xf "$path" -C "$out") ;;
        7z) line=$(measure_once 7z x -y -bd -o"$out" "$path") ;;
      esac
      read -r w c m <<<"$line"
      if [ -z "${wall[$t]:-}" ] || awk -v a="$w" -v b="${wall[$t]}" 'BEGIN { exit !(a < b) }'; then
        wall[$t]=$w; cpu[$t]=$c; mem[$t]=$m
      fi
    done
  done
  fastest=""
  for peer in unzip bsdtar 7z; do
    if [ -z "$fastest" ] || awk -v a="${wall[$peer]}" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then
      fastest=${wall[$peer]}
    fi
  done
  printf '%-18s %9s %16s %9s %12s\n' "tool" "wall (s)" "/fastest peer" "cpu (s)" "peak (MiB)"
  for t in ours unzip bsdtar 7z; do
    name=$t; [ "$t" = ours ] && name=vakdune-extract
    printf '%-18s %9s %16s %9s %12s\n' "$name" "${wall[$t]}" "$(ratio "${wall[$t]}" "$fastest")" \
      "${cpu[$t]}" "$(awk -v k="${mem[$t]}" 'BEGIN { printf "%.1f", k / 1024 }')"
  done
  unset wall cpu mem
done
rm -rf "$out"
