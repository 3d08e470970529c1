#!/bin/sh
# Installs a built tree into a throw-away root and checks that no installed program
# carries the test-only hooks: without VAKDUNE_TEST_HOOKS they are empty and name no
# environment variable, so no VAKDUNE_TEST_ text may be found in any installed file.
# usage: no-test-hooks.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
[ -d "$work" ] || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "no-test-hooks: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/root" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install failed"; }
programs=$(find "$work/root" -type f -perm -u+x)
[ -n "$programs" ] || fail "nothing was installed"
count=0
for program in $programs; do
  count=$((count + 1))
  if strings -a "$program" | grep -q 'VAKDUNE_TEST_'; then
    fail "$(basename "$program") carries a test-only hook: $(strings -a "$program" | grep 'VAKDUNE_TEST_' | head -3)"
  fi
done
echo "no-test-hooks: $count installed programs without test-only hooks"
