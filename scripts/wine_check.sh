#!/usr/bin/env bash
# Builds the Windows command line (kestrav.exe, MinGW-w64, in build-win/)
# and runs the command-line scenarios on images the test support builds,
# once with the Linux build (build/kestrav) and once under Wine, comparing
# exit statuses, standard output, standard error and every output file
# byte for byte. Device paths are checked by their parsing and messages.
# Usage: wine_check.sh [LINUX_BUILD_DIR]   (default build; it must hold
# kestrav and kestrav-sample). Prints "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
LINUX_BUILD=${1:-build}

cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" >/dev/null
cmake --build build-win --target kestrav
EXE=$ROOT/build-win/kestrav.exe
LIN=$ROOT/$LINUX_BUILD/kestrav

WORK=$ROOT/$LINUX_BUILD/wine-check
rm -rf "$WORK"
mkdir -p "$WORK"
export WINEPREFIX=$ROOT/$LINUX_BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wineboot -i >/dev/null 2>&1 || true
unset LC_ALL LC_MESSAGES
export LANG=C.UTF-8

# The images: a SQL Server 2008 database copied onto a FAT32 image in
# fragments and deleted (the demo's sample, smaller).
"$ROOT/$LINUX_BUILD/kestrav-sample" "$WORK/original.mdf" "$WORK/disk.img" 400 >/dev/null

passed=0
failed=0
# run NAME ARGS...: runs `kestrav ARGS` in WORK/linux and WORK/wine (each
# with its own diagnostic log) and compares what both did.
run() {
  local name=$1
  shift
  local side
  for side in linux wine; do
    mkdir -p "$WORK/$side"
    local status=0
    if [ $side = linux ]; then
      (cd "$WORK/$side" && KESTRAV_LOG_ROOT="$WORK/$side.log" "$LIN" "$@" >"$WORK/$side.$name.out" 2>"$WORK/$side.$name.err" </dev/null) || status=$?
    else
      (cd "$WORK/$side" && KESTRAV_LOG_ROOT="$WORK/$side.log" wine "$EXE" "$@" >"$WORK/$side.$name.out" 2>"$WORK/$side.$name.err" </dev/null) || status=$?
    fi
    echo "$status" >"$WORK/$side.$name.status"
    # Absolute paths name each side's folder in its own way (Z: is Wine's
    # drive for /; a backslash is shown doubled); Wine's own notes go.
    sed -i -e '/^wine: /d' -e 's|Z:\\\\|/|g' -e 's|Z:\\|/|g' -e 's|\\\\|/|g' -e 's|\\|/|g' \
      -e "s|$WORK/$side|<DIR>|g" "$WORK/$side.$name.err"
  done
  local what ok=1
  for what in status out err; do
    if ! cmp -s "$WORK/linux.$name.$what" "$WORK/wine.$name.$what"; then
      echo "wine: $name: $what differs:"
      diff <(head -c 4000 "$WORK/linux.$name.$what") <(head -c 4000 "$WORK/wine.$name.$what") | head -20 || true
      ok=0
    fi
  done
  # The stores' source records hold each system's identities of the image.
  if ! diff -r -x source "$WORK/linux" "$WORK/wine" >/dev/null; then
    echo "wine: $name: output files differ:"
    diff -r -q -x source "$WORK/linux" "$WORK/wine" | head -20 || true
    ok=0
  fi
  if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# expect NAME STATUS TEXT ARGS...: kestrav.exe alone; its exit status and a
# text its standard error must hold.
expect() {
  local name=$1 want=$2 text=$3
  shift 3
  local status=0
  wine "$EXE" "$@" >"$WORK/wine.$name.out" 2>"$WORK/wine.$name.err" </dev/null || status=$?
  if [ "$status" = "$want" ] && { [ -z "$text" ] || grep -qF -- "$text" "$WORK/wine.$name.err"; }; then
    passed=$((passed + 1))
  else
    echo "wine: $name: status $status (want $want), standard error:"
    head -5 "$WORK/wine.$name.err"
    failed=$((failed + 1))
  fi
}

run scan scan ../disk.img --store store/allmdf
HEAD=$(head -n1 "$WORK/linux.scan.out" >/dev/null; "$LIN" store "$WORK/linux/store/allmdf" 2>/dev/null | head -n1)
run store store store/allmdf
run create-mdf create-mdf store/allmdf --head "$HEAD" --out recovered.mdf --manual next
run check check store/allmdf --head "$HEAD"
run combine combine store/allmdf --head "$HEAD" --out combined.mdf
run tables tables recovered.mdf
for table in $("$LIN" tables "$WORK/linux/recovered.mdf" 2>/dev/null | cut -f1); do
  run "rows-$table" rows recovered.mdf "$table" --all
done
run tables-store tables --store store/allmdf --head "$HEAD"
run export export recovered.mdf --out exported --format both
run recover recover ../disk.img --store store2/allmdf --out recovered2
run missing scan missing.img --store s/allmdf
run unknown frobnicate
run refuse-source create-mdf store/allmdf --head "$HEAD" --out ../disk.img --manual next --force

# Device paths: parsed as devices, refused or reported as on Windows.
expect disk-missing 2 '\\.\PhysicalDrive99' scan '\\.\PhysicalDrive99' --store "$WORK/d/allmdf"
expect volume-missing 2 '\\.\Q:' scan '\\.\Q:' --store "$WORK/d/allmdf"
expect out-device 1 '(output is a device):\\.\PhysicalDrive0' create-mdf "$WORK/wine/store/allmdf" --head "$HEAD" \
  --out '\\.\PhysicalDrive0' --manual next
expect version 0 '' --version
grep -q "x86_64-windows" "$WORK/wine.version.out" || { echo "wine: --version: $(cat "$WORK/wine.version.out")"; failed=$((failed + 1)); }

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
