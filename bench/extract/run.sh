#!/usr/bin/env bash
# Extraction benchmark: `sfxtool extract --zip` against `unzip -o`,
# `7z x` and `bsdtar -x` on the same archives, in one run, with wall
# time, CPU time (user + system) and peak memory from /usr/bin/time -v,
# rounds alternating between the tools (best of ROUNDS).  Given the
# Win32 build's sfxtool.exe as well, it also runs that under Wine (the
# way the self-extractor meets the file system) and reports its ratio to
# the native build.
#
# Archives:
#   big     64 MiB: a 78 MiB text-like member deflated to about half, a
#           24 MiB incompressible member kept stored, 400 small files
#           (the inflate path and the stored copy)
#   many    5,000 small files in 50 folders (the per-member file system
#           work: existence checks, folders, creating files)
#   small   one 1 MiB member (memory must not follow member size)
#
# File system calls per member: every tool's run is repeated once under
# `strace -f`, and its file-status calls (stat family, access) and
# directory listings (getdents) are divided by the entries; for Wine
# that counts what Wine does on the program's behalf, less what the same
# program does for a one-member archive (Wine's own start-up).  Wine's
# start-up time (a one-member archive) is reported and taken off the
# Wine figures in the ratio line.
#
#   bench/extract/run.sh SFXTOOL [ROUNDS] [SFXTOOL_EXE]
set -euo pipefail
tool="$(realpath "$1")"
rounds="${2:-3}"
exe="${3:+$(realpath "$3")}"
here="$(cd "$(dirname "$0")" && pwd)"
for p in zip unzip 7z bsdtar python3 strace /usr/bin/time; do
    command -v "$p" >/dev/null || { echo "missing: $p"; exit 1; }
done

work="$(mktemp -d /tmp/extractbench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p data/small many
python3 - <<'PY'
import os, random
random.seed(1)
words = [("".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9)))) for _ in range(5000)]
# Text-like data; deflated to about half.
with open("data/text.log", "w") as f:
    while f.tell() < 78 * 1024 * 1024:
        f.write(" ".join(random.choice(words) for _ in range(12)) + "\n")
with open("data/random.bin", "wb") as f:
    f.write(os.urandom(24 * 1024 * 1024))
for i in range(400):
    with open("data/small/f%03d.txt" % i, "w") as f:
        f.write(" ".join(random.choice(words) for _ in range(random.randint(10, 4000))))
for d in range(50):
    os.makedirs("many/d%02d" % d)
    for i in range(100):
        with open("many/d%02d/f%03d.txt" % (d, i), "w") as f:
            f.write(" ".join(random.choice(words) for _ in range(random.randint(5, 400))))
PY
zip -q -r -6 big.zip data
zip -q -r -6 many.zip many
head -c 1048576 data/text.log > small.log && zip -q small.zip small.log
echo tiny > one.txt && zip -q one.zip one.txt
for a in big many small; do
    echo "archive $a: $(stat -c %s $a.zip) bytes, $(unzip -Z1 $a.zip | wc -l) entries"
done

wine_run() { "$here/../../scripts/wine-run.sh" "$@"; }
if [ -n "$exe" ]; then
    export UPDATEKIT_WINEPREFIX="$work/wineprefix"
    wine_run cmd /c exit 0 >/dev/null 2>&1 || true
fi

# The command line of each tool for archive $1 into folder out.
command_of() {
    case "$2" in
    sfxtool) echo "$tool extract $1.zip out --zip --overwrite" ;;
    wine)    echo "wine_run $exe extract $1.zip out --zip --overwrite" ;;
    unzip)   echo "unzip -o -q $1.zip -d out" ;;
    7z)      echo "7z x -y -bd -oout $1.zip" ;;
    bsdtar)  echo "bsdtar -x -f $1.zip -C out" ;;
    esac
}

run_once() {   # run_once ARCHIVE TOOL -> "wall cpu peakKiB" of one run
    rm -rf out && mkdir out
    local cmd
    cmd="$(command_of "$1" "$2")"
    if [ "$2" = wine ]; then
        # Wine's own processes (wineserver) are not children of time:
        # the CPU time is the program's and Wine's client side only.
        /usr/bin/time -v -o time.txt bash -c "$(declare -f wine_run); here=$here; $cmd" >/dev/null 2>&1 </dev/null
    else
        /usr/bin/time -v -o time.txt $cmd >/dev/null 2>&1 </dev/null
    fi
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); w = (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2] }
                /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { m = $2 }
                END { printf "%.3f %.3f %d\n", w, u + s, m }' time.txt
}

