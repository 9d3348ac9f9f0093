#!/usr/bin/env bash
# The Debian package as a user gets it. Builds it from a clean clone of HEAD with
# dpkg-buildpackage (the suite runs at build time unless PACKAGE_BUILD_OPTIONS holds
# nocheck), runs lintian on it (no error, no warning) and compares its contents and control
# data with what we mean to ship. Then, as root and only where morvane is not installed, on
# this machine: installs it with apt, reads its manual pages, runs the menu on its edited
# conffile, reinstalls it (still nothing enabled), enables the three units, reinstalls it
# (they stay enabled), removes it (the edit stays) and purges it (the file and the links go). JOBS sets the build's parallelism (default 4); KEEP_PACKAGE=DIR copies the built
# .deb files there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
jobs=${JOBS:-4}

work=$(mktemp -d)
# shellcheck disable=SC2317 # called by the trap, and replaced once the package is installed
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

fail() {
  echo "package check: $*" >&2
  exit 1
}

if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are not in the package (it is built from HEAD)"
fi
git clone -q "$repo" "$work/morvane"
version=$(dpkg-parsechangelog -l "$work/morvane/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)

echo "-- dpkg-buildpackage -us -uc -b (DEB_BUILD_OPTIONS: ${PACKAGE_BUILD_OPTIONS:-none})"
start=$(date +%s)
profiles=()
case " ${PACKAGE_BUILD_OPTIONS:-} " in *" nocheck "*) profiles=(-Pnocheck) ;; esac
if ! (cd "$work/morvane" &&
  DEB_BUILD_OPTIONS="parallel=$jobs ${PACKAGE_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b "${profiles[@]}" >"$work/build.log" 2>&1); then
  tail -n 80 "$work/build.log" >&2
  cp "$work/build.log" "${TMPDIR:-/tmp}/morvane-package-build.log"
  fail "dpkg-buildpackage failed; the whole log is in ${TMPDIR:-/tmp}/morvane-package-build.log"
fi
echo "built in $(($(date +%s) - start)) s"
if grep -q '^100% tests passed' "$work/build.log"; then
  grep '^100% tests passed' "$work/build.log"
fi

deb="$work/morvane_${version}_${arch}.deb"
dbgsym="$work/morvane-dbgsym_${version}_${arch}.deb"
changes="$work/morvane_${version}_${arch}.changes"
[ -f "$deb" ] || fail "no $(basename "$deb") after the build"
[ -f "$dbgsym" ] || fail "no $(basename "$dbgsym") after the build"
if [ -n "${KEEP_PACKAGE:-}" ]; then
  mkdir -p "$KEEP_PACKAGE"
  rm -f "$KEEP_PACKAGE"/morvane*.deb
  cp "$deb" "$dbgsym" "$KEEP_PACKAGE"/
fi

echo "-- lintian"
# Info tags are shown but do not fail; errors and warnings do.
status=0
lintian --fail-on error,warning --info --display-info "$changes" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges is not recommended' "$work/lintian.log" || echo "no tags"
[ "$status" = 0 ] || fail "lintian reports errors or warnings (status $status)"

echo "-- contents"
# One line per entry: mode, owner, path, and the target of a link.
contents() {
  dpkg-deb --contents "$1" |
    awk '{ line = $1 " " $2 " " $6; if ($7 == "->") line = line " -> " $8; print line }' | sort -k3,3
}
contents "$deb" >"$work/contents.txt"
if ! diff -u "$here/expected-contents.txt" "$work/contents.txt"; then
  fail "contents differ from tests/package/expected-contents.txt (- expected, + built)"
fi
contents "$dbgsym" | grep -q '^-rw-r--r-- root/root ./usr/lib/debug/.build-id/.*\.debug$' ||
  fail "the debug package holds no debug symbols"

echo "-- control data"
[ "$(dpkg-deb --info "$deb" conffiles)" = /etc/morvane/Morvane.INI ] ||
  fail "conffiles should list /etc/morvane/Morvane.INI alone, not: $(dpkg-deb --info "$deb" conffiles 2>&1)"
dpkg-deb --info "$deb" triggers | grep -qx 'activate-noawait update-initramfs' ||
  fail "no initramfs trigger in the control data"
# No unit is ever started, stopped or restarted; a unit is enabled (or unmasked) only where
# debhelper finds it installed before and all its links there, that is the administrator's.
for script in preinst postinst prerm postrm; do
  dpkg-deb --info "$deb" "$script" >"$work/$script" 2>/dev/null || continue
  if grep -v '^[[:space:]]*#' "$work/$script" |
    grep -E 'deb-systemd-invoke|systemctl (enable|start|restart|reenable|stop)'; then
    fail "$script starts, stops or enables a unit; installing must not change the boot"
  fi
  if ! awk '
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*if .*deb-systemd-helper debian-installed/ { guard = depth + 1 }
    /^[[:space:]]*if / { depth++ }
    /^[[:space:]]*fi([[:space:]]|;|$)/ { if (depth == guard) guard = 0; depth-- }
    /deb-systemd-helper (enable|unmask)/ && !guard { print; unguarded = 1 }
    END { exit unguarded }' "$work/$script"; then
    fail "$script enables a unit that was not installed before; installing must not change the boot"
  fi
done
grep -q "deb-systemd-helper update-state 'morvane.service'" "$work/postinst" ||
  fail "debhelper does not keep the state of morvane.service's links"
grep -q 'systemctl --system daemon-reload' "$work/postrm" || fail "postrm does not reload systemd on removal"
echo "conffiles: /etc/morvane/Morvane.INI; trigger: update-initramfs; no unit enabled, started or stopped"

echo "-- installed with apt, as a user would"
if [ "$(id -u)" != 0 ]; then
  echo "skipped: installing needs root"
  exit 0
fi
if dpkg-query -W -f '${Status}' morvane 2>/dev/null | grep -qv 'not-installed'; then
  echo "skipped: morvane is already installed here, and this check leaves the machine as it found it"
  exit 0
fi
# The maintainer scripts say nothing: every command in them is quiet, so a line of theirs
# is a fault (a command that is not found, say).
apt_quiet() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    fail "apt-get $* failed"
  }
  if grep -E 'morvane\.(preinst|postinst|prerm|postrm)' "$work/apt.log" >&2; then
    fail "a maintainer script wrote the lines above during apt-get $*"
  fi
}
cleanup() {
  if dpkg-query -W -f '${Status}' morvane 2>/dev/null | grep -qv 'not-installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get -y -q purge morvane >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
apt_quiet install "$deb"

# man_shows ARG...: `man ARG...` shows the installed page, with nothing on standard error.
man_shows() {
  if ! MANWIDTH=80 man "$@" >"$work/page.txt" 2>"$work/page.err" || [ -s "$work/page.err" ] ||
    ! grep -q '^NAME' "$work/page.txt"; then
    cat "$work/page.err" >&2
    fail "man $* does not show the installed page"
  fi
}
man_shows morvane
man_shows 5 Morvane.INI
echo "man morvane and man 5 Morvane.INI show the installed pages"

ini=/etc/morvane/Morvane.INI
[ -f "$ini" ] || fail "$ini is not installed"
sed -i 's/^Timeout=.*/Timeout=0/' "$ini"
echo 'Menu9=Edited by the package check!true' >>"$ini"
# Started through the sbin link, the menu reads the conffile through the lib link.
output=$(env -i PATH=/usr/sbin:/usr/bin:/bin morvane </dev/null 2>&1) || fail "morvane failed: $output"
grep -q '9) Edited by the package check' <<<"$output" || fail "the menu did not read the edited $ini: $output"
grep -q 'Timeout reached - Exit OS/2 Morvane' <<<"$output" || fail "no timeout end: $output"
echo "the menu started as 'morvane' reads the edited conffile"

enabled() { ls /etc/systemd/system/*.wants/*morvane*.service 2>/dev/null || true; }
[ -z "$(enabled)" ] || fail "installing the package enabled: $(enabled)"
apt_quiet install --reinstall "$deb"
[ -z "$(enabled)" ] || fail "reinstalling the package enabled: $(enabled)"
if command -v systemctl >/dev/null; then
  systemctl enable morvane.service morvane@tty1.service serial-morvane@ttyS0.service \
    >/dev/null 2>&1 || fail "systemctl enable of the three units failed"
  [ "$(enabled | wc -l)" = 3 ] || fail "systemctl enable made: $(enabled)"
  apt_quiet install --reinstall "$deb"
  [ "$(enabled | wc -l)" = 3 ] || fail "after a reinstall, enabled: $(enabled)"
  echo "nothing enabled on install or reinstall; systemctl enable switches each unit on, and a reinstall keeps it"
fi

apt_quiet remove morvane
grep -q '^Menu9=Edited by the package check' "$ini" 2>/dev/null || fail "apt-get remove lost the edited $ini"
[ "$(dpkg-query -W -f '${Status}' morvane)" = "deinstall ok config-files" ] ||
  fail "after remove: $(dpkg-query -W -f '${Status}' morvane)"
[ ! -e /usr/lib/morvane/morvane ] || fail "apt-get remove left the program"
echo "apt-get remove keeps the edited conffile"

apt_quiet purge morvane
[ ! -e "$ini" ] || fail "apt-get purge left $ini"
[ ! -e /etc/morvane ] || fail "apt-get purge left /etc/morvane"
[ -z "$(enabled)" ] || fail "apt-get purge left the enabled units: $(enabled)"
echo "apt-get purge removes it and the units' enable links"
