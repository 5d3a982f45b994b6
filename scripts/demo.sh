#!/usr/bin/env bash
# The main job on the built-in sample: sets up what is missing, builds
# both trees, then
#   1. writes the sample (installed version 1, expected version 2, patches),
#   2. applies the multi-file patch with patchtool (backups, chained
#      variants, an embedded file with a Big5 name) and the single-file
#      patch to a folder that is searched, and compares with version 2,
#   3. packs version 2 into a ZIP, builds a self-extracting file on the
#      real sfxstub.exe with sfxtool, and extracts it again,
# natively and then with the Win32 programs under Wine.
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

# Wine stores the names that Win32 programs give in code page 950 as
# UTF-8 on the Linux side: the Win32 round compares with a copy of the
# expected files whose Big5 names are spelled that way.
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

run_round native
run_round win32
WINEPREFIX="$UPDATEKIT_WINEPREFIX" timeout 30 wineserver -k >/dev/null 2>&1 || true
echo "demo: done"
