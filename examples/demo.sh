#!/usr/bin/env bash
# Packs examples/hello/ into an installer, runs it silently into a temporary
# folder and shows what was installed.
#   examples/demo.sh BUILD_DIR
set -euo pipefail
BUILD=${1:?usage: examples/demo.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
ZUBPACK="$BUILD/zubpack"
[ -x "$ZUBPACK" ] || { echo "demo: zubpack not found in $BUILD" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zubdemo.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

echo "== packing $HERE/hello/files with the script hello/script.txt"
"$ZUBPACK" create -c "$HERE/hello/script.txt" --sfx "$WORK/hello-setup" "$HERE"/hello/files/*
ls -l "$WORK/hello-setup"
echo
echo "== zubpack list hello-setup"
"$ZUBPACK" list "$WORK/hello-setup"
echo
echo "== running the installer silently (-s) in $WORK/dest"
mkdir "$WORK/dest"
set +e
(cd "$WORK/dest" && "$WORK/hello-setup" -s)
code=$?
set -e
echo "installer exit code: $code"
echo
echo "== installed files"
(cd "$WORK/dest" && find . -mindepth 1 -printf '%M %10s %TY-%Tm-%Td %TH:%TM  %p\n' | sort -k6)
echo
if diff -r "$HERE/hello/files" "$WORK/dest" >/dev/null; then
  echo "the installed tree equals examples/hello/files"
else
  echo "the installed tree differs from examples/hello/files" >&2
  exit 1
fi
exit "$code"
