#!/usr/bin/env bash
# Checks the layering of src/: each folder includes project headers only
# from its own layer and the layers below it. The tests of the engines'
# layers (the tests/ folder beside SRC_DIR) are held to the same layers:
# they never include the window. Prints every include that reaches up and
# fails when there is one. Usage: check_layers.sh [SRC_DIR]
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
tests="$src/../tests"

# The layers each folder may include (itself included).
declare -A allowed=(
  [platform]="platform"
  [format]="platform format"
  [volume]="platform format volume"
  [scan]="platform format volume scan"
  [assemble]="platform format volume scan assemble"
  [browse]="platform format volume scan browse"
  [jobs]="platform format volume scan assemble browse jobs"
  [app]="platform format volume scan assemble browse jobs app"
  [cli]="platform format volume scan assemble browse jobs cli"
  [gui]="platform format volume scan assemble browse jobs app gui"
)
# What no folder but the window's may include: the controls and the UI host.
window_only="app/Controls.h app/UiHost.h"

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$src/$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
    layer=${header%%/*}
    if [[ " ${allowed[$folder]} " != *" $layer "* ]]; then
      echo "$file includes $header: $folder may include only ${allowed[$folder]}"
      status=1
    fi
    if [[ $folder != app && $folder != gui && " $window_only " == *" $header "* ]]; then
      echo "$file includes $header: only the window (app, gui) uses controls and the UI host"
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '#include "' "$src/$folder" | sed -E 's/^([^:]+):[0-9]+:/\1:/' || true)
done
# The tests of an engine's layer call the engines, never the window (its
# form, controls, UI host or reporter): they include that layer, the layers
# below it, the shared test support and their own folder's headers.
for folder in volume scan assemble browse; do
  [ -d "$tests/$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
    [[ $header == */* ]] || continue  # a header of the test's own folder
    layer=${header%%/*}
    if [[ " ${allowed[$folder]} support " != *" $layer "* ]]; then
      echo "$file includes $header: tests of $folder may include only ${allowed[$folder]} support"
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '#include "' "$tests/$folder" | sed -E 's/^([^:]+):[0-9]+:/\1:/' || true)
done
# Format code reads and writes no file and no log: that is the volume's and the front ends' work.
if grep -rln --include='*.h' --include='*.cpp' -E '#include "platform/(FileStream|WriteLog)\.h"' "$src/format"; then
  echo "format includes a file stream or the log"
  status=1
fi
[ $status -eq 0 ] && echo "layers: every include stays in its layer or below"
exit $status
