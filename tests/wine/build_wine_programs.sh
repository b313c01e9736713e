#!/bin/sh
# Builds the Windows test programs of this folder against a Windows cross
# build (the folder must hold the layer libraries, libzubwriter.a and libzubpacklib.a:
# ninja -C DIR zubpacklib):
#   gui_driver.exe           drives an installer's windows (see its source)
#   resource_check.exe       compares the compiled resources with the code
#   encrypted_installer.exe  writes an installer with encrypted entries
#   hostile_installer.exe    writes an installer whose names try to leave the destination
#   marker_program.exe       the setup program the action checks put into installers
#   shortcut_check.exe       reads a shortcut back through the shell-link object
#   library_holder.exe       keeps a library in use (a file that cannot be deleted)
#   held_library.dll         the library it keeps
# Usage: tests/wine/build_wine_programs.sh [WINDOWS_BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-win64}
out=$build/wine
mkdir -p "$out"

cxx=x86_64-w64-mingw32-g++-posix
flags="-std=c++20 -O2 -Wall -Wextra -Werror -fno-exceptions -fno-rtti
  -DUNICODE=0 -D_WIN32_WINNT=0x0601 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -I$root/src"
libs="-static -static-libgcc -static-libstdc++"
# The module's layers, top first, as the linker wants them.
core=""
for layer in frontend extract archive unpack crypt common platform; do
  core="$core $build/libzub$layer.a"
done

# Rebuilt only when a source is newer than its program.
stale() { # program sources...
  program=$1; shift
  [ -f "$program" ] || return 0
  for source in "$@"; do [ "$source" -nt "$program" ] && return 0; done
  return 1
}

if stale "$out/gui_driver.exe" "$here/gui_driver.cpp"; then
  # shellcheck disable=SC2086
  $cxx $flags -mconsole "$here/gui_driver.cpp" $libs -luser32 -s -o "$out/gui_driver.exe"
fi
if stale "$out/resource_check.exe" "$here/resource_check.cpp" "$root/resources/zubsfx.rc" \
  "$root/src/frontend/resource_ids.h" "$root/src/common/message_ids.h" $core; then
  x86_64-w64-mingw32-windres -I"$root/resources" -I"$root/src" "$root/resources/zubsfx.rc" \
    -O coff -o "$out/zubsfx_res.o"
  # shellcheck disable=SC2086
  $cxx $flags -mconsole "$here/resource_check.cpp" "$out/zubsfx_res.o" $core \
    $libs -lcomctl32 -lgdi32 -luser32 -s -o "$out/resource_check.exe"
fi
# The packer's writer throws, so this one keeps exceptions.
if stale "$out/encrypted_installer.exe" "$here/encrypted_installer.cpp" "$here/installer_writer.h" \
  "$build/libzubpacklib.a" "$build/libzubwriter.a" $core; then
  # shellcheck disable=SC2086
  $cxx -std=c++20 -O2 -Wall -Wextra -Werror -I"$root/src" -I"$root/tests" -mconsole \
    "$here/encrypted_installer.cpp" "$build/libzubpacklib.a" "$build/libzubwriter.a" $core $libs -s \
    -o "$out/encrypted_installer.exe"
fi
if stale "$out/hostile_installer.exe" "$here/hostile_installer.cpp" "$here/installer_writer.h" \
  "$root/tests/support/escaping_names.h" "$build/libzubwriter.a"; then
  # shellcheck disable=SC2086
  $cxx -std=c++20 -O2 -Wall -Wextra -Werror -I"$root/src" -I"$root/tests" -mconsole \
    "$here/hostile_installer.cpp" "$build/libzubwriter.a" $core $libs -s \
    -o "$out/hostile_installer.exe"
fi
# A windowed program, as setup programs are: a console one started by the
# shell gets a console host under Wine that keeps its folder in use for a
# while after it has ended, so the temp folder could not go.
if stale "$out/marker_program.exe" "$root/tests/e2e/programs/marker_program.cpp"; then
  # shellcheck disable=SC2086
  $cxx -std=c++20 -O2 -Wall -Wextra -Werror -mwindows "$root/tests/e2e/programs/marker_program.cpp" \
    $libs -s -o "$out/marker_program.exe"
fi
if stale "$out/shortcut_check.exe" "$here/shortcut_check.cpp"; then
  # shellcheck disable=SC2086
  $cxx $flags -mconsole "$here/shortcut_check.cpp" $libs -lole32 -luuid -lshell32 -s \
    -o "$out/shortcut_check.exe"
fi
if stale "$out/library_holder.exe" "$here/library_holder.cpp"; then
  # shellcheck disable=SC2086
  $cxx $flags -mconsole "$here/library_holder.cpp" $libs -s -o "$out/library_holder.exe"
fi
if [ ! -f "$out/held_library.dll" ]; then
  printf '#include <windows.h>\nBOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }\n' \
    >"$out/held_library.cpp"
  $cxx -shared -static "$out/held_library.cpp" -s -o "$out/held_library.dll"
fi
