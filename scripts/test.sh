#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in the release
# build, once built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (with the fuzz targets).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j2)

# The sanitizer build uses clang, so that code only gcc accepts fails here,
# and builds the libFuzzer targets too; their seed corpora replay as tests.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DKESTRAV_SANITIZE=ON \
  -DKESTRAV_FUZZ=ON -DKESTRAV_GUI=OFF -DKESTRAV_BENCH=OFF >/dev/null
cmake --build build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j2)
