#!/usr/bin/env bash
# sfxstub.exe driven through its dialogs under Wine, as a table of
# scenarios.  Each scenario builds a self-extracting file with `sfxtool
# make` from an archive of a real producer (Info-ZIP zip, 7-Zip, Python's
# zipfile), drives it with uidriver.exe and checks both the transcript and
# the files left behind.
#
#   usage: run.sh RUNNER UIDRIVER.exe SFXTOOL.exe MARKER.exe
#
# A scenario is written as the driver's commands, each followed by the
# lines it must print ("= " in front).  Needs DISPLAY (scripts/test.sh
# starts Xvfb) and a Wine prefix (UPDATEKIT_WINEPREFIX).  SFX_GUI_SCENARIOS
# names another scenario file (to run a few while working on them);
# SFX_GUI_KEEP=1 keeps the work folder.
set -uo pipefail
runner="$1" driver="$2" sfxtool="$3" marker="$4"

# Short folder names (8.3): the stub hands the command its arguments in
# their short form, and these have no other.
work="$(mktemp -d /tmp/sgXXXXXX)"
trap '[ -n "${SFX_GUI_KEEP:-}" ] || rm -rf "$work"' EXIT   # SFX_GUI_KEEP=1: keep it to look at
failures=0
passed=0

win() { local p="$1"; echo "Z:${p//\//\\}"; }
wine_run() { "$runner" "$@"; }

# ---- fixtures --------------------------------------------------------------
fx="$work/fx"
mkdir -p "$fx/files/sub" "$fx/inf"
printf 'alpha\r\n' > "$fx/files/a.txt"
printf 'bravo\r\n' > "$fx/files/sub/b.txt"
cp "$marker" "$fx/files/marker.exe"
(cd "$fx/files" && zip -q -r "$fx/info.zip" a.txt sub marker.exe)
(cd "$fx/files" && 7z a -tzip -bd -bso0 "$fx/7z.zip" a.txt sub/b.txt >/dev/null)
python3 - "$fx" <<'PY'
import sys, zipfile
fx = sys.argv[1]
with zipfile.ZipFile(fx + "/py.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", "alpha from python\r\n")
    z.writestr("c.txt", "charlie\r\n" * 50)
# A member whose name climbs out of the destination.
with zipfile.ZipFile(fx + "/dotdot.zip", "w") as z:
    z.writestr("..\\evil.txt", "outside\r\n")
    z.writestr("good.txt", "inside\r\n")
