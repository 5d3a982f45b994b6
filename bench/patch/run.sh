#!/usr/bin/env bash
# Patch apply benchmark: patchtool apply side by side with xdelta3,
# zstd --patch-from and bspatch, in one alternating run.
#
# For each case WORKLOAD:SIZE_MIB it builds an old file, a new one and a
# patch of ours made from the known edits (patchbench gen), and the
# peers' patches of the same pair.  Workloads:
#   edits    about 1% of the bytes changed in scattered runs, 16 blocks
#            inserted and 16 deleted: the common case, mostly sequential
#   repeats  the new file is all 2..8 KiB blocks from random places, half
#            of the old file, half of the new file itself (copies from the
#            decoder's own output): the random-access worst case
# Then, with all files in the page cache, ROUNDS rounds; each round runs
# every tool once, in an order that rotates from round to round, so that
# a burst of load from the other users of the machine falls on all of
# them alike:
#   decoder   patchbench decode: load the payload, run the difference
#             decoder on the old file (no verification; for reference)
#   patchtool patchtool apply --yes: the whole run end to end (check pass,
#             apply pass, checksums of old and new, backup, into place)
#   xdelta3   xdelta3 -d -s old patch.xd out
#   zstd      zstd -d --patch-from=old patch.zst -o out
#   bspatch   bspatch old out patch.bsdiff (cases up to BSDIFF_MAX_MIB,
#             default 64: bsdiff itself needs minutes and 9× the file in
#             memory beyond that)
# BEFORE=DIR adds DIR's patchtool as one more tool, "before", run exactly
# as patchtool is: before and after a change in the same alternating run.
# Reports per tool the median wall time and CPU time (user + system) of
# the rounds, the peak RSS, and patchtool's ratio to each peer, and
# checks every output against new.bin.  One more run of each tool under
# strace counts the bytes passed to read and write system calls, per
# byte of the new file.
#
#   bench/patch/run.sh [BUILD_DIR] [WORK_DIR] [CASES...]
#   defaults: ./build/native, a fresh folder under /tmp,
#   "edits:16 edits:64 edits:256 repeats:64".  ROUNDS=5 by default.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/native}"
work="${2:-$(mktemp -d /tmp/patchbench.XXXXXX)}"
shift $(( $# > 2 ? 2 : $# ))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(edits:16 edits:64 edits:256 repeats:64)
rounds="${ROUNDS:-${REPS:-5}}"
bsdiff_max="${BSDIFF_MAX_MIB:-64}"
before="${BEFORE:-}"

bench="$build/bench/patch/patchbench"
tool="$build/tools/patchtool/patchtool"
for exe in "$bench" "$tool"; do
    [ -x "$exe" ] || { echo "missing $exe: build first (cmake --build $build)" >&2; exit 1; }
done
for t in xdelta3 zstd bsdiff bspatch strace; do
    command -v "$t" >/dev/null || { echo "$t not installed (scripts/setup.sh)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time not installed" >&2; exit 1; }
mkdir -p "$work"
notes=()

# The tools of a case: label, set-up before each run (untimed), command.
# Each command writes its product to $d/out.<label>, except patchtool,
# which rewrites $d/target.bin in place.
tool_setup() {
    case "$1" in
        patchtool) echo "cp '$d/old.bin' '$d/target.bin'" ;;
        before) echo "cp '$d/old.bin' '$d/target.before'" ;;
        *) echo "rm -f '$d/out.$1'" ;;
    esac
}
tool_cmd() {
    case "$1" in
        decoder)   echo "'$bench' decode '$d/patch.bin' '$d/old.bin' '$d/out.decoder'" ;;
        patchtool) echo "env TMPDIR='$d' '$tool' apply '$d/patch.bin' '$d/target.bin' --yes" ;;
        before)    echo "env TMPDIR='$d' '$before/tools/patchtool/patchtool' apply '$d/patch.bin' '$d/target.before' --yes" ;;
        xdelta3)   echo "xdelta3 -d -f -s '$d/old.bin' '$d/patch.xd' '$d/out.xdelta3'" ;;
        zstd)      echo "zstd -q -d -f --long=$wlog --patch-from='$d/old.bin' '$d/patch.zst' -o '$d/out.zstd'" ;;
        bspatch)   echo "bspatch '$d/old.bin' '$d/out.bspatch' '$d/patch.bsdiff'" ;;
    esac
}
tool_product() {
    case "$1" in
        patchtool) echo "$d/target.bin" ;;
        before) echo "$d/target.before" ;;
        *) echo "$d/out.$1" ;;
    esac
}

# One timed run: appends "wall cpu rss" (s, s, KiB) to $d/times.<label>.
# Times from wait4 (microseconds; /usr/bin/time rounds to 10 ms), peak
# RSS from /usr/bin/time (a small process forks the tool, so the figure
# starts from its size, not from the Python interpreter's).
timed_run() {
    local label="$1"
    eval "$(tool_setup "$label")"
    python3 -c '
import os, sys, time
t0 = time.perf_counter()
pid = os.fork()
if pid == 0:
    fd = os.open(os.devnull, os.O_WRONLY); os.dup2(fd, 1)
    fd = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC); os.dup2(fd, 2)
    os.execvp("/usr/bin/time", ["/usr/bin/time", "-f", "%M", "-o", sys.argv[3],
                                "bash", "-c", "exec " + sys.argv[1]])
