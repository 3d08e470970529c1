#!/usr/bin/env bash
# Extracting (a) one 512 MiB deflated file of mixed data, (b) 20,000 small files and
# (c) 512 MiB stored: vakdune-extract against unzip -qo, bsdtar -xf and 7z x, each into
# an empty folder. Prints the best wall time of a few runs, its ratio to the fastest
# peer, the processor time (user + system) of that run, which is the steadier figure on
# a shared machine, and the peak memory (maximum resident set) of each tool.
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
# Best wall time, the processor time and the peak memory (KiB) of that run; the output
# folder is emptied before every run, outside the measured time.
measure() {
  local best="" best_cpu="" best_mem=""
  for _ in $(seq "$runs"); do
    rm -rf "$out"; mkdir -p "$out"; sync
    /usr/bin/time -o "$work/time" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || true
    read -r wall user sys mem < <(tail -1 "$work/time")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall; best_mem=$mem; best_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  echo "$best $best_cpu $best_mem"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

for archive in mixed-deflated.zip small-files.zip mixed-stored.zip; do
  generate "$archive"
  path="$work/$archive"
  echo
  echo "== $archive ($(stat -c %s "$path") bytes)"
  declare -A wall=() cpu=() mem=()
  read -r wall[ours] cpu[ours] mem[ours] <<<"$(measure "$tool" -d "$out" "$path")"
  read -r wall[unzip] cpu[unzip] mem[unzip] <<<"$(measure unzip -qo "$path" -d "$out")"
  read -r wall[bsdtar] cpu[bsdtar] mem[bsdtar] <<<"$(measure bsdtar -xf "$path" -C "$out")"
  read -r wall[7z] cpu[7z] mem[7z] <<<"$(measure 7z x -y -bd -o"$out" "$path")"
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
