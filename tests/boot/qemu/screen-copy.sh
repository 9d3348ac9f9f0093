#!/bin/bash
# screen-copy.sh: the boot tests' view of the screen from inside the guest. Copies the first
# virtual terminal's text (/dev/vcs1: the rows of the screen's width, without line ends) to
# the second serial port, ttyS1, each time it changes, as
#   SCREEN ROWS COLUMNS SECONDS_SINCE_BOOT
#   the text
#   END
# QEMU writes ttyS1 into a file the test reads (Boot::screen_copy()). Started in a systemd
# root by screen-copy.service, in an initramfs-tools initramfs by a conf.d file the test
# adds; it ends when /dev/vcs1 goes away, as the initramfs's /dev does at the switch to the
# root. Runs under bash, and busybox sh in the initramfs (both have read -n, which dash
# lacks: no fork for the read in each pass); needs od, sleep (with fractions) and stty.
export LC_ALL=C
out=/dev/ttyS1
[ -c "$out" ] || exit 0
exec 3>"$out"
# Bytes as they are: no carriage return added, nothing echoed.
stty raw -echo <&3 2>/dev/null || :

waited=0
while [ ! -e /dev/vcs1 ]; do
	waited=$((waited + 1))
	[ "$waited" -le 600 ] || exit 0
	sleep 0.1
done

last=
size=
length=
while [ -e /dev/vcs1 ]; do
	text=
	IFS= read -r -n 65535 text </dev/vcs1 2>/dev/null || :
	# The header of vcsa1 holds the rows and the columns; read again when the text's
	# length says the screen's size changed.
	if [ "${#text}" != "$length" ]; then
		length=${#text}
		# shellcheck disable=SC2046 # the header's two numbers, split on their blanks
		set -- $(od -An -tu1 -N2 /dev/vcsa1 2>/dev/null)
		size="$*"
	fi
	if [ -n "$size" ] && [ -n "$text" ] && [ "$size$text" != "$last" ]; then
		uptime=
		read -r uptime _ </proc/uptime 2>/dev/null || :
		printf 'SCREEN %s %s\n%s\nEND\n' "$size" "${uptime:-0}" "$text" >&3
		last=$size$text
	fi
	sleep 0.1
done
