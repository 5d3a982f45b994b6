#!/usr/bin/env bash
# The finished sfxstub.exe: exactly 40960 bytes (the header's offset), no
# ZIP signature in its bytes, only system DLLs imported, and the manifest
# that keeps file virtualisation from redirecting its output.
#   usage: stub_image.sh sfxstub.exe
set -euo pipefail
stub="$1"
here="$(cd "$(dirname "$0")" && pwd)"
size=$(stat -c %s "$stub")
[ "$size" -eq 40960 ] || { echo "sfxstub.exe has $size bytes, not 40960"; exit 1; }
bash "$here/no_signatures.sh" "$stub"
imports=$(i686-w64-mingw32-objdump -p "$stub" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
echo "imports:" $imports
for dll in $imports; do
    case "$dll" in
        kernel32.dll|user32.dll|gdi32.dll|comdlg32.dll|shell32.dll|advapi32.dll|msvcrt.dll) ;;
        *) echo "sfxstub.exe imports $dll, not a system DLL"; exit 1 ;;
    esac
done
python3 - "$stub" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
for needed in (b'level="highestAvailable"', b"supportedOS Id=", b"MAINDIALOG".decode().encode("utf-16-le"),
               "FILEEXIST".encode("utf-16-le"), "PASSWD".encode("utf-16-le"), "DLGNEW".encode("utf-16-le"),
               "MNICON".encode("utf-16-le")):
    if needed not in data:
        sys.exit("sfxstub.exe lacks %r" % needed)
print("manifest, dialogs and icon present")
PY
