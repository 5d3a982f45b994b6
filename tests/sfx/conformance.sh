#!/usr/bin/env bash
# Extraction of archives written by real producers (Info-ZIP zip, 7-Zip,
# Python's zipfile, zopfli's deflate streams), as bare ZIP files and as
# self-extracting files built with `sfxtool make`; and the failures a
# user must see: damaged data, an unknown method, a cut or extended file.
#
#   conformance.sh [RUNNER...] SFXTOOL
# RUNNER is scripts/wine-run.sh for the Win32 build, empty natively.
set -uo pipefail

tool=()
for a in "$@"; do
    [ -e "$a" ] && a="$(realpath "$a")"    # the tests run in a scratch folder
    tool+=("$a")
done
[ ${#tool[@]} -ge 1 ] || { echo "usage: $0 [RUNNER...] SFXTOOL"; exit 64; }
win32=0
[ ${#tool[@]} -gt 1 ] && win32=1

for p in zip 7z python3 zopfli; do
    command -v "$p" >/dev/null || { echo "missing producer: $p"; exit 1; }
done

work="$(mktemp -d /tmp/sfxconf.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

passed=0
failed=0
ok()   { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

# Messages come out in Big5 from the Win32 build, in UTF-8 natively
# under a UTF-8 locale (the one set here, whatever the caller's).
export LC_ALL=C.UTF-8
run() {   # run ARGS... ; sets rc, out (stdout), err (stderr as UTF-8)
    "${tool[@]}" "$@" >run.out 2>run.err </dev/null
    rc=$?
    if [ $win32 = 1 ]; then
        out="$(iconv -f CP950 -t UTF-8 -c run.out | tr -d '\r')"
        err="$(iconv -f CP950 -t UTF-8 -c run.err | tr -d '\r')"
    else
        out="$(cat run.out)"
        err="$(cat run.err)"
    fi
}

# ---- sources -------------------------------------------------------------
mkdir -p src/dir/sub src/emptydir "src/with space"
head -c 300000 /dev/urandom > src/random.bin
python3 - <<'PY'
import random
random.seed(7)
words = ["update", "patch", "folder", "value", "member", "archive", "deflate"]
with open("src/text.txt", "w") as f:
    for i in range(30000):
        f.write(" ".join(random.choice(words) for _ in range(8)) + "\n")
with open("src/dir/sub/zeros.bin", "wb") as f:
    f.write(bytes(200000))
PY
: > src/empty.txt
echo "small" > src/dir/small.txt
echo "spaced" > "src/with space/a b.txt"

# same_tree EXPECTED GOT [--dirs]: every file of EXPECTED in GOT, byte
# for byte; with --dirs every folder too.
same_tree() {
    local exp="$1" got="$2" f
    (cd "$exp" && find . -type f) | while read -r f; do
        cmp -s "$exp/$f" "$got/$f" || { echo "differs or missing: $f"; return 1; }
    done || return 1
    if [ "${3:-}" = --dirs ]; then
        (cd "$exp" && find . -type d) | while read -r f; do
            [ -d "$got/$f" ] || { echo "folder missing: $f"; return 1; }
        done || return 1
    fi
    return 0
}

# expect_extract NAME ARCHIVE [sfxtool options...]: extracts completely.
expect_extract() {
    local name="$1" archive="$2"
    shift 2
    rm -rf "out_$name"
    run extract "$archive" "out_$name" --overwrite "$@"
    if [ $rc -ne 0 ]; then
        fail "$name: exit $rc: $err"
        return
    fi
    if ! grep -q "所有的檔案已經解壓縮完成。" <<<"$err"; then
        fail "$name: no completion message: $err"
        return
    fi
    if same_tree src "out_$name/src" ${DIRS:-}; then ok; else fail "$name: output differs"; fi
}

# ---- Info-ZIP ------------------------------------------------------------
for level in 0 1 6 9; do
    zip -q -r -$level "zip$level.zip" src
    DIRS=--dirs expect_extract "infozip-$level" "zip$level.zip" --zip
done
zip -q -r -X zipX.zip src && DIRS=--dirs expect_extract infozip-noextra zipX.zip --zip
zip -q -r -D zipD.zip src && expect_extract infozip-nodirs zipD.zip --zip
echo "an archive comment" | zip -q -r -z zipC.zip src >/dev/null && expect_extract infozip-comment zipC.zip --zip
zip -q -r -e -P "s3cret" zipE.zip src && expect_extract infozip-encrypted zipE.zip --zip --password s3cret
# Written to a pipe: bit 3, zeros in the local headers, descriptors after the data.
zip -q -r - src | cat > zipPipe.zip && DIRS=--dirs expect_extract infozip-pipe zipPipe.zip --zip
zip -q -r -e -P "s3cret" - src | cat > zipPipeE.zip && expect_extract infozip-pipe-encrypted zipPipeE.zip --zip --password s3cret

# Read from stdin: one member "-", 64-bit descriptor, encrypted or not.
for variant in plain encrypted; do
    pw=()
    [ $variant = encrypted ] && pw=(-P s3cret)
    zip -q "${pw[@]}" "stdin-$variant.zip" - < src/text.txt
    rm -rf "out_stdin-$variant"
    run extract "stdin-$variant.zip" "out_stdin-$variant" --zip --password s3cret
    if [ $rc -eq 0 ] && cmp -s src/text.txt "out_stdin-$variant/-"; then ok; else fail "infozip stdin $variant: exit $rc $err"; fi
done

# ---- 7-Zip ---------------------------------------------------------------
for level in 1 5 9; do
    7z a -tzip -mx=$level "7z$level.zip" src >/dev/null && DIRS=--dirs expect_extract "7zip-deflate-$level" "7z$level.zip" --zip
done
7z a -tzip -mm=Copy 7zcopy.zip src >/dev/null && DIRS=--dirs expect_extract 7zip-copy 7zcopy.zip --zip
7z a -tzip -mem=ZipCrypto -p"pass word" 7zenc.zip src >/dev/null && expect_extract 7zip-zipcrypto 7zenc.zip --zip --password "pass word"

# ---- Python zipfile (stored, deflated, streamed to a pipe) ---------------
cat > pyzip.py <<'PY'
import os, sys, zipfile
method = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED}[sys.argv[1]]
target = sys.stdout.buffer if sys.argv[2] == "-" else sys.argv[2]
with zipfile.ZipFile(target, "w", method) as z:
    for root, dirs, files in os.walk("src"):
        for d in sorted(dirs):
            z.write(os.path.join(root, d))
        for f in sorted(files):
            z.write(os.path.join(root, f))
PY
python3 pyzip.py stored pystored.zip && DIRS=--dirs expect_extract python-stored pystored.zip --zip
python3 pyzip.py deflated pydeflated.zip && DIRS=--dirs expect_extract python-deflated pydeflated.zip --zip
python3 pyzip.py deflated - | cat > pystream.zip && DIRS=--dirs expect_extract python-stream pystream.zip --zip
python3 pyzip.py stored - | cat > pystream0.zip && DIRS=--dirs expect_extract python-stream-stored pystream0.zip --zip

# ---- zopfli's deflate streams in a hand-made archive ---------------------
cp src/text.txt zop.txt && zopfli --deflate -c zop.txt > zop.deflate
python3 - <<'PY'
import struct, zlib
data = open("zop.txt", "rb").read()
comp = open("zop.deflate", "rb").read()
name = b"src/text.txt"
crc = zlib.crc32(data) & 0xFFFFFFFF
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x5A21, crc, len(comp), len(data), len(name), 0) + name + comp
cd = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x5A21, crc, len(comp), len(data), len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(cd), len(local), 0)
open("zopfli.zip", "wb").write(local + cd + end)
PY
rm -rf out_zopfli
run extract zopfli.zip out_zopfli --zip
if [ $rc -eq 0 ] && cmp -s src/text.txt out_zopfli/src/text.txt; then ok; else fail "zopfli: exit $rc $err"; fi

# ---- Big5 names whose trail bytes are "\" -------------------------------
python3 - <<'PY'
import struct, zlib
# 0xA5 0x5C 0xAF 0xE0: two Big5 characters, the first with trail "\".
name = b"\xa5\x5c\xaf\xe0/\xa5\x5c.txt"
data = b"big5 name"
crc = zlib.crc32(data)
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x5A21, crc, len(data), len(data), len(name), 0) + name + data
cd = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x5A21, crc, len(data), len(data), len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(cd), len(local), 0)
open("big5.zip", "wb").write(local + cd + end)
PY
rm -rf out_big5
run extract big5.zip out_big5 --zip
# Natively the name's bytes are kept; under Wine they become UTF-8.
if [ $rc -eq 0 ] && { [ -f "out_big5/$(printf '\xa5\x5c\xaf\xe0/\xa5\x5c.txt')" ] || [ -f "out_big5/功能/功.txt" ]; }; then
    ok
