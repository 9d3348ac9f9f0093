#!/bin/sh
# Installed beside the menu as rescue-shell. sulogin, started by the menu for its shell
# entry, runs this in place of root's shell once it has let someone in (SUSHELL): it tells
# the menu so on descriptor 3, a pipe the menu reads when sulogin has ended, and becomes
# the shell sulogin would have started (MORVANE_RESCUE_SHELL), which keeps nothing of it.
{ printf 'shell\n' >&3; } 2>/dev/null
exec 3>&-
shell=${MORVANE_RESCUE_SHELL:-/bin/sh}
unset MORVANE_RESCUE_SHELL
SHELL=$shell
export SHELL
exec "$shell"
