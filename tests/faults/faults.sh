#!/usr/bin/env bash
# Fault injection on the real tools (native build): the target or the
# destination on a tiny full tmpfs, the temporary folder full or not
# writable, and a folder that refuses new files while its files stay
# writable.  For every case:
#   - no file lost or damaged: each file that was there holds its old
#     bytes, or (patch) its new version with the old one in the backup
#     folder;
#   - no work files left: none in the temporary folder, and nothing in
#     the target or destination but the old files, complete new files
#     and backups;
#   - the exit code of a failure;
#   - a message that names the real cause and claims no other.
#
#   faults.sh PATCHTOOL SFXTOOL MAKESAMPLE [CASE...]
#
# CASE: patch_full_target patch_temp_full patch_temp_readonly
# patch_readonly_folder sfx_full_destination sfx_readonly_folder
# (default: all of them).
#
# Mounting needs root (CI runs as root); the folder cases drop root for
# the tool (setpriv), since root writes into any folder.  Without root
# or without the right to mount, the script says so and exits 77
# (skipped).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/checks.sh"
patchtool="$(realpath "$1")"
sfxtool="$(realpath "$2")"
makesample="$(realpath "$3")"
shift 3
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(patch_full_target patch_temp_full patch_temp_readonly
                                  patch_readonly_folder sfx_full_destination sfx_readonly_folder)

if [ "$(id -u)" != 0 ]; then
    echo "SKIP: fault injection mounts small file systems and needs root"
    exit 77
fi
work="$(mktemp -d /tmp/updatekit-faults.XXXXXX)"
chmod 755 "$work"
mounts=()
cleanup() {
    local m
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/probe"
if ! mount -t tmpfs -o size=64k updatekit-faults "$work/probe" 2>/dev/null; then
    echo "SKIP: mounting a tmpfs is not permitted here"
    exit 77
fi
umount "$work/probe"

# ---- file systems --------------------------------------------------------

# tmpfs FOLDER SIZE [ro]: a fresh small file system at FOLDER.
tmpfs() {
    mkdir -p "$1"
    mount -t tmpfs -o "size=$2,mode=0777${3:+,$3}" updatekit-faults "$1" || {
        echo "FAIL: cannot mount $1"; exit 1; }
    mounts=("$1" "${mounts[@]}")
}

# fill FOLDER: take every free byte of its file system.
fill() {
    dd if=/dev/zero of="$1/.filler" bs=4k 2>/dev/null
    dd if=/dev/zero of="$1/.filler2" bs=1 2>/dev/null   # the last partial block
    return 0
}

# ---- what a run must leave (besides the checks of checks.sh) --------------

# no_work_files CASE TEMPFOLDER: nothing but our filler in it.
no_work_files() {
    local left
    left="$(find "$2" -mindepth 1 ! -name '.filler*' | head -3)"
    [ -z "$left" ] || fail "$1: work files left in the temporary folder: $left"
}

# run [--unprivileged] TEMP CMD ARGS...: output in $work/out, status in $rc.
run() {
    local as=()
    if [ "$1" = --unprivileged ]; then
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)
        shift
    fi
    local temp="$1"
    shift
    TMPDIR="$temp" LC_ALL=C.UTF-8 "${as[@]}" "$@" >"$work/out" 2>&1 </dev/null
    rc=$?
}

# ---- fixtures --------------------------------------------------------------

"$makesample" "$work/sample" >/dev/null || { echo "FAIL: makesample"; exit 1; }
sample="$work/sample"
mkdir -p "$work/temp"
chmod 1777 "$work/temp"

