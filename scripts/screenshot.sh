#!/usr/bin/env bash
# Takes the README's screenshot of lodram's main window after a successful
# run, under Wine on a virtual X display, with legible Big5 texts.
#
#   scripts/screenshot.sh [WIN32_BUILD] [OUT.png]
#   defaults: ./build/win32, docs/lodram-window.png
#
# A fresh Wine prefix maps Wine's default UI fonts to the CJK font that
# setup installs (scripts/wine-fonts.sh), so the window's Big5 texts show
# as characters instead of boxes.  The window is driven by uidriver.exe: it
# waits until the run is over, prints the window's rectangle and waits for
# this script's handshake file while the screen is grabbed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
win32="${1:-$root/build/win32}"
out="${2:-$root/docs/lodram-window.png}"
for f in "$win32/patcher/lodram.exe" "$win32/tools/patchtool/patchtool.exe" \
         "$win32/tests/uidriver/uidriver.exe" "$win32/tests/lodram/lodram_fixtures.exe"; do
    [ -f "$f" ] || { echo "missing $f: build the Win32 tree first" >&2; exit 1; }
done
command -v import >/dev/null || { echo "ImageMagick's import is missing: scripts/setup.sh" >&2; exit 1; }

work="$(mktemp -d /tmp/lodram-shot.XXXXXX)"
export UPDATEKIT_WINEPREFIX="$work/wineprefix"
export DISPLAY=":$((100 + RANDOM % 800))"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    WINEPREFIX="$UPDATEKIT_WINEPREFIX" timeout 30 wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
wine_run() { "$root/scripts/wine-run.sh" "$@"; }
win() { printf 'Z:%s' "$(realpath "$1" | sed 's|/|\\|g')"; }

"$root/scripts/wine-fonts.sh"
# No window manager runs on the virtual display: Wine draws the title
# bar and frame itself.
wine_run reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
WINEPREFIX="$UPDATEKIT_WINEPREFIX" wineserver -w || true

wine_run "$win32/tests/lodram/lodram_fixtures.exe" "$(win "$work")\\fixtures" >/dev/null
wine_run "$win32/tools/patchtool/patchtool.exe" attach --exe "$(win "$win32/patcher/lodram.exe")" \
    --payload "$(win "$work/fixtures/multi.patch")" -o "$(win "$work")\\update.exe"
# The installed software where users have it.
target="$UPDATEKIT_WINEPREFIX/drive_c/Program Files/Orvend"
cp -r "$work/fixtures/v1" "$target"

cat >"$work/scenario.txt" <<EOF
timeout 60000
start $(win "$work") "$(win "$work/update.exe")" "C:\\Program Files\\Orvend"
window "Orvend GUI" *
wait #2 visible 0
wait #1 enabled 1
rect window
echo ready
waitfile $(win "$work")\\shot-taken
click #1
exit
EOF
wine_run "$win32/tests/uidriver/uidriver.exe" "$(win "$work/scenario.txt")" >"$work/driver.txt" &
driver=$!
# Handshake: the driver prints "ready" once the run is over.
for _ in $(seq 600); do
    grep -q '^ready$' "$work/driver.txt" 2>/dev/null && break
    kill -0 "$driver" 2>/dev/null || break
    sleep 0.1
done
grep -q '^ready$' "$work/driver.txt" || { echo "the window never got ready:" >&2; cat "$work/driver.txt" >&2; exit 1; }
read -r x y w h < <(sed -n 's/^rect window .* x=\(-\?[0-9]*\) y=\(-\?[0-9]*\) w=\([0-9]*\) h=\([0-9]*\)$/\1 \2 \3 \4/p' "$work/driver.txt")
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
touch "$work/shot-taken"
wait "$driver" || { echo "the driver failed:" >&2; cat "$work/driver.txt" >&2; exit 1; }
echo "screenshot: $out"
