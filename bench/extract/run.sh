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
# program does for a one-member archive (Wine's own start-up), and adds
# the round trips to the wineserver (each one blocks the signals first).
# Wine's start-up time (a one-member archive) is reported and taken off
# the Wine figures in the ratio line.
#
# Under Wine one wineserver is kept for the whole run, as a Windows
# system has its kernel running: otherwise each run starts a server and
# loads the prefix's registry (seconds under load), and that, not the
# program, is what the Wine figure would measure.  The prefix is made
# before the first timed run.  The CPU time of that server is reported
# beside the program's own.
#
# Wine's floor: filefloor.c, built for Win32, creates as many files as
# the many archive holds, of the same sizes, in the same folders, with
# the same calls the extraction needs at the least (create new, write,
# stamp the time, close), and once more through a work name renamed into
# place (what a file that appears only complete takes).  The gap between
# those rows and the native ones is Wine's own cost per file.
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
server=""
if [ -n "$exe" ]; then
    export UPDATEKIT_WINEPREFIX="$work/wineprefix"
    wine_run cmd /c exit 0 >/dev/null 2>&1 || true
    # The server that made the prefix lingers a few seconds and would not
    # become persistent: wait for it, then start the one for the run.
    WINEPREFIX="$UPDATEKIT_WINEPREFIX" timeout 60 wineserver -w >/dev/null 2>&1 || true
    WINEPREFIX="$UPDATEKIT_WINEPREFIX" WINEARCH=win32 wineserver -p >/dev/null 2>&1 || true
    # The server of this prefix: its socket folder is named by the
    # prefix's device and inode.
    key="$(printf '%x-%x' "$(stat -c %d "$UPDATEKIT_WINEPREFIX")" "$(stat -c %i "$UPDATEKIT_WINEPREFIX")")"
    for p in $(pgrep -u "$(id -u)" wineserver || true); do
        case "$(readlink "/proc/$p/cwd" 2>/dev/null)" in *"$key") server=$p ;; esac
    done
    trap 'WINEPREFIX="$UPDATEKIT_WINEPREFIX" timeout 30 wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
    floor=""
    if command -v i686-w64-mingw32-gcc >/dev/null; then
        i686-w64-mingw32-gcc -O2 -o filefloor.exe "$here/filefloor.c" && floor="floor floorwork"
    fi
    # The many archive's files, folder and size, for the floor program.
    unzip -Zl many.zip | awk '$1 ~ /^-/ { print $4 " " $NF }' | tr / '\\' > many.list
fi
server_cpu() {   # CPU seconds the wineserver has used so far
    if [ -n "$server" ] && [ -r "/proc/$server/stat" ]; then
        awk '{ printf "%.2f\n", ($14 + $15) / 100 }' "/proc/$server/stat"
    else
        echo 0
    fi
}

# The command line of each tool for archive $1 into folder out.
command_of() {
    case "$2" in
    sfxtool) echo "$tool extract $1.zip out --zip --overwrite" ;;
    wine)    echo "wine_run $exe extract $1.zip out --zip --overwrite" ;;
    floor)   echo "wine_run filefloor.exe many.list out direct" ;;
    floorwork) echo "wine_run filefloor.exe many.list out work" ;;
    unzip)   echo "unzip -o -q $1.zip -d out" ;;
    7z)      echo "7z x -y -bd -oout $1.zip" ;;
    bsdtar)  echo "bsdtar -x -f $1.zip -C out" ;;
    esac
}

is_wine() { case "$1" in wine|floor|floorwork) return 0 ;; esac; return 1; }

run_once() {   # run_once ARCHIVE TOOL -> "wall cpu peakKiB serverCpu" of one run
    rm -rf out && mkdir out
    local cmd s0 s1
    cmd="$(command_of "$1" "$2")"
    s0=$(server_cpu)
    if is_wine "$2"; then
        # The wineserver is not a child of time: its CPU time is read
        # from /proc before and after.
        /usr/bin/time -v -o time.txt bash -c "$(declare -f wine_run); here=$here; $cmd" >/dev/null 2>&1 </dev/null
    else
        /usr/bin/time -v -o time.txt $cmd >/dev/null 2>&1 </dev/null
    fi
    s1=$(server_cpu)
    awk -F': ' -v srv="$(awk -v a="$s0" -v b="$s1" 'BEGIN { print b - a }')" \
        '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); w = (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2] }
         /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { m = $2 }
         END { printf "%.3f %.3f %d %.2f\n", w, u + s, m, srv }' time.txt
}