count_calls() {   # ARCHIVE TOOL -> "status listings" of one run
    rm -rf out && mkdir out
    local cmd
    cmd="$(command_of "$1" "$2")"
    if [ "$2" = wine ]; then
        strace -f -o strace.txt bash -c "$(declare -f wine_run); here=$here; $cmd" >/dev/null 2>&1 </dev/null || true
    else
        strace -f -o strace.txt $cmd >/dev/null 2>&1 </dev/null || true
    fi
    awk '/ (stat|lstat|fstat|newfstatat|fstatat64|statx|access|faccessat|faccessat2|stat64|lstat64|fstat64)\(/ { s++ }
         / getdents(64)?\(/ { d++ }
         END { printf "%d %d\n", s, d }' strace.txt
}

syscalls_per_member() {   # ARCHIVE TOOL -> "status listings" per entry
    local members s d s0=0 d0=0
    members=$(unzip -Z1 "$1.zip" | wc -l)
    if [ "$2" = wine ] && [ "$members" -lt 100 ]; then
        echo "- -"            # lost in the noise of Wine's start-up
        return
    fi
    read -r s d < <(count_calls "$1" "$2")
    if [ "$2" = wine ]; then
        read -r s0 d0 < <(count_calls one wine)
    fi
    awk -v n="$members" -v s="$s" -v d="$d" -v s0="$s0" -v d0="$d0" \
        'BEGIN { printf "%.1f %.1f\n", (s - s0) / n, (d - d0) / n }'
}

tools="sfxtool unzip 7z bsdtar"
startup=0
if [ -n "$exe" ]; then
    tools="sfxtool wine unzip 7z bsdtar"
    for _ in $(seq 1 "$rounds"); do
        read -r w c m < <(run_once one wine)
        if [ "$startup" = 0 ] || awk "BEGIN { exit !($w < $startup) }"; then startup=$w; fi
    done
    echo "Wine start-up (one-member archive): ${startup} s"
fi
echo "best of $rounds alternating rounds; CPU = user + system; peak memory is the largest seen"
printf '%-8s %-8s %9s %9s %10s %12s %10s\n' archive tool wall cpu "peak KiB" "status/mbr" "lists/mbr"
for a in big many small; do
    declare -A wall=() cpu=() mem=()
    for _ in $(seq 1 "$rounds"); do
        for t in $tools; do
            read -r w c m < <(run_once "$a" "$t")
            if [ -z "${wall[$t]:-}" ] || awk "BEGIN { exit !($w < ${wall[$t]}) }"; then wall[$t]=$w; fi
            if [ -z "${cpu[$t]:-}" ] || awk "BEGIN { exit !($c < ${cpu[$t]}) }"; then cpu[$t]=$c; fi
            if [ "$m" -gt "${mem[$t]:-0}" ]; then mem[$t]=$m; fi
            if [ "$t" = sfxtool ] || [ "$t" = wine ]; then
                src=data; [ "$a" = many ] && src=many
                [ "$a" = small ] || diff -r "$src" "out/$src" >/dev/null || { echo "$t output differs"; exit 1; }
            fi
        done
    done
    for t in $tools; do
        read -r s d < <(syscalls_per_member "$a" "$t")
        printf '%-8s %-8s %8.2fs %8.2fs %10d %12s %10s\n' "$a" "$t" "${wall[$t]}" "${cpu[$t]}" "${mem[$t]}" "$s" "$d"
    done
    [ -n "$exe" ] && [ "$a" != small ] && awk -v w="${wall[wine]}" -v n="${wall[sfxtool]}" -v s="$startup" \
        'BEGIN { printf "%-8s Wine / native wall: %.2fx, %.2fx without Wine start-up\n", "", (n > 0 ? w / n : 0), (n > 0 ? (w - s) / n : 0) }'
    unset wall cpu mem
done
