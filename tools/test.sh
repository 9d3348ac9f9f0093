#!/usr/bin/env bash
# Every check the project has, in this order: clang-format; shellcheck on every shell script;
# the three fuzzers for a bounded time; the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), then plain (g++); a g++ Release build (warnings are
# errors in every build); the installed boot files (systemd-analyze, the initramfs hook and
# boot script, the inittab line); the Debian package, built from a clean clone of HEAD
# without its suite (which has just run twice on the same sources), under lintian, and installed, removed and purged with apt on this machine; the RPM package, built
# from a tarball of HEAD with rpmbuild, under rpmlint, and installed, upgraded and erased
# with rpm --root in staging roots; Debian's kernel booted under QEMU with busybox init,
# with systemd, and from initramfs images made by initramfs-tools and dracut (kernel and
# Debian roots fetched with apt and mmdebstrap, cached in build-boot/boot-cache).
# Needs the packages in debian-packages.txt (.ci/run installs them) and root: without it the
# boot script tests, the apt install and the rpm --root installs are skipped and the QEMU
# images cannot be made.
# Builds in build-fuzz, build-sanitize, build (the boot tests too) and build-release; the
# Debian package in build-package; the boot tests' cache in build-boot/boot-cache.
# FUZZ_SECONDS sets the INI reader's fuzzing time (default 60); the key decoder gets a third.
# Where the time goes on few processors: the fuzzers run side by side, each for its whole
# time; the suites wait far more than they compute (a countdown, a terminal's answer), so
# ctest runs more of their tests at once than there are processors; the kernel and the
# Debian roots of the boot images are fetched and made in the background from the start, at
# the lowest priority, while the suites wait. Each stage's time is printed as it ends, and
# all of them at the end.
# `tools/test.sh --quick` is a developer's inner loop: formatting, then the plain build and
# its suite in build, without the boot tests; no fuzzing, sanitizers, packages or boots.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The suites' tests mostly wait (a countdown, a terminal's answer): at -j2 they left 2
# processors nearly idle. 16 at once took the sanitizers' suite from 242 s to 72 s there.
suite_jobs=$((jobs * 8 < 16 ? jobs * 8 : 16))
fuzz_seconds=${FUZZ_SECONDS:-60}

# stage NAME HEADING: the stage before ends (its time printed and kept), NAME begins.
stage_name=
stage_started=$SECONDS
stage_times=()
stage() {
  if [ -n "$stage_name" ]; then
    local took=$((SECONDS - stage_started))
    stage_times+=("$(printf '%5d s  %s' "$took" "$stage_name")")
    echo "== $stage_name done in $took s"
  fi
  stage_name=$1
  stage_started=$SECONDS
  if [ -n "$1" ]; then
    echo "== $2"
  fi
}
# The last stage ends; every stage's time and the whole.
stages_done() {
  stage ""
  echo "== time of each stage on $jobs processors"
  printf '%s\n' "${stage_times[@]}"
  printf '%5d s  in all\n' "$SECONDS"
}

stage format "clang-format"
find src tests -name '*.cpp' -o -name '*.h' | sort | xargs clang-format --dry-run --Werror

if [ "${1:-}" = --quick ]; then
  stage suite "tests (quick: the plain build's suite alone)"
  cmake -S . -B build -DMORVANE_TESTS=ON -DMORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_WERROR=ON >/dev/null
  cmake --build build -j "$jobs" >/dev/null
  ctest --test-dir build -j "$suite_jobs" -LE boot --no-tests=error --output-on-failure
  stages_done
  exit 0
fi

# The boot images' kernel and Debian roots (build-boot/boot-cache) do not depend on the
# build: fetched and made from now on, at the lowest priority, so that a cold cache is
# filled while the suites wait. make-images.sh finds them there. Without root nothing can
# be made (make-images.sh says so).
cache_log=build-boot/prepare-cache.log
cache_job=
if [ "$(id -u)" = 0 ]; then
  mkdir -p build-boot
  nice -n 19 tests/boot/qemu/prepare-cache.sh build-boot/boot-cache >"$cache_log" 2>&1 &
  cache_job=$!
