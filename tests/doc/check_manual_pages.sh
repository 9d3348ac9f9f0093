#!/usr/bin/env bash
# check_manual_pages.sh PAGE...: each page must pass mandoc's lint at warning level, and
# man(1) must format it at 80 columns with a NAME section, nothing on standard error and no
# line wider than the screen. The manual_pages test in ctest; needs mandoc and man-db.
set -uo pipefail
missing=""
command -v mandoc >/dev/null || missing+=" mandoc"
command -v man >/dev/null || missing+=" man-db"
if [ -n "$missing" ]; then
  echo "manual page checks need the Debian packages:$missing (see debian-packages.txt)" >&2
  exit 1
fi
failed=0
for page in "$@"; do
  if ! lint=$(mandoc -Tlint -Wwarning "$page" 2>&1) || [ -n "$lint" ]; then
    echo "mandoc -Tlint -Wwarning $page:" >&2
    echo "$lint" >&2
    failed=1
  fi
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$text" ]; then
    echo "man --warnings -l $page:" >&2
    echo "$text" >&2
    failed=1
  fi
  wide=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null |
    perl -CS -ne 'chomp; print "$.: $_\n" if length > 80')
  if [ -n "$wide" ]; then
    echo "$page has lines wider than 80 columns:" >&2
    echo "$wide" >&2
    failed=1
  fi
  if ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME'; then
    echo "$page: man gave no NAME section" >&2
    failed=1
  fi
done
exit $failed
