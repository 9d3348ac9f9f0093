#!/usr/bin/env bash
# The installed boot files, as a package would install them (DESTDIR, the prefix /usr).
# The systemd units pass systemd-analyze verify in that staging root, beside a copy of this
# machine's system units so that it finds the targets they name and the installed program
# their ExecStart= names; installing enables nothing, systemctl enable makes just the
# documented links; a misspelt key, a bad value or a missing program fails the verify.
# The units' shell lines run as systemd runs them, against a stand-in systemctl that
# reports the other menu units' states: a template does nothing once morvane.service has
# run, and PID 1's status lines come back only when no menu is up or about to be.
# The initramfs hook and boot script, their paths written in, pass shellcheck. So do the
# dracut module's scripts; its unit for the initramfs is verified as the others, in the
# system unit directory, where the module puts it in the initramfs.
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
units=(morvane.service morvane@.service serial-morvane@.service)

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
unitdir=$(find "$root" -name 'morvane@.service' -printf '%h\n')
for unit in "${units[@]}"; do
  if [ -z "$unitdir" ] || [ ! -f "$unitdir/$unit" ]; then
    echo "FAIL: $unit not installed" >&2
    exit 1
  fi
done
dracut=$root/usr/lib/dracut/modules.d/90morvane
if [ ! -f "$dracut/morvane-initrd.service" ]; then
  echo "FAIL: the dracut module's morvane-initrd.service not installed" >&2
  exit 1
fi
mkdir -p "$root/usr/lib/systemd/system"
for dir in /usr/lib/systemd/system /lib/systemd/system; do
  [ -d "$dir" ] && cp -rn "$dir/." "$root/usr/lib/systemd/system/"
done
# Units of an installed package must not stand in for the ones under test.
if [ "$unitdir" != "$root/usr/lib/systemd/system" ]; then
  for unit in "${units[@]}"; do
    rm -f "$root/usr/lib/systemd/system/$unit"
  done
fi
cp "$dracut/morvane-initrd.service" "$unitdir/"
# The templates' ExecCondition= runs /bin/sh, which every system has and verify looks for.
mkdir -p "$root/usr/bin"
cp -L /bin/sh "$root/usr/bin/sh"
[ -e "$root/bin" ] || ln -s usr/bin "$root/bin"

# verify <unit>...: no error and no warning, since unknown keys and bad values are warnings.
# The manual page that Documentation= names must be the one installed beside them.
verify() {
  local output
  if ! output=$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" "$@" 2>&1) ||
    [ -n "$output" ]; then
    fail "systemd-analyze verify $*: ${output:-failed}"
  fi
}
instances=(morvane.service morvane@tty1.service serial-morvane@ttyS0.service)
verify "${instances[@]}"
verify morvane-initrd.service

