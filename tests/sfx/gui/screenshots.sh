#!/usr/bin/env bash
# The README's pictures of sfxstub.exe: the main dialog and the overwrite
# question, taken under Wine with Wine's dialog fonts mapped to a font that
# has the Big5 characters (scripts/wine-fonts.sh).
#
#   usage: screenshots.sh UIDRIVER.exe SFXTOOL.exe OUTDIR
# Needs DISPLAY (an Xvfb screen); the prefix is UPDATEKIT_WINEPREFIX.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
driver="$1" sfxtool="$2" outdir="$(mkdir -p "$3" && cd "$3" && pwd)"
run() { "$root/scripts/wine-run.sh" "$@"; }
win() { local p="$1"; echo "Z:${p//\//\\}"; }
work="$(mktemp -d /tmp/ssXXXXXX)"
trap 'rm -rf "$work"' EXIT

"$root/scripts/wine-fonts.sh"

# Members with Big5 names, stored as Info-ZIP stores the bytes it is given.
python3 - "$work/files" <<'PY'
import os, sys
top = sys.argv[1].encode()
for name, text in (("說明.txt", "說明"), ("程式/更新程式.exe", "x"), ("程式/資料.dat", "y"),
                   ("授權條款.txt", "z")):
    path = os.path.join(top, name.encode("cp950"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(text.encode("cp950"))
PY
(cd "$work/files" && zip -q -r "$work/app.zip" .)
# One of them is there already (Wine keeps names in UTF-8 on this side).
prefix="${UPDATEKIT_WINEPREFIX:-${HOME:-/tmp}/.cache/updatekit-wine}"
out="$prefix/drive_c/Program Files/Orvend"
mkdir -p "$out"
printf 'old\r\n' > "$out/說明.txt"
run "$sfxtool" make --zip "$(win "$work/app.zip")" -o "$(win "$work/app.exe")" \
    --caption "Orvend 更新程式 2.0" --folder 'C:\Program Files\Orvend' \
    --command '><程式\更新程式.exe' --options 0x03 >/dev/null

cat > "$work/shots.txt" <<EOF
timeout 20000
start $(win "$work") "$(win "$work/app.exe")"
window #32770 *
shot $(win "$work/main.bmp")
click 1
window #32770 確認覆寫之...
shot $(win "$work/overwrite.bmp")
click 2
EOF
run "$driver" "$(win "$work/shots.txt")" | tr -d '\r'

# BMP (bottom-up, 24-bit) to PNG, with nothing but zlib.
python3 - "$work/main.bmp" "$outdir/sfxstub-main.png" "$work/overwrite.bmp" "$outdir/sfxstub-overwrite.png" <<'PY'
import struct, sys, zlib
def convert(src, dst):
    data = open(src, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    row = (w * 3 + 3) & ~3
    raw = bytearray()
    for y in range(h - 1, -1, -1):
        line = data[offset + y * row: offset + y * row + w * 3]
        raw.append(0)
        for x in range(w):
            b, g, r = line[3 * x: 3 * x + 3]
            raw += bytes((r, g, b))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    open(dst, "wb").write(png)
    print(dst, w, "x", h)
for i in range(1, len(sys.argv), 2):
    convert(sys.argv[i], sys.argv[i + 1])
PY
