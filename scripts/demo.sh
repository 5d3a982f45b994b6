#!/usr/bin/env bash
# The main job on the built-in sample: sets up what is missing, builds
# both trees, then
#   1. writes the sample (installed version 1, expected version 2, patches),
#   2. the vendor's road: "updatekit build" makes update.exe from versions
#      1 and 2, to be found through a registry value and extracted and
#      started without a click; under Wine, an installation of version 1
#      in a folder with blanks is registered with "wine reg add" and
#      update.exe is run: the files become version 2, version 1 goes to
#      the backup folder (the UI driver waits for lodram's log and presses
#      Exit: nothing is asked of you),
#   3. the separate steps, natively and with the Win32 tools under Wine:
#      the multi-file patch applied with patchtool (backups, chained
#      variants, an embedded file with a Big5 name), the single-file patch
#      applied to a folder that is searched, version 2 packed into a
#      self-extracting file with sfxtool and extracted again.
#   scripts/demo.sh [BUILD_ROOT]     default BUILD_ROOT: ./build
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$out"

demo="$out/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$out/native/tools/samples/makesample" "$demo/sample"

export UPDATEKIT_WINEPREFIX="${UPDATEKIT_WINEPREFIX:-$out/wineprefix}"
win() { "$root/scripts/wine-run.sh" "$@"; }
winpath() { WINEPREFIX="$UPDATEKIT_WINEPREFIX" winepath -w "$1" 2>/dev/null; }

# The sample writes Big5 names as their bytes.  Wine stores the names
# that Win32 programs give in code page 950 as UTF-8 on the Linux side,
# and the maker reads UTF-8 names: a copy of the expected files whose
# Big5 names are spelled that way serves both.
python3 - "$demo/sample/expected" "$demo/sample/expected-wine" <<'PY'
import os, shutil, sys
src, dst = sys.argv[1].encode(), sys.argv[2].encode()
for top, dirs, files in os.walk(src):
    rel = os.path.relpath(top, src)
    out = os.path.join(dst, rel.decode("cp950").encode()) if rel != b"." else dst
    os.makedirs(out, exist_ok=True)
    for f in files:
        shutil.copy2(os.path.join(top, f), os.path.join(out, f.decode("cp950").encode()))
PY

# ---- 2. the vendor's road: one command, then the user's double click
update_road() {
    local key='Software\UpdateKitDemo\Sample' road="$demo/road"
    local app="$demo/road/Sample App 1.0" driver="$out/win32/tests/uidriver/uidriver.exe"
    mkdir -p "$road"
    echo "== updatekit build: versions 1 -> 2, the installation found through the registry"
    # Options 0x4C: extracted without a click (0x40), no overwrite question
    # (0x04), a patcher left by an earlier update overwritten (0x08).
    "$out/native/tools/updatekit/updatekit" build \
        --old "$demo/sample/installed" --new "$demo/sample/expected-wine" \
        -o "$road/update.exe" --registry "$key" InstallDir \
        --caption "Sample 2.0 更新" --options 0x4C --quiet

    echo "== update.exe under Wine on version 1 installed in \"$app\""
    cp -r "$demo/sample/installed" "$app"
    win reg add "HKLM\\$key" /v InstallDir /t REG_SZ /d "$(winpath "$app")" /f >/dev/null
    # The stub extracts by itself and starts lodram.exe in the installation;
    # lodram finds it through the registry and patches it at once.  The
    # driver follows it, waits until the Apply button is gone (the run is
    # over), reads the log's last line and presses Exit.
    {
        echo "timeout 60000"
        echo "start $(winpath "$road") \"$(winpath "$road/update.exe")\""
        echo "exit"
        echo "child lodram.exe"
        echo "window \"Orvend GUI\" *"
        echo "wait #2 visible 0"
        echo "get #6 last"
        echo "click #1"
        echo "exit"
    } >"$road/scenario.txt"
    win "$driver" "$(winpath "$road/scenario.txt")" | tee "$road/transcript.txt"
    grep -q '^#6 last = 太好了，升級程式已套用成功了。' "$road/transcript.txt"
    diff -r --exclude=backup --exclude=lodram.exe "$demo/sample/expected-wine" "$app"
    cmp "$demo/sample/installed/bin/app.dat" "$app/backup/bin/app.dat"
    cmp "$demo/sample/installed/readme.txt" "$app/backup/readme.txt"
    win reg delete "HKLM\\$key" /f >/dev/null
    echo "-- version 2 in place, version 1 kept in \"$app/backup\""
}

# ---- 3. the separate steps
run_round() { # $1 = native|win32
    local kind="$1" dir="$demo/$1" patchtool sfxtool expected="$demo/sample/expected"
    if [ "$kind" = win32 ]; then expected="$demo/sample/expected-wine"; fi
    mkdir -p "$dir"
    cp -r "$demo/sample/installed" "$dir/app"
    cp -r "$demo/sample/single" "$dir/single"
    if [ "$kind" = native ]; then
        patchtool() { "$out/native/tools/patchtool/patchtool" "$@"; }
        sfxtool() { "$out/native/tools/sfxtool/sfxtool" "$@"; }
        p() { echo "$1"; }
    else
        patchtool() { win "$out/win32/tools/patchtool/patchtool.exe" "$@"; }
        sfxtool() { win "$out/win32/tools/sfxtool/sfxtool.exe" "$@"; }
        p() { winpath "$1"; }
    fi

    echo "== [$kind] patchtool info / apply (multi-file)"
    patchtool info "$(p "$demo/sample/sample.patch")"
    patchtool apply "$(p "$demo/sample/sample.patch")" "$(p "$dir/app")"
    diff -r --exclude=backup "$expected" "$dir/app"
    test -f "$dir/app/backup/bin/app.dat"
    echo "-- version 2 in place, version 1 kept in backup\\"

    echo "== [$kind] patchtool apply (single file, folder searched)"
    patchtool apply "$(p "$demo/sample/single.patch")" "$(p "$dir/single")" --yes
    cmp "$demo/sample/expected/bin/app.dat" "$dir/single/app.dat"

    echo "== [$kind] sfxtool make / header / extract"
    (cd "$demo/sample/expected" && zip -q -r -9 "$dir/app.zip" .)
    sfxtool make --zip "$(p "$dir/app.zip")" -o "$(p "$dir/app-setup.exe")" \
        --caption "Sample setup" --folder "><" --command "app.exe"
    sfxtool header "$(p "$dir/app-setup.exe")"
    sfxtool extract "$(p "$dir/app-setup.exe")" "$(p "$dir/extracted")" --overwrite
    diff -r "$expected" "$dir/extracted"
    echo "-- [$kind] all sample files match"
}

# A virtual display for update.exe's windows, and one wineserver for the
# whole demo (one that exits just as a program starts can lose it).
display=":$((100 + RANDOM % 800))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" >/dev/null 2>&1 || true' EXIT
export DISPLAY="$display"
win cmd /c exit 0 >/dev/null 2>&1 || true
WINEPREFIX="$UPDATEKIT_WINEPREFIX" wineserver -p >/dev/null 2>&1 || true

update_road
run_round native
run_round win32
WINEPREFIX="$UPDATEKIT_WINEPREFIX" timeout 30 wineserver -k >/dev/null 2>&1 || true
echo "demo: done"
