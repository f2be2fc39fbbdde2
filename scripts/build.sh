#!/usr/bin/env bash
# Configures and builds the release tree in build/ (tools, front ends, tests).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAV_GUI=ON -DKESTRAV_BENCH=ON >/dev/null
cmake --build build
