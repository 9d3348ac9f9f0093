#!/usr/bin/env bash
# The RPM package as Fedora's build system would make it, built on this Debian machine: from
# a tarball of a clean clone of HEAD (git archive) with rpmbuild -bb in a temporary _topdir,
# fedora-build.macros standing for Fedora's build configuration and the recipe's own
# fallbacks for the systemd macros Debian lacks (the suite runs in %check unless
# RPM_BUILD_OPTIONS holds --without check). Runs rpmlint on it (only the findings listed
# below, which Fedora's configuration or a fixed rpmlint would not make, are let through),
# compares its contents with expected-rpm-contents.txt and reads its scriptlets. Then, as
# root, with rpm --root in two staging roots: one without systemd, where installing and
# erasing must work and say nothing, and one with this machine's systemctl, Fedora's
# catch-all "disable *" preset and a log of every systemctl call the scriptlets make. There
# it installs the package, enables the three units, edits the INI file, runs the menu on it,
# reinstalls it, upgrades to a rebuilt release 2 whose INI file changed (the edit stays, the
# new file lands as .rpmnew) and erases it (the edit stays as .rpmsave, the units' links
# go). JOBS sets the build's parallelism (default 4).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
jobs=${JOBS:-4}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "rpm check: $*" >&2
  exit 1
}

if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are not in the package (it is built from HEAD)"
fi
git clone -q "$repo" "$work/morvane"
tree=$work/morvane
version=$(sed -n 's/^Version: *//p' "$tree/rpm/morvane.spec")
[ -n "$version" ] || fail "rpm/morvane.spec names no Version"
arch=$(rpm --eval '%{_arch}')
top=$work/rpmbuild
mkdir -p "$top/SOURCES"

# build RELEASE [rpmbuild options]: the binary packages of that release, from the clone's HEAD.
# --nodeps: the BuildRequires name Fedora's packages, which no rpm database here holds; the
# Debian packages in debian-packages.txt stand for them.
build() {
  local release=$1 log="$work/build-$1.log" start
  shift
  git -C "$tree" archive --prefix="morvane-$version/" -o "$top/SOURCES/morvane-$version.tar.gz" HEAD
  start=$(date +%s)
  if ! rpmbuild -bb --nodeps --define "_topdir $top" --define "_smp_build_ncpus $jobs" \
    --load "$tree/tests/package/fedora-build.macros" --define "morvane_release $release" \
    "$@" "$tree/rpm/morvane.spec" >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    cp "$log" "${TMPDIR:-/tmp}/morvane-rpm-build.log"
    fail "rpmbuild of release $release failed; the whole log is in ${TMPDIR:-/tmp}/morvane-rpm-build.log"
  fi
  echo "release $release built in $(($(date +%s) - start)) s"
  # rpmbuild's warnings (an absolute link, a file listed twice) are collected at the end.
  if grep -A20 '^RPM build warnings:' "$log" >&2; then
    fail "rpmbuild warned while building release $release"
  fi
  if grep -q '^100% tests passed' "$log"; then
    grep '^100% tests passed' "$log"
  fi
}

