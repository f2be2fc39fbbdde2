#!/usr/bin/env bash
# Builds the Debian packages kestrav and kestrav-gui from a release build
# folder (default build), installs them (dpkg -i; apt-get as root, sudo
# elsewhere) and tries the installed programs: kestrav --version, the man
# page, the desktop entry, and a recovery of the demo's sample image by
# /usr/bin/kestrav. Prints "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

rm -f "$BUILD"/kestrav*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
debs=("$BUILD"/kestrav_*.deb "$BUILD"/kestrav-gui_*.deb)
$SUDO dpkg -i "${debs[@]}" >/dev/null

passed=0
failed=0
check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "package: $name failed"; failed=$((failed + 1)); fi
}
check version bash -c '/usr/bin/kestrav --version | grep -q "^kestrav [0-9]"'
check depends bash -c 'dpkg-query -W -f="\${Depends}" kestrav-gui | grep -q "kestrav (="'
check manpage test -s /usr/share/man/man1/kestrav.1.gz
check desktop test -s /usr/share/applications/kestrav-gui.desktop
check gui test -x /usr/bin/kestrav-gui

WORK=$BUILD/package-check
rm -rf "$WORK"
mkdir -p "$WORK"
"$BUILD/kestrav-sample" "$WORK/original.mdf" "$WORK/disk.img" 300 >/dev/null
status=0
KESTRAV_LOG_ROOT="$WORK" /usr/bin/kestrav recover "$WORK/disk.img" --store "$WORK/store/allmdf" \
  --out "$WORK/recovered" >/dev/null 2>&1 || status=$?
check recover-status test "$status" -eq 0
check recover-identical cmp -s "$WORK/original.mdf" "$WORK/recovered/Shop.mdf"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
