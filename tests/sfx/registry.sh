#!/usr/bin/env bash
# Default folders taken from the registry, for real, under Wine: values
# are written with `wine reg add` into the test's prefix, a
# self-extracting file naming them is built with `sfxtool make`, and
# `sfxtool header` shows the folder the stub would offer.
#
#   registry.sh RUNNER SFXTOOL.exe        (RUNNER: scripts/wine-run.sh)
set -uo pipefail

[ $# -eq 2 ] || { echo "usage: $0 RUNNER SFXTOOL.exe"; exit 64; }
runner="$(realpath "$1")"
tool="$(realpath "$2")"

work="$(mktemp -d /tmp/sfxreg.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

passed=0
failed=0

reg() { "$runner" reg add "$@" /f >/dev/null 2>&1 || echo "reg add $* failed"; }

key='Software\UpdateKitTest'
reg "HKLM\\$key" /v InstallDir /t REG_SZ /d 'C:\Apps;D:\Other'
reg "HKLM\\$key" /v Trailing /t REG_SZ /d 'C:\Apps\'
reg "HKLM\\$key" /ve /t REG_SZ /d 'E:\Default'
reg "HKLM\\$key" /v Short /t REG_SZ /d 'C:\'
reg "HKLM\\$key" /v Long /t REG_SZ /d "C:\\$(printf 'L%.0s' $(seq 1 240))"
reg "HKLM\\$key" /v 功能 /t REG_SZ /d 'C:\Big5 Value'
reg "HKCU\\$key" /v Dir /t REG_SZ /d 'D:\Games'
reg "HKU\\.DEFAULT\\$key" /v Dir /t REG_SZ /d 'F:\Users Folder'

# A small stub and archive are enough: only the header matters here.
head -c 1000 /dev/zero > stub.bin
echo data > member.txt
zip -q archive.zip member.txt

# wine_tool ARGS...: runs the tool under Wine.  A run that failed, or a
# header that showed nothing, is started once more: under load a program
# can miss its Wine server at start-up, which says nothing about the tool;
# a fault of the tool fails the second time too.
wine_tool() {
    local out rc
    out="$("$runner" "$tool" "$@" 2>"$work/err")"; rc=$?
    if [ $rc -ne 0 ] || { [ "$1" = header ] && [ -z "$out" ]; }; then
        echo "note: $1 started again after exit $rc: $(head -c 200 "$work/err")" >&2
        out="$("$runner" "$tool" "$@" 2>"$work/err")"; rc=$?
    fi
    printf '%s' "$out"
    return $rc
}

folder_of() {   # folder_of REFERENCE -> the resolved default folder
    rm -f app.exe
    wine_tool make --stub stub.bin --zip archive.zip -o app.exe --folder "$1" >/dev/null ||
        { echo "make failed: $(iconv -f CP950 -t UTF-8 -c "$work/err" | tr -d '\r' | head -3)"; return; }
    local shown
    shown="$(wine_tool header app.exe)" ||
        { echo "header failed: $(iconv -f CP950 -t UTF-8 -c "$work/err" | tr -d '\r' | head -3)"; return; }
    printf '%s\n' "$shown" | iconv -f CP950 -t UTF-8 -c | tr -d '\r' | sed -n 's/^default folder: //p'
}

temp="$(folder_of '><')"
case "$temp" in
    *\\) passed=$((passed + 1)) ;;
    *) failed=$((failed + 1)); echo "FAIL: temporary folder '$temp' has no trailing backslash" ;;
esac

check() {   # check REFERENCE EXPECTED
    local got
    got="$(folder_of "$1")"
    if [ "$got" = "$2" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: '$1' gave '$got', expected '$2'"
    fi
}

check "HKLM\\$key\\InstallDir|Data"                  'C:\Apps\Data'       # ";" cut, suffix
check "HKEY_LOCAL_MACHINE\\$key\\Trailing|Data"      'C:\Apps\Data'       # no second backslash
check "HKLM\\$key\\InstallDir"                       'C:\Apps'
check "HKLM\\$key\\InstallDir|"                      'C:\Apps\'           # empty suffix
check "HKLM\\$key\\"                                 'E:\Default'         # the key's default value
check "HKCU\\$key\\Dir"                              'D:\Games'
check "HKEY_CURRENT_USER\\$key\\Dir|Sub\\Deeper"     'D:\Games\Sub\Deeper'
check "HKU\\.DEFAULT\\$key\\Dir"                     'F:\Users Folder'
check "HKEY_USERS\\.DEFAULT\\$key\\Dir|x"            'F:\Users Folder\x'
check "HKLM\\$key\\Short"                            "$temp"              # under 5 bytes
check "HKLM\\$key\\Short|Data"                       "$temp"
check "HKLM\\$key\\Missing"                          "$temp"
check "HKLM\\Software\\UpdateKitNoSuchKey\\Value"    "$temp"
check "HKEY_CLASSES_ROOT\\$key\\InstallDir"          "$temp"              # unknown root
check "HKLM\\InstallDir"                             "$temp"              # no key path
check "hkcu\\$key\\Dir"                              "hkcu\\$key\\Dir"    # not a reference
check 'C:\Plain\Folder'                              'C:\Plain\Folder'
# Big5: "功" ends in the byte "\" and "逖" in the byte "|"; neither separates.
check "HKLM\\$key\\功能"                             'C:\Big5 Value'
check "HKLM\\$key\\InstallDir|逖x"                   'C:\Apps\逖x'
# Folder and suffix of 258 bytes or more: the suffix is left off.
long="C:\\$(printf 'L%.0s' $(seq 1 240))"
check "HKLM\\$key\\Long|$(printf 'S%.0s' $(seq 1 14))"  "$long\\$(printf 'S%.0s' $(seq 1 14))"
check "HKLM\\$key\\Long|$(printf 'S%.0s' $(seq 1 15))"  "$long"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
