#!/usr/bin/env bash
# Opening and listing an archive of 200,000 entries: vakdune-extract --list against
# Info-ZIP unzip -l and zipinfo and bsdtar -tf. Prints the best of a few runs of each
# and its ratio to ours.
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

# Best wall time and best processor time (user + system) of the runs, in seconds. The
# machines are shared, so the processor time is the steadier figure.
measure() {
  local best_wall="" best_cpu=""
  for _ in $(seq "$runs"); do
    local line wall cpu
    /usr/bin/time -o "$work/time" -f "%e %U %S" "$@" >/dev/null 2>&1 || true
    line=$(tail -1 "$work/time")
    wall=$(awk '{ print $1 }' <<<"$line")
    cpu=$(awk '{ printf "%.2f", $2 + $3 }' <<<"$line")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }'; }

read -r ours_wall ours_cpu <<<"$(measure "$tool" --list "$archive")"
printf '%-24s %10s %10s %12s %12s\n' "tool" "wall (s)" "cpu (s)" "wall/ours" "cpu/ours"
printf '%-24s %10s %10s\n' "vakdune-extract --list" "$ours_wall" "$ours_cpu"
for peer in "unzip -l" "zipinfo" "bsdtar -tf"; do
  set -- $peer
  command -v "$1" >/dev/null || { printf '%-24s %10s\n' "$peer" "missing"; continue; }
  read -r wall cpu <<<"$(measure "$@" "$archive")"
  printf '%-24s %10s %10s %12s %12s\n' "$peer" "$wall" "$cpu" "$(ratio "$wall" "$ours_wall")" "$(ratio "$cpu" "$ours_cpu")"
done
