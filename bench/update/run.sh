#!/usr/bin/env bash
# Size of the whole download: update.exe (sfxstub.exe, header, a ZIP of
# lodram.exe with the payload attached) for the real version pairs of the
# maker's benchmark, against bsdiff's patch of the same pair.
#
#   bench/update/run.sh [BUILD_ROOT] [WORK_DIR] [OLD_COMMIT] [NEW_COMMIT]
#
# BUILD_ROOT  the native tree built (default ./build): updatekit, patchtool
#             and the Win32 programs updatekit carries (shipped-win32)
# WORK_DIR    downloads and builds of the pairs, shared with bench/maker
#             (default /tmp/makerbench); OLD/NEW_COMMIT as there
#
# Each pair becomes an installation folder holding the one file, and
# update.exe is built from the old and new folder as a vendor builds it:
# `updatekit build` with a registry value (payload, lodram.exe with it, a
# ZIP deflated by the stronger of zopfli and libdeflate at level 12, the
# stub with its header).
#
# Columns: the complete update.exe; its payload part, which is what is
# left after the fixed cost that every update carries whatever it holds
# (the 40960-byte stub and lodram.exe deflated alone, printed apart); the
# stub's header and the ZIP's records, which the payload part includes;
# the same payload alone deflated (patchtool make, counted as bench/maker
# counts it); bsdiff's patch (bzip2 inside) as it comes out.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
work="${2:-/tmp/makerbench}"
old_commit="${3:-62b34cd}"
new_commit="${4:-a2be6b2}"
updatekit="$build/native/tools/updatekit/updatekit"
patchtool="$build/native/tools/patchtool/patchtool"
lodram="$build/native/shipped-win32/patcher/lodram.exe"
stub_size=40960

for t in bsdiff libdeflate-gzip zopfli python3; do
    command -v "$t" >/dev/null || { echo "missing $t (scripts/setup.sh installs it)" >&2; exit 1; }
done
for f in "$updatekit" "$patchtool" "$lodram"; do
    [ -f "$f" ] || { echo "no $f (build the native tree first)" >&2; exit 1; }
done

. "$root/bench/maker/pairs.sh"

out="$work/update"
rm -rf "$out"
mkdir -p "$out"

# deflated FILE: the size of FILE's raw deflate stream at libdeflate's
# level 12 or zopfli's, whichever is smaller (updatekit's choice).
deflated() {
    local a b
    a=$(( $(libdeflate-gzip -12 -c "$1" | wc -c) - 18 ))
    b=$(zopfli --deflate -c "$1" | wc -c)
    echo $(( a < b ? a : b ))
}

lodram_deflated=$(deflated "$lodram")
fixed=$((stub_size + lodram_deflated))
printf 'Fixed cost of every update.exe: sfxstub.exe %d + lodram.exe deflated %d (of %d) = %d bytes\n\n' \
    "$stub_size" "$lodram_deflated" "$(stat -c %s "$lodram")" "$fixed"
printf '| pair | new size | update.exe | payload part | of which header and ZIP records | payload alone (deflate -12) | bsdiff | payload part / bsdiff | update.exe / bsdiff |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
logsum=0
count=0
for pair in "${pairs[@]}"; do
    IFS='|' read -r label old new <<<"$pair"
    o="$out/$count"
    name="$(basename "$new")"
    mkdir -p "$o/old" "$o/new"
    cp -p "$old" "$o/old/$name"
    cp -p "$new" "$o/new/$name"
    "$updatekit" build --quiet --old "$o/old" --new "$o/new" -o "$o/update.exe" \
        --registry 'Software\Bench\App' InstallDir --caption 'App 更新' >"$o/report.txt"
    total=$(stat -c %s "$o/update.exe")
    part=$((total - fixed))
    member=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).infolist()[0].compress_size)' \
             "$o/update.exe")
    records=$((total - stub_size - member))
    "$patchtool" make --quiet --old "$o/old" --new "$o/new" -o "$o/payload" \
        --registry 'Software\Bench\App' InstallDir
    alone=$(( $(libdeflate-gzip -12 -c "$o/payload" | wc -c) - 18 ))
    bsdiff "$old" "$new" "$o/bsdiff"
    bsd=$(stat -c %s "$o/bsdiff")
    ratio=$(awk -v a="$part" -v b="$bsd" 'BEGIN { printf "%.3f", a / b }')
    logsum=$(awk -v s="$logsum" -v r="$ratio" 'BEGIN { printf "%.6f", s + log(r) }')
    count=$((count + 1))
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$label" "$(stat -c %s "$new")" "$total" \
        "$part" "$records" "$alone" "$bsd" "$ratio" "$(awk -v a="$total" -v b="$bsd" 'BEGIN { printf "%.2f", a / b }')"
done
awk -v s="$logsum" -v n="$count" \
    'BEGIN { printf "\nGeometric mean of payload part / bsdiff over %d pairs: %.3f\n", n, exp(s / n) }'
