#!/usr/bin/env bash
# Fault injection under Wine: a file held open by another program
# without write or delete sharing (holdopen.exe), while the Win32 tools
# replace it.  The patch run must stop with the "in use" message and
# exit 2; the self-extractor must leave the held file as it was, name it
# and exit 1.  Either way no file is lost or damaged (a file replaced
# before the failure holds its new version, its old one in the backup
# folder) and no work file is left, in the target or in Wine's
# temporary folder.
#
#   held_open.sh PATCHTOOL SFXTOOL PATCHTOOL_FIXTURES HOLDOPEN [CASE...]
# CASE: patch_held_open sfx_held_open (default: both)
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/checks.sh"
wine_run="$here/../../scripts/wine-run.sh"
patchtool="$(realpath "$1")"
sfxtool="$(realpath "$2")"
fixtures="$(realpath "$3")"
holdopen="$(realpath "$4")"
shift 4
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(patch_held_open sfx_held_open)

work="$(mktemp -d /tmp/updatekit-heldopen.XXXXXX)"
holder=
cleanup() {
    touch "$work/stop" 2>/dev/null
    [ -n "$holder" ] && wait "$holder" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

w() { local p="Z:${1//\//\\}"; printf '%s' "$p"; }   # a path as Wine spells it

# Wine's own temporary folders, where the patch engine buffers.
temp_files() {
    local prefix="${UPDATEKIT_WINEPREFIX:-${HOME:-/tmp}/.cache/updatekit-wine}"
    find "$prefix/drive_c" -iname 'TRQ*.tmp' 2>/dev/null | sort
}

# hold FILE: holdopen.exe holds it until release.
hold() {
    rm -f "$work/ready" "$work/stop"
    "$wine_run" "$holdopen" "$(w "$1")" "$(w "$work/ready")" "$(w "$work/stop")" \
        >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 600); do
        [ -f "$work/ready" ] && return 0
        kill -0 "$holder" 2>/dev/null || break
        sleep 0.1
    done
    echo "FAIL: holdopen.exe did not open $1"
    exit 1
}
release() {
    touch "$work/stop"
    wait "$holder"
    holder=
}

# run CMD ARGS...: output as UTF-8 in $work/out, status in $rc.
run() {
    "$wine_run" "$@" >"$work/out.raw" 2>&1 </dev/null
    rc=$?
    tr -d '\r' <"$work/out.raw" | iconv -c -f CP950 -t UTF-8 >"$work/out"
}

case_patch_held_open() {
    local f="$work/fx"
    "$wine_run" "$fixtures" "$(w "$f")" >/dev/null 2>&1 || { fail "patch fixtures"; return; }
    sums "$f/app" >"$work/before"
    temp_files >"$work/temp-before"
    hold "$f/app/bin/app.dat"
    run "$patchtool" apply "$(w "$f/multi.patch")" "$(w "$f/app")" --yes
    release
    expect_rc "patch, held-open target" 2
    says "patch, held-open target" "$IN_USE" "$DISK_FULL"
    kept "patch, held-open target" "$f/app" "$work/before" "$f/expected" backup
    temp_files | diff "$work/temp-before" - >/dev/null ||
        fail "patch, held-open target: work files left in the temporary folder"
}

case_sfx_held_open() {
    local d="$work/dest"
    python3 - "$work" <<'PY'
import os, sys, zipfile
work = sys.argv[1]
with zipfile.ZipFile(os.path.join(work, "update.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", b"version 2 of a\r\n" * 500)
    z.writestr("small.txt", b"small\r\n")
os.makedirs(os.path.join(work, "dest"))
with open(os.path.join(work, "dest", "a.txt"), "wb") as f:
    f.write(b"version 1 of a\r\n" * 100)
os.makedirs(os.path.join(work, "zipexpected"))
zipfile.ZipFile(os.path.join(work, "update.zip")).extractall(os.path.join(work, "zipexpected"))
PY
    sums "$d" >"$work/before"
    hold "$d/a.txt"
    run "$sfxtool" extract "$(w "$work/update.zip")" "$(w "$d")" --zip --overwrite
    release
    expect_rc "sfx, held-open file" 1
    says "sfx, held-open file" "a\\.txt"
    kept "sfx, held-open file" "$d" "$work/before" "$work/zipexpected"
}

run_cases "held-open files" "${cases[@]}"