fi
fuzz_work=$(mktemp -d)
# Never gone before the cache is whole: a root cut short would only be made again.
cleanup() {
  rm -rf "$fuzz_work"
  if [ -n "$cache_job" ] && kill -0 "$cache_job" 2>/dev/null; then
    echo "(waiting for the boot cache, $cache_log)" >&2
    wait "$cache_job" || :
  fi
}
trap cleanup EXIT

stage shellcheck "shellcheck"
# Every shell script git knows of or would add (tracked, or untracked and not ignored),
# found by its name or by its #! line, so that a new one is never left out. The boot
# templates (*.in) are checked as they are: their @VARIABLES@ stand only where a word goes.
mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard)
wait $! || { echo "shellcheck: git ls-files failed; this needs a git work tree" >&2; exit 1; }
shebang='^#![[:space:]]*(/usr)?/bin/(env[[:space:]]+)?(sh|bash|dash)([[:space:]]|$)'
scripts=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue # deleted, not yet staged
  first=
  IFS= read -r first <"$file" || :
  if [[ $file == *.sh || $first =~ $shebang ]]; then
    scripts+=("$file")
  fi
done
shellcheck "${scripts[@]}"
echo "${#scripts[@]} scripts: ${scripts[*]}"

stage fuzzers "fuzzing the INI reader (${fuzz_seconds}s), the key decoder and morvane-check"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMORVANE_FUZZ=ON -DMORVANE_SANITIZE=ON \
  -DMORVANE_TESTS=OFF -DMORVANE_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$jobs" >/dev/null
# fuzz TARGET SECONDS SEEDS: fails on any finding, which is left in build-fuzz/.
fuzz() {
  local log="build-fuzz/$1.log"
  mkdir -p "$fuzz_work/$1"
  if ! "build-fuzz/$1" -max_total_time="$2" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ "$fuzz_work/$1" "$3" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$1 found a failing input; it is in build-fuzz/" >&2
    return 1
  fi
  echo "$1: $(grep -E '^Done' "$log")"
}
# Each target on a processor of its own for its whole time: with two, the INI reader on one
# and the other two one after the other beside it (by default 20 s and 20 s beside 60 s).
fuzz_keys_seconds=$(((fuzz_seconds + 2) / 3))
# morvane-check against the menu's own loader: the same entries and settings for any bytes.
fuzz_check_seconds=20
fuzz_failed=0
if [ "$jobs" -ge 3 ]; then
  fuzz fuzz_profile "$fuzz_seconds" tests/fuzz/ini_corpus &
  profile_job=$!
  fuzz fuzz_keys "$fuzz_keys_seconds" tests/fuzz/key_corpus &
  keys_job=$!
  fuzz fuzz_check "$fuzz_check_seconds" tests/fuzz/ini_corpus || fuzz_failed=1
  wait "$keys_job" || fuzz_failed=1
  wait "$profile_job" || fuzz_failed=1
elif [ "$jobs" -ge 2 ]; then
  fuzz fuzz_profile "$fuzz_seconds" tests/fuzz/ini_corpus &
  profile_job=$!
  { fuzz fuzz_keys "$fuzz_keys_seconds" tests/fuzz/key_corpus &&
    fuzz fuzz_check "$fuzz_check_seconds" tests/fuzz/ini_corpus; } || fuzz_failed=1
  wait "$profile_job" || fuzz_failed=1
else
  { fuzz fuzz_profile "$fuzz_seconds" tests/fuzz/ini_corpus &&
    fuzz fuzz_keys "$fuzz_keys_seconds" tests/fuzz/key_corpus &&
    fuzz fuzz_check "$fuzz_check_seconds" tests/fuzz/ini_corpus; } || fuzz_failed=1
