#!/bin/sh
# Builds the .deb from a built tree and checks it: the files and the declared runtime
# dependencies, the updater running from a throw-away root the package was unpacked into,
# and the systemd units (where systemd-analyze exists).
# usage: package-test.sh BUILD_DIR WITH_WINDOW(ON|OFF)
set -eu
build=$1
window=$2
work=$(mktemp -d)
[ -d "$work" ] || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "package-test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)

dpkg-deb --info "$deb" >"$work/info"
grep -q '^ Package: vakdune$' "$work/info" || fail "no package name in: $(cat "$work/info")"
grep -q '^ Version: 1.2.0.0$' "$work/info" || fail "no version in: $(cat "$work/info")"
for library in libssl libicu zlib1g libc6 libstdc++6; do
  grep '^ Depends:' "$work/info" | grep -q "$library" || fail "Depends lacks $library: $(grep Depends "$work/info")"
done
if [ "$window" = ON ]; then
  grep '^ Depends:' "$work/info" | grep -q libqt6widgets6 || fail "Depends lacks Qt"
fi

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents"
expected="bin/vakdune-update bin/vakdune-fetch bin/vakdune-extract lib/systemd/system/vakdune-update.service lib/systemd/system/vakdune-update.timer"
if [ "$window" = ON ]; then
  expected="$expected bin/vakdune share/applications/vakdune.desktop share/icons/hicolor/scalable/apps/vakdune.svg"
fi
for file in $expected; do
  grep -q "/$file\$" "$work/contents" || fail "the package lacks $file: $(cat "$work/contents")"
done

dpkg -x "$deb" "$work/root"
updater=$(find "$work/root" -path '*/bin/vakdune-update')
[ "$("$updater" --version)" = "vakdune-update 1.2.0.0" ] || fail "the installed updater gives another version"

# The units as installed, with the updater's path moved into the unpacked root, since
# systemd-analyze checks that the program exists.
if command -v systemd-analyze >/dev/null; then
  units=$(dirname "$(find "$work/root" -name vakdune-update.timer)")
  mkdir "$work/units"
  cp "$units/vakdune-update.timer" "$work/units/"
  installed=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$units/vakdune-update.service")
  sed "s|^ExecStart=$installed|ExecStart=$updater|" "$units/vakdune-update.service" \
    >"$work/units/vakdune-update.service"
  systemd-analyze verify --man=no "$work/units/vakdune-update.service" "$work/units/vakdune-update.timer" \
    >"$work/verify" 2>&1 || { cat "$work/verify"; fail "systemd-analyze refuses the units"; }
  if [ -s "$work/verify" ]; then cat "$work/verify"; fail "systemd-analyze warns about the units"; fi
fi
echo "package-test: $(basename "$deb") ok"