# Installing alone enables nothing; one command enables each, wanted (never required) by
# multi-user.target.
[ -e "$root/etc/systemd" ] && fail "installing created $(find "$root/etc/systemd")"
systemctl --root="$root" enable "${instances[@]}" 2>/dev/null
links=$(cd "$root/etc/systemd/system" && find . -type l -printf '%p -> %l\n' | sort)
expected="./multi-user.target.wants/morvane.service -> ${unitdir#"$root"}/morvane.service
./multi-user.target.wants/morvane@tty1.service -> ${unitdir#"$root"}/morvane@.service
./multi-user.target.wants/serial-morvane@ttyS0.service -> ${unitdir#"$root"}/serial-morvane@.service"
[ "$links" = "$expected" ] || fail "enabled links: $links"
verify "${instances[@]}"

# The checks above catch a broken unit: a misspelt key, a bad value, a missing program.
# Each case: the unit file, the instance to verify, the change.
broken=$root/broken
for case in 'morvane@.service morvane@tty1.service s/^TTYPath=/TTYPth=/' \
  'morvane@.service morvane@tty1.service s/^Type=oneshot/Type=oneshoot/' \
  'serial-morvane@.service serial-morvane@ttyS0.service s/^ExecCondition=/ExecConditon=/' \
  'morvane.service morvane.service s/^StandardInput=null/StandardInput=nul/' \
  'morvane-initrd.service morvane-initrd.service s/^Conflicts=/Conflict=/' \
  'morvane-initrd.service morvane-initrd.service s/^DefaultDependencies=no/DefaultDependencies=non/'; do
  read -r file instance change <<<"$case"
  cp "$unitdir/$file" "$broken"
  sed "$change" "$broken" >"$unitdir/$file"
  if cmp -s "$broken" "$unitdir/$file"; then
    fail "$change changes nothing in $file"
  elif systemd-analyze verify --root="$root" "$instance" >/dev/null 2>&1 &&
    [ -z "$(systemd-analyze verify --root="$root" "$instance" 2>&1)" ]; then
    fail "$instance changed by $change passed"
  fi
  cp "$broken" "$unitdir/$file"
done
mv "$root/usr/lib/morvane/morvane" "$root/program"
for instance in "${instances[@]}" morvane-initrd.service; do
  systemd-analyze verify --root="$root" "$instance" >/dev/null 2>&1 &&
    fail "$instance passed with its program missing"
done
mv "$root/program" "$root/usr/lib/morvane/morvane"

# A template's ExecCondition= asks whether morvane.service has run: the template must be
# ordered after it, or both would start at once.
for file in morvane@.service serial-morvane@.service; do
  grep -Eq '^After=(.* )?morvane\.service( |$)' "$unitdir/$file" || fail "$file is not ordered after morvane.service"
done

# The units' shell lines, run as systemd runs them: the "-" prefix dropped, "$$" a "$", with a
# stand-in systemctl that answers from a list of units ("name active-state sub-state" a
# line) and a kill that only writes down what it was asked.
fake=$root/fake
mkdir -p "$fake"
cat >"$fake/systemctl" <<'STANDIN'
#!/usr/bin/env bash
words=()
for word; do
  case $word in -q | --quiet | --no-legend | --plain) ;; *) words+=("$word") ;; esac
done
set -- "${words[@]}"
verb=$1
shift
case $verb in
is-active | is-failed)
  while read -r name active _; do
    [ "$name" = "$1" ] && [ "$active" = "${verb#is-}" ] && exit 0
  done <"$UNIT_STATES"
  exit 3
  ;;
list-units)
  states=
  patterns=()
  for word; do
    case $word in --state=*) states=,${word#--state=}, ;; *) patterns+=("$word") ;; esac
  done
  while read -r name active sub; do
    for pattern in "${patterns[@]}"; do
      # shellcheck disable=SC2254 # the pattern is a glob, as systemctl takes it
      case $name in $pattern) case $states in *,$sub,* | *,$active,*) echo "$name loaded $active $sub" ;; esac ;; esac
    done
  done <"$UNIT_STATES"
  ;;
*) exit 1 ;;
esac
STANDIN
chmod +x "$fake/systemctl"
# shellcheck disable=SC2016 # expanded where the stand-in runs
echo 'kill() { echo "kill $*" >>"$KILL_LOG"; }' >"$fake/kill.bash"