fi
if [ "$fuzz_failed" != 0 ]; then
  exit 1
fi

stage sanitizers "tests under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang"
# The compiler named on the command line, so that a build-sanitize left by g++ is redone.
cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DMORVANE_TESTS=ON -DMORVANE_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug -DMORVANE_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs" >/dev/null
ctest --test-dir build-sanitize -j "$suite_jobs" --no-tests=error --output-on-failure

stage suite "tests"
# The boot tests are configured in the same build (they run last, below), so that the
# images are made from the very tree that has just passed the suite, with no build of their
# own. The kernel and the Debian roots stay cached in build-boot/boot-cache.
cmake -S . -B build -DMORVANE_TESTS=ON -DMORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_WERROR=ON -DMORVANE_BOOT_TESTS=ON -DMORVANE_BOOT_CACHE="$PWD/build-boot/boot-cache" \
  >/dev/null
cmake --build build -j "$jobs" >/dev/null
# The same tests took these times under the sanitizers: with them ctest starts the longest
# first (a minute's wait for an unanswered prompt), not when its turn comes. A build that
# has run its suite before keeps its own.
if [ ! -s build/Testing/Temporary/CTestCostData.txt ] &&
  [ -s build-sanitize/Testing/Temporary/CTestCostData.txt ]; then
  mkdir -p build/Testing/Temporary
  cp build-sanitize/Testing/Temporary/CTestCostData.txt build/Testing/Temporary/
fi
ctest --test-dir build -j "$suite_jobs" -LE boot --no-tests=error --output-on-failure

# The optimiser at -O3 finds warnings that -O2 does not; a user's Release build must not be
# the first to meet them.
stage release "Release build with g++"
cmake -S . -B build-release -DMORVANE_TESTS=ON -DCMAKE_BUILD_TYPE=Release -DMORVANE_WERROR=ON >/dev/null
cmake --build build-release -j "$jobs" >/dev/null

stage boot-files "boot files: systemd units, initramfs hook and boot script, dracut module"
tests/boot/boot_files_test.sh build
build/tests/boot_script_tests

stage deb "Debian package: built from a clean clone, lintian, contents, apt install"
# Kept in build-package/ for the systemd boot test, which installs it with dpkg -i. Without
# its suite (nocheck): the same sources with the same compiler have just passed it twice,
# under the sanitizers and plain; a package build anywhere else still runs it.
KEEP_PACKAGE=build-package PACKAGE_BUILD_OPTIONS=nocheck tests/package/check_package.sh

stage rpm "RPM package: built from a tarball of HEAD, rpmlint, contents, scriptlets, rpm --root"
# Without %check: the suite has just run on the same sources with the same compiler, three
# times (sanitizers, plain, the Debian package's build); here it would take minutes more.
RPM_BUILD_OPTIONS="--without check" tests/package/check_rpm.sh

stage boots "boot tests"
# Debian's kernel under QEMU with busybox init (the installed tree) and with systemd (the
# package, installed with dpkg -i) on its serial console, and on a screen beside it from
# morvane.service and the initramfs; from dracut's initramfs, with systemd in it and
# without, on the serial console and a screen. The kernel and the Debian roots are cached in
# build-boot/boot-cache. Each boot keeps one processor busy, so no more run at
# once than there are processors.
if [ -n "$cache_job" ]; then
  status=0
  wait "$cache_job" || status=$?
  cache_job=
  cat "$cache_log"
  if [ "$status" != 0 ]; then
    echo "the boot cache could not be made (prepare-cache.sh, status $status)" >&2
    exit 1
  fi
fi
boot_jobs=$(( jobs < 4 ? jobs : 4 ))
MORVANE_DEB=$(ls "$PWD"/build-package/morvane_*.deb) \
  ctest --test-dir build -L boot -j "$boot_jobs" --no-tests=error --output-on-failure
stages_done