read -ra build_options <<<"${RPM_BUILD_OPTIONS:-}"
echo "-- rpmbuild -bb ${build_options[*]:-(with %check)}"
build 1 "${build_options[@]}"
rpms=$top/RPMS/$arch
package=$rpms/morvane-$version-1.$arch.rpm
debuginfo=$rpms/morvane-debuginfo-$version-1.$arch.rpm
[ -f "$package" ] || fail "no $(basename "$package") after the build"
[ -f "$debuginfo" ] || fail "no $(basename "$debuginfo") after the build"
# Release 1's packages set aside, so that the rebuild's land alone.
mkdir "$work/release1"
mv "$rpms"/*.rpm "$work/release1/"
package=$work/release1/$(basename "$package")
debuginfo=$work/release1/$(basename "$debuginfo")

echo "-- rpmlint"
# Findings allowed, by name, each for its reason; every other finding fails.
# Made only by the missing Fedora configuration (Fedora's rpmlint configuration and build
# system):
#   invalid-license         the default configuration knows no licence names; Fedora's lists
#                           the SPDX ones, MIT among them
#   no-signature            Fedora's build system signs the packages, rpmbuild never does
#   no-packager-tag         Fedora's build system sets Packager; a package's recipe must not
#   no-group-tag            Fedora's guidelines dropped Group
#   manpage-not-compressed  the default configuration wants bzip2, Fedora's gzip, as rpm's
#                           brp-compress made them (checked below: each page is a .gz)
# A fault of Debian's rpmlint 2.4.0, which compares the binaries' names with the manual
# pages' section numbers instead of their names (fixed upstream; checked below: each
# program has its page):
#   no-manual-page-for-binary
allowed='invalid-license|no-signature|no-packager-tag|no-group-tag|manpage-not-compressed|no-manual-page-for-binary'
rpmlint "$package" >"$work/rpmlint.log" 2>&1 || true
grep -Eq '^ *1 packages and 0 [a-z]+ checked' "$work/rpmlint.log" || {
  cat "$work/rpmlint.log" >&2
  fail "rpmlint did not check the package"
}
grep -E '^morvane\.[^ ]+: [EW]: ' "$work/rpmlint.log" | sort >"$work/findings.txt" || true
grep -Ev "^[^ ]+ [EW]: ($allowed)( |$)" "$work/findings.txt" >"$work/unexpected.txt" || true
sed 's/^/  /' "$work/findings.txt"
if [ -s "$work/unexpected.txt" ]; then
  cat "$work/unexpected.txt" >&2
  fail "rpmlint reports the findings above, which are not among the allowed ones"
fi
if grep ' manpage-not-compressed ' "$work/findings.txt" | grep -v ' bz2 /usr/share/man/man[0-9]/[^ ]*\.gz$' >&2; then
  fail "a manual page is not compressed with gzip"
fi

echo "-- contents"
# One line per entry: mode, owner, path, the target of a link and the entry's marks. The
# build-id links' names are the binaries' hashes, which change with every build.
contents() {
  rpm -qp --qf '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILENAMES} <%{FILELINKTOS}> <%{FILEFLAGS:fflags}>\n]' "$1" |
    awk '
      $3 ~ /^\/usr\/lib\/\.build-id\/[0-9a-f][0-9a-f]$/ { next }
      {
        sub(/^\/usr\/lib\/\.build-id\/[0-9a-f][0-9a-f]\/[0-9a-f]+$/, "/usr/lib/.build-id/xx/BUILD-ID", $3)
        line = $1 " " $2 " " $3
        if ($4 != "<>") line = line " -> " substr($4, 2, length($4) - 2)
        flags = substr($5, 2, length($5) - 2)
        if (flags ~ /c/) line = line (flags ~ /n/ ? " %config(noreplace)" : " %config")
        if (flags ~ /d/) line = line " %doc"
        if (flags ~ /l/) line = line " %license"
        if (flags ~ /a/) line = line " %artifact"
        if (flags ~ /g/) line = line " %ghost"
        print line
      }' | LC_ALL=C sort -k3
}
contents "$package" >"$work/contents.txt"
if ! diff -u "$here/expected-rpm-contents.txt" "$work/contents.txt"; then
  fail "contents differ from tests/package/expected-rpm-contents.txt (- expected, + built)"
fi
for program in /usr/sbin/morvane /usr/bin/morvane-check; do
  page=$(rpm -qlp "$package" | grep -E "^/usr/share/man/man[0-9]/${program##*/}\.[0-9]\.gz$") ||
    fail "no manual page for $program"
  echo "$program: $page"
