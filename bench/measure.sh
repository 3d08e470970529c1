# Timing pieces shared by the benchmarks; sourced from the project folder. A tool's runs
# are compared by wall time, and the run kept is its fastest: the shared machine slows
# single runs down, never speeds them up. The sourcing script names its work folder in
# $work first.

# One timed run of a command: prints its wall time, its processor time (user + system,
# the steadier figure on a shared machine) and its peak memory in KiB. What the command
# says on standard error is kept in $work/err for a caller that checks the run.
measure_once() {
  /usr/bin/time -o "${work:?}/time" -f "%e %U %S %M" "$@" >/dev/null 2>"$work/err" || true
  local wall user sys mem
  read -r wall user sys mem < <(tail -1 "${work:?}/time")
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $mem"
}

less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# The best run of each tool, by name, in the associative arrays wall, cpu and mem.
declare -A wall=() cpu=() mem=()
forget_runs() { wall=(); cpu=(); mem=(); }
keep_if_best() { # name, a line of measure_once
  local w c m
  read -r w c m <<<"$2"
  if [ -z "${wall[$1]:-}" ] || less_than "$w" "${wall[$1]}"; then
    wall[$1]=$w; cpu[$1]=$c; mem[$1]=$m
  fi
}
fastest_of() { # names; prints the best wall time among those that ran
  local fastest="" name
  for name in "$@"; do
    [ -n "${wall[$name]:-}" ] || continue
    if [ -z "$fastest" ] || less_than "${wall[$name]}" "$fastest"; then fastest=${wall[$name]}; fi
  done
  echo "$fastest"
}

in_random_order() { printf '%s\n' "$@" | shuf; }
