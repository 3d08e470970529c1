# The archives of the extraction and installation benchmarks, made once in $work and
# shared by both: sourced by bench/extract.sh and bench/install.sh from the project folder.
work=${VAKDUNE_BENCH_DIR:-${TMPDIR:-/tmp}/vakdune-bench-extract}
mkdir -p "$work"
generate() { # archive, what to make
  [ -f "$work/$1" ] && return
  echo "generating $1" >&2
  case $1 in
    mixed-deflated.zip)
      [ -f "$work/src-mixed/mixed.bin" ] || { mkdir -p "$work/src-mixed"; /usr/bin/python3 bench/extract_generate.py mixed "$work/src-mixed/mixed.bin" 512; }
      (cd "$work/src-mixed" && zip -q -6 "$work/$1" mixed.bin) ;;
    mixed-stored.zip)
      [ -f "$work/src-mixed/mixed.bin" ] || { mkdir -p "$work/src-mixed"; /usr/bin/python3 bench/extract_generate.py mixed "$work/src-mixed/mixed.bin" 512; }
      (cd "$work/src-mixed" && zip -q -0 "$work/$1" mixed.bin) ;;
    small-files.zip)
      rm -rf "$work/src-small"
      /usr/bin/python3 bench/extract_generate.py small "$work/src-small" 20000
      (cd "$work/src-small" && zip -q -r "$work/$1" .) ;;
  esac
}
