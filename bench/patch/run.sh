#!/usr/bin/env bash
# Patch apply benchmark.
#
# For each case WORKLOAD:SIZE_MIB builds an old file, a new one and a
# patch of ours made from the known edits (patchbench gen), and an
# xdelta3 patch of the same pair.  Workloads:
#   edits    about 1% of the bytes changed in scattered runs, 16 blocks
#            inserted and 16 deleted: the common case, mostly sequential
#   repeats  the new file is all 2..8 KiB blocks from random places, half
#            of the old file, half of the new file itself (copies from the
#            decoder's own output): the random-access worst case
# Then, with all files in the page cache, times in the same run:
#   decoder   patchbench decode: load the payload, run the difference
#             decoder on the old file (no verification)
#   patchtool patchtool apply --yes: the whole run end to end (check pass,
#             apply pass, source and result checksums, copy into place)
#   xdelta3   xdelta3 -d -s old patch.xd out
# Reports the best of REPS runs (wall clock) and the peak resident set
# size (/usr/bin/time) of each, and checks every output against new.bin.
# One more run each of patchtool and xdelta3 under strace counts the
# bytes they read and write, per byte of the new file.
#
#   bench/patch/run.sh [BUILD_DIR] [WORK_DIR] [CASES...]
#   defaults: ./build/native, a fresh folder under /tmp,
#   "edits:16 edits:64 edits:256 repeats:64".  REPS=5 by default.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/native}"
work="${2:-$(mktemp -d /tmp/patchbench.XXXXXX)}"
shift $(( $# > 2 ? 2 : $# ))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(edits:16 edits:64 edits:256 repeats:64)
reps="${REPS:-5}"

bench="$build/bench/patch/patchbench"
tool="$build/tools/patchtool/patchtool"
for exe in "$bench" "$tool"; do
    [ -x "$exe" ] || { echo "missing $exe: build first (cmake --build $build)" >&2; exit 1; }
done
command -v xdelta3 >/dev/null || { echo "xdelta3 not installed" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not installed" >&2; exit 1; }
mkdir -p "$work"
notes=()
io=()

now() { date +%s%N; }

# measure LABEL PREPARE_CMD -- CMD...: best wall time (ms) and peak RSS (KiB)
# over $reps runs; PREPARE_CMD runs untimed before each.
measure() {
    local label="$1" prepare="$2"
    shift 3
    local best="" rss=0 t0 t1 ms m
    for _ in $(seq "$reps"); do
        eval "$prepare"
        t0=$(now)
        /usr/bin/time -f %M -o "$work/rss.txt" "$@" >/dev/null 2>"$work/err.txt" || {
            echo "$label failed:" >&2; cat "$work/err.txt" >&2; exit 1; }
        t1=$(now)
        ms=$(( (t1 - t0) / 1000000 ))
        m=$(tail -1 "$work/rss.txt")
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
        if [ "$m" -gt "$rss" ]; then rss=$m; fi
    done
    echo "$best $rss"
}

io_bytes() {  # SETUP -- COMMAND... -> "read written" bytes of one run (strace)
    local setup="$1"
    shift 2
    eval "$setup"
    strace -f -qq -e trace=read,write,pread64,pwrite64,readv,writev -o "$work/io.txt" "$@" >/dev/null 2>&1 || true
    awk '/^[0-9]+ +(read|pread64|readv)\(/ { n = $NF; if (n > 0) r += n }
         /^[0-9]+ +(write|pwrite64|writev)\(/ { n = $NF; if (n > 0) w += n }
         END { printf "%.0f %.0f\n", r, w }' "$work/io.txt"
}

io_note() {  # case label newbytes read written
    awk -v c="$1" -v l="$2" -v b="$3" -v r="$4" -v w="$5" 'BEGIN {
        printf "%s, %s: %.0f MiB read + %.0f MiB written = %.2f bytes per byte of the new file\n",
               c, l, r / 1048576, w / 1048576, (r + w) / b }'
}

row() {  # case label ms rss newbytes
    local mibs
    mibs=$(awk -v b="$5" -v ms="$3" 'BEGIN { if (ms < 1) ms = 1; printf "%.0f", b / 1048576 / (ms / 1000) }')
    printf "| %-11s | %-28s | %6s ms | %5s MiB/s | %7s KiB |\n" "$1" "$2" "$3" "$mibs" "$4"
}

echo "machine: $(uname -srm); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); $(nproc) cores; $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)"
echo "xdelta3: $(xdelta3 -V 2>&1 | head -1)"
echo "best of $reps runs, files in the page cache"
echo
echo "| case | what | time | throughput (new file) | peak RSS |"
echo "|---|---|---|---|---|"
for c in "${cases[@]}"; do
    workload="${c%%:*}"
    size="${c##*:}"
    case "$workload" in
        edits) gen=gen ;;
        repeats) gen=gen-repeats ;;
        *) echo "unknown workload $workload" >&2; exit 1 ;;
    esac
    d="$work/$workload-$size"
    mkdir -p "$d"
    "$bench" "$gen" "$size" 1 "$d" 2>"$d/gen.txt"
    xdelta3 -e -f -B $(( size * 2 * 1048576 )) -s "$d/old.bin" "$d/new.bin" "$d/patch.xd"
    newbytes=$(stat -c %s "$d/new.bin")
    # warm the cache
    cat "$d/old.bin" "$d/new.bin" "$d/patch.bin" "$d/patch.xd" >/dev/null

    read -r ms rss < <(measure decoder ":" -- "$bench" decode "$d/patch.bin" "$d/old.bin" "$d/out.bin")
    cmp -s "$d/out.bin" "$d/new.bin" || { echo "decoder output differs" >&2; exit 1; }
    row "$c" "decoder (patchbench decode)" "$ms" "$rss" "$newbytes"

    read -r ms rss < <(measure patchtool "cp '$d/old.bin' '$d/target.bin'" -- \
        env TMPDIR="$d" "$tool" apply "$d/patch.bin" "$d/target.bin" --yes)
    cmp -s "$d/target.bin" "$d/new.bin" || { echo "patchtool result differs" >&2; exit 1; }
    row "$c" "patchtool apply (end to end)" "$ms" "$rss" "$newbytes"

    read -r ms rss < <(measure xdelta3 ":" -- xdelta3 -d -f -s "$d/old.bin" "$d/patch.xd" "$d/out.xd")
    cmp -s "$d/out.xd" "$d/new.bin" || { echo "xdelta3 output differs" >&2; exit 1; }
    row "$c" "xdelta3 -d" "$ms" "$rss" "$newbytes"

    read -r r w < <(io_bytes "cp '$d/old.bin' '$d/target.bin'" -- env TMPDIR="$d" "$tool" apply "$d/patch.bin" "$d/target.bin" --yes)
    io+=("$(io_note "$c" "patchtool apply" "$newbytes" "$r" "$w")")
    read -r r w < <(io_bytes ":" -- xdelta3 -d -f -s "$d/old.bin" "$d/patch.xd" "$d/out.xd")
    io+=("$(io_note "$c" "xdelta3 -d" "$newbytes" "$r" "$w")")

    notes+=("$c: $(cat "$d/gen.txt"); patch sizes: ours $(stat -c %s "$d/patch.bin") B, xdelta3 $(stat -c %s "$d/patch.xd") B")
    rm -f "$d"/*.bin "$d"/*.xd
done
echo
for n in "${notes[@]}"; do echo "- $n"; done
echo
echo "File I/O of one run (bytes passed to read and write system calls, strace):"
for n in "${io[@]}"; do echo "- $n"; done
