#!/bin/sh
# Builds the Windows test programs of this folder against a Windows cross
# build of the core library:
#   zubsfx_gui.exe      the module with its Win32 windows (for runs and GUI tests)
#   view_demo.exe       the same with preset start and licence texts (see the source)
#   resource_check.exe  compares the compiled resources with the code
# Usage: tests/wine/build_wine_programs.sh [WINDOWS_BUILD_DIR]
# (the folder must hold libzubcore.a: ninja -C DIR zubcore)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-win64}
out=$build/wine
mkdir -p "$out"

cxx=x86_64-w64-mingw32-g++-posix
flags="-std=c++20 -O2 -Wall -Wextra -Werror -fno-exceptions -fno-rtti
  -DUNICODE=0 -D_WIN32_WINNT=0x0601 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -I$root/src"
libs="-static -static-libgcc -static-libstdc++ -lole32 -loleaut32 -luuid -lcomdlg32 -lshell32
  -lgdi32 -luser32 -lkernel32"

x86_64-w64-mingw32-windres -I"$root/resources" "$root/resources/zubsfx.rc" -O coff \
  -o "$out/zubsfx_res.o"
# shellcheck disable=SC2086
$cxx $flags -mwindows "$here/gui_entry.cpp" "$out/zubsfx_res.o" "${ZUB_CORE_LIB:-$build/libzubcore.a}" $libs \
  -s -o "$out/zubsfx_gui.exe"
# shellcheck disable=SC2086
$cxx $flags -mwindows "$here/view_demo.cpp" "$out/zubsfx_res.o" "${ZUB_CORE_LIB:-$build/libzubcore.a}" \
  $libs -s -o "$out/view_demo.exe"
# shellcheck disable=SC2086
$cxx $flags -mconsole "$here/resource_check.cpp" "$out/zubsfx_res.o" "${ZUB_CORE_LIB:-$build/libzubcore.a}" \
  $libs -lcomctl32 -o "$out/resource_check.exe"
ls -l "$out"/*.exe
