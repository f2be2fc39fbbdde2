#!/usr/bin/env bash
# The main job: installs, builds, then shows the window (or, with no
# display, renders it to build/demo/window.png).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
mkdir -p build/demo
if [ -n "${DISPLAY:-}" ] && [ -x build/kestrav-gui ]; then
  exec build/kestrav-gui
fi
QT_QPA_PLATFORM=offscreen build/kestrav-gui --screenshot build/demo/window.png
echo "window rendered to build/demo/window.png"
