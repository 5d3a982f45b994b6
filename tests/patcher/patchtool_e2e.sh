#!/usr/bin/env bash
# End-to-end runs of patchtool on generated payloads in both layouts:
# info, check and apply (backups, embedded files under a Big5 folder,
# a searched folder with its question), damaged payloads with their
# exact texts, and the exit codes.
#
#   patchtool_e2e.sh PATCHTOOL FIXTURES [wine]
#
# With "wine" both programs are Win32 executables run through
# scripts/wine-run.sh; paths are then handed over as Z:\... and the
# output (Big5, CR LF) is converted before it is compared.
set -u
tool="$1"
fixtures="$2"
mode="${3:-native}"
suite=patchtool_e2e
. "$(dirname "$0")/../common/tool_e2e.sh"

expect_whole_out() {   # the whole stdout, given on stdin
    cat >"$work/expected"
    if ! diff -u "$work/expected" "$work/out" >"$work/diff"; then
        fail "$1: stdout differs"
        cat "$work/diff"
    fi
}

expect_err_line() {
    grep -qxF -- "$2" "$work/err" || { fail "$1: stderr lacks [$2]"; cat "$work/err"; }
}

f="$work/fx"
mkdir -p "$f" "$work/tmp"
if [ "$mode" = wine ]; then
    "$wine_run" "$fixtures" "$(p "$f")" || { echo "FAIL: fixtures"; exit 1; }
else
    "$fixtures" "$f" || { echo "FAIL: fixtures"; exit 1; }
fi

app="$(p "$f/app")"
blanks="           "

# ---- usage
run "$tool"
expect_rc 64 "no arguments"
run "$tool" apply "$(p "$f/multi.patch")" "$app" --bogus
expect_rc 64 "unknown option"
run "$tool" info "$(p "$f/multi.patch")" extra
expect_rc 64 "info with a target"

# ---- info, payload after a program image
run "$tool" info "$(p "$f/multi.exe")"
expect_rc 0 "info"
grep -qx "Layout:         multi-file (2)" "$work/out" || fail "info: layout"
grep -q "^  | Sample App 2.0 update" "$work/out" || fail "info: information text"
grep -q '^Record 2: patched file "bin\\app.dat"' "$work/out" || fail "info: record 2"
grep -qx '  variant 2: source "bin\\app.dat", old size 60500, checksum 0x[0-9A-F]*' "$work/out" ||
    fail "info: variant 2"
grep -q '^Record 3: embedded file "文件/新功能.txt"' "$work/out" || fail "info: Big5 name"

# ---- check
run "$tool" check "$(p "$f/multi.patch")" "$app"
expect_rc 0 "check"
expect_whole_out "check" <<EOF
檢查是否這升級程式能夠套用到〔$app〕...$blanks
Checking patchinfo for file "readme.txt": (ok)
Checking patchinfo for file "bin\\app.dat": (ok)
Skipping embedded file "文件/新功能.txt".
EOF

# ---- apply, multi-file layout, from the program with its payload
run "$tool" apply "$(p "$f/multi.exe")" "$app"
expect_rc 0 "apply multi"
expect_whole_out "apply multi" <<EOF
檢查是否這升級程式能夠套用到〔$app〕...$blanks
Checking patchinfo for file "readme.txt": (ok)
Checking patchinfo for file "bin\\app.dat": (ok)
Skipping embedded file "文件/新功能.txt".

Tests Ok. Now applying the patch.

Patching file "readme.txt": (ok)
Patching file "bin\\app.dat": (ok)
Writing embedded file "文件/新功能.txt".

太好了，升級程式已套用成功了。
EOF
diff -r -x backup "$f/expected" "$f/app" >/dev/null || fail "apply multi: files differ from expected"
[ -f "$f/app/backup/readme.txt" ] && [ -f "$f/app/backup/bin/app.dat" ] || fail "apply multi: backups"
ls "$work/tmp" | grep -q '^TRQ' && fail "apply multi: temporary files left"

# again: up to date
run "$tool" apply "$(p "$f/multi.patch")" "$app"
expect_rc 0 "apply again"
grep -qxF 'Patching file "readme.txt": (ok, already updated)' "$work/out" || fail "apply again: up to date"

# ---- check that does not fit
run "$tool" check "$(p "$f/multi.patch")" "$(p "$f/single")"
expect_rc 1 "check misfit"
grep -qxF "錯誤發生，升級程式不可以套用至〔$(p "$f/single")〕。" "$work/out" || fail "check misfit: MsgDoesNotFit"

# ---- single-file layout, a folder as target: searched, declined, accepted
run "$tool" apply "$(p "$f/single.patch")" "$(p "$f/single")"
expect_rc 1 "single declined"
grep -qF "找到升級程式目標: 這升級程式能被套用到〔$(p "$f/single")" "$work/err" || fail "single declined: question"
grep -qxF "這升級程式無法套用或你已拒絕作升級的要求。請使用〔瀏覽〕按鈕來選擇" "$work/out" ||
    fail "single declined: MsgNoTargetFound"
cmp -s "$f/single/one.dat" "$f/single-new.dat" && fail "single declined: file changed"

run "$tool" apply "$(p "$f/single.patch")" "$(p "$f/single")" --yes
expect_rc 0 "single accepted"
cmp -s "$f/single/one.dat" "$f/single-new.dat" || fail "single accepted: file not patched"
[ -d "$f/single/backup" ] && fail "single accepted: backup folder in single-file layout"

# ---- damaged payloads: exit 2, the exact text on stderr
run "$tool" apply "$(p "$f/badmagic.patch")" "$app"
expect_rc 2 "bad magic"
expect_err_line "bad magic" "Error, \"$(p "$f/badmagic.patch")\" is no patchfile."
run "$tool" check "$(p "$f/badtype.patch")" "$app"
expect_rc 2 "bad record type"
expect_err_line "bad record type" "錯誤發生，升級程式已毀損！"
run "$tool" apply "$(p "$f/badname.patch")" "$app"
expect_rc 2 "name outside the target"
expect_err_line "name outside the target" "錯誤發生，升級程式已毀損！"
[ -e "$f/evil.txt" ] && fail "name outside the target: file written"
run "$tool" info "$(p "$f/nothere.patch")"
expect_rc 2 "missing patch file"
expect_err_line "missing patch file" "Error, cannot open patchfile \"$(p "$f/nothere.patch")\" for reading!"

# ---- texts as they are for a non-UTF-8 terminal (native only)
if [ "$mode" = native ]; then
    LC_ALL=C LANG= "$tool" check "$(p "$f/multi.patch")" "$app" >"$work/raw" 2>/dev/null
    iconv -f CP950 -t UTF-8 <"$work/raw" | head -1 | grep -qF "檢查是否這升級程式能夠套用到" ||
        fail "Big5 output without a UTF-8 locale"
fi

e2e_finish
