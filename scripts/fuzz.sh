#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with clang in build-fuzz/,
# every library instrumented for coverage, AddressSanitizer and UBSan, and
# runs each target for N seconds (default 30) from its committed seeds.
# New inputs go to build-fuzz/corpus/<target>/, crashes to
# build-fuzz/artifacts/; the committed seeds are only read.
# Usage: scripts/fuzz.sh [seconds] [target ...]   (KESTRAV_JOBS: build jobs, default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKESTRAV_FUZZ=ON -DKESTRAV_GUI=OFF -DKESTRAV_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  >/dev/null
ninja -C build-fuzz -j"${KESTRAV_JOBS:-2}" "${targets[@]}"

mkdir -p build-fuzz/artifacts
status=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "fuzz/seeds/$t"
  echo "== $t: ${seconds}s"
  if ! ./build-fuzz/"$t" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$t-" "build-fuzz/corpus/$t" "fuzz/seeds/$t"; then
    echo "== $t FAILED (see build-fuzz/artifacts/)"
    status=1
  fi
done
exit $status
