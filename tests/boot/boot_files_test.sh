#!/usr/bin/env bash
# The installed boot files, as a package would install them (DESTDIR, the prefix /usr).
# The systemd units pass systemd-analyze verify in that staging root, beside a copy of this
# machine's system units so that it finds the targets they name and the installed program
# their ExecStart= names; installing enables nothing, systemctl enable makes just the
# documented links; a misspelt key, a bad value or a missing program fails the verify.
# The initramfs hook and boot script, their paths written in, pass shellcheck.
# Usage: tests/boot/boot_files_test.sh BUILD_DIR   (needs systemd and shellcheck)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
unitdir=$(find "$root" -name 'morvane@.service' -printf '%h\n')
if [ -z "$unitdir" ] || [ ! -f "$unitdir/serial-morvane@.service" ]; then
  echo "FAIL: units not installed" >&2
  exit 1
fi
mkdir -p "$root/usr/lib/systemd/system"
for dir in /usr/lib/systemd/system /lib/systemd/system; do
  [ -d "$dir" ] && cp -rn "$dir/." "$root/usr/lib/systemd/system/"
done
# Units of an installed package must not stand in for the ones under test.
if [ "$unitdir" != "$root/usr/lib/systemd/system" ]; then
  rm -f "$root/usr/lib/systemd/system/morvane@.service" \
    "$root/usr/lib/systemd/system/serial-morvane@.service"
fi

# verify <unit>...: no error and no warning, since unknown keys and bad values are warnings.
# The manual page that Documentation= names must be the one installed beside them.
verify() {
  local output
  if ! output=$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" "$@" 2>&1) ||
    [ -n "$output" ]; then
    fail "systemd-analyze verify $*: ${output:-failed}"
  fi
}
verify morvane@tty1.service serial-morvane@ttyS0.service

# Installing alone enables nothing; one command enables each, wanted (never required) by
# multi-user.target.
[ -e "$root/etc/systemd" ] && fail "installing created $(find "$root/etc/systemd")"
systemctl --root="$root" enable morvane@tty1.service serial-morvane@ttyS0.service 2>/dev/null
links=$(cd "$root/etc/systemd/system" && find . -type l -printf '%p -> %l\n' | sort)
expected="./multi-user.target.wants/morvane@tty1.service -> ${unitdir#"$root"}/morvane@.service
./multi-user.target.wants/serial-morvane@ttyS0.service -> ${unitdir#"$root"}/serial-morvane@.service"
[ "$links" = "$expected" ] || fail "enabled links: $links"
verify morvane@tty1.service serial-morvane@ttyS0.service

# The checks above catch a broken unit: a misspelt key, a bad value, a missing program.
broken=$root/broken
cp "$unitdir/morvane@.service" "$broken"
for change in 's/^TTYPath=/TTYPth=/' 's/^Type=oneshot/Type=oneshoot/'; do
  sed "$change" "$broken" >"$unitdir/morvane@.service"
  if systemd-analyze verify --root="$root" morvane@tty1.service >/dev/null 2>&1 &&
    [ -z "$(systemd-analyze verify --root="$root" morvane@tty1.service 2>&1)" ]; then
    fail "a unit changed by $change passed"
  fi
done
cp "$broken" "$unitdir/morvane@.service"
mv "$root/usr/lib/morvane/morvane" "$root/program"
systemd-analyze verify --root="$root" morvane@tty1.service >/dev/null 2>&1 &&
  fail "a unit whose program is missing passed"
mv "$root/program" "$root/usr/lib/morvane/morvane"

# The initramfs hook and boot script as installed, their paths written in.
initramfs=$root/usr/share/initramfs-tools
shellcheck_output=$(shellcheck --shell=sh "$initramfs/hooks/morvane" \
  "$initramfs/scripts/init-top/morvane" 2>&1) || fail "shellcheck: $shellcheck_output"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "boot files: units verified and enabled as documented; initramfs scripts shellcheck-clean"