# An archive that replaces a.txt, adds a larger new file and a small one;
# the destination already holds a.txt and keep.txt.
python3 - "$work" <<'PY'
import os, sys, zipfile
work = sys.argv[1]
with zipfile.ZipFile(os.path.join(work, "update.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", b"version 2 of a\r\n" * 500)
    z.writestr("big.bin", os.urandom(300000))
    z.writestr("small.txt", b"small\r\n")
os.makedirs(os.path.join(work, "olddest"))
for name, data in (("a.txt", b"version 1 of a\r\n" * 100), ("keep.txt", b"keep me\r\n")):
    with open(os.path.join(work, "olddest", name), "wb") as f:
        f.write(data)
PY
mkdir -p "$work/zipexpected"
(cd "$work/zipexpected" && python3 -c 'import zipfile,sys; zipfile.ZipFile(sys.argv[1]).extractall()' "$work/update.zip")

# ---- patch: the target on a full file system ------------------------------
# The new versions cannot be written: the old ones stay (or are back in
# place), and the message says the disk is full, not that a file is in use.
case_patch_full_target() {
    local t="$work/fullapp"
    tmpfs "$t" 1m
    cp -r "$sample/installed/." "$t/"
    sums "$t" >"$work/before"
    fill "$t"
    run "$work/temp" "$patchtool" apply "$sample/sample.patch" "$t" --yes
    expect_rc "patch, full target" 2
    says "patch, full target" "$DISK_FULL" "$IN_USE|$DENIED"
    kept "patch, full target" "$t" "$work/before" "$sample/expected" backup
    no_work_files "patch, full target" "$work/temp"
}

# ---- patch: the temporary folder full --------------------------------------
case_patch_temp_full() {
    local app="$work/app-tempfull"
    cp -r "$sample/installed" "$app"
    sums "$app" >"$work/before"
    tmpfs "$work/tempfull" 64k
    fill "$work/tempfull"
    run "$work/tempfull" "$patchtool" apply "$sample/sample.patch" "$app" --yes
    expect_rc "patch, temporary folder full" 2
    says "patch, temporary folder full" "$TEMP_WORD" "$IN_USE"
    says "patch, temporary folder full" "$DISK_FULL"
    kept "patch, temporary folder full" "$app" "$work/before"
    no_work_files "patch, temporary folder full" "$work/tempfull"
}

# ---- patch: the temporary folder not writable ------------------------------
case_patch_temp_readonly() {
    local app="$work/app-tempro"
    cp -r "$sample/installed" "$app"
    sums "$app" >"$work/before"
    tmpfs "$work/tempro" 64k ro
    run "$work/tempro" "$patchtool" apply "$sample/sample.patch" "$app" --yes
    expect_rc "patch, temporary folder read-only" 2
    says "patch, temporary folder read-only" "$TEMP_WORD" "$IN_USE|$DISK_FULL"
    says "patch, temporary folder read-only" "$DENIED"
    kept "patch, temporary folder read-only" "$app" "$work/before"
    no_work_files "patch, temporary folder read-only" "$work/tempro"
}

# ---- patch: a folder that refuses new files, its files writable -------------
# The old version cannot move to the backup folder: nothing changes and
# the message says access was denied.
case_patch_readonly_folder() {
    local app="$work/app-rofolder"
    cp -r "$sample/installed" "$app"
    sums "$app" >"$work/before"
    chmod -R a+rw "$app"
    find "$app" -type d -exec chmod 555 {} +
    run --unprivileged "$work/temp" "$patchtool" apply "$sample/sample.patch" "$app" --yes
    expect_rc "patch, read-only folder" 2
    says "patch, read-only folder" "$DENIED" "$DISK_FULL"
    find "$app" -type d -exec chmod 755 {} +
    kept "patch, read-only folder" "$app" "$work/before"
    no_work_files "patch, read-only folder" "$work/temp"
}

# ---- self-extractor: the destination on a full file system ------------------
# a.txt cannot be replaced and big.bin cannot be written: a.txt keeps its
# old bytes, no partial big.bin or work file is left, the member is named
# and so is the full disk.
case_sfx_full_destination() {
    local d="$work/fulldest"
    tmpfs "$d" 256k
    cp "$work/olddest/"* "$d/"
    sums "$d" >"$work/before"
    fill "$d"
    run "$work/temp" "$sfxtool" extract "$work/update.zip" "$d" --zip --overwrite
    expect_rc "sfx, full destination" 1
    says "sfx, full destination" "big.bin"
    says "sfx, full destination" "$DISK_FULL" "$IN_USE|$DENIED"
    kept "sfx, full destination" "$d" "$work/before" "$work/zipexpected"
    no_work_files "sfx, full destination" "$work/temp"
}

# ---- self-extractor: a folder that refuses new files, a.txt writable --------
# No checked copy of a.txt can be made beside it: the member fails with a
# message that says access was denied, and the old a.txt stays; the new
# members cannot be created.
case_sfx_readonly_folder() {
    local d="$work/rodest"
    cp -r "$work/olddest" "$d"
    sums "$d" >"$work/before"
    chmod 666 "$d"/*
    chmod 555 "$d"
    run --unprivileged "$work/temp" "$sfxtool" extract "$work/update.zip" "$d" --zip --overwrite
    expect_rc "sfx, read-only folder" 1
    says "sfx, read-only folder" "a\\.txt"
    says "sfx, read-only folder" "$DENIED" "$DISK_FULL|$IN_USE"
    chmod 755 "$d"
    kept "sfx, read-only folder" "$d" "$work/before"
}

run_cases "fault injection" "${cases[@]}"
