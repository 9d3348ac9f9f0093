#!/usr/bin/env bash
# Every check the project has: formatting, a bounded fuzzing run, and the whole test suite
# twice, once plain and once under AddressSanitizer and UndefinedBehaviorSanitizer.
# FUZZ_SECONDS sets the fuzzing time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== clang-format"
find src tests -name '*.cpp' -o -name '*.h' | sort | xargs clang-format --dry-run --Werror

echo "== fuzzing the INI reader for ${fuzz_seconds}s"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMORVANE_FUZZ=ON -DMORVANE_SANITIZE=ON \
  -DMORVANE_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" >/dev/null
fuzz_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus"' EXIT
fuzz_log=build-fuzz/fuzz.log
if ! build-fuzz/fuzz_profile -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ "$fuzz_corpus" tests/fuzz/corpus >"$fuzz_log" 2>&1; then
  tail -n 40 "$fuzz_log" >&2
  echo "the fuzzer found a failing input; it is in build-fuzz/" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$fuzz_log"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DMORVANE_TESTS=ON -DMORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize -j "$jobs" >/dev/null
ctest --test-dir build-sanitize -j "$jobs" --no-tests=error --output-on-failure

echo "== tests"
cmake -S . -B build -DMORVANE_TESTS=ON -DMORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" >/dev/null
ctest --test-dir build -j "$jobs" --no-tests=error --output-on-failure
