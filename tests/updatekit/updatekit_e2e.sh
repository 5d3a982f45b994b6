#!/usr/bin/env bash
# "updatekit build" end to end: two versions of an application made here,
# update.exe built from them, then taken apart by the other tools of the
# same build -- "sfxtool extract" writes the patcher out of it as the
# stub would, "patchtool apply" runs the patcher's payload on a copy of
# the old version -- and the result compared with the new version.  The
# header and the archive are read back with Python, independently of our
# writers.  Failures give exit 2, a message, and leave nothing behind.
#
#   updatekit_e2e.sh UPDATEKIT SFXTOOL PATCHTOOL [native|wine]
#
# Real signatures are made natively only (osslsigncode is a Linux program
# here, with openssl for a self-made certificate authority); under Wine a
# stand-in shows that the signing tool's failure stops the build.
set -u
updatekit="$1" sfxtool="$2" patchtool="$3"
mode="${4:-native}"
suite=updatekit_e2e
source "$(cd "$(dirname "$0")" && pwd)/../common/tool_e2e.sh"

# Nothing of a failed build may stay in the output's folder.
only_files() {   # label folder expected-listing
    local seen
    seen="$(cd "$2" && ls -A | tr '\n' ' ')"
    [ "$seen" = "$3" ] || fail "$1: the output folder holds [$seen], expected [$3]"
}

# ---- versions: a text, a binary edited in place, a new file in a Big5
# folder (功 has the trail byte 0x5C), an unchanged file
mkdir -p "$work/old/bin" "$work/new/bin" "$work/new/文件"
python3 - "$work" <<'PY'
import random, sys
w = sys.argv[1]
r = random.Random(11)
base = bytes(r.getrandbits(8) % 64 for _ in range(120000))
b = bytearray(base)
for _ in range(30):
    at = r.randrange(len(b)); b[at:at] = bytes(r.getrandbits(8) for _ in range(r.randrange(1, 80)))
open(f"{w}/old/bin/app.exe", "wb").write(base)
open(f"{w}/new/bin/app.exe", "wb").write(bytes(b))
PY
printf 'version 1\r\n' >"$work/old/readme.txt"; printf 'version 2\r\n' >"$work/new/readme.txt"
printf 'same\r\n' | tee "$work/old/same.txt" "$work/new/same.txt" >/dev/null
printf '新功能\r\n' >"$work/new/文件/新功能.txt"

# ---- round trip: registry folder, a Big5 patcher name, output and
# extraction folders with blanks
mkdir -p "$work/out dir" "$work/ex dir"
run "$updatekit" build --old "$(p "$work/old")" --new "$(p "$work/new")" \
    -o "$(p "$work/out dir/update.exe")" --registry 'SOFTWARE\範例軟體' InstallDir \
    --name '更新程式.exe' --caption '範例軟體 2.0 更新'
expect_rc 0 "build"
expect_out "build report" "2 patched, 1 embedded, 1 unchanged; 1 old version"
expect_out "build report" "stub:     40960 bytes"
expect_err "build progress" "checking the patch on 1 old version"
only_files "build" "$work/out dir" "update.exe "

# The header at the stub's end and the archive's names, read as the
# stub and Windows tools read them: code page 950, no UTF-8 flag.
python3 - "$work/out dir/update.exe" >"$work/py" 2>&1 <<'PY' || fail "layout: $(cat "$work/py")"
import io, struct, sys, zipfile
data = open(sys.argv[1], "rb").read()
h = data[40960:]
assert h[:3] == b"MPV", h[:3]
options, size = h[3], struct.unpack_from("<H", h, 6)[0]
texts, at = [], 8
for _ in range(4):
    n = h[at]; texts.append(h[at + 1:at + 1 + n].decode("cp950")); at += 1 + n
