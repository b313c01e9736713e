#!/bin/bash
# Runs the Windows module's checks under Wine on a virtual X server:
#   - the compiled resources against the code (resource_check.exe);
#   - the size limit of the Windows module;
#   - silent runs ("/s") of installers made by the Linux packer and by the
#     Windows packer (under Wine): exit code 0 and every file byte for byte;
#     the destination switch "/D=C:\some dir", unquoted and quoted;
#   - an installer signed after packing still verifies and still installs,
#     and its signature covers the appended archive;
#   - DLLs planted beside the installer are not run by it;
#   - the windows, driven like a user would with gui_driver.exe: the script's
#     title and text, Install into a chosen folder, licence Accept and
#     Decline, every answer of the replace prompt, Cancel during a long
#     extraction, names that try to leave the destination, the error
#     summary and "Close", the password prompt's OK
#     and Cancel over encrypted entries, the next-volume prompt over a set
#     of three volumes;
#   - the script's actions (actions_checks.sh): Setup, Presetup, Delete,
#     shortcuts, SavePath and the temp folder;
#   - localised installers: a German start window scaled by its size entry,
#     a Hebrew one laid out right to left;
#   - the cross-built unit test programs.
# Usage: tests/wine/run_wine_checks.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
#   (WINDOWS_BUILD_DIR: a cross build with zubsfx.exe, zubpack.exe, the layer libraries,
#   libzubpacklib.a and the test_*.exe; LINUX_BUILD_DIR: a build with zubpack and tests/test_e2e)
# Environment: ZUB_WINE_SHOTS=DIR also saves screenshots of the start and
# licence windows into DIR (needs ImageMagick's import); ZUB_WINE_ONLY_ACTIONS=1
# runs the action checks alone.
# Needs: wine, Xvfb, openssl, osslsigncode, the mingw-w64 cross compiler.
set -u
here=$(cd "$(dirname "$0")" && pwd)
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
"$here/build_wine_programs.sh" "$win" || exit 1
driver=$win/wine/gui_driver.exe

