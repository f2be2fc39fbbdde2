#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in the release
# build, once built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (with the fuzz targets); then the Windows
# command line under Wine against the Linux one, and the Debian packages
# installed and tried.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j2)

# kestrav.exe (MinGW-w64) under Wine: the command line's scenarios, its
# outputs byte for byte those of build/kestrav.
bash scripts/wine_check.sh build

# The Debian packages, installed and tried: the installed program recovers
# the demo's sample image.
bash scripts/package_check.sh build

# The sanitizer build uses clang, so that code only gcc accepts fails here,
# and builds the libFuzzer targets too; their seed corpora replay as tests.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DKESTRAV_SANITIZE=ON \
  -DKESTRAV_FUZZ=ON -DKESTRAV_GUI=OFF -DKESTRAV_BENCH=OFF >/dev/null
cmake --build build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j2)