assert at == size, (at, size)
assert options == 0x0C, hex(options)
assert texts[0] == "範例軟體 2.0 更新", texts
assert texts[1] == "HKLM\\SOFTWARE\\範例軟體\\InstallDir", texts
assert texts[2] == '><更新程式.exe|"><"', texts
assert texts[3] == "", texts
z = zipfile.ZipFile(io.BytesIO(h[size:]), metadata_encoding="cp950")
infos = z.infolist()
assert [i.filename for i in infos] == ["更新程式.exe"], [i.filename for i in infos]
assert not infos[0].flag_bits & 0x800, "UTF-8 flag set"
assert infos[0].compress_type == zipfile.ZIP_DEFLATED
assert z.testzip() is None
assert z.read(infos[0])[:2] == b"MZ"
PY

# Other readers of self-extracting files take it too (their CRC checks of
# the member included).
if [ "$mode" = native ] && command -v 7z >/dev/null; then
    7z t "$work/out dir/update.exe" >"$work/7z" 2>&1 || fail "7-Zip test: $(tail -5 "$work/7z")"
fi
if [ "$mode" = native ] && command -v unzip >/dev/null; then
    unzip -tq "$work/out dir/update.exe" 2>&1 | grep -q '^No errors detected' ||
        fail "Info-ZIP unzip -t: $(unzip -tq "$work/out dir/update.exe" 2>&1 | tail -3)"
fi

run "$sfxtool" extract "$(p "$work/out dir/update.exe")" "$(p "$work/ex dir")"
expect_rc 0 "extract"
patcher="$work/ex dir/$(applied 更新程式.exe)"
[ -f "$patcher" ] || fail "extract: no patcher under its Big5 name"
cp -r "$work/old" "$work/app"
run "$patchtool" apply "$(p "$patcher")" "$(p "$work/app")" --yes
expect_rc 0 "apply the extracted patcher"
same_as_new "apply the extracted patcher" "$work/app"
cmp -s "$work/old/bin/app.exe" "$work/app/backup/bin/app.exe" || fail "apply: version 1 not in the backup"

# ---- failures: exit 2, a message, nothing left; an older output stays
refused() {   # label expected-text output args...
    local label="$1" says="$2" out="$3"
    shift 3
    run "$updatekit" build "$@" -o "$(p "$out")"
    expect_rc 2 "$label"
    expect_err "$label" "$says"
    expect_err "$label" "nothing written"
}
mkdir -p "$work/keep"
printf 'an older update\n' >"$work/keep/update.exe"
refused "missing old folder" "does not exist" "$work/keep/update.exe" \
    --old "$(p "$work/nothere")" --new "$(p "$work/new")"
only_files "missing old folder" "$work/keep" "update.exe "
grep -qx 'an older update' "$work/keep/update.exe" || fail "missing old folder: the older output was touched"
refused "missing new folder" "does not exist" "$work/keep/update.exe" \
    --old "$(p "$work/old")" --new "$(p "$work/nothere")"
refused "output folder missing" "cannot create" "$work/nothere/update.exe" \
    --old "$(p "$work/old")" --new "$(p "$work/new")"
refused "output is a folder" "is a folder" "$work/keep" \
    --old "$(p "$work/old")" --new "$(p "$work/new")"
refused "nothing to patch" "nothing to patch" "$work/keep/update.exe" \
    --old "$(p "$work/new")" --new "$(p "$work/new")"
only_files "refusals" "$work/keep" "update.exe "

run "$updatekit" build --old "$(p "$work/old")" --new "$(p "$work/new")"
expect_rc 64 "no -o"
run "$updatekit" build --old "$(p "$work/old")" --new "$(p "$work/new")" -o "$(p "$work/x.exe")" \
    --name 'sub\lodram.exe'
expect_rc 64 "a patcher name with a folder"
run "$updatekit" build --old "$(p "$work/old")" --new "$(p "$work/new")" -o "$(p "$work/x.exe")" \
    --options 256
expect_rc 64 "options above a byte"

