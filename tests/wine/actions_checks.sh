# The script's actions under Windows, sourced by run_wine_checks.sh (its
# helpers, $work, $win, $linux, $driver and $start_title):
#   - Setup in temp mode launched with the installer's "/s", waited for, and
#     the temp folder gone afterwards; a missing Presetup skipped;
#   - Delete of files by mask and of a folder, and a file in use (a loaded
#     library) moved to its fallback name and left for deletion at restart;
#   - shortcuts on the desktop and in the programs menu, read back through
#     the shell-link object;
#   - SavePath in the user's registry, offered by the next run.
actions=$work/actions
mkdir -p "$actions/payload/bin"
cp "$win/wine/marker_program.exe" "$actions/payload/bin/setup.exe"
marker=$actions/marker.txt
ZUB_MARKER=$(winpath "$marker")
export ZUB_MARKER
# The shell's menu integration would copy the shortcuts out of the prefix.
actions_overrides="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
wait_for() { # file: waits up to 20 s for it
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.2; done
  return 1
}
text_of() { tr -d '\r' <"$1" 2>/dev/null; }
same_text() { # name, expected, actual
  if [ "$2" = "$3" ]; then
    check "$1" ok
  else
    check "$1" bad
    printf '       expected: %s\n       got:      %s\n' "$2" "$3"
  fi
}

# --- Temp mode: Setup gets the command tail and is waited for.
printf 'TempMode\r\nPresetup=missing-presetup\r\nSetup=bin\\setup.exe first\r\n' \
  >"$actions/temp.txt"
(cd "$actions/payload" && "$linux/zubpack" create --sfx="$win/zubsfx.exe" -c "$actions/temp.txt" \
  "$actions/temp.exe" bin >/dev/null)
temp_folder=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
fresh "$actions/run"
rm -f "$marker"
code=$(WINEDLLOVERRIDES=$actions_overrides wine_in "$actions/run" "$actions/temp.exe" /s)
check "actions: a temp-mode run with a missing Presetup exits with 0 (got $code)" \
  "$([ "$code" = 0 ] && echo ok || echo bad)"
check "actions: temp mode waited for Setup (its marker is there when the run ends)" \
  "$([ -f "$marker" ] && echo ok || echo bad)"
same_text "actions: Setup ran in the temp folder with its argument and the installer's /s" \
  "ZubSFX0|first|/s|" "$(text_of "$marker" | sed '1s/.*\\//' | tr '\n' '|')"
check "actions: the temp folder is gone after the run" \
  "$([ -d "$temp_folder" ] && [ -z "$(ls -d "$temp_folder"/ZubSFX* 2>/dev/null)" ] && echo ok ||
    echo bad)"

# --- Delete, shortcuts, SavePath and a Setup not waited for.
cat >"$actions/script.txt" <<'EOF'
SavePath
Path=ZubActions
Delete=old*.txt
Delete=oldfolder
Delete=held.dll
Setup=bin\setup.exe after
Shortcut=D,bin\setup.exe -x,,Marker description,,
Shortcut=P,bin\setup.exe,Zub Actions,,Menu Marker.lnk,
EOF
(cd "$actions/payload" && "$linux/zubpack" create --sfx="$win/zubsfx.exe" -c "$actions/script.txt" \
  "$actions/actions.exe" bin >/dev/null)
chosen=$actions/chosen
fresh "$chosen"
mkdir -p "$chosen/oldfolder/sub"
for name in old1.txt old2.txt keep.dat oldfolder/sub/f.txt; do printf 'old\r\n' >"$chosen/$name"; done
cp "$win/wine/held_library.dll" "$chosen/held.dll"
rm -f "$marker" "$actions/ready" "$actions/release"
(cd "$actions" && wine "$win/wine/library_holder.exe" "$(winpath "$chosen/held.dll")" \
  "$(winpath "$actions/ready")" "$(winpath "$actions/release")" >/dev/null 2>&1) &
holder_pid=$!
wait_for "$actions/ready"
fresh "$actions/run"
WINEDLLOVERRIDES=$actions_overrides drive "actions: Install into a chosen folder" "$actions/run" \
  "run=$(winpath "$actions/actions.exe")" "window=$start_title" "set=101:$(winpath "$chosen")" \
  click=1 exit=0
touch "$actions/release"
wait "$holder_pid"
same_text "actions: Delete removed the matches and the folder, and moved the file in use aside" \
  "bin|held.dll.0.tmp|keep.dat|" "$(cd "$chosen" && ls | tr '\n' '|')"
ok_if "actions: the moved file is left for deletion at restart" bash -c \
  "wine reg query 'HKLM\\System\\CurrentControlSet\\Control\\Session Manager' \
   /v PendingFileRenameOperations 2>/dev/null | grep -qi 'held.dll.0.tmp'"
wait_for "$marker"
same_text "actions: Setup was started after the run (not waited for) in the destination" \
  "$(winpath "$chosen")|after|" "$(text_of "$marker" | tr '\n' '|')"
target=$(winpath "$chosen/bin/setup.exe")
same_text "actions: the desktop shortcut starts the target with its arguments" \
  "$target|-x|$(winpath "$chosen/bin")|Marker description|" \
  "$(wine "$win/wine/shortcut_check.exe" D 'setup.exe -x.lnk' 2>/dev/null | tr -d '\r' |
    tr '\n' '|')"
same_text "actions: the menu shortcut sits in its subfolder under its own name" \
  "$target||$(winpath "$chosen/bin")||" \
  "$(wine "$win/wine/shortcut_check.exe" P 'Zub Actions\Menu Marker.lnk' 2>/dev/null |
    tr -d '\r' | tr '\n' '|')"
saved=$(wine reg query 'HKCU\Software\Tolvex SFX' 2>/dev/null | tr -d '\r' | grep -i 'ZubActions')
same_text "actions: SavePath wrote the destination under the scripted path's value name" \
  "C%%Program Files%ZubActions REG_SZ $(winpath "$chosen")" "$(echo $saved)"
fresh "$actions/run"
drive "actions: the next run offers the saved destination" "$actions/run" \
  "run=$(winpath "$actions/actions.exe")" "window=$start_title" \
  "expect=101:$(winpath "$chosen")" click=2 exit=255
