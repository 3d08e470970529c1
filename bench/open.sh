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

# The timing pieces: measure_once, keep_if_best, fastest_of, ratio, mib.
source bench/measure.sh

tools=(ours "unzip -l" zipinfo "bsdtar -tf")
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
    keep_if_best "$t" "$line"
  done
done
fastest=$(fastest_of "${tools[@]:1}")
printf '%-24s %9s %14s %12s %9s %12s\n' "tool" "wall (s)" "/fastest peer" "/unzip -l" "cpu (s)" "peak (MiB)"
for t in "${tools[@]}"; do
  name=$t; [ "$t" = ours ] && name="vakdune-extract --list"
  if [ -z "${wall[$t]:-}" ]; then printf '%-24s %9s\n' "$name" "missing"; continue; fi
  printf '%-24s %9s %14s %12s %9s %12s\n' "$name" "${wall[$t]}" "$(ratio "${wall[$t]}" "$fastest")" \
    "$(ratio "${wall[$t]}" "${wall[unzip -l]:-0}")" "${cpu[$t]}" "$(mib "${mem[$t]}")"
done
