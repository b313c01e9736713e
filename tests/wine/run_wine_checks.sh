#!/bin/sh
# Runs the module's Windows checks under Wine and a virtual X server:
#   1. the compiled resources against the code (resource_check.exe);
#   2. a silent run ("/s") of an installer made by the Linux packer extracts
#      every file unchanged and ends with exit code 0;
#   3. DLLs named like the rich-edit DLLs, placed beside the installer and
#      preferred by Wine's load order, are not run by the module, while a
#      plain LoadLibrary of the same name does run them (the control).
# Usage: tests/wine/run_wine_checks.sh WINDOWS_BUILD_DIR LINUX_ZUBPACK
# Needs: wine, xvfb-run, the mingw-w64 cross compiler.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
zubpack=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
"$here/build_wine_programs.sh" "$build" >/dev/null
out=$build/wine

work=$(mktemp -d)
trap 'wineserver -w 2>/dev/null; rm -rf "$work"' EXIT
export WINEPREFIX="${WINEPREFIX:-$work/prefix}" WINEDEBUG=-all
# No .NET or browser-engine installers popping up in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
failures=0
check() {
  if [ "$2" = ok ]; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

# 1. Resources.
if xvfb-run -a wine "$out/resource_check.exe"; then r=ok; else r=bad; fi
check "resources match the code" $r

# 2. Silent run.
mkdir -p "$work/payload/docs" "$work/dest"
printf 'first file\r\n' >"$work/payload/readme.txt"
head -c 300000 /dev/urandom >"$work/payload/docs/data.bin"
(cd "$work/payload" && "$zubpack" create --sfx="$out/zubsfx_gui.exe" "$work/setup.exe" \
  readme.txt docs >/dev/null)
code=0
(cd "$work/dest" && timeout 120 xvfb-run -a wine "$work/setup.exe" /s) || code=$?
check "silent run exits with 0 (got $code)" "$([ $code = 0 ] && echo ok || echo bad)"
if diff -r "$work/payload" "$work/dest" >/dev/null; then r=ok; else r=bad; fi
check "silent run extracts every file unchanged" $r

# 3. Planted DLLs.
mkdir -p "$work/planted/dest"
cat >"$work/planted/planted.cpp" <<'EOF'
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    HANDLE f = CreateFileA("planted_dll_ran", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  return TRUE;
}
EOF
cat >"$work/planted/control.cpp" <<'EOF'
#include <windows.h>
int main() { return LoadLibraryA("riched32.dll") != nullptr ? 0 : 1; }
EOF
x86_64-w64-mingw32-g++-posix -shared -static "$work/planted/planted.cpp" -o "$work/planted/riched32.dll"
cp "$work/planted/riched32.dll" "$work/planted/riched20.dll"
x86_64-w64-mingw32-g++-posix -static "$work/planted/control.cpp" -o "$work/planted/control.exe"
cp "$work/setup.exe" "$work/planted/setup.exe"
export WINEDLLOVERRIDES="mscoree,mshtml=;riched32,riched20=n,b"
(cd "$work/planted/dest" && xvfb-run -a wine ../control.exe) || true
check "control: a plain load runs the planted DLL" \
  "$([ -f "$work/planted/dest/planted_dll_ran" ] && echo ok || echo bad)"
rm -f "$work/planted/dest/planted_dll_ran"
(cd "$work/planted/dest" && timeout 120 xvfb-run -a wine ../setup.exe /s) || true
check "the module does not run the planted DLL" \
  "$([ ! -f "$work/planted/dest/planted_dll_ran" ] && [ -f "$work/planted/dest/readme.txt" ] &&
    echo ok || echo bad)"

echo "$failures failures"
exit "$failures"
