#!/usr/bin/env bash
# "patchtool make" end to end: folders and files made here, payloads made
# by the tool and applied by "patchtool apply" (the same build: natively,
# or both under Wine), the result compared with the new version; bad
# input gives exit 2, a message, and no output file.
#
#   make_e2e.sh PATCHTOOL [wine]
#
# Natively the engine writes Big5 names as their bytes; under Wine they
# come back as UTF-8, so there the trees compare as they are.
set -u
tool="$1"
mode="${2:-native}"
suite=make_e2e
source "$(cd "$(dirname "$0")" && pwd)/../common/tool_e2e.sh"

# ---- versions
gen() { head -c "$2" /dev/zero | tr '\0' "$3" >"$1"; }
mkdir -p "$work/v1/bin" "$work/v2/bin" "$work/new/bin" "$work/new/文件"
python3 - "$work" <<'PY'
import random, sys
w = sys.argv[1]
r = random.Random(7)
base = bytes(r.getrandbits(8) for _ in range(150000))
def edit(b, seed, n):
    rr = random.Random(seed); b = bytearray(b)
    for _ in range(n):
        at = rr.randrange(len(b)); b[at:at] = bytes(rr.getrandbits(8) for _ in range(rr.randrange(1, 64)))
    return bytes(b)
v2 = edit(base, 1, 20); new = edit(v2, 2, 20)
for path, data in [("v1/bin/app.exe", base), ("v2/bin/app.exe", v2), ("new/bin/app.exe", new),
                   ("v1/old.dll", base[:40000]), ("v2/old.dll", base[:40000]),
                   ("new/renamed.dll", edit(base[:40000], 3, 5))]:
    open(f"{w}/{path}", "wb").write(data)
PY
printf 'same\n' | tee "$work/v1/same.txt" "$work/v2/same.txt" "$work/new/same.txt" >/dev/null
printf 'v1\n' >"$work/v1/conf.ini"; printf 'v2\n' >"$work/v2/conf.ini"; printf 'new\n' >"$work/new/conf.ini"
printf '新功能\n' >"$work/new/文件/新功能.txt"
: >"$work/new/empty.txt"
printf 'Orvend 2.1 更新\n請先關閉程式。\n' >"$work/info.txt"

# ---- usage
run "$tool" make
expect_rc 64 "make without arguments"
run "$tool" make --old "$(p "$work/v1")" --new "$(p "$work/new")"
expect_rc 64 "make without -o"
run "$tool" make --old "$(p "$work/v1")" --new "$(p "$work/new")" -o "$(p "$work/x")" --bogus
expect_rc 64 "unknown option"

# ---- multi-file layout, two old versions
run "$tool" make --old "$(p "$work/v1")" --old "$(p "$work/v2")" --new "$(p "$work/new")" \
    -o "$(p "$work/multi.patch")" --info "$(p "$work/info.txt")" --rename old.dll=renamed.dll \
    --optional '文件/*' --registry 'SOFTWARE\Orvend' InstallPath
expect_rc 0 "make multi"
expect_err "make multi progress" "bin\\app.exe: patched, 2 variants"
expect_err "make multi progress" "same.txt: unchanged"
expect_err "make multi self-check" "checking the patch on 2 old versions"

run "$tool" info "$(p "$work/multi.patch")"
expect_rc 0 "info multi"
grep -qx "  | Orvend 2.1 更新" "$work/out" || fail "info: information text line 1: $(grep '|' "$work/out")"
grep -qx "  | 請先關閉程式。" "$work/out" || fail "info: information text line 2"
grep -q '^Record .: embedded file "文件\\新功能.txt"' "$work/out" || fail "info: Big5 name"
grep -qF 'variant 1: source "old.dll"' "$work/out" || fail "info: renamed source"
grep -q 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvend value "InstallPath"' "$work/out" || fail "info: registry"

for v in v1 v2; do
    rm -rf "$work/app_$v"; cp -r "$work/$v" "$work/app_$v"
    run "$tool" apply "$(p "$work/multi.patch")" "$(p "$work/app_$v")" --yes
    expect_rc 0 "apply to $v"
    same_as_new "apply to $v" "$work/app_$v"
    [ -f "$work/app_$v/backup/bin/app.exe" ] || fail "apply to $v: no backup of bin/app.exe"
done

# ---- single-file layout
run "$tool" make --old "$(p "$work/v1/bin/app.exe")" --new "$(p "$work/new/bin/app.exe")" \
    -o "$(p "$work/single.patch")" --quiet
expect_rc 0 "make single"
[ -s "$work/err" ] && fail "make single --quiet: stderr not empty: $(cat "$work/err")"
cp "$work/v1/bin/app.exe" "$work/target.exe"
run "$tool" apply "$(p "$work/single.patch")" "$(p "$work/target.exe")" --yes
expect_rc 0 "apply single"
cmp -s "$work/target.exe" "$work/new/bin/app.exe" || fail "apply single: result differs"

# ---- bad input: exit 2, a message, nothing written
refused() {   # label expected-text args...
    local label="$1" says="$2"
    shift 2
    rm -f "$work/refused.patch"
    run "$tool" make "$@" -o "$(p "$work/refused.patch")"
    expect_rc 2 "$label"
    expect_err "$label" "$says"
    expect_err "$label" "nothing written"
    [ -e "$work/refused.patch" ] && fail "$label: an output file was written"
}
refused "missing old folder" "does not exist" --old "$(p "$work/nothere")" --new "$(p "$work/new")"
refused "missing new folder" "does not exist" --old "$(p "$work/v1")" --new "$(p "$work/nothere")"
refused "old equals new" "same as the new version" --old "$(p "$work/new")" --new "$(p "$work/new")"
refused "rename of nothing" "--rename" --old "$(p "$work/v1")" --new "$(p "$work/new")" --rename a=b
mkdir -p "$work/hangul"; cp -r "$work/new/." "$work/hangul/"; printf 'k' >"$work/hangul/한국어.txt"
refused "name without Big5" "cannot be stored" --old "$(p "$work/v1")" --new "$(p "$work/hangul")"
printf '한국어\n' >"$work/info-hangul.txt"
run "$tool" make --old "$(p "$work/v1")" --new "$(p "$work/new")" -o "$(p "$work/refused.patch")" \
    --info "$(p "$work/info-hangul.txt")"
expect_rc 2 "information without Big5"
expect_err "information without Big5" "cannot hold"

e2e_finish
