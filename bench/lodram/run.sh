#!/usr/bin/env bash
# lodram.exe against patchtool.exe apply, both under Wine, on one
# multi-file case (default 64 MiB in 8 files, ~1% changed: make_case.py).
#
# The payload is made with the native "patchtool make" and attached to
# lodram.exe with "patchtool attach".  Each repetition restores the old
# folder, then runs, in turn:
#   patchtool  patchtool.exe apply PAYLOAD TARGET --yes
#   lodram     the self-contained lodram.exe with TARGET on its command
#              line: it loads the payload, shows its window and applies at
#              once; the UI driver waits for the end of the run (Apply
#              hidden, Exit enabled) and presses Exit
#   lodram Apply  the same lodram.exe started in an empty folder: its
#              start-up search finds nothing; then the driver types TARGET
#              and presses Apply (the check pass and the apply pass, as
#              patchtool does them)
# All are started by tests/uidriver's uidriver.exe (through drive.py,
# which adds their processor time) and timed with the driver's clock.
# The driver sees a state only when it looks: its tests look every 20 ms,
# which would add up to 20 ms to lodram's figures and nothing to
# patchtool's (whose end is its exit, timed exactly).  So the waits for a
# timed state look every POLL_MS ms (5): 5 ms late at most.  Each look
# costs about 0.15 ms of the driver's and as much of the wineserver's
# processor time, which lodram's wineserver figure below carries (about
# 35 ms per second of waiting at 5 ms, 75 at 2 ms, 12 at 20 ms); the wait
# for the window, while lodram starts, keeps the 20 ms step, so as not
# to compete with the start-up it times.
#   patchtool               process creation to exit
#   lodram to applied       creation to the end of the start-up run: what
#                           the user waits for, including the start-up of
#                           a GUI program under Wine (user32, the X11
#                           driver, which keeps working in other processes
#                           while the run starts) and the first load
#   lodram Apply to applied the press of Apply to the end of that run: the
#                           patching itself, to compare with patchtool
#                           (whose figure also holds its process start-up)
# Processor time of the same spans, as drive.py reads it from /proc: the
# program's, the prefix's wineserver's, the X server's and the prefix's
# other processes' (GetProcessTimes reports next to nothing under Wine).
# A driver waiting in the background keeps the prefix's desktop
# (explorer.exe) up for the whole benchmark: it ends with the last GUI
# program of a prefix and starts again, at a cost, with the next one,
# where a user's desktop is always there.
# Every result is compared with the new folder.  Reports the best and the
# median of REPS runs (default 5) and lodram's ratios.
# Wine's own floor (guifloor.c, built here with the Win32 compiler), timed
# the same way in each repetition: a program with patchtool's imports
# that exits at once, one that imports user32 and exits, and one that
# shows a window with six controls and exits.  The second minus the first
# is what being a window program costs before its first line runs; with
# patchtool's time it gives the least lodram's creation-to-applied figure
# could be even if all of its window's start-up overlapped the patching.
#
#   bench/lodram/run.sh [WIN32_BUILD] [NATIVE_BUILD] [WORK_DIR] [TOTAL_MIB]
#   defaults: ./build/win32, ./build/native, a fresh folder under /tmp, 64
# Needs Xvfb when DISPLAY is not set; uses a private Wine prefix unless
# UPDATEKIT_WINEPREFIX names one.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
win32="${1:-$root/build/win32}"
native="${2:-$root/build/native}"
work="${3:-$(mktemp -d /tmp/lodrambench.XXXXXX)}"
total="${4:-64}"
reps="${REPS:-5}"
poll="poll ${POLL_MS:-5}"

lodram="${LODRAM_EXE:-$win32/patcher/lodram.exe}"
tool_exe="$win32/tools/patchtool/patchtool.exe"
driver="$win32/tests/uidriver/uidriver.exe"
tool="$native/tools/patchtool/patchtool"
for f in "$lodram" "$tool_exe" "$driver" "$tool"; do
    [ -f "$f" ] || { echo "missing $f: build both trees first (scripts/build.sh)" >&2; exit 1; }
