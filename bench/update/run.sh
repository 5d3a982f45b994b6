#!/usr/bin/env bash
# Size of the whole download: update.exe (sfxstub.exe, header, a ZIP of
# lodram.exe with the payload attached) for the real version pairs of the
# maker's benchmark, against bsdiff's patch of the same pair.
#
#   bench/update/run.sh [BUILD_ROOT] [WORK_DIR] [OLD_COMMIT] [NEW_COMMIT]
#
# BUILD_ROOT  both trees built (default ./build): the native patchtool and
#             sfxtool, and from build/win32 lodram.exe and sfxstub.exe
# WORK_DIR    downloads and builds of the pairs, shared with bench/maker
#             (default /tmp/makerbench); OLD/NEW_COMMIT as there
#
# Each pair becomes an installation folder holding the one file, and
# update.exe is built from the old and new folder the way a vendor ships
# it: patchtool make, patchtool attach onto lodram.exe, that lodram.exe in
# a ZIP deflated by libdeflate at level 12 (bench/update/deflate_zip.py),
# sfxtool make onto the stub with the registry folder and the command
# that starts lodram.
#
# Columns: the complete update.exe; its payload part, which is what is
# left after the fixed cost that every update carries whatever it holds
# (the 40960-byte stub and lodram.exe deflated alone, printed apart); the
# payload alone deflated (as bench/maker counts it); bsdiff's patch
# (bzip2 inside) as it comes out.  The payload part also carries the
# stub's header and the ZIP's records, shown in a column of their own.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
work="${2:-/tmp/makerbench}"
old_commit="${3:-62b34cd}"
new_commit="${4:-a2be6b2}"
patchtool="$build/native/tools/patchtool/patchtool"
sfxtool="$build/native/tools/sfxtool/sfxtool"
lodram="$build/win32/patcher/lodram.exe"
stub="$build/win32/sfx/sfxstub.exe"
zipper="$root/bench/update/deflate_zip.py"
stub_size=40960

for t in bsdiff libdeflate-gzip python3; do
    command -v "$t" >/dev/null || { echo "missing $t (scripts/setup.sh installs it)" >&2; exit 1; }
done
for f in "$patchtool" "$sfxtool" "$lodram" "$stub"; do
    [ -f "$f" ] || { echo "no $f (build both trees first: scripts/build.sh)" >&2; exit 1; }
done

. "$root/bench/maker/pairs.sh"

out="$work/update"
rm -rf "$out"
mkdir -p "$out"

# deflated FILE: the size of FILE's raw deflate stream at level 12.
deflated() { echo $(( $(libdeflate-gzip -12 -c "$1" | wc -c) - 18 )); }

# update_exe OLD_DIR NEW_DIR OUT_DIR: OUT_DIR/update.exe and the payload.
update_exe() {
    local old="$1" new="$2" o="$3"
    "$patchtool" make --quiet --old "$old" --new "$new" -o "$o/payload" \
        --registry 'Software\Bench\App' InstallDir
    mkdir -p "$o/stage"
    "$patchtool" attach --exe "$lodram" --payload "$o/payload" -o "$o/stage/lodram.exe" >/dev/null
    python3 "$zipper" "$o/update.zip" "$o/stage/lodram.exe" lodram.exe
    "$sfxtool" make --stub "$stub" --zip "$o/update.zip" -o "$o/update.exe" \
        --caption 'App 更新' --folder 'HKLM\Software\Bench\App\InstallDir' \
        --command '><lodram.exe|"><"' --options 0x0C >/dev/null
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
    update_exe "$o/old" "$o/new" "$o"
    total=$(stat -c %s "$o/update.exe")
    part=$((total - fixed))
    member=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).infolist()[0].compress_size)' \
             "$o/update.zip")
    records=$((total - stub_size - member))
    alone=$(deflated "$o/payload")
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