else
    fail "big5 names: exit $rc $err $(find out_big5)"
fi

# ---- listing -------------------------------------------------------------
run list zip6.zip --zip
expected="$(python3 -c 'import zipfile; print("\n".join(zipfile.ZipFile("zip6.zip").namelist()))')"
if [ $rc -eq 0 ] && [ "$out" = "$expected" ]; then ok; else fail "list order: $out"; fi

# ---- failures the user must see ----------------------------------------
# A flipped data byte in a stored member: CRC mismatch, the rest extracted.
python3 - <<'PY'
import zipfile
z = zipfile.ZipFile("zip0.zip")
info = z.getinfo("src/random.bin")
data = bytearray(open("zip0.zip", "rb").read())
at = info.header_offset
name_len = int.from_bytes(data[at + 26:at + 28], "little")
extra_len = int.from_bytes(data[at + 28:at + 30], "little")
data[at + 30 + name_len + extra_len + 1000] ^= 0x40
open("flipped.zip", "wb").write(data)
PY
rm -rf out_flipped
run extract flipped.zip out_flipped --zip
if [ $rc -eq 1 ] && grep -q "選取的檔案無法獲得解壓縮。" <<<"$err" && grep -q "not extracted: src/random.bin" <<<"$err" &&
   cmp -s src/text.txt out_flipped/src/text.txt; then ok; else fail "flipped byte: exit $rc $err"; fi

