#!/usr/bin/env bash
# Builds the menu alone (no tests) in build/ and starts it in this terminal. It reads
# build/Morvane.INI, copied from sample/Morvane.INI on the first build and kept afterwards,
# so that edits to it stay. Needs cmake, make and g++; run as root it installs them with apt
# when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v cmake >/dev/null || ! command -v c++ >/dev/null || ! command -v make >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cmake make g++ >/dev/null
  else
    echo "Morvane needs cmake, make and g++ to build: sudo apt-get install cmake make g++" >&2
    exit 1
  fi
fi
cmake -S . -B build -DMORVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
exec build/morvane
