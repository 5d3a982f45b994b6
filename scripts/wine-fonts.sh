#!/usr/bin/env bash
# Maps the faces Wine picks for the programs' texts in code page 950 to
# the CJK font scripts/setup.sh installs, so that Big5 texts in
# screenshots show as characters instead of boxes.  The one mapping of
# both screenshot routes (scripts/screenshot.sh for lodram,
# tests/sfx/gui/screenshots.sh for sfxstub).
#
#   scripts/wine-fonts.sh       the prefix is UPDATEKIT_WINEPREFIX
#
# The faces: the system font of painted labels, the dialog and GUI fonts
# of buttons and boxes, and the Traditional Chinese defaults.  Both of
# Wine's ways are set: the Windows aliases (FontSubstitutes) and Wine's
# own replacements for fonts it does not have.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
font="WenQuanYi Micro Hei"
faces=("System" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "MS Sans Serif" "Microsoft Sans Serif"
       "PMingLiU" "MingLiU" "新細明體" "細明體" "Microsoft JhengHei")
fc-list | grep -q "$font" || { echo "font $font is missing: scripts/setup.sh" >&2; exit 1; }

reg="$(mktemp /tmp/wine-fonts.XXXXXX)"
trap 'rm -f "$reg"' EXIT
# A version 5 file is UTF-16: the Chinese face names arrive whole,
# whatever the prefix's code page.
{
    printf '\xFF\xFE'
    {
        printf 'Windows Registry Editor Version 5.00\r\n'
        for key in 'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
                   'HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements'; do
            printf '\r\n[%s]\r\n' "$key"
            for face in "${faces[@]}"; do
                printf '"%s"="%s"\r\n' "$face" "$font"
            done
        done
    } | iconv -f UTF-8 -t UTF-16LE
} >"$reg"
"$root/scripts/wine-run.sh" regedit /S "Z:${reg//\//\\}"