count_calls() {   # ARCHIVE TOOL -> "status listings servercalls" of one run
    rm -rf out && mkdir out
    local cmd
    cmd="$(command_of "$1" "$2")"
    if is_wine "$2"; then
        strace -f -o strace.txt bash -c "$(declare -f wine_run); here=$here; $cmd" >/dev/null 2>&1 </dev/null || true
    else
        strace -f -o strace.txt $cmd >/dev/null 2>&1 </dev/null || true
    fi
    # A Wine client blocks the signals (SIGHUP first) around every call
    # to the wineserver.
    awk '/ (stat|lstat|fstat|newfstatat|fstatat64|statx|access|faccessat|faccessat2|stat64|lstat64|fstat64)\(/ { s++ }
         / getdents(64)?\(/ { d++ }
         /rt_sigprocmask\(SIG_BLOCK, \[HUP/ { r++ }
         END { printf "%d %d %d\n", s, d, r }' strace.txt
}

syscalls_per_member() {   # ARCHIVE TOOL -> "status listings servercalls" per entry
    local members s d r s0=0 d0=0 r0=0
    members=$(unzip -Z1 "$1.zip" | wc -l)
    if is_wine "$2" && [ "$members" -lt 100 ]; then
        echo "- - -"          # lost in the noise of Wine's start-up
        return
    fi
    read -r s d r < <(count_calls "$1" "$2")
    if is_wine "$2"; then
        read -r s0 d0 r0 < <(count_calls one wine)
    fi
    awk -v n="$members" -v s="$s" -v d="$d" -v r="$r" -v s0="$s0" -v d0="$d0" -v r0="$r0" -v w="$(is_wine "$2" && echo 1)" \
        'BEGIN { printf "%.1f %.1f %s\n", (s - s0) / n, (d - d0) / n, w ? sprintf("%.1f", (r - r0) / n) : "-" }'
}

tools="sfxtool unzip 7z bsdtar"
startup=0
if [ -n "$exe" ]; then
    tools="sfxtool wine unzip 7z bsdtar"
    for _ in $(seq 1 "$rounds"); do
        read -r w c m v < <(run_once one wine)
        if [ "$startup" = 0 ] || awk "BEGIN { exit !($w < $startup) }"; then startup=$w; fi
    done
    echo "Wine start-up (one-member archive, wineserver running): ${startup} s"
fi
echo "best of $rounds alternating rounds; CPU = user + system; srv = the wineserver's CPU;"
echo "peak memory is the largest seen; calls per member (Wine: less a one-member run)"
printf '%-8s %-9s %9s %9s %8s %10s %11s %10s %10s\n' archive tool wall cpu "srv" "peak KiB" "status/mbr" "lists/mbr" "server/mbr"
for a in big many small; do
    declare -A wall=() cpu=() mem=() srv=()
    set -- $tools
    [ "$a" = many ] && [ -n "$exe" ] && set -- $tools $floor
    for _ in $(seq 1 "$rounds"); do
        for t in "$@"; do
            read -r w c m v < <(run_once "$a" "$t")
            if [ -z "${wall[$t]:-}" ] || awk "BEGIN { exit !($w < ${wall[$t]}) }"; then wall[$t]=$w; fi
            if [ -z "${cpu[$t]:-}" ] || awk "BEGIN { exit !($c < ${cpu[$t]}) }"; then cpu[$t]=$c; fi
            if [ -z "${srv[$t]:-}" ] || awk "BEGIN { exit !($v < ${srv[$t]}) }"; then srv[$t]=$v; fi
            if [ "$m" -gt "${mem[$t]:-0}" ]; then mem[$t]=$m; fi
            if [ "$t" = sfxtool ] || [ "$t" = wine ]; then
                src=data; [ "$a" = many ] && src=many
                [ "$a" = small ] || diff -r "$src" "out/$src" >/dev/null || { echo "$t output differs"; exit 1; }
            fi
        done
    done
    for t in "$@"; do
        read -r s d r < <(syscalls_per_member "$a" "$t")
        v="${srv[$t]}"; is_wine "$t" || v="-"
        printf '%-8s %-9s %8.2fs %8.2fs %8s %10d %11s %10s %10s\n' "$a" "$t" "${wall[$t]}" "${cpu[$t]}" "$v" "${mem[$t]}" "$s" "$d" "$r"
    done
    [ -n "$exe" ] && [ "$a" != small ] && awk -v w="${wall[wine]}" -v n="${wall[sfxtool]}" -v s="$startup" \
        'BEGIN { printf "%-8s Wine / native wall: %.2fx, %.2fx without Wine start-up\n", "", (n > 0 ? w / n : 0), (n > 0 ? (w - s) / n : 0) }'
    unset wall cpu mem srv
done
