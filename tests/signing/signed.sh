#!/usr/bin/env bash
# Signed programs still find their data.  Real files, real signing: a
# certificate made for the run (sign.sh), osslsigncode, and then
#   - a self-extractor from `sfxtool make`, signed: header, list and
#     extract with sfxtool; under Wine also sfxstub.exe itself, driven by
#     uidriver through Extract;
#   - a program with its payload from `patchtool attach`, signed: info
#     and apply with patchtool;
#   - the same files with one byte after the certificate, and unsigned
#     files with bytes appended: refused;
#   - `patchtool attach` refuses a program that is signed already.
#
#   signed.sh native|wine SFXTOOL PATCHTOOL FIXTURES PROGRAM [UIDRIVER]
#
# PROGRAM is lodram.exe, the Win32 program the payload is attached to.  With "wine" the tools are Win32 programs run through
# scripts/wine-run.sh, and UIDRIVER drives sfxstub.exe (needs DISPLAY).
set -u
mode="$1" sfxtool="$2" patchtool="$3" fixtures="$4" program="$5" driver="${6:-}"
here="$(cd "$(dirname "$0")" && pwd)"
suite=signed_files
. "$here/../common/tool_e2e.sh"

sign() { bash "$here/sign.sh" "$work/cert" "$1" "$2" || { echo "FAIL: cannot sign $1"; exit 1; }; }

# IN OUT: OUT is IN with one byte after its end.
one_more_byte() { cp "$1" "$2" && printf '!' >>"$2"; }

# ---- the self-extractor --------------------------------------------------
sfx="$work/sfx"
mkdir -p "$sfx/files/sub"
printf 'alpha\r\n' >"$sfx/files/a.txt"
printf 'bravo\r\n' >"$sfx/files/sub/b.txt"
head -c 200000 /dev/urandom >"$sfx/files/random.bin"
seq 1 20000 >"$sfx/files/numbers.txt"
# Whether the signature needs padding depends on the file's length: the
# second archive has a comment, which moves its end, and at least one of
# the two must be padded (checked below).
(cd "$sfx/files" && zip -q -r "$sfx/a.zip" a.txt sub random.bin numbers.txt)
cp "$sfx/a.zip" "$sfx/b.zip"
printf 'x' | zip -q -z "$sfx/b.zip"
for z in a b; do
    run "$sfxtool" make --zip "$(p "$sfx/$z.zip")" -o "$(p "$sfx/$z-plain.exe")" --folder '><'
    expect_rc 0 "sfxtool make $z"
    sign "$sfx/$z-plain.exe" "$sfx/$z-signed.exe"
    one_more_byte "$sfx/$z-signed.exe" "$sfx/$z-after.exe"
    one_more_byte "$sfx/$z-plain.exe" "$sfx/$z-appended.exe"
done
pads=0
for z in a b; do
    [ $(( $(stat -c %s "$sfx/$z-plain.exe") % 8 )) -ne 0 ] && pads=1
done
[ "$pads" = 1 ] || fail "neither self-extractor needed padding before its signature"

for z in a b; do
    f="$sfx/$z-signed.exe"
    run "$sfxtool" header "$(p "$f")"
    expect_rc 0 "signed self-extractor $z: header"
    grep -qx 'archive end: fits' "$work/out" || fail "signed self-extractor $z: the archive end does not fit"
    run "$sfxtool" list "$(p "$f")"
    expect_rc 0 "signed self-extractor $z: list"
    printf '%s\n' a.txt sub/ sub/b.txt random.bin numbers.txt >"$work/want"
    diff -u "$work/want" "$work/out" >/dev/null || fail "signed self-extractor $z: list $(cat "$work/out")"
    rm -rf "$sfx/out"
    run "$sfxtool" extract "$(p "$f")" "$(p "$sfx/out")"
    expect_rc 0 "signed self-extractor $z: extract"
    diff -r "$sfx/files" "$sfx/out" >/dev/null 2>&1 || fail "signed self-extractor $z: extracted files differ"
    for bad in after appended; do
        rm -rf "$sfx/out"
        run "$sfxtool" extract "$(p "$sfx/$z-$bad.exe")" "$(p "$sfx/out")"
        expect_rc 2 "self-extractor $z-$bad: extract"
        grep -q '不正確的檔案大小' "$work/err" || fail "self-extractor $z-$bad: no size message"
        [ ! -e "$sfx/out" ] || fail "self-extractor $z-$bad: something was extracted"
    done
