#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's
# packages. Idempotent: installs only what is missing. apt-get as root,
# sudo otherwise.
set -euo pipefail

PACKAGES=(
  build-essential g++ clang cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev fonts-wqy-zenhei
  dosfstools mtools ntfs-3g fdisk
  sqlite3 python3
  g++-mingw-w64-x86-64-posix wine64 wine dpkg-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
