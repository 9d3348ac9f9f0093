#!/usr/bin/env bash
# Processor time that a countdown costs on a pseudo-terminal: the menu must sleep between
# its key polls, not spin. Usage: tools/measure-cpu.sh [seconds]  (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
[ -x build/morvane ] || { cmake -S . -B build >/dev/null && cmake --build build -j "$(nproc)" >/dev/null; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp build/morvane "$dir/"
printf 'Menu2=Nothing!true\nTimeout=%s\n' "$seconds" > "$dir/Morvane.INI"
# script(1) gives the menu a terminal of its own; sleep keeps its input open and silent.
# Nothing answers the cursor position request there, so about a second of waiting for it
# comes on top of the countdown. Needs /usr/bin/time (Debian package time).
(sleep $((seconds + 3)) | script -q -e -c "/usr/bin/time -f '%U %S %e' -o '$dir/time' '$dir/morvane'" /dev/null) >/dev/null
read -r user system elapsed < "$dir/time"
echo "countdown of ${seconds}s: ${elapsed}s elapsed, ${user}s user + ${system}s system processor time"