_, status, ru = os.wait4(pid, 0)
wall = time.perf_counter() - t0
if status != 0: sys.exit(1)
rss = open(sys.argv[3]).read().split()[-1]
print("%.4f %.4f %s" % (wall, ru.ru_utime + ru.ru_stime, rss))
' "$(tool_cmd "$label")" "$work/err.txt" "$work/rss.txt" >>"$d/times.$label" || {
        echo "$label failed:" >&2; cat "$work/err.txt" >&2; exit 1; }
    cmp -s "$(tool_product "$label")" "$d/new.bin" || { echo "$label: product differs from new.bin" >&2; exit 1; }
}

# median of column COL of FILE
median() {
    sort -n -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
        if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Bytes passed to read and write system calls by one run: "read written".
io_bytes() {
    local label="$1"
    eval "$(tool_setup "$label")"
    strace -f -qq -e trace=read,write,pread64,pwrite64,readv,writev -o "$work/io.txt" \
        bash -c "exec $(tool_cmd "$label")" >/dev/null 2>&1 || true
    awk '/^[0-9]+ +(read|pread64|readv)\(/ { n = $NF; if (n > 0) r += n }
         /^[0-9]+ +(write|pwrite64|writev)\(/ { n = $NF; if (n > 0) w += n }
         END { printf "%.0f %.0f\n", r, w }' "$work/io.txt"
}

echo "machine: $(uname -srm); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); $(nproc) cores; $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)"
echo "peers: $(xdelta3 -V 2>&1 | head -1); $(zstd -V | sed 's/^\*\*\* //; s/,.*//'); bsdiff/bspatch (Debian)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$rounds alternating rounds, medians, files in the page cache"
echo
echo "| case | tool | wall | CPU | peak RSS | read + written per byte of product |"
echo "|---|---|---|---|---|---|"
ratios=()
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
    rm -f "$d"/times.*
    "$bench" "$gen" "$size" 1 "$d" 2>"$d/gen.txt"
    # zstd's window must reach back over the whole old file.
    wlog=27
    while [ $(( 1 << wlog )) -lt $(( size * 2 * 1048576 )) ]; do wlog=$(( wlog + 1 )); done
    xdelta3 -e -f -B $(( size * 2 * 1048576 )) -s "$d/old.bin" "$d/new.bin" "$d/patch.xd"
    zstd -q -f --long=$wlog --patch-from="$d/old.bin" "$d/new.bin" -o "$d/patch.zst"
    tools=(decoder patchtool xdelta3 zstd)
    [ -z "$before" ] || tools+=(before)
    if [ "$size" -le "$bsdiff_max" ]; then
        bsdiff "$d/old.bin" "$d/new.bin" "$d/patch.bsdiff"
        tools+=(bspatch)
    fi
    newbytes=$(stat -c %s "$d/new.bin")
    cat "$d"/old.bin "$d"/new.bin "$d"/patch.* >/dev/null   # warm the cache

    n=${#tools[@]}
    for r in $(seq 0 $(( rounds - 1 ))); do
        for i in $(seq 0 $(( n - 1 ))); do
            timed_run "${tools[$(( (i + r) % n ))]}"
        done
    done

    declare -A wall cpu
    for t in "${tools[@]}"; do
        wall[$t]=$(median "$d/times.$t" 1)
        cpu[$t]=$(median "$d/times.$t" 2)
        rss=$(sort -n -k3,3 "$d/times.$t" | tail -1 | cut -d' ' -f3)
        read -r rd wr < <(io_bytes "$t")
        per=$(awk -v r="$rd" -v w="$wr" -v b="$newbytes" 'BEGIN { printf "%.2f (%.0f + %.0f MiB)", (r + w) / b, r / 1048576, w / 1048576 }')
        printf "| %-10s | %-9s | %6.1f ms | %6.1f ms | %7s KiB | %s |\n" "$c" "$t" "$(awk -v v="${wall[$t]}" 'BEGIN{print v*1000}')" "$(awk -v v="${cpu[$t]}" 'BEGIN{print v*1000}')" "$rss" "$per"
    done
    line="$c, patchtool ÷ peer (wall / CPU):"
    for t in before xdelta3 zstd bspatch; do
        [ -n "${wall[$t]:-}" ] || continue
        line+=$(awk -v t="$t" -v a="${wall[patchtool]}" -v b="${wall[$t]}" -v x="${cpu[patchtool]}" -v y="${cpu[$t]}" \
            'BEGIN { if (b <= 0) b = 0.0001; if (y <= 0) y = 0.0001; printf " %s %.2f / %.2f;", t, a / b, x / y }')
    done
    ratios+=("${line%;}")
    unset wall cpu

    sizes="ours $(stat -c %s "$d/patch.bin") B, xdelta3 $(stat -c %s "$d/patch.xd") B, zstd $(stat -c %s "$d/patch.zst") B"
    [ -f "$d/patch.bsdiff" ] && sizes+=", bsdiff $(stat -c %s "$d/patch.bsdiff") B"
    notes+=("$c: $(cat "$d/gen.txt"); patch sizes: $sizes")
    rm -f "$d"/*.bin "$d"/target.before "$d"/patch.* "$d"/out.*
done
echo
for l in "${ratios[@]}"; do echo "- $l"; done
echo
for n in "${notes[@]}"; do echo "- $n"; done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