done
mkdir -p "$work"
win() { printf 'Z:%s' "$(realpath "$1" | sed 's|/|\\|g')"; }

export UPDATEKIT_WINEPREFIX="${UPDATEKIT_WINEPREFIX:-$work/wineprefix}"
if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=":$((100 + RANDOM % 800))"
    Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
fi
wine_run() { "$root/scripts/wine-run.sh" "$@"; }

echo "case: $total MiB in 8 files, ~1% changed"
python3 "$(dirname "$0")/make_case.py" "$work/case" "$total" 8
"$tool" make --quiet --old "$work/case/old" --new "$work/case/new" -o "$work/case.patch"
wine_run "$tool_exe" attach --exe "$(win "$lodram")" --payload "$(win "$work/case.patch")" \
    -o "$(win "$work/update.exe")"
WINEPREFIX="$UPDATEKIT_WINEPREFIX" wineserver -p60 || true
echo "payload: $(stat -c %s "$work/case.patch") bytes"

target="$work/target"
restore() { rm -rf "$target"; cp -r "$work/case/old" "$target"; }
# verify LABEL: the target holds the new version (backups aside).
verify() {
    diff -r -x backup "$work/case/new" "$target" >/dev/null ||
        { echo "$1: the target does not hold the new version" >&2; exit 1; }
}
# run LABEL PROGRAM SCRIPT-LINES...: runs the driver on a scenario that
# starts PROGRAM (a file name); its transcript, with drive.py's "cpu"
# lines, in $work/out.txt.
run() {
    local label="$1" program="$2"
    shift 2
    printf '%s\n' "timeout 600000" "$@" >"$work/scenario.txt"
    python3 "$root/bench/lodram/drive.py" "$root/scripts/wine-run.sh" "$driver" \
        "$(win "$work/scenario.txt")" "$program" >"$work/out.txt" ||
        { echo "$label failed:" >&2; cat "$work/out.txt" >&2; exit 1; }
}
# cpu N: the processor time (ms, all parts) of the transcript's Nth "cpu" line.
cpu() {
    sed -n 's/^cpu program=\([0-9]*\) wineserver=\([0-9]*\) x=\([0-9]*\) other=\([0-9]*\)$/\1 \2 \3 \4/p' \
        "$work/out.txt" | sed -n "${1}p" | awk '{ print $1 + $2 + $3 + $4 }'
}

# The desktop keeper: waits for a file that appears when the script ends.
mkdir -p "$work/empty"
printf '%s\n' "timeout 3600000" 'nowindow "NoSuchWindowClass" *' \
    "waitfile $(win "$work")\\keeper-stop" >"$work/keeper.txt"
rm -f "$work/keeper-stop"
UPDATEKIT_WINE_TIMEOUT=3600 wine_run "$driver" "$(win "$work/keeper.txt")" >/dev/null 2>&1 &
keeper_pid=$!
trap 'touch "$work/keeper-stop"; wait $keeper_pid 2>/dev/null; [ -z "${xvfb_pid:-}" ] || kill $xvfb_pid 2>/dev/null; true' EXIT
sleep 2

mingw="${MINGW_CC:-i686-w64-mingw32-gcc}"
"$mingw" -O2 -DCONSOLE_ONLY -o "$work/guifloor-console.exe" "$(dirname "$0")/guifloor.c"
"$mingw" -O2 -o "$work/guifloor.exe" "$(dirname "$0")/guifloor.c"
# floor PROGRAM [ARG]: creation to exit of a floor program, in ms.
floor() {
    run floor "$1" "start $(win "$work") \"$(win "$work/$1")\" ${2:-}" exit times
    sed -n 's/^times wall=\([0-9]*\).*/\1/p' "$work/out.txt"
}