done
[ "$(rpm -qlp "$debuginfo" | grep -cE "^/usr/lib/debug/usr/lib/morvane/morvane(-check)?-$version-1\.$arch\.debug$")" = 2 ] ||
  fail "the debuginfo package does not hold the two programs' debug information"

echo "-- scriptlets"
# rpm -qp --scripts, one file a scriptlet, comments left out.
rpm -qp --scripts "$package" >"$work/scripts.txt"
awk -v dir="$work" '
  /^[a-z]+ scriptlet \(using [^)]*\):$/ { out = dir "/" $1 ".sh"; printf "" >out; next }
  /^[[:space:]]*#/ || /^[[:space:]]*$/ { next }
  { print >out }' "$work/scripts.txt"
for script in postinstall preuninstall postuninstall; do
  [ -s "$work/$script.sh" ] || fail "the package has no $script scriptlet"
done
for script in "$work"/*.sh; do
  if grep -En 'systemctl[^|;&]*[[:space:]](enable|reenable|start|restart|try-restart|reload-or-restart|condrestart|isolate)([[:space:]]|$)' "$script"; then
    fail "$(basename "$script" .sh) starts, restarts or enables a unit; installing must not change the boot"
  fi
done
# expect SCRIPTLET PATTERN: the scriptlet holds a line that matches (grep -E).
expect() {
  grep -Eq -- "$2" "$work/$1.sh" || {
    cat "$work/$1.sh" >&2
    fail "$1 holds no line matching: $2"
  }
}
expect postinstall 'systemctl --no-reload preset morvane\.service morvane@\.service serial-morvane@\.service'
# shellcheck disable=SC2016 # the scriptlet's own $1
expect postinstall '\[ \$1 -eq 1 \]'
expect preuninstall 'systemctl --no-reload disable --now morvane\.service'
expect preuninstall '/etc/systemd/system/\*\.wants/morvane@\*\.service'
expect preuninstall '/etc/systemd/system/\*\.wants/serial-morvane@\*\.service'
# shellcheck disable=SC2016 # the scriptlet's own variable
expect preuninstall 'systemctl --no-reload disable --now \$instances'
expect postuninstall 'systemctl daemon-reload'
echo "post: preset on first install; preun: disable on erase, the templates' instances named; postun: daemon-reload; nothing started, restarted or enabled"

echo "-- installed with rpm --root"
if [ "$(id -u)" != 0 ]; then
  echo "skipped: rpm --root runs the scriptlets in a chroot, which needs root"
  exit 0
fi

# A staging root with a shell for the scriptlets (busybox), /dev/null and a merged /usr, as
# Fedora has.
make_root() {
  local root=$1
  mkdir -p "$root/usr/bin" "$root/usr/lib" "$root/usr/lib64" "$root/usr/sbin" "$root/etc" \
    "$root/var/lib/rpm" "$root/var/tmp" "$root/tmp"
  ln -s usr/bin "$root/bin"
  ln -s usr/sbin "$root/sbin"
  ln -s usr/lib "$root/lib"
  ln -s usr/lib64 "$root/lib64"
  cp /bin/busybox "$root/usr/bin/busybox"
  ln -s busybox "$root/usr/bin/sh"
  mkdir "$root/dev"
  mknod -m 666 "$root/dev/null" c 1 3
}
# in_root ROOT EXPECTED RPM-ARGUMENTS...: runs rpm on the staging root; it must succeed and
# print the lines of EXPECTED (a file) and nothing else: a line from a scriptlet is a fault.
# --nodeps: the root has none of the libraries the package needs. --noplugins: the plugins
# would act on this machine (its journal, its systemd), not on the root. --force-debian:
# without it Debian's rpm says it should not install packages on a Debian system, though
# the root is none.
in_root() {
  local root=$1 expected=$2
  shift 2
  if ! rpm --root "$root" --dbpath /var/lib/rpm --nodeps --noplugins --force-debian "$@" \
    >"$work/rpm.log" 2>&1; then
    cat "$work/rpm.log" >&2
    fail "rpm $* failed in $root"
  fi
  if ! diff -u "$expected" "$work/rpm.log" >&2; then
    fail "rpm $* said more or less than expected (- expected, + said)"
  fi
}
: >"$work/nothing"

# Without systemd (a container image, say) the scriptlets skip systemctl and succeed.
bare=$work/bare
make_root "$bare"
in_root "$bare" "$work/nothing" -i "$package"
[ -x "$bare/usr/lib/morvane/morvane" ] || fail "rpm -i installed no program"
in_root "$bare" "$work/nothing" -e morvane
if [ -e "$bare/usr/lib/morvane" ] || [ -e "$bare/etc/morvane" ]; then
  fail "rpm -e left files behind"
fi
echo "without systemctl: installed and erased without a word"

# With systemd's systemctl (this machine's, with its libraries) behind a log of its calls,
# and Fedora's preset policy: fedora-release ships "disable *" last, for every unit no
# policy enables. Its offline operations (preset, enable, disable) work in the chroot; what
# needs a running systemd (daemon-reload) fails there, as the scriptlets allow.
root=$work/root
make_root "$root"
mkdir -p "$root/usr/libexec/real" "$root/usr/lib/x86_64-linux-gnu" "$root/usr/lib/systemd/system-preset" \
  "$root/etc/systemd/system" "$root/var/log"
cp "$(command -v systemctl)" "$root/usr/libexec/real/systemctl"
ldd "$(command -v systemctl)" | grep -o '/[^ ]*' | while read -r library; do
  case $library in
  */ld-linux*) cp -L "$library" "$root/usr/lib64/" ;;
  *) cp -L "$library" "$root/usr/lib/x86_64-linux-gnu/" ;;
  esac