# ---- "updatekit deflate": the archive's deflate on its own, which the
# patch-size benchmark judges by.  Python's zlib inflates the stream;
# natively it is the smaller of zopfli and libdeflate -12, each run by
# its own command-line tool.
run "$updatekit" deflate "$(p "$work/new/bin/app.exe")" -o "$(p "$work/app.deflate")"
expect_rc 0 "deflate"
python3 -c 'import sys, zlib
sys.exit(zlib.decompress(open(sys.argv[1], "rb").read(), -15) != open(sys.argv[2], "rb").read())' \
    "$work/app.deflate" "$work/new/bin/app.exe" || fail "deflate: the stream does not inflate to the file"
packed=$(stat -c %s "$work/app.deflate")
expect_out "deflate report" "$packed bytes, "
if [ "$mode" = native ] && command -v zopfli >/dev/null && command -v libdeflate-gzip >/dev/null; then
    zop=$(zopfli --deflate -c "$work/new/bin/app.exe" | wc -c)
    ld=$(( $(libdeflate-gzip -12 -c "$work/new/bin/app.exe" | wc -c) - 18 ))
    smaller=$(( zop < ld ? zop : ld ))
    [ "$packed" -eq "$smaller" ] || fail "deflate: $packed bytes, zopfli $zop, libdeflate -12 $ld"
fi
run "$updatekit" deflate "$(p "$work/nothere")"
expect_rc 2 "deflate of a missing file"
run "$updatekit" deflate "$(p "$work/new/bin/app.exe")" -x
expect_rc 64 "deflate with a stray argument"

# ---- signing under Wine: the tool is started through CreateProcess and
# its exit status read; sfxtool.exe, under a path with blanks, stands in
# for a signing tool that refuses its arguments (exit 64)
if [ "$mode" = wine ]; then
    mkdir -p "$work/tool dir"
    cp "$sfxtool" "$work/tool dir/sign tool.exe"
    UPDATEKIT_OSSLSIGNCODE="$(p "$work/tool dir/sign tool.exe")" run "$updatekit" build --old "$(p "$work/old")" \
        --new "$(p "$work/new")" -o "$(p "$work/keep/update.exe")" \
        --sign "$(p "$work/none.pem")" "$(p "$work/none.key")" --quiet
    expect_rc 2 "signing tool that refuses"
    expect_err "signing tool that refuses" "exited with status 64"
    UPDATEKIT_OSSLSIGNCODE='Z:\nonexistent\osslsigncode.exe' run "$updatekit" build \
        --old "$(p "$work/old")" --new "$(p "$work/new")" -o "$(p "$work/keep/update.exe")" \
        --sign "$(p "$work/none.pem")" "$(p "$work/none.key")" --quiet
    expect_rc 2 "signing tool missing"
    expect_err "signing tool missing" "cannot start the signing tool"
    only_files "signing under Wine" "$work/keep" "update.exe "
fi