# One line per repetition: patchtool, lodram to applied, lodram Apply;
# then their processor times in the same order; then the three floors.
: >"$work/times.txt"
for i in $(seq "$reps"); do
    restore
    run patchtool patchtool.exe \
        "start $(win "$work") \"$(win "$tool_exe")\" apply \"$(win "$work/case.patch")\" \"$(win "$target")\" --yes" \
        exit times
    verify patchtool
    p=$(sed -n 's/^times wall=\([0-9]*\).*/\1/p' "$work/out.txt")
    pc=$(cpu 1)
    restore
    run lodram update.exe "start $(win "$work") \"$(win "$work/update.exe")\" \"$(win "$target")\"" \
        'window "Orvend GUI" *' "$poll" 'wait #2 visible 0' 'wait #1 enabled 1' elapsed 'click #1' exit
    verify lodram
    a=$(sed -n 's/^elapsed //p' "$work/out.txt")
    ac=$(cpu 1)
    restore
    run "lodram Apply" update.exe "start $(win "$work/empty") \"$(win "$work/update.exe")\"" \
        'window "Orvend GUI" *' 'box 錯誤' 'answer OK' 'wait #1 enabled 1' \
        "settext #4 $(win "$target")" "$poll" elapsed 'click #2' 'wait #2 visible 0' 'wait #1 enabled 1' \
        elapsed 'click #1' exit
    verify "lodram Apply"
    read -r b c < <(sed -n 's/^elapsed //p' "$work/out.txt" | paste -sd' ')
    rc=$(($(cpu 2) - $(cpu 1)))
    echo "$p $a $((c - b)) $pc $ac $rc $(floor guifloor-console.exe) $(floor guifloor.exe load)" \
        "$(floor guifloor.exe window)" >>"$work/times.txt"
done

# stat COLUMN: "best median" over the repetitions.
stat() {
    awk "{ print \$$1 }" "$work/times.txt" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%d %d\n", v[1], v[int((NR + 1) / 2)] }'
}
# row LABEL COLUMN: the column's best and median under LABEL.
row() {
    local best median
    read -r best median < <(stat "$2")
    printf '%-34s %9d %11d\n' "$1" "$best" "$median"
}
read -r pb pm < <(stat 1)
read -r ab am < <(stat 2)
read -r rb rm < <(stat 3)
printf '%-34s %9s %11s\n' "" "best ms" "median ms"
row "patchtool.exe apply" 1
row "lodram.exe, creation to applied" 2
row "lodram.exe, Apply to applied" 3
awk -v r="$rb" -v p="$pb" -v rm="$rm" -v pm="$pm" -v a="$ab" -v am="$am" 'BEGIN {
    printf "Apply to applied / patchtool: best %.2f, median %.2f\n", r / p, rm / pm
    printf "creation to applied / patchtool: best %.2f, median %.2f\n", a / p, am / pm }'
echo "processor time (program, wineserver, X server, other prefix processes):"
row "patchtool.exe apply" 4
row "lodram.exe, creation to applied" 5
row "lodram.exe, Apply to applied" 6
awk -v r="$(stat 6 | cut -d' ' -f2)" -v a="$(stat 5 | cut -d' ' -f2)" -v p="$(stat 4 | cut -d' ' -f2)" 'BEGIN {
    printf "processor time / patchtool, medians: Apply to applied %.2f, creation to applied %.2f\n", r / p, a / p }'
echo "Wine's floor, creation to exit:"
row "imports as patchtool, exits" 7
row "imports user32, exits" 8
row "shows a window, exits" 9
read -r fcb fcm < <(stat 7)
read -r flb flm < <(stat 8)
awk -v p="$pb" -v pm="$pm" -v c="$fcb" -v cm="$fcm" -v l="$flb" -v lm="$flm" 'BEGIN {
    printf "least creation to applied / patchtool (patchtool + user32'"'"'s cost): best %.2f, median %.2f\n",
           (p + l - c) / p, (pm + lm - cm) / pm }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); work folder: $work"