done

# ---- the patcher with its payload ------------------------------------------
f="$work/fx"
make_fixtures "$fixtures" "$f"
x="$work/exe"
mkdir -p "$x"
cp "$program" "$x/program.exe"
run "$patchtool" attach --exe "$(p "$x/program.exe")" --payload "$(p "$f/multi.patch")" -o "$(p "$x/plain.exe")"
expect_rc 0 "attach"
sign "$x/plain.exe" "$x/signed.exe"
one_more_byte "$x/signed.exe" "$x/after.exe"
one_more_byte "$x/plain.exe" "$x/appended.exe"
[ $(( $(stat -c %s "$x/plain.exe") % 8 )) -ne 0 ] ||
    echo "note: the program with its payload needed no padding before its signature"

run "$patchtool" info "$(p "$x/signed.exe")"
expect_rc 0 "signed program: info"
grep -qx "Layout:         multi-file (2)" "$work/out" || fail "signed program: info layout"
grep -q '^Record 3: embedded file' "$work/out" || fail "signed program: info records"
run "$patchtool" apply "$(p "$x/signed.exe")" "$(p "$f/app")"
expect_rc 0 "signed program: apply"
diff -r -x backup "$f/expected" "$f/app" >/dev/null || fail "signed program: files differ from expected"
[ -f "$f/app/backup/readme.txt" ] || fail "signed program: no backup"
ls "$work/tmp" | grep -q '^TRQ' && fail "signed program: temporary files left"

for bad in after appended; do
    run "$patchtool" info "$(p "$x/$bad.exe")"
    expect_rc 2 "program $bad: info"
    grep -Eq 'unreadable or not a patchfile|is no patchfile' "$work/out" "$work/err" ||
        fail "program $bad: no refusal message"
done

sign "$x/program.exe" "$x/program-signed.exe"
run "$patchtool" attach --exe "$(p "$x/program-signed.exe")" --payload "$(p "$f/multi.patch")" -o "$(p "$x/late.exe")"
expect_rc 2 "attach to a signed program"
grep -q 'is signed' "$work/err" || fail "attach to a signed program: message $(cat "$work/err")"
[ ! -e "$x/late.exe" ] || fail "attach to a signed program: output written"

# ---- sfxstub.exe itself, signed, under Wine ---------------------------------
if [ "$mode" = wine ] && [ -n "$driver" ]; then
    # drive NAME: the scenario on stdin, commands and "= " expected lines.
    drive() {
        local dir="$work/gui/$1"
        mkdir -p "$dir"
        local script
        script="$(cat)"
        printf '%s\n' "$script" | grep -v '^= ' >"$dir/scenario.txt"
        printf '%s\n' "$script" | sed -n 's/^= //p' >"$dir/expected.txt"
        "$wine_run" "$driver" "$(p "$dir/scenario.txt")" 2>/dev/null | tr -d '\r' >"$dir/actual.txt"
        diff -u "$dir/expected.txt" "$dir/actual.txt" || fail "sfxstub $1: the dialogs did not go as expected"
    }
    out="$work/gui/out"
    run "$sfxtool" make --zip "$(p "$sfx/a.zip")" -o "$(p "$sfx/gui-plain.exe")" --folder "$(p "$out")"
    expect_rc 0 "sfxtool make for the stub"
    sign "$sfx/gui-plain.exe" "$sfx/gui.exe"
    drive extract <<EOF
start $(p "$sfx") "$(p "$sfx/gui.exe")"
= started
window #32770 *
= window #32770 "Calbrix 自解壓縮程式"
click 1
= click 1
box 完成
= box "所有的檔案已經解壓縮完成。" OK
answer OK
= answered OK
exit
= exit 0
EOF
    diff -r "$sfx/files" "$out" >/dev/null 2>&1 || fail "sfxstub: extracted files differ"
    one_more_byte "$sfx/gui.exe" "$sfx/gui-after.exe"
    drive after <<EOF
start $(p "$sfx") "$(p "$sfx/gui-after.exe")"
= started
box "錯誤..."
= box "不正確的檔案大小，請試著再重新下載這個檔案。" OK
answer OK
= answered OK
exit
= exit 1
EOF
fi

e2e_finish
