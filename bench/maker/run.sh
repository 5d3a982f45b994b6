#!/usr/bin/env bash
# Patch size benchmark: "patchtool make" against bsdiff, xdelta3 and zstd
# on real version pairs, in one run.
#
#   bench/maker/run.sh [PATCHTOOL] [WORK_DIR] [OLD_COMMIT] [NEW_COMMIT]
#
# PATCHTOOL  native patchtool (default build/native/tools/patchtool/patchtool)
# WORK_DIR   downloads, builds and patches (default /tmp/makerbench); kept
#            between runs so the downloads and old builds are made once
# OLD/NEW_COMMIT  the two commits whose Win32 programs make the second
#            set of pairs (default 62b34cd and a2be6b2)
#
# Pairs:
#   - i386 binaries from two versions of Debian packages that the archive
#     keeps side by side (apt-get download, dpkg-deb -x); a pair whose
#     versions are gone from the archive is skipped and said so;
#   - our Win32 console programs (patchtool.exe, sfxtool.exe) built at two
#     commits (from 62b34cd to the default new commit, patchtool gained the
#     whole maker: a major release; sfxtool changed a little)
#     in git worktrees under WORK_DIR.
#
# Sizes: ours is the bare payload (header, names and all) deflated with
# libdeflate at level 12, as the ZIP that carries it is; the deflate
# stream alone is counted (gzip's 18 bytes of frame taken off).  bsdiff
# (bzip2 inside), xdelta3 -9 -S djw and zstd -19 --long --patch-from as
# they write their files.  Maker time and peak memory from /usr/bin/time
# for ours and bsdiff.  Prints a Markdown table and the geometric mean of
# ours / bsdiff.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${1:-$root/build/native/tools/patchtool/patchtool}"
work="${2:-/tmp/makerbench}"
old_commit="${3:-62b34cd}"
new_commit="${4:-a2be6b2}"
mkdir -p "$work/debs" "$work/out"

for t in bsdiff xdelta3 zstd libdeflate-gzip /usr/bin/time; do
    command -v "$t" >/dev/null || { echo "missing $t (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "no patchtool at $tool (build the native tree first)" >&2; exit 1; }

# ---- pairs -------------------------------------------------------------------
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

# ---- measuring ---------------------------------------------------------------
# timed OUTPUT-PREFIX CMD...: runs CMD, leaves "seconds KiB" in PREFIX.time
timed() {
    local prefix="$1"
    shift
    /usr/bin/time -f "%e %M" -o "$prefix.time" "$@" >/dev/null 2>&1
}

printf '| pair | old size | ours (deflate -12) | bsdiff | xdelta3 -9 -S djw | zstd -19 --long | ours / bsdiff | make time ours / bsdiff | peak memory ours / bsdiff |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
logsum=0
count=0
for pair in "${pairs[@]}"; do
    IFS='|' read -r label old new <<<"$pair"
    o="$work/out/$count"
    rm -f "$o".*
    timed "$o.ours" "$tool" make --quiet --old "$old" --new "$new" -o "$o.payload"
    ours=$(( $(libdeflate-gzip -12 -c "$o.payload" | wc -c) - 18 ))
    timed "$o.bsd" bsdiff "$old" "$new" "$o.bsdiff"
    bsd=$(stat -c %s "$o.bsdiff")
    xdelta3 -9 -S djw -e -f -s "$old" "$new" "$o.xd" >/dev/null 2>&1
    xd=$(stat -c %s "$o.xd")
    zstd -q -f -19 --long --patch-from="$old" "$new" -o "$o.zst" >/dev/null 2>&1
    zs=$(stat -c %s "$o.zst")
    read -r ot om <"$o.ours.time"
    read -r bt bm <"$o.bsd.time"
    ratio=$(awk -v a="$ours" -v b="$bsd" 'BEGIN { printf "%.3f", a / b }')
    logsum=$(awk -v s="$logsum" -v r="$ratio" 'BEGIN { printf "%.6f", s + log(r) }')
    count=$((count + 1))
    printf '| %s | %s | %s | %s | %s | %s | %s | %.2f s / %.2f s | %s / %s MiB |\n' \
        "$label" "$(stat -c %s "$old")" "$ours" "$bsd" "$xd" "$zs" "$ratio" "$ot" "$bt" \
        "$((om / 1024))" "$((bm / 1024))"
done
awk -v s="$logsum" -v n="$count" 'BEGIN { printf "\nGeometric mean of ours / bsdiff over %d pairs: %.3f\n", n, exp(s / n) }'