work=$(mktemp -d /tmp/zub-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No .NET or browser-engine installers popping up in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

# One X server for every run, so one Wine server serves them all.
for n in $(seq 90 130); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  break
done
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
wineboot -i >/dev/null 2>&1

passed=0
failed=0
check() { # name, ok|bad
  if [ "$2" = ok ]; then
    echo "ok   $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1"
    failed=$((failed + 1))
  fi
}
ok_if() { # name, command...
  local name=$1
  shift
  if "$@" >/dev/null 2>&1; then check "$name" ok; else check "$name" bad; fi
}
winpath() { winepath -w "$1" 2>/dev/null; }
# Runs a program under Wine in a folder; prints its exit code.
wine_in() { # folder, program, arguments...
  local dir=$1 code=0
  shift
  (cd "$dir" && timeout 180 wine "$@" >/dev/null 2>&1) || code=$?
  echo "$code"
}
# Runs gui_driver.exe in a folder with the given steps; its output goes to
# $work/driver.log and is shown when it fails. drive_env=NAME=VALUE sets a
# variable for the run (the shell itself never switches to that locale).
drive() { # name, folder, steps...
  local name=$1 dir=$2
  shift 2
  if (cd "$dir" && timeout 300 env ${drive_env:-} wine "$driver" "$@" >"$work/driver.log" 2>/dev/null); then
    check "$name" ok
  else
    check "$name" bad
    sed 's/^/       /' "$work/driver.log"
  fi
}
fresh() { rm -rf "$1" && mkdir -p "$1"; }
same_tree() { diff -r "$1" "$2" >/dev/null; }

start_title="Tolvex self-extracting archive"

# --- The script's actions: Setup, Presetup, Delete, shortcuts, SavePath.
# shellcheck source=tests/wine/actions_checks.sh
. "$here/actions_checks.sh"
if [ -n "${ZUB_WINE_ONLY_ACTIONS:-}" ]; then
  echo "wine: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

# --- Resources and size.
ok_if "resources match the code" wine "$win/wine/resource_check.exe"
ok_if "the Windows module stays within its size limit" env \
  ZUB_WINDOWS_MODULE="$win/zubsfx.exe" "$linux/tests/test_e2e" --gtest_filter='ModuleBinary.*'
echo "     Windows module: $(stat -c %s "$win/zubsfx.exe") bytes"

# --- Payload: text, compressible and random data, an empty file, folders.
payload=$work/payload
mkdir -p "$payload/docs/deep" "$payload/empty folder"
printf 'first file\r\n' >"$payload/readme.txt"
for i in $(seq 2000); do echo "line $i of a text that repeats with small changes"; done \
  >"$payload/docs/notes.txt"
head -c 300000 /dev/urandom >"$payload/docs/deep/data.bin"
: >"$payload/docs/empty.txt"
files=(readme.txt docs "empty folder")

# --- Silent runs.
(cd "$payload" && "$linux/zubpack" create --sfx="$win/zubsfx.exe" "$work/linux-setup.exe" \
  "${files[@]}" >/dev/null)
fresh "$work/dest-linux"
code=$(wine_in "$work/dest-linux" "$work/linux-setup.exe" /s)
check "silent run of a Linux-packed installer exits with 0 (got $code)" \
  "$([ "$code" = 0 ] && echo ok || echo bad)"
ok_if "silent run of a Linux-packed installer extracts every file unchanged" \
  same_tree "$payload" "$work/dest-linux"

# --- LZ and PPMd in one stream: a solid -m5 installer whose entries switch
# method, with a large file of text, machine code and text again that
# switches inside itself (our own sources, a program, sources again).
mixed=$work/mixed-payload
mkdir -p "$mixed"
cp -r "$payload"/. "$mixed"/
{ cat "$here"/../../src/*/*.cpp "$here"/../../src/*/*.h | head -c 1100000
  head -c 1500000 "$linux/zubpack"
  cat "$here"/../../src/*/*.h | head -c 600000; } >"$mixed/mixed.bin"
(cd "$mixed" && "$linux/zubpack" create -m5 -s --sfx="$win/zubsfx.exe" "$work/mixed-setup.exe" \
  "${files[@]}" mixed.bin >/dev/null)
fresh "$work/dest-mixed"
code=$(wine_in "$work/dest-mixed" "$work/mixed-setup.exe" /s)
check "silent run of a solid LZ and PPMd installer exits with 0 (got $code)" \
  "$([ "$code" = 0 ] && echo ok || echo bad)"
ok_if "silent run of a solid LZ and PPMd installer extracts every file unchanged" \
  same_tree "$mixed" "$work/dest-mixed"

# The destination switch: the last item, blanks without quotes, in place of
# the current folder; the same quoted, as Wine passes one argument with blanks.
for form in unquoted quoted; do
  target="$WINEPREFIX/drive_c/some dir-$form"
  rm -rf "$target"
  fresh "$work/dest-switch"
  if [ $form = unquoted ]; then
    code=$(wine_in "$work/dest-switch" "$work/linux-setup.exe" /s '/D=C:\some' "dir-$form")
  else
    code=$(wine_in "$work/dest-switch" "$work/linux-setup.exe" /s "/D=C:\some dir-$form")
  fi
  check "/D=C:\\some dir ($form) installs there and exits with 0 (got $code)" \
    "$([ "$code" = 0 ] && same_tree "$payload" "$target" && [ -z "$(ls -A "$work/dest-switch")" ] &&
      echo ok || echo bad)"
done

code=$(wine_in "$payload" "$win/zubpack.exe" create --sfx="$(winpath "$win/zubsfx.exe")" "$(winpath "$work/win-setup.exe")" \
  "${files[@]}")
check "zubpack.exe makes an installer under Wine (exit $code)" \
  "$([ "$code" = 0 ] && [ -f "$work/win-setup.exe" ] && echo ok || echo bad)"
fresh "$work/dest-win"
code=$(wine_in "$work/dest-win" "$work/win-setup.exe" /s)
check "silent run of a Windows-packed installer exits with 0 (got $code)" \
  "$([ "$code" = 0 ] && echo ok || echo bad)"
ok_if "silent run of a Windows-packed installer extracts every file unchanged" \
  same_tree "$payload" "$work/dest-win"

# --- Signed after packing: the certificate table is appended behind the
# archive, and the signed hash covers the archive.
(cd "$work" && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Throw-away test signer" >/dev/null 2>&1)
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "ZubSFX check" \
  -in "$work/linux-setup.exe" -out "$work/signed-setup.exe" >/dev/null 2>&1
ok_if "the signed installer verifies" \
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed-setup.exe"
fresh "$work/dest-signed"
code=$(wine_in "$work/dest-signed" "$work/signed-setup.exe" /s)
check "silent run of the signed installer exits with 0 (got $code)" \
  "$([ "$code" = 0 ] && echo ok || echo bad)"
ok_if "the signed installer extracts every file unchanged" same_tree "$payload" "$work/dest-signed"
cp "$work/signed-setup.exe" "$work/tampered-setup.exe"
printf 'X' | dd of="$work/tampered-setup.exe" bs=1 seek=$(($(stat -c %s "$win/zubsfx.exe") + 200)) \
  conv=notrunc 2>/dev/null
ok_if "a change inside the archive breaks the signature" \
  bash -c "! osslsigncode verify -CAfile '$work/cert.pem' -in '$work/tampered-setup.exe'"

# --- Planted DLLs.
planted=$work/planted
mkdir -p "$planted/dest"
cat >"$planted/planted.cpp" <<'EOF'
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    HANDLE f = CreateFileA("planted_dll_ran", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  return TRUE;
}
EOF
cat >"$planted/control.cpp" <<'EOF'
#include <windows.h>
int main() { return LoadLibraryA("riched32.dll") != nullptr ? 0 : 1; }
EOF
x86_64-w64-mingw32-g++-posix -shared -static "$planted/planted.cpp" -o "$planted/riched32.dll"
cp "$planted/riched32.dll" "$planted/riched20.dll"
x86_64-w64-mingw32-g++-posix -static "$planted/control.cpp" -o "$planted/control.exe"
cp "$work/linux-setup.exe" "$planted/setup.exe"
planted_overrides="mscoree,mshtml=;riched32,riched20=n,b"
WINEDLLOVERRIDES=$planted_overrides wine_in "$planted/dest" ../control.exe >/dev/null
check "control: a plain load runs the planted DLL" \
  "$([ -f "$planted/dest/planted_dll_ran" ] && echo ok || echo bad)"
rm -f "$planted/dest/planted_dll_ran"
WINEDLLOVERRIDES=$planted_overrides wine_in "$planted/dest" ../setup.exe /s >/dev/null
check "the module does not run the planted DLL" \
  "$([ ! -f "$planted/dest/planted_dll_ran" ] && [ -f "$planted/dest/readme.txt" ] &&
    echo ok || echo bad)"

# --- Windows, driven through gui_driver.exe.
gui=$work/gui
mkdir -p "$gui"
small=$gui/small
mkdir -p "$small/docs"
printf 'new readme\r\n' >"$small/readme.txt"
printf 'new notes\r\n' >"$small/docs/notes.txt"
cat >"$gui/script.txt" <<'EOF'
Title=Example Tools 2.0 Setup
Text
{
Example Tools 2.0 will be installed into the folder below.

Press Install to continue.
}
License=Example Tools licence
{
EXAMPLE TOOLS LICENCE AGREEMENT

You may use and copy these tools freely.
There is no warranty of any kind.
}
EOF
(cd "$small" && "$linux/zubpack" create --sfx="$win/zubsfx.exe" "$gui/plain.exe" readme.txt docs \
  >/dev/null && "$linux/zubpack" create --sfx="$win/zubsfx.exe" -c "$gui/script.txt" \
  "$gui/licensed.exe" readme.txt docs >/dev/null)

# Install into a folder typed into the destination box.
fresh "$gui/run" && fresh "$gui/chosen"
drive "Install extracts into the chosen destination" "$gui/run" \
  "run=$(winpath "$gui/plain.exe")" "window=$start_title" "expect=1:Install" \
  "set=101:$(winpath "$gui/chosen/sub folder")" click=1 exit=0
ok_if "the chosen destination holds every file" same_tree "$small" "$gui/chosen/sub folder"

# The script's title and text; the licence window with its title and text.
fresh "$gui/run"
steps=("run=$(winpath "$gui/licensed.exe")" "window=Example Tools licence"
  "expect=101:EXAMPLE TOOLS LICENCE AGREEMENT" "expect=101:There is no warranty" "expect=1:Accept")
if [ -n "${ZUB_WINE_SHOTS:-}" ]; then
  steps+=("signal=shot-license.ready" "await=shot-license.done")
fi
steps+=(click=1 "window=Example Tools 2.0 Setup" "expect=103:will be installed into the folder")
if [ -n "${ZUB_WINE_SHOTS:-}" ]; then
  steps+=("signal=shot-start.ready" "await=shot-start.done")
fi
steps+=("set=101:$(winpath "$gui/run/accepted")" click=1 exit=0)
take_shots() { # folder: answers the driver's screenshot signals
  for shot in license start; do
    for _ in $(seq 600); do [ -f "$1/shot-$shot.ready" ] && break; sleep 0.1; done
    [ -f "$1/shot-$shot.ready" ] || return
    import -window root -trim +repage "$ZUB_WINE_SHOTS/${shot}_window.png" 2>/dev/null
    touch "$1/shot-$shot.done"
  done
}
shots_pid=
if [ -n "${ZUB_WINE_SHOTS:-}" ]; then
  take_shots "$gui/run" &
  shots_pid=$!
fi
drive "licence Accept, then the script's title and text, then Install" "$gui/run" "${steps[@]}"
[ -n "$shots_pid" ] && wait "$shots_pid"
ok_if "after Accept every file is extracted" same_tree "$small" "$gui/run/accepted"

fresh "$gui/run"
drive "licence Decline ends the run with 255" "$gui/run" \
  "run=$(winpath "$gui/licensed.exe")" "window=Example Tools licence" click=2 exit=255
check "after Decline nothing is extracted" \
  "$([ -z "$(ls -A "$gui/run")" ] && echo ok || echo bad)"

# Localised installers. The German block (Windows-1252) sets the start
# window to 120*110 percent: every control is moved and sized by the same
# factors as the window, measured against the English window of the same
# module. The Hebrew block (Windows-1255, run in a Hebrew locale) turns every
# dialog right to left.
lang_dir=$(cd "$here/../../resources/lang" && pwd)
(cd "$small" && "$linux/zubpack" create --sfx="$win/zubsfx.exe" --lang "$lang_dir/de.txt" \
  "$gui/german.exe" readme.txt docs >/dev/null &&
  "$linux/zubpack" create --sfx="$win/zubsfx.exe" --lang "$lang_dir/he.txt" "$gui/hebrew.exe" \
    readme.txt docs >/dev/null)
fresh "$gui/run"
drive "localised: the English start window's layout is taken" "$gui/run" \
  "run=$(winpath "$gui/plain.exe")" "window=$start_title" layout=english-start.txt click=2 exit=255
german_steps=("run=$(winpath "$gui/german.exe")" "window=Tolvex selbstentpackendes Archiv"
  "expect=1:Installieren" "expect=2:Abbrechen" "expect=103:Klicken Sie auf"
  "scaled=english-start.txt:120*110")
if [ -n "${ZUB_WINE_SHOTS:-}" ]; then
  german_steps+=("signal=shot-german.ready" "await=shot-german.done")
fi
german_steps+=("set=101:$(winpath "$gui/run/german")" click=1 exit=0)
take_shot() { # folder, name: answers one screenshot signal of the driver
  for _ in $(seq 600); do [ -f "$1/shot-$2.ready" ] && break; sleep 0.1; done
  [ -f "$1/shot-$2.ready" ] || return
  import -window root -trim +repage "$ZUB_WINE_SHOTS/$3" 2>/dev/null
  touch "$1/shot-$2.done"
}
shots_pid=
if [ -n "${ZUB_WINE_SHOTS:-}" ]; then
  take_shot "$gui/run" german start_window_german.png &
  shots_pid=$!
fi
drive "localised: German texts, the start window scaled by 120*110" "$gui/run" \
  "${german_steps[@]}"
[ -n "$shots_pid" ] && wait "$shots_pid"
ok_if "localised: the German installer extracts every file" same_tree "$small" "$gui/run/german"

fresh "$gui/run"
# The driver's own arguments stay ASCII: the Hebrew title is found by the
# product name inside it, and the buttons no longer read in English.
hebrew_steps=("run=$(winpath "$gui/hebrew.exe")" "windowpart= Tolvex " exstyle=00400000
  "lacks=1:Install" "lacks=2:Cancel" "lacks=0:self-extracting")
if [ -n "${ZUB_WINE_SHOTS:-}" ]; then
  hebrew_steps+=("signal=shot-hebrew.ready" "await=shot-hebrew.done")
fi
hebrew_steps+=(click=2 exit=255)
shots_pid=
if [ -n "${ZUB_WINE_SHOTS:-}" ]; then
  take_shot "$gui/run" hebrew start_window_hebrew.png &
  shots_pid=$!
fi
drive_env=LC_ALL=he_IL.UTF-8 drive "localised: the Hebrew start window is laid out right to left" "$gui/run" \
  "${hebrew_steps[@]}"
[ -n "$shots_pid" ] && wait "$shots_pid"

# The temp mode removes only the folder it made: a user's folder whose name
# starts like a temp folder survives a declined question and a full run.
printf 'TempMode=Install into a temp folder?@Temporary\r\n' >"$gui/temp-script.txt"
(cd "$small" && "$linux/zubpack" create --sfx="$win/zubsfx.exe" -c "$gui/temp-script.txt" \
  "$gui/temp.exe" readme.txt >/dev/null)
for start in zubsfx-checkout ZubSFX-mydata; do
  fresh "$gui/$start"
  printf 'mine\r\n' >"$gui/$start/precious.txt"
done
drive "temp mode: the question answered No ends the run with 255" "$gui/zubsfx-checkout" \
  "run=$(winpath "$gui/temp.exe")" "window=Temporary" click=7 exit=255
check "temp mode: after No the user's folder zubsfx-checkout is still there" \
  "$([ "$(ls -A "$gui/zubsfx-checkout")" = precious.txt ] && echo ok || echo bad)"
code=$(wine_in "$gui/ZubSFX-mydata" "$gui/temp.exe" /s)
check "temp mode: a silent run exits with 0 (got $code)" "$([ "$code" = 0 ] && echo ok || echo bad)"
check "temp mode: the user's folder ZubSFX-mydata keeps its file and gets none" \
  "$([ "$(ls -A "$gui/ZubSFX-mydata")" = precious.txt ] && echo ok || echo bad)"

# The replace prompt: each answer, with both files of the archive present.
replace_case() { # name, steps after Install..., then the expected readme and notes contents
  local name=$1 want_readme=$2 want_notes=$3
  shift 3
  fresh "$gui/run"
  mkdir -p "$gui/run/docs"
  printf 'old readme\r\n' >"$gui/run/readme.txt"
  printf 'old notes\r\n' >"$gui/run/docs/notes.txt"
  drive "replace prompt: $name" "$gui/run" "run=$(winpath "$gui/plain.exe")" \
    "window=$start_title" "set=101:$(winpath "$gui/run")" click=1 \
    "window=Confirm file replace" "expect=101:readme.txt" "$@"
  check "replace prompt: $name leaves the expected files" \
    "$([ "$(cat "$gui/run/readme.txt")" = "$(printf "$want_readme\r")" ] &&
      [ "$(cat "$gui/run/docs/notes.txt")" = "$(printf "$want_notes\r")" ] && echo ok || echo bad)"
}
replace_case "Yes, then No" "new readme" "old notes" \
  click=108 "window=Confirm file replace" "expect=101:notes.txt" click=109 exit=0
replace_case "No, then Yes" "old readme" "new notes" \
  click=109 "window=Confirm file replace" "expect=101:notes.txt" click=108 exit=0
replace_case "Yes to all" "new readme" "new notes" click=111 exit=0
replace_case "No to all" "old readme" "old notes" click=112 exit=0
replace_case "Rename, then No" "old readme" "old notes" \
  click=110 "window=Rename" "expect=101:readme.txt" "set=102:renamed.txt" click=1 \
  "window=Confirm file replace" "expect=101:notes.txt" click=109 exit=0
check "replace prompt: Rename writes the new file under the new name" \
  "$([ "$(cat "$gui/run/renamed.txt" 2>/dev/null)" = "$(printf 'new readme\r')" ] && echo ok ||
    echo bad)"
replace_case "Cancel ends the run with 255" "old readme" "old notes" click=113 \
  "window=$start_title" "until=1:Close" click=1 exit=255

# Cancel during a long extraction: exit code 255 and no partial file.
mkdir -p "$gui/big"
head -c 160000000 /dev/urandom >"$gui/big/large.bin"
(cd "$gui/big" && "$linux/zubpack" create --sfx="$win/zubsfx.exe" "$gui/large.exe" large.bin \
  >/dev/null)
rm -rf "$gui/big"
fresh "$gui/run"
drive "Cancel during extraction ends the run with 255" "$gui/run" \
  "run=$(winpath "$gui/large.exe")" "window=$start_title" "set=101:$(winpath "$gui/run")" \
  click=1 await=large.bin click=2 exit=255
check "Cancel during extraction leaves no partial file" \
  "$([ ! -e "$gui/run/large.bin" ] && echo ok || echo bad)"
rm -f "$gui/large.exe"

# Entries whose names try to leave the destination (see hostile_installer.cpp),
# installed silently from inside it: each lands in the destination under its
# last part; names that come out empty or end in ".." cannot be created, which
# the error box says before the start window offers Close (exit 9); nothing is
# written beside the destination, at the root of its drive or of drive C:.
code=$(wine_in "$gui" "$win/wine/hostile_installer.exe" "$(winpath "$win/zubsfx.exe")" \
  "$(winpath "$gui/hostile.exe")")
check "hostile_installer.exe writes its installer (exit $code)" \
  "$([ "$code" = 0 ] && [ -f "$gui/hostile.exe" ] && echo ok || echo bad)"
rm -rf "$gui/around" && mkdir -p "$gui/around/in/dest"
drive_c=$WINEPREFIX/drive_c
c_before=$(ls -A "$drive_c" | sort)
drive "hostile names: refused names reported, the run ends with 9" "$gui/around/in/dest" \
  "run=$(winpath "$gui/hostile.exe") /s" "window=Error" click=1 "window=$start_title" \
  "expect=1:Close" click=1 exit=9
inside=ok
for name in up.txt up2.txt root.txt abs.txt drive.txt drive2.txt unc.txt long.txt slash.txt dot.txt \
  dots.txt; do
  [ "$(cat "$gui/around/in/dest/$name" 2>/dev/null)" = escape ] || inside=bad
done
[ "$(cat "$gui/around/in/dest/last.txt" 2>/dev/null)" = last ] || inside=bad
check "hostile names: every name lands inside the destination" "$inside"
outside=$( (cd "$gui/around" && find . -mindepth 1 -not -path './in/dest' -not -path './in/dest/*' \
  -not -path ./in) | sort)
check "hostile names: nothing written beside the destination" \
  "$([ -z "$outside" ] && echo ok || echo bad)"
[ -n "$outside" ] && echo "$outside" | sed 's/^/       /'
check "hostile names: nothing written at the root of drive C:" \
  "$([ "$(ls -A "$drive_c" | sort)" = "$c_before" ] && echo ok || echo bad)"
# The folder's own drive (Z:) is the Linux root here.
rooted=ok
for name in root.txt abs.txt long.txt; do [ -e "/$name" ] && rooted=bad; done
check "hostile names: nothing written at the root of the destination's drive" "$rooted"
rm -f "$gui/hostile.exe"

# A damaged entry: the error line, the summary box, then "Close".
head -c 4000 /dev/urandom >"$gui/damaged.bin"
(cd "$gui" && "$linux/zubpack" create --sfx="$win/zubsfx.exe" "$gui/damaged.exe" damaged.bin \
  >/dev/null)
size=$(stat -c %s "$gui/damaged.exe")
# Flip every bit of one data byte: setting a fixed value would leave the
# random data intact whenever that byte already held it.
old=$(od -An -tu1 -j $((size - 1000)) -N1 "$gui/damaged.exe" | tr -d ' ')
printf "\\$(printf '%03o' $((old ^ 255)))" |
  dd of="$gui/damaged.exe" bs=1 seek=$((size - 1000)) conv=notrunc 2>/dev/null
fresh "$gui/run"
drive "a damaged entry shows the error summary and Close" "$gui/run" \
  "run=$(winpath "$gui/damaged.exe")" "window=$start_title" "set=101:$(winpath "$gui/run")" \
  click=1 "window=Error" click=1 "window=$start_title" "expect=1:Close" \
  "expect=103:damaged.bin" click=1 exit=3

# The password prompt, over two encrypted entries and then a plain one (see
# encrypted_installer.cpp). A wrong password makes both fail their check;
# after OK the next window must be the error summary, so a second prompt for
# the second entry fails the run. The right one installs all three.
code=$(wine_in "$gui" "$win/wine/encrypted_installer.exe" "$(winpath "$win/zubsfx.exe")" \
  "$(winpath "$gui/encrypted.exe")")
check "encrypted_installer.exe writes its installer (exit $code)" \
  "$([ "$code" = 0 ] && [ -f "$gui/encrypted.exe" ] && echo ok || echo bad)"
password="Wrong-Guess-0815"
fresh "$gui/run"
drive "password prompt: owned by the start window, with its texts, asked once" "$gui/run" \
  "run=$(winpath "$gui/encrypted.exe")" "window=$start_title" "set=101:$(winpath "$gui/run")" \
  click=1 "window=Enter password" "owner=$start_title" \
  "expect=-1:Enter password for the encrypted file:" "expect=102:secret1.txt" masked=101 \
  "set=101:$password" click=1 "window=Error" "expect=65535:installation files are corrupt" \
  click=1 "window=$start_title" \
  "expect=103:CRC failed in the encrypted file secret1.txt (wrong password ?)" \
  "expect=103:CRC failed in the encrypted file secret2.txt (wrong password ?)" \
  "lacks=103:$password" "expect=1:Close" click=1 exit=3
check "password prompt: after a wrong password only the plain file is left" \
  "$([ "$(ls -A "$gui/run")" = plain.txt ] && echo ok || echo bad)"
fresh "$gui/run"
drive "password prompt: the right password installs both encrypted entries" "$gui/run" \
  "run=$(winpath "$gui/encrypted.exe")" "window=$start_title" "set=101:$(winpath "$gui/run")" \
  click=1 "window=Enter password" masked=101 "set=101:Typed-Secret-4711" click=1 exit=0
check "password prompt: both versions decrypted, the plain file beside them" \
  "$([ "$(cat "$gui/run/secret1.txt")" = "$(printf 'the secret text\r')" ] &&
     [ "$(cat "$gui/run/secret2.txt")" = "$(printf 'the secret text\r')" ] &&
     [ -f "$gui/run/plain.txt" ] && echo ok || echo bad)"
fresh "$gui/run"
drive "password prompt: Cancel ends the run with 255" "$gui/run" \
  "run=$(winpath "$gui/encrypted.exe")" "window=$start_title" "set=101:$(winpath "$gui/run")" \
  click=1 "window=Enter password" click=2 "window=Error" click=1 "window=$start_title" \
  "expect=103:Wrong password for secret1.txt" "lacks=103:secret2.txt" "expect=1:Close" click=1 \
  exit=255
check "password prompt: after Cancel nothing is extracted" \
  "$([ -z "$(ls -A "$gui/run")" ] && echo ok || echo bad)"

# The next-volume prompt: a set of three volumes whose second one was moved
# away; its new place is typed into the prompt. Cancel gives up the set and
# the file that went on into the missing volume.
vol=$gui/volumes
mkdir -p "$vol/payload" "$vol/usb"
module_size=$(stat -c %s "$win/zubsfx.exe")
head -c $((2 * module_size + 200000)) /dev/urandom >"$vol/payload/big.bin"
printf 'small\r\n' >"$vol/payload/small.txt"
(cd "$vol/payload" && "$linux/zubpack" create --sfx="$win/zubsfx.exe" -m 0 \
  --volume-size $((module_size + 100000)) "$vol/setup.exe" big.bin small.txt >/dev/null)
check "zubpack makes a three-volume installer" \
  "$([ -f "$vol/setup.part3.zub" ] && [ ! -f "$vol/setup.part4.zub" ] && echo ok || echo bad)"
mv "$vol/setup.part2.zub" "$vol/usb/disk 2.zub"
fresh "$gui/run"
drive "next-volume prompt: owned by the start window, proposes the name, takes the typed path" \
  "$gui/run" "run=$(winpath "$vol/setup.part1.exe")" "window=$start_title" \
  "set=101:$(winpath "$gui/run")" click=1 "window=Next volume is required" \
  "owner=$start_title" "expect=101:setup.part2.zub" "expect=102:Browse" \
  "set=101:$(winpath "$vol/usb/disk 2.zub")" click=1 exit=0
ok_if "next-volume prompt: the set installs byte for byte" same_tree "$vol/payload" "$gui/run"
fresh "$gui/run"
drive "next-volume prompt: Cancel gives up the set" "$gui/run" \
  "run=$(winpath "$vol/setup.part1.exe")" "window=$start_title" "set=101:$(winpath "$gui/run")" \
  click=1 "window=Next volume is required" click=2 "window=Error" click=1 \
  "window=$start_title" "expect=103:The required volume is absent" "expect=103:CRC failed in big.bin" \
  "expect=1:Close" click=1 exit=3

# --- The cross-built unit tests, every case of every program.
unit_tests=0
for program in "$win"/tests/test_*.exe; do
  [ -f "$program" ] || continue
  name=$(basename "$program" .exe)
  unit_tests=$((unit_tests + 1))
  if (cd "$work" && timeout 300 wine "$program" --gtest_brief=1 \
    >"$work/unit.log" 2>&1); then
    check "unit tests under Wine: $name" ok
  else
    check "unit tests under Wine: $name" bad
    grep -E -A6 "Failure|FAILED" "$work/unit.log" | head -40 | sed 's/^/       /'
  fi
done
[ "$unit_tests" -gt 0 ] || echo "     no cross-built unit tests in $win/tests"

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