# run_line UNIT_FILE KEY STATES [SERVICE_RESULT]: runs the unit's KEY= shell lines (those of
# /bin/sh and /bin/bash; a splash screen's is not ours) with the other units in STATES (";"
# between them); prints the kills asked for, then "status N" of the last line run.
run_line() {
  local file=$1 key=$2 result=${4:-success} states=$fake/states line status=none
  tr ';' '\n' <<<"$3" >"$states"
  : >"$fake/kills"
  while IFS= read -r line; do
    line=${line#-}
    case $line in /bin/sh\ -c\ * | /bin/bash\ -c\ *) ;; *) continue ;; esac
    eval "set -- ${line//\$\$/\$}"
    status=0
    env PATH="$fake:$PATH" BASH_ENV="$fake/kill.bash" KILL_LOG="$fake/kills" \
      UNIT_STATES="$states" SERVICE_RESULT="$result" "$@" || status=$?
  done < <(sed -n "s/^$key=//p" "$unitdir/$file")
  cat "$fake/kills"
  echo "status $status"
}
held='kill -s SIGRTMIN+21 1'
back='kill -s SIGRTMIN+20 1'
# Each case: unit file | key | the other units | SERVICE_RESULT | what must come out.
while IFS='|' read -r file key states result expected; do
  [ -n "$file" ] || continue
  expected=${expected//HELD/$held}
  expected=${expected//BACK/$back}
  got=$(run_line "$file" "$key" "$states" "$result" | paste -sd ' ')
  [ "$got" = "$expected" ] || fail "$file $key with [$states] $result: got '$got', expected '$expected'"
done <<'CASES'
morvane.service|ExecStartPre||success|HELD status 0
morvane.service|ExecStartPost|morvane@tty1.service activating start|success|BACK status 0
morvane.service|ExecStopPost||success|BACK status 0
morvane.service|ExecStopPost||timeout|BACK status 0
morvane@.service|ExecStartPre||success|HELD status 0
morvane@.service|ExecCondition|morvane.service active exited|success|status 1
morvane@.service|ExecCondition|morvane.service failed failed|success|status 1
morvane@.service|ExecCondition|morvane.service inactive dead|success|status 0
morvane@.service|ExecCondition||success|status 0
serial-morvane@.service|ExecCondition|morvane.service active exited|success|status 1
serial-morvane@.service|ExecCondition|morvane@tty1.service active exited|success|status 0
morvane@.service|ExecStartPost||success|BACK status 0
morvane@.service|ExecStartPost|serial-morvane@ttyS0.service activating start|success|status 0
morvane@.service|ExecStartPost|serial-morvane@ttyS0.service activating start-pre|success|status 0
morvane@.service|ExecStartPost|serial-morvane@ttyS0.service activating start-post;morvane@tty2.service active exited|success|BACK status 0
morvane@.service|ExecStartPost|getty@tty2.service activating start|success|BACK status 0
serial-morvane@.service|ExecStartPost|morvane@tty1.service activating start|success|status 0
serial-morvane@.service|ExecStartPost|morvane@tty1.service inactive dead|success|BACK status 0
serial-morvane@.service|ExecStopPost|morvane@tty1.service activating start|timeout|status 0
serial-morvane@.service|ExecStopPost||timeout|BACK status 0
serial-morvane@.service|ExecStopPost||success|BACK status 0
morvane-initrd.service|ExecStartPre||success|HELD status 0
morvane-initrd.service|ExecStartPost||success|BACK status 0
morvane-initrd.service|ExecStopPost||success|status 0
morvane-initrd.service|ExecStopPost||timeout|BACK status 0
CASES
# Without an answer from systemctl, the status lines come back.
printf '#!/bin/sh\nexit 1\n' >"$fake/systemctl"
got=$(run_line morvane@.service ExecStartPost "serial-morvane@ttyS0.service activating start" | paste -sd ' ')
[ "$got" = "$back status 0" ] || fail "without systemctl, ExecStartPost gave: $got"

# The initramfs hook and boot script as installed, their paths written in, and the
# rescue shell's starter beside the program.
initramfs=$root/usr/share/initramfs-tools
shellcheck_output=$(shellcheck --shell=sh "$initramfs/hooks/morvane" \
  "$initramfs/scripts/init-top/morvane" "$root/usr/lib/morvane/rescue-shell" 2>&1) ||
  fail "shellcheck: $shellcheck_output"
# dracut sources module-setup.sh in bash and the hook in the initramfs's /bin/sh.
shellcheck_output=$(shellcheck --shell=bash "$dracut/module-setup.sh" 2>&1 &&
  shellcheck --shell=sh "$dracut/morvane-menu.sh" 2>&1) || fail "shellcheck: $shellcheck_output"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "boot files: units verified, enabled as documented, their shell lines as meant; initramfs and dracut scripts shellcheck-clean"