done
cat >"$root/usr/bin/systemctl" <<'EOF'
#!/bin/sh
echo "$*" >>/var/log/systemctl-calls
exec /usr/libexec/real/systemctl "$@"
EOF
chmod +x "$root/usr/bin/systemctl"
chroot "$root" /usr/bin/systemctl --version >/dev/null || fail "systemctl does not run in the staging root"
echo 'disable *' >"$root/usr/lib/systemd/system-preset/99-default-disable.preset"
# calls EXPECTED...: the systemctl calls the scriptlets made since the last look.
calls() {
  local log=$root/var/log/systemctl-calls
  printf '%s\n' "$@" | sed '/^$/d' >"$work/calls-expected"
  touch "$log"
  if ! diff -u "$work/calls-expected" "$log" >&2; then
    fail "the scriptlets called systemctl otherwise than expected (- expected, + called)"
  fi
  : >"$log"
}
enabled() { (cd "$root" && ls etc/systemd/system/*.wants/*morvane*.service 2>/dev/null) || true; }
: >"$root/var/log/systemctl-calls"

in_root "$root" "$work/nothing" -i "$package"
calls "--no-reload preset morvane.service morvane@.service serial-morvane@.service"
[ -z "$(enabled)" ] || fail "installing the package enabled: $(enabled)"
rpm --root "$root" --dbpath /var/lib/rpm --nodeps --noplugins -V morvane >&2 || fail "rpm -V: the installed files differ from the package's"
for page in man8/morvane.8 man5/Morvane.INI.5 man1/morvane-check.1; do
  MANWIDTH=80 man -l "$root/usr/share/man/$page.gz" 2>&1 | grep -q '^NAME' || fail "man -l does not show $page"
done
echo "installed: the preset call made, nothing enabled, every file as packaged (rpm -V), the manual pages shown"

ini=$root/etc/morvane/Morvane.INI
sed -i 's/^Timeout=.*/Timeout=0/' "$ini"
echo 'Menu9=Edited by the package check!true' >>"$ini"
cp "$ini" "$work/edited.ini"
# Started from the root through its sbin link, the menu reads the root's edited file through
# the relative link beside the program.
output=$(env -i PATH=/usr/bin:/bin "$root/usr/sbin/morvane" </dev/null 2>&1) || fail "morvane failed: $output"
grep -q '9) Edited by the package check' <<<"$output" || fail "the menu did not read the edited $ini: $output"
grep -q 'Timeout reached - Exit OS/2 Morvane' <<<"$output" || fail "no timeout end: $output"
for program in usr/sbin/morvane usr/bin/morvane-check; do
  said=$("$root/$program" --version)
  [ "$said" = "${program##*/} (Morvane) $version" ] || fail "/$program --version says $said, not $version"
done
echo "the menu started from the root reads the root's edited INI file; both programs say $version"

# The administrator switches the three units on.
systemctl --root="$root" enable morvane.service morvane@tty1.service serial-morvane@ttyS0.service \
  >/dev/null 2>&1 || fail "systemctl enable of the three units failed"
[ "$(enabled | wc -l)" = 3 ] || fail "systemctl enable made: $(enabled)"

in_root "$root" "$work/nothing" --reinstall "$package"
calls "daemon-reload"
[ "$(enabled | wc -l)" = 3 ] || fail "after a reinstall, enabled: $(enabled)"
cmp -s "$ini" "$work/edited.ini" || fail "rpm --reinstall changed the edited $ini"
[ ! -e "$ini.rpmnew" ] || fail "rpm --reinstall wrote $ini.rpmnew for an unchanged shipped file"
echo "reinstalled: the edit and the three units' links stay, no .rpmnew for the same shipped file"

# Release 2 ships another INI file: rpm keeps an edited one, and writes the new one beside it
# only when the shipped file changed.
echo '; Release 2.' >>"$tree/sample/Morvane.INI"
git -C "$tree" -c user.name=check -c user.email=check@morvane.example commit -q -am 'Release 2'
# The suite has run on these sources (or was skipped) in release 1's build.
build 2 --without check
package2=$rpms/morvane-$version-2.$arch.rpm
[ -f "$package2" ] || fail "no $(basename "$package2") after the build"
printf 'warning: /etc/morvane/Morvane.INI created as /etc/morvane/Morvane.INI.rpmnew\n' >"$work/rpmnew"
in_root "$root" "$work/rpmnew" -U "$package2"
calls "daemon-reload"
[ "$(rpm --root "$root" --dbpath /var/lib/rpm -q morvane)" = "morvane-$version-2.$arch" ] || fail "the upgrade did not install release 2"
cmp -s "$ini" "$work/edited.ini" || fail "the upgrade changed the edited $ini"
cmp -s "$ini.rpmnew" "$tree/sample/Morvane.INI" || fail "$ini.rpmnew is not release 2's INI file"
[ "$(enabled | wc -l)" = 3 ] || fail "after the upgrade, enabled: $(enabled)"
echo "upgraded to release 2: the edit stays, release 2's file is beside it as .rpmnew, the links stay, nothing restarted"

printf 'warning: /etc/morvane/Morvane.INI saved as /etc/morvane/Morvane.INI.rpmsave\n' >"$work/rpmsave"
in_root "$root" "$work/rpmsave" -e morvane
calls "--no-reload disable morvane.service" \
  "--no-reload disable morvane@tty1.service serial-morvane@ttyS0.service" "daemon-reload"
cmp -s "$ini.rpmsave" "$work/edited.ini" || fail "rpm -e did not keep the edited file as $ini.rpmsave"
[ ! -e "$ini" ] || fail "rpm -e left $ini"
[ ! -e "$root/usr/lib/morvane" ] || fail "rpm -e left /usr/lib/morvane"
[ -z "$(enabled)" ] || fail "rpm -e left the enabled units: $(enabled)"
echo "erased: the edit stays as .rpmsave, the three units' links (the templates' instances too) go"
