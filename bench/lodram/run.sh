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
# All are started by tests/uidriver's uidriver.exe and timed with
# GetProcessTimes and the driver's clock (states polled every 20 ms):
#   patchtool               process creation to exit
#   lodram to applied       creation to the end of the start-up run: what
#                           the user waits for, including the start-up of
#                           a GUI program under Wine (user32, the X11
#                           driver, which keeps working in other processes
#                           while the run starts) and the first load
#   lodram Apply to applied the press of Apply to the end of that run: the
#                           patching itself, to compare with patchtool
#                           (whose figure also holds its process start-up)
# Every result is compared with the new folder.  Reports the best and the
# median of REPS runs (default 5) and lodram's ratios.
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
# run LABEL SCRIPT-LINES...: runs the driver; its transcript in $work/out.txt.
run() {
    local label="$1"
    shift
    printf '%s\n' "timeout 600000" "$@" >"$work/scenario.txt"
    wine_run "$driver" "$(win "$work/scenario.txt")" >"$work/out.txt" ||
        { echo "$label failed:" >&2; cat "$work/out.txt" >&2; exit 1; }
}

mkdir -p "$work/empty"
# One line per repetition: patchtool, lodram to applied, lodram Apply.
: >"$work/times.txt"
for i in $(seq "$reps"); do
    restore
    run patchtool "start $(win "$work") \"$(win "$tool_exe")\" apply \"$(win "$work/case.patch")\" \"$(win "$target")\" --yes" \
        exit times
    verify patchtool
    p=$(sed -n 's/^times wall=\([0-9]*\).*/\1/p' "$work/out.txt")
    restore
    run lodram "start $(win "$work") \"$(win "$work/update.exe")\" \"$(win "$target")\"" \
        'window "Orvend GUI" *' 'wait #2 visible 0' 'wait #1 enabled 1' elapsed 'click #1' exit
    verify lodram
    a=$(sed -n 's/^elapsed //p' "$work/out.txt")
    restore
    run "lodram Apply" "start $(win "$work/empty") \"$(win "$work/update.exe")\"" \
        'window "Orvend GUI" *' 'box 錯誤' 'answer OK' 'wait #1 enabled 1' \
        "settext #4 $(win "$target")" elapsed 'click #2' 'wait #2 visible 0' 'wait #1 enabled 1' \
        elapsed 'click #1' exit
    verify "lodram Apply"
    read -r b c < <(sed -n 's/^elapsed //p' "$work/out.txt" | paste -sd' ')
    echo "$p $a $((c - b))" >>"$work/times.txt"
done

# stat COLUMN: "best median" over the repetitions.
stat() {
    awk "{ print \$$1 }" "$work/times.txt" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%d %d\n", v[1], v[int((NR + 1) / 2)] }'
}
read -r pb pm < <(stat 1)
read -r ab am < <(stat 2)
read -r rb rm < <(stat 3)
printf '%-34s %9s %11s\n' "" "best ms" "median ms"
printf '%-34s %9d %11d\n' "patchtool.exe apply" "$pb" "$pm"
printf '%-34s %9d %11d\n' "lodram.exe, creation to applied" "$ab" "$am"
printf '%-34s %9d %11d\n' "lodram.exe, Apply to applied" "$rb" "$rm"
awk -v r="$rb" -v p="$pb" -v rm="$rm" -v pm="$pm" -v a="$ab" -v am="$am" 'BEGIN {
    printf "Apply to applied / patchtool: best %.2f, median %.2f\n", r / p, rm / pm
    printf "creation to applied / patchtool: best %.2f, median %.2f\n", a / p, am / pm }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); work folder: $work"
