#!/bin/sh
# Builds the packages from a built tree and checks them: the files and the declared runtime
# dependencies of both (the tools' package needs no Qt), lintian, the manual pages, the
# updater running from a throw-away root the packages were unpacked into, and the systemd
# units: systemd-analyze's verdict and its exposure rating of the service, and that the
# folders the job writes are the ones the unit lets it write.
# usage: package-test.sh BUILD_DIR WITH_WINDOW(ON|OFF)
set -eu
build=$1
window=$2
work=$(mktemp -d)
[ -d "$work" ] || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "package-test: $*" >&2; exit 1; }
note() { echo "package-test: $*"; }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
tools=$(ls "$work"/out/vakdune-tools_*.deb)

# The fields and dependencies of one package; its contents into $work/<package>.contents.
check_package() { # deb package required-files...
  deb=$1 package=$2
  shift 2
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb is not $package"
  [ "$(dpkg-deb -f "$deb" Version)" = 1.2.0.0 ] || fail "$package has another version"
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libssl libicu zlib1g libc6 libstdc++6; do
    echo "$depends" | grep -q "$library" || fail "$package's Depends lacks $library: $depends"
  done
  dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/$package.contents"
  for file in "$@"; do
    grep -q "/$file\$" "$work/$package.contents" || fail "$package lacks $file: $(cat "$work/$package.contents")"
  done
}

check_package "$tools" vakdune-tools usr/bin/vakdune-update usr/bin/vakdune-fetch usr/bin/vakdune-extract \
  usr/lib/systemd/system/vakdune-update.service usr/lib/systemd/system/vakdune-update.timer \
  usr/lib/sysusers.d/vakdune.conf etc/vakdune/Vakdune.ini \
  usr/share/doc/vakdune-tools/copyright usr/share/doc/vakdune-tools/changelog.gz \
  usr/share/man/man1/vakdune-update.1.gz usr/share/man/man1/vakdune-fetch.1.gz \
  usr/share/man/man1/vakdune-extract.1.gz usr/share/man/man5/Vakdune.ini.5.gz
dpkg-deb -f "$tools" Depends | grep -qi qt && fail "the tools' package depends on Qt: $(dpkg-deb -f "$tools" Depends)"
dpkg-deb --ctrl-tarfile "$tools" | tar -xO ./conffiles | grep -qx /etc/vakdune/Vakdune.ini ||
  fail "the example settings are no conffile"
debs=$tools
if [ "$window" = ON ]; then
  windowdeb=$(ls "$work"/out/vakdune_*.deb)
  check_package "$windowdeb" vakdune usr/bin/vakdune usr/share/applications/vakdune.desktop \
    usr/share/icons/hicolor/scalable/apps/vakdune.svg usr/share/man/man1/vakdune.1.gz \
    usr/share/doc/vakdune/copyright usr/share/doc/vakdune/changelog.gz
  dpkg-deb -f "$windowdeb" Depends | grep -q libqt6widgets6 || fail "the window's Depends lacks Qt"
  debs="$debs $windowdeb"
fi

if command -v lintian >/dev/null; then
  # shellcheck disable=SC2086
  lintian --tag-display-limit 0 $debs >"$work/lintian" 2>&1 || true
  if grep -q '^E: ' "$work/lintian"; then cat "$work/lintian"; fail "lintian finds errors"; fi
else
  note "lintian missing (scripts/setup installs it): not run"
fi

for deb in $debs; do dpkg -x "$deb" "$work/root"; done
for page in "$work"/root/usr/share/man/man*/*.gz; do
  rendered=$(MANWIDTH=80 man -l --warnings "$page" 2>"$work/man.err") || fail "man cannot render $page"
  [ -s "$work/man.err" ] && { cat "$work/man.err"; fail "man warns about $page"; }
  [ -n "$rendered" ] || fail "$page renders empty"
done
updater=$work/root/usr/bin/vakdune-update
[ "$("$updater" --version)" = "vakdune-update 1.2.0.0" ] || fail "the installed updater gives another version"
file "$updater" | grep -q 'not stripped' && fail "the updater is not stripped"

# The units as installed, with the updater's path moved into the unpacked root, since
# systemd-analyze checks that the program exists.
units=$work/root/usr/lib/systemd/system
service=$units/vakdune-update.service
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  cp "$units/vakdune-update.timer" "$work/units/"
  sed "s|^ExecStart=/usr/bin/vakdune-update|ExecStart=$updater|" "$service" >"$work/units/vakdune-update.service"
  systemd-analyze verify --man=no "$work/units/vakdune-update.service" "$work/units/vakdune-update.timer" \
    >"$work/verify" 2>&1 || { cat "$work/verify"; fail "systemd-analyze refuses the units"; }
  if [ -s "$work/verify" ]; then cat "$work/verify"; fail "systemd-analyze warns about the units"; fi
  systemd-analyze security --offline=yes "$work/units/vakdune-update.service" >"$work/security" 2>&1 ||
    { cat "$work/security"; fail "systemd-analyze security failed"; }
  exposure=$(sed -n 's/.*Overall exposure level for vakdune-update.service: \([0-9.]*\).*/\1/p' "$work/security")
  [ -n "$exposure" ] || { cat "$work/security"; fail "no exposure rating"; }
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || { cat "$work/security"; fail "exposure $exposure is above 2.0"; }
  note "the service's exposure rating is $exposure"
else
  note "systemd-analyze missing: the units are not verified"
fi

# Where the job writes under the unit: the working folder is the cache folder it gets, and
# the example settings put the engine folder into its state folder; both may be written
# under ProtectSystem=strict, the settings' folder is only read.
grep -q '^ProtectSystem=strict$' "$service" || fail "the service does not protect the system"
grep -q -- '--work-folder ${CACHE_DIRECTORY}' "$service" || fail "the job does not work in its cache folder"
grep -q -- '--config ${CONFIGURATION_DIRECTORY}/Vakdune.ini' "$service" || fail "the job reads other settings"
grep -qx 'StateDirectory=vakdune' "$service" || fail "the service has no state folder"
# The job ends itself before systemd's start timeout would kill it.
grep -q -- ' --max-time 2h ' "$service" || fail "the job has no time limit of its own"
grep -qx 'TimeoutStartSec=2h15min' "$service" || fail "the service's start timeout is not 2h15min"
grep -qx 'EngineFolder=/var/lib/vakdune/Engine' "$work/root/etc/vakdune/Vakdune.ini" ||
  fail "the example settings put the engine folder outside the service's state folder"
grep -q '^u vakdune ' "$work/root/usr/lib/sysusers.d/vakdune.conf" || fail "no system user vakdune"
grep -qx 'User=vakdune' "$service" || fail "the service does not run as vakdune"

echo "package-test: $(cd "$work/out" && ls *.deb | tr '\n' ' ')ok"
