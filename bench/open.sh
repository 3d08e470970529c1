#!/usr/bin/env bash
# Opening and listing an archive of 200,000 entries: vakdune-extract --list against
# Info-ZIP unzip -l and zipinfo and bsdtar -tf, taking turns. Prints the best wall time of
# each over the runs as a ratio to the fastest peer and to unzip -l, with the processor
# time of that run and the peak memory.
#   bench/open.sh [BUILD_DIR] [ENTRIES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
entries=${2:-200000}
runs=${3:-3}
tool="$build/tools/vakdune-extract"
[ -x "$tool" ] || { echo "build $tool first (ninja -C $build vakdune-extract)"; exit 1; }

work=${VAKDUNE_BENCH_DIR:-${TMPDIR:-/tmp}/vakdune-bench-open}
mkdir -p "$work"
archive="$work/open-$entries.zip"
if [ ! -f "$archive" ]; then
  echo "generating $archive"
  /usr/bin/python3 bench/open_generate.py "$archive" "$entries"
fi
echo "archive: $archive ($(stat -c %s "$archive") bytes, $entries entries)"

# One timed run: wall time, processor time (user + system) and peak memory (KiB).
measure_once() {
  /usr/bin/time -o "$work/time" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || true
  read -r wall user sys mem < <(tail -1 "$work/time")
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $mem"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

tools=(ours "unzip -l" zipinfo "bsdtar -tf")
declare -A wall=() cpu=() mem=()
# The tools take turns, run after run, so that a slow spell of the shared machine falls on
# all of them alike; each keeps its best run.
for _ in $(seq "$runs"); do
  for t in "${tools[@]}"; do
    if [ "$t" = ours ]; then
      line=$(measure_once "$tool" --list "$archive")
    else
      set -- $t
      command -v "$1" >/dev/null || continue
      line=$(measure_once "$@" "$archive")
    fi
    read -r w c m <<<"$line"
    if [ -z "${wall[$t]:-}" ] || awk -v a="$w" -v b="${wall[$t]}" 'BEGIN { exit !(a < b) }'; then
      wall[$t]=$w; cpu[$t]=$c; mem[$t]=$m
    fi
  done
done
fastest=""
for t in "${tools[@]:1}"; do
  [ -n "${wall[$t]:-}" ] || continue
  if [ -z "$fastest" ] || awk -v a="${wall[$t]}" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then
    fastest=${wall[$t]}
  fi
done
printf '%-24s %9s %14s %12s %9s %12s\n' "tool" "wall (s)" "/fastest peer" "/unzip -l" "cpu (s)" "peak (MiB)"
for t in "${tools[@]}"; do
  name=$t; [ "$t" = ours ] && name="vakdune-extract --list"
  if [ -z "${wall[$t]:-}" ]; then printf '%-24s %9s\n' "$name" "missing"; continue; fi
  printf '%-24s %9s %14s %12s %9s %12s\n' "$name" "${wall[$t]}" "$(ratio "${wall[$t]}" "$fastest")" \
    "$(ratio "${wall[$t]}" "${wall[unzip -l]:-0}")" "${cpu[$t]}" \
    "$(awk -v k="${mem[$t]}" 'BEGIN { printf "%.1f", k / 1024 }')"
done