# ---- signing (native): a failing tool stops the build; a real signature
# verifies against the authority that issued it
if [ "$mode" = native ]; then
    for tool in false true /nonexistent/osslsigncode; do
        UPDATEKIT_OSSLSIGNCODE="$tool" run "$updatekit" build --old "$work/old" --new "$work/new" \
            -o "$work/keep/update.exe" --sign "$work/none.pem" "$work/none.key" --quiet
        expect_rc 2 "signing tool $tool"
        expect_err "signing tool $tool" "nothing written"
        only_files "signing tool $tool" "$work/keep" "update.exe "
    done
    expect_err "signing tool that cannot start" "cannot start the signing tool"
    run "$updatekit" build --old "$work/old" --new "$work/new" -o "$work/keep/update.exe" \
        --sign "$work/none.pem" "$work/none.key" --quiet
    expect_rc 2 "osslsigncode without a certificate"
    grep -qx 'an older update' "$work/keep/update.exe" || fail "failed signing: the older output was touched"

    if command -v openssl >/dev/null && command -v osslsigncode >/dev/null; then
        pki="$work/pki"
        mkdir -p "$pki"
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca.key" -out "$pki/ca.pem" -days 2 \
            -subj "/CN=Updatekit Test CA" -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign" >/dev/null 2>&1
        openssl req -newkey rsa:2048 -nodes -keyout "$pki/vendor.key" -out "$pki/vendor.csr" \
            -subj "/CN=Updatekit Test Vendor" >/dev/null 2>&1
        printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
            >"$pki/ext.cnf"
        openssl x509 -req -in "$pki/vendor.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
            -CAcreateserial -out "$pki/vendor.pem" -days 2 -extfile "$pki/ext.cnf" >/dev/null 2>&1
        mkdir -p "$work/signed"
        run "$updatekit" build --old "$work/old" --new "$work/new" -o "$work/signed/update.exe" \
            --sign "$pki/vendor.pem" "$pki/vendor.key" --quiet
        expect_rc 0 "signed build"
        expect_out "signed build" ", signed"
        # The report alone on stdout: the signing tool talks on stderr.
        [ "$(head -c 6 "$work/out")" = "built " ] || fail "signed build: stdout begins $(head -c 80 "$work/out")"
        only_files "signed build" "$work/signed" "update.exe "
        osslsigncode verify -in "$work/signed/update.exe" -CAfile "$pki/ca.pem" >"$work/verify" 2>&1 ||
            fail "update.exe signature: $(tail -5 "$work/verify")"
        # The patcher inside carries its own signature (Python finds the
        # archive before the certificate table that now ends the file).
        python3 -c "import sys, zipfile; open(sys.argv[2], 'wb').write(zipfile.ZipFile(sys.argv[1]).read('lodram.exe'))" \
            "$work/signed/update.exe" "$work/signed-patcher.exe" || fail "signed update.exe: no archive"
        osslsigncode verify -in "$work/signed-patcher.exe" -CAfile "$pki/ca.pem" >"$work/verify" 2>&1 ||
            fail "patcher signature: $(tail -5 "$work/verify")"
        # Signed, both still work: the stub's engine finds its archive
        # before the certificate table, the patcher its payload.
        mkdir -p "$work/signed-ex"
        run "$sfxtool" extract "$work/signed/update.exe" "$work/signed-ex"
        expect_rc 0 "extract the signed update.exe"
        cmp -s "$work/signed-ex/lodram.exe" "$work/signed-patcher.exe" ||
            fail "the signed update.exe extracted another patcher"
        cp -r "$work/old" "$work/signed-app"
        run "$patchtool" apply "$work/signed-ex/lodram.exe" "$work/signed-app" --yes
        expect_rc 0 "apply the signed patcher"
        same_as_new "apply the signed patcher" "$work/signed-app"
        # A key under a password, read from a file; a time-stamp server
        # that cannot be reached fails the build rather than shipping a
        # signature without its time stamp.
        printf 'vendor secret\n' >"$pki/password"
        openssl pkey -in "$pki/vendor.key" -aes256 -passout "file:$pki/password" \
            -out "$pki/vendor-locked.key" 2>/dev/null
        run "$updatekit" build --old "$work/old" --new "$work/new" -o "$work/signed/locked.exe" \
            --sign "$pki/vendor.pem" "$pki/vendor-locked.key" --key-password-file "$pki/password" --quiet
        expect_rc 0 "signed with a locked key"
        osslsigncode verify -in "$work/signed/locked.exe" -CAfile "$pki/ca.pem" >"$work/verify" 2>&1 ||
            fail "signature with a locked key: $(tail -5 "$work/verify")"
        run "$updatekit" build --old "$work/old" --new "$work/new" -o "$work/signed/stamped.exe" \
            --sign "$pki/vendor.pem" "$pki/vendor.key" --timestamp http://127.0.0.1:9/ --quiet
        expect_rc 2 "time-stamp server unreachable"
        only_files "failed time stamp" "$work/signed" "locked.exe update.exe "
    else
        echo "signing with a real certificate skipped: openssl or osslsigncode missing"
    fi
fi

e2e_finish
