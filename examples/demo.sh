#!/usr/bin/env bash
# Packs examples/hello/ with the packer and lists the result.
#   examples/demo.sh BUILD_DIR
set -euo pipefail
BUILD=${1:?usage: examples/demo.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
ZUBPACK="$BUILD/zubpack"
[ -x "$ZUBPACK" ] || ZUBPACK="$BUILD/tools/zubpack"
[ -x "$ZUBPACK" ] || { echo "demo: zubpack not found in $BUILD" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zubdemo.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

echo "== packing $HERE/hello"
"$ZUBPACK" create "$WORK/hello.zub" "$HERE/hello"
echo
echo "== zubpack list hello.zub"
"$ZUBPACK" list "$WORK/hello.zub"
