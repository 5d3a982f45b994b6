# The real version pairs of the size benchmarks (sourced by bench/maker/run.sh
# and bench/update/run.sh), so both measure the same pairs.
#
# Expects: root (the repository), work (downloads and builds are kept
# there between runs), old_commit and new_commit.  Sets pairs, one
# "label|old file|new file" per pair:
#   - i386 binaries from two versions of Debian packages that the archive
#     keeps side by side (apt-get download, dpkg-deb -x); a pair whose
#     versions are gone from the archive is skipped and said so;
#   - our Win32 console programs (patchtool.exe, sfxtool.exe) built at two
#     commits, in git worktrees under WORK_DIR.
# shellcheck shell=bash
mkdir -p "$work/debs"
pairs=()   # "label|old|new"

# deb PKG OLDVER NEWVER PATH-IN-PACKAGE [LABEL]
deb() {
    local pkg="$1" ov="$2" nv="$3" path="$4" label="${5:-$1 $(basename "$4")}"
    local d v ok=1
    for v in "$ov" "$nv"; do
        d="$work/debs/$pkg-$v"
        if [ ! -d "$d" ]; then
            (cd "$work/debs" && apt-get download "$pkg:i386=$v" >/dev/null 2>&1) || { ok=0; continue; }
            mkdir -p "$d"
            dpkg-deb -x "$work/debs/${pkg}_${v//:/%3a}_i386.deb" "$d"
        fi
    done
    if [ "$ok" = 1 ] && [ -f "$work/debs/$pkg-$ov/$path" ] && [ -f "$work/debs/$pkg-$nv/$path" ]; then
        pairs+=("$label ($ov → $nv)|$work/debs/$pkg-$ov/$path|$work/debs/$pkg-$nv/$path")
    else
        echo "skipped: $label ($ov → $nv): not in the archive any more" >&2
    fi
}
deb libcurl4 7.88.1-10+deb12u5 7.88.1-10+deb12u15 usr/lib/i386-linux-gnu/libcurl.so.4.8.0
deb libssl3 3.0.17-1~deb12u2 3.0.20-1~deb12u2 usr/lib/i386-linux-gnu/libcrypto.so.3
deb libssl3 3.0.17-1~deb12u2 3.0.20-1~deb12u2 usr/lib/i386-linux-gnu/libssl.so.3
deb libxml2 2.9.14+dfsg-1.3~deb12u4 2.9.14+dfsg-1.3~deb12u6 usr/lib/i386-linux-gnu/libxml2.so.2.9.14
deb zstd 1.5.4+dfsg2-5 1.5.4+dfsg2-5+deb12u1 usr/bin/zstd
deb openssl 3.0.17-1~deb12u2 3.0.20-1~deb12u2 usr/bin/openssl

# Our Win32 programs at two commits (built once per commit).
build_at() {   # commit -> folder with the .exe files
    local c
    c="$(git -C "$root" rev-parse --short "$1")"
    local tree="$work/src-$c" out="$work/win32-$c"
    if [ ! -f "$out/.built" ]; then
        [ -d "$tree" ] || git -C "$root" worktree add --detach "$tree" "$c" >/dev/null 2>&1
        cmake -S "$tree" -B "$out" -DCMAKE_BUILD_TYPE=Release -DUPDATEKIT_TESTS=OFF \
              -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/mingw-i686.cmake" >/dev/null 2>&1 || true
        cmake --build "$out" -j2 --target patchtool sfxtool >/dev/null 2>&1 || true
        touch "$out/.built"
    fi
    printf '%s' "$out"
}
old_build="$(build_at "$old_commit")"
new_build="$(build_at "$new_commit")"
oc="$(git -C "$root" rev-parse --short "$old_commit")"
nc="$(git -C "$root" rev-parse --short "$new_commit")"
for exe in tools/patchtool/patchtool.exe tools/sfxtool/sfxtool.exe; do
    if [ -f "$old_build/$exe" ] && [ -f "$new_build/$exe" ] && ! cmp -s "$old_build/$exe" "$new_build/$exe"; then
        pairs+=("$(basename "$exe") ($oc → $nc)|$old_build/$exe|$new_build/$exe")
    fi
done
