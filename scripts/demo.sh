#!/usr/bin/env bash
# The main job on an embedded sample: installs, builds, then
#  1. builds a FAT32 image holding a synthetic SQL Server 2008 database that
#     was copied onto it in several fragments and then deleted;
#  2. scans the image into a fragment store under build/demo/;
#  3. writes the data file back from the store;
#  4. lists the recovered database's tables and prints the first rows of one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh >/dev/null

DEMO=build/demo
rm -rf "$DEMO"
mkdir -p "$DEMO/store"
export KESTRAV_LOG_ROOT="$PWD/$DEMO"   # the browser's diagnostic log goes here

echo "== 1. the sample: a database copied onto a FAT32 image in fragments, then deleted"
build/kestrav-sample "$DEMO/original.mdf" "$DEMO/disk.img" 3000
sha256sum "$DEMO/disk.img" > "$DEMO/disk.sha256"

echo "== 2. kestrav scan $DEMO/disk.img --store $DEMO/store/allmdf"
build/kestrav scan "$DEMO/disk.img" --store "$DEMO/store/allmdf"

echo "== 3. kestrav store $DEMO/store/allmdf"
build/kestrav store "$DEMO/store/allmdf"
HEAD=$(build/kestrav store "$DEMO/store/allmdf" 2>/dev/null | head -n1)

echo "== 4. kestrav create-mdf $DEMO/store/allmdf --head $HEAD --out $DEMO/recovered.mdf --manual next"
status=0
build/kestrav create-mdf "$DEMO/store/allmdf" --head "$HEAD" --out "$DEMO/recovered.mdf" \
  --manual next || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 4 ]; then exit "$status"; fi

echo "== 5. kestrav tables $DEMO/recovered.mdf"
build/kestrav tables "$DEMO/recovered.mdf"
FIRST=$(build/kestrav tables "$DEMO/recovered.mdf" 2>/dev/null | head -n1)

echo "== 6. kestrav rows $DEMO/recovered.mdf $FIRST (first 10 lines)"
build/kestrav rows "$DEMO/recovered.mdf" "$FIRST" 2>/dev/null | head -n 10 || true

sha256sum --quiet -c "$DEMO/disk.sha256" && echo "the source image is unchanged"
if cmp -s "$DEMO/original.mdf" "$DEMO/recovered.mdf"; then
  echo "recovered file is identical to the original"
fi
echo "recovered data file: $DEMO/recovered.mdf"