# The same in a deflated member.
python3 - <<'PY'
import zipfile
z = zipfile.ZipFile("zip6.zip")
info = z.getinfo("src/text.txt")
data = bytearray(open("zip6.zip", "rb").read())
at = info.header_offset
name_len = int.from_bytes(data[at + 26:at + 28], "little")
extra_len = int.from_bytes(data[at + 28:at + 30], "little")
data[at + 30 + name_len + extra_len + info.compress_size // 2] ^= 0x01
open("flipped6.zip", "wb").write(data)
PY
rm -rf out_flipped6
run extract flipped6.zip out_flipped6 --zip
if [ $rc -eq 1 ] && grep -q "選取的檔案無法獲得解壓縮。" <<<"$err" && grep -q "not extracted: src/text.txt" <<<"$err"; then
    ok; else fail "flipped deflate byte: exit $rc $err"; fi

# An unknown compression method.
python3 - <<'PY'
data = bytearray(open("zip0.zip", "rb").read())
i = data.index(b"src/empty.txt") - 30   # its local header
data[i + 8] = 6
open("method6.zip", "wb").write(data)
PY
rm -rf out_method6
run extract method6.zip out_method6 --zip
if [ $rc -eq 1 ] && grep -q "未知的壓縮類型" <<<"$err"; then ok; else fail "unknown method: exit $rc $err"; fi

# Cut short, or a byte appended: the archive-end check refuses the file.
head -c -1 zip6.zip > cut.zip
{ cat zip6.zip; printf 'x'; } > appended.zip
for f in cut appended; do
    run extract $f.zip out_$f --zip
    if [ $rc -eq 2 ] && grep -q "不正確的檔案大小，請試著再重新下載這個檔案。" <<<"$err" && [ ! -e out_$f ]; then
        ok; else fail "$f archive: exit $rc $err"; fi
done

# Without a password, or with a wrong one, encrypted members stay undone.
for pw in "" wrong; do
    args=()
    [ -n "$pw" ] && args=(--password "$pw")
    run extract zipE.zip "out_nopw$pw" --zip "${args[@]}"
    if [ $rc -eq 1 ]; then ok; else fail "password '$pw': exit $rc $err"; fi
done

# ---- self-extracting files ----------------------------------------------
head -c 5000 /dev/zero | tr '\0' 'S' > stub.bin
run make --stub stub.bin --zip zip6.zip -o app.exe --caption "更新程式" --folder "><" \
    --command "setup.exe|-q" --message "請先關閉程式" --message-kind 4 --options 0x8A
if [ $rc -eq 0 ] && [ "$(stat -c %s app.exe)" -gt 40960 ]; then ok; else fail "make: exit $rc $err"; fi
run header app.exe
if [ $rc -eq 0 ] && grep -q "caption: 更新程式" <<<"$out" && grep -q "archive end: fits" <<<"$out" &&
   grep -q "message: kind 4: 請先關閉程式" <<<"$out" && grep -q "initial overwrite mode: overwrite" <<<"$out" &&
   grep -q "SelectableFiles" <<<"$out" && grep -q "NoCompletionMessage" <<<"$out" &&
   grep -q "command: setup.exe|-q" <<<"$out"; then
    ok
else
    fail "header: exit $rc $out"
fi
# Without a UTF-8 locale the terminal's bytes are taken and shown as they
# are (a Big5 terminal): the same file from Big5 arguments, the caption
# back in Big5.
if [ $win32 = 0 ]; then
    big5() { printf '%s' "$1" | iconv -f UTF-8 -t CP950; }
    LC_ALL=C "${tool[@]}" make --stub stub.bin --zip zip6.zip -o app-big5.exe \
        --caption "$(big5 更新程式)" --folder "><" --command "setup.exe|-q" \
        --message "$(big5 請先關閉程式)" --message-kind 4 --options 0x8A >/dev/null 2>&1 </dev/null
    if cmp -s app.exe app-big5.exe &&
       LC_ALL=C "${tool[@]}" header app.exe 2>/dev/null | LC_ALL=C grep -aqF "caption: $(big5 更新程式)"; then
        ok
    else
        fail "Big5 terminal: arguments or header differ"
    fi
fi
# "><" is the temporary folder, which ends with a backslash.
if grep -qE 'default folder: .*[\\/]$' <<<"$out"; then ok; else fail "temp folder: $out"; fi
run list app.exe
if [ $rc -eq 0 ] && [ "$out" = "$expected" ]; then ok; else fail "sfx list: $out"; fi
rm -rf out_sfx
run extract app.exe out_sfx
if [ $rc -eq 0 ] && same_tree src out_sfx/src --dirs && grep -q "請先關閉程式" <<<"$err" &&
   ! grep -q "所有的檔案已經解壓縮完成。" <<<"$err"; then ok; else fail "sfx extract: exit $rc $err"; fi

# Streamed members in a self-extracting file: the central directory's
# offsets count from the archive's start; after `zip -A` from the file's.
run make --stub stub.bin --zip zipPipe.zip -o app-stream.exe
rm -rf out_sfxstream
run extract app-stream.exe out_sfxstream --overwrite
if [ $rc -eq 0 ] && same_tree src out_sfxstream/src --dirs; then ok; else fail "sfx streamed: exit $rc $err"; fi
cp app-stream.exe app-adjusted.exe && zip -q -A app-adjusted.exe
rm -rf out_sfxadj
run extract app-adjusted.exe out_sfxadj --overwrite
if [ $rc -eq 0 ] && same_tree src out_sfxadj/src --dirs && ! cmp -s app-stream.exe app-adjusted.exe; then
    ok; else fail "sfx streamed, adjusted offsets: exit $rc $err"; fi

head -c -1 app.exe > app-cut.exe
{ cat app.exe; printf 'x'; } > app-long.exe
for f in app-cut app-long; do
    run header $f.exe
    if [ $rc -eq 2 ] && grep -q "archive end: does not fit" <<<"$out"; then ok; else fail "$f header: exit $rc $out"; fi
    run extract $f.exe out_$f
    if [ $rc -eq 2 ] && grep -q "不正確的檔案大小，請試著再重新下載這個檔案。" <<<"$err"; then ok; else fail "$f extract: exit $rc $err"; fi
done
# With the check skipped by the options an appended byte is accepted.
run make --stub stub.bin --zip appended.zip -o app-skip.exe --options 0x20
run extract app-skip.exe out_skip --overwrite
if [ $rc -eq 0 ] && same_tree src out_skip/src; then ok; else fail "skip check: exit $rc $err"; fi

# Damaged header: wrong signature, or texts cut off.
python3 - <<'PY'
d = bytearray(open("app.exe", "rb").read())
d[40960] = ord("X")
open("badsig.exe", "wb").write(d)
open("cuthdr.exe", "wb").write(d[:40960] + b"MPV\x00\x00\x00\x40\x00\x05ab")
PY
for f in badsig cuthdr; do
    run header $f.exe
    if [ $rc -eq 2 ] && grep -q "不正確的檔案大小，請試著再下載一次這個檔案。" <<<"$err"; then ok; else fail "$f: exit $rc $err"; fi
done

# `make` refuses stubs that hold the signatures or are too long.
printf 'MZ..PK\003\004..' > badstub1.bin
printf 'MZ..PK\005\006..' > badstub2.bin
head -c 40961 /dev/zero > bigstub.bin
for s in badstub1 badstub2 bigstub; do
    run make --stub $s.bin --zip zip6.zip -o bad.exe
    if [ $rc -ne 0 ] && [ ! -e bad.exe ]; then ok; else fail "make accepted $s: exit $rc"; fi
done
# An output it cannot open (here: a folder of that name) is refused and
# left as it was, never removed.
mkdir -p keepdir
run make --stub stub.bin --zip zip6.zip -o keepdir
if [ $rc -eq 2 ] && [ -d keepdir ]; then ok; else fail "make removed what it could not open: exit $rc"; fi

# ---- overwrite choices and usage ----------------------------------------
zip -q ask.zip src/dir/small.txt src/text.txt src/empty.txt     # members in this order
rm -rf out_mode && run extract ask.zip out_mode --zip
for f in dir/small.txt text.txt empty.txt; do echo "changed" > "out_mode/src/$f"; done
run extract ask.zip out_mode --zip --skip
if [ $rc -eq 0 ] && [ "$(cat out_mode/src/text.txt)" = changed ] &&
   grep -q "所有的檔案已經解壓縮完成。" <<<"$err"; then ok; else fail "--skip: exit $rc $err"; fi
# Without --ask nothing is asked and nothing overwritten.
run extract ask.zip out_mode --zip
if [ $rc -eq 0 ] && [ "$(cat out_mode/src/text.txt)" = changed ]; then ok; else fail "default ask: exit $rc"; fi
# --ask: the answers come from the terminal in archive order: no for the
# first file, then yes for it and every later one.
"${tool[@]}" extract ask.zip out_mode --zip --ask >run.out 2>run.err < <(printf 'n\na\n')
rc=$?
if [ $rc -eq 0 ] && [ "$(cat out_mode/src/dir/small.txt)" = changed ] && cmp -s src/text.txt out_mode/src/text.txt &&
   cmp -s src/empty.txt out_mode/src/empty.txt; then ok; else fail "--ask: exit $rc $(cat run.err)"; fi

for args in "" "bogus" "extract zip6.zip" "list" "make --stub stub.bin" "extract zip6.zip x --frobnicate"; do
    # shellcheck disable=SC2086
    run $args
    if [ $rc -eq 64 ]; then ok; else fail "usage '$args': exit $rc"; fi
done
run list missing.zip --zip
if [ $rc -eq 2 ]; then ok; else fail "missing file: exit $rc"; fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