# A stored member whose data no longer matches its CRC-32.
with zipfile.ZipFile(fx + "/crc.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("a.txt", "new version!\r\n")
data = bytearray(open(fx + "/crc.zip", "rb").read())
at = data.index(b"new version!")
data[at] ^= 0x20
open(fx + "/crc.zip", "wb").write(bytes(data))
PY
# Encrypted: Info-ZIP streams its encrypted members (check byte from the
# time), 7-Zip does not (check byte from the CRC).  The check is one
# byte, so about one wrong password in 256 passes it and the member then
# fails its CRC instead: a different dialog sequence.  The producers
# choose the encryption header at random, so an archive is made again
# until none of the scenarios' wrong passwords passes the check: the
# answers of the password table in scenarios.sh, and the empty password,
# which the stub tries on every encrypted member before it asks.
wrong_passwords_refused() { # ZIP: true when every wrong answer fails the check byte
    python3 - "$1" "" wrong wrong2 wrong3 <<'PY'
import struct, sys, zlib
def crc_step(crc, byte):   # one byte of the CRC-32 register, no inversion
    return zlib.crc32(bytes([byte]), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
def check_byte(password, header):
    k0, k1, k2 = 0x12345678, 0x23456789, 0x34567890
    def update(c):
        nonlocal k0, k1, k2
        k0 = crc_step(k0, c)
        k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = crc_step(k2, k1 >> 24)
    for c in password:
        update(c)
    for c in header:
        t = (k2 | 2) & 0xFFFF
        plain = c ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        update(plain)
    return plain
data = open(sys.argv[1], "rb").read()
at = 0
while data[at:at + 4] == b"PK\x03\x04":
    flags, method, time, date, crc, csize, _, nlen, xlen = struct.unpack_from("<HHHHIIIHH", data, at + 6)
    start = at + 30 + nlen + xlen
    wanted = {time >> 8, crc >> 24}
    for password in sys.argv[2:]:
        if check_byte(password.encode(), data[start:start + 12]) in wanted:
            sys.exit(1)
    # Streamed members have no size here: the next header is found by search.
    at = data.find(b"PK\x03\x04", start + 12) if flags & 8 else start + csize
    if at < 0:
        break
PY
}
for try in 1 2 3 4 5 6 7 8; do
    rm -f "$fx/enc-info.zip" "$fx/enc-7z.zip"
    (cd "$fx/files" && zip -q -P secret "$fx/enc-info.zip" a.txt sub/b.txt)
    (cd "$fx/files" && 7z a -tzip -psecret -mem=ZipCrypto -bd -bso0 "$fx/enc-7z.zip" a.txt sub/b.txt >/dev/null)
    wrong_passwords_refused "$fx/enc-info.zip" && wrong_passwords_refused "$fx/enc-7z.zip" && break
done
# An INF whose DefaultInstall section copies a file into the Windows folder.
cat > "$fx/inf/setup.inf" <<'INF'
[Version]
Signature="$Windows NT$"

[DefaultInstall]
CopyFiles=Payload

[DestinationDirs]
Payload=10,sfxinf

[Payload]
payload.txt

[SourceDisksNames]
1=%Disk%,,,

[SourceDisksFiles]
payload.txt=1

[Strings]
Disk="disk"
INF
printf 'installed by setupapi\r\n' > "$fx/inf/payload.txt"
(cd "$fx/inf" && zip -q "$fx/inf.zip" setup.inf payload.txt)

# make NAME ZIP [sfxtool make options...]: NAME.exe in the fixtures.
make_sfx() {
    local name="$1" zip="$2"
    shift 2
    wine_run "$sfxtool" make --zip "$(win "$fx/$zip")" -o "$(win "$fx/$name.exe")" "$@" >/dev/null ||
        { echo "cannot make $name.exe"; exit 1; }
}

# ---- running a scenario --------------------------------------------------

# scenario NAME: the scenario on stdin, commands and "= " expected lines.
scenario() {
    local name="$1" dir="$work/case/$1"
    mkdir -p "$dir"
    local script
    script="$(cat)"
    printf '%s\n' "$script" | grep -v '^= ' | grep -v '^[[:space:]]*$' > "$dir/scenario.txt"
    printf '%s\n' "$script" | sed -n 's/^= //p' > "$dir/expected.txt"
    wine_run "$driver" "$(win "$dir/scenario.txt")" 2>"$dir/stderr.txt" | tr -d '\r' > "$dir/actual.txt"
    if diff -u "$dir/expected.txt" "$dir/actual.txt" > "$dir/diff.txt"; then
        return 0
    fi
    echo "--- $name: the dialogs did not go as expected"
    cat "$dir/diff.txt"
    return 1
}

# check NAME CONDITION...: the files after a scenario.
check() {
    local name="$1"
    shift
    if "$@"; then
        return 0
    fi
    echo "--- $name: check failed: $*"
    return 1
}

# content FILE TEXT: the file holds exactly TEXT (CR LF line ends).
content() { [ -f "$1" ] && [ "$(tr -d '\r' < "$1")" = "$2" ]; }
absent() { [ ! -e "$1" ]; }

# Polls for the marker file the command writes (it runs after the stub).
await_marker() {
    local f="$1" i
    for i in $(seq 1 100); do
        [ -f "$f" ] && return 0
        sleep 0.1
    done
    return 1
}

result() { # NAME STATUS
    if [ "$2" -eq 0 ]; then
        passed=$((passed + 1))
        echo "ok: $1"
    else
        failures=$((failures + 1))
        echo "FAILED: $1"
    fi
}

. "${SFX_GUI_SCENARIOS:-$(dirname "$0")/scenarios.sh}"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
