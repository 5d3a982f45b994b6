#!/usr/bin/env bash
# Patch size benchmark: "patchtool make" against bsdiff, xdelta3 and zstd
# on real version pairs, in one run.
#
#   bench/maker/run.sh [PATCHTOOL] [WORK_DIR] [OLD_COMMIT] [NEW_COMMIT]
#
# PATCHTOOL  native patchtool (default build/native/tools/patchtool/patchtool)
# UPDATEKIT  (environment) the native updatekit whose "deflate" judges
#            the payloads (default build/native/tools/updatekit/updatekit)
# BASELINE   (environment) another native patchtool, e.g. one built before a
#            change: its size, ratio and CPU time are added in one more
#            column, so a before/after comparison comes from one run
# LARGE      (environment) LARGE=1 adds the large-file case: 256 MiB of
#            random bytes against a copy with 200 replacements of up to
#            300 bytes (made once under WORK_DIR/large); ours only, as
#            bsdiff needs minutes of CPU and gigabytes there
# WORK_DIR   downloads, builds and patches (default /tmp/makerbench); kept
#            between runs so the downloads and old builds are made once
# OLD/NEW_COMMIT  the two commits whose Win32 programs make the second
#            set of pairs (default 62b34cd and a2be6b2)
#
# Pairs:
#   - i386 binaries from two versions of Debian packages that the archive
#     keeps side by side (apt-get download, dpkg-deb -x); a pair whose
#     versions are gone from the archive is skipped and said so;
#   - our Win32 console programs (patchtool.exe, sfxtool.exe) built at two
#     commits (from 62b34cd to the default new commit, patchtool gained the
#     whole maker: a major release; sfxtool changed a little)
#     in git worktrees under WORK_DIR.
#
# Sizes: ours is the bare payload (header, names and all) deflated as
# update.exe's archive deflates what it ships: "updatekit deflate" calls
# the archive's own deflate (tools/updatekit/MemberDeflate.cpp: the
# smaller of zopfli and libdeflate at level 12, zopfli on members up to
# 16 MiB), so the rule lives in one place.  The raw deflate stream alone
# is counted.  That judged size gives the ratios and the means; the
# payload deflated by libdeflate -12 alone is shown beside it (gzip's 18
# bytes of frame taken off).  The whole download's benchmark,
# bench/update/run.sh, measures the payload inside the member, behind
# lodram.exe.  bsdiff
# (bzip2 inside), xdelta3 -9 -S djw and zstd -19 --long --patch-from as
# they write their files.  Maker CPU time (user + system: the machine is
# shared, wall time says more about the neighbours) and peak memory from
# /usr/bin/time for ours and bsdiff.  Prints a Markdown table and the
# geometric mean of ours / bsdiff, over all pairs and over those where
# bsdiff needs more than a few hundred bytes (a nearly unchanged pair
# weighs far too much in a mean of ratios).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${1:-$root/build/native/tools/patchtool/patchtool}"
updatekit="${UPDATEKIT:-$root/build/native/tools/updatekit/updatekit}"
work="${2:-/tmp/makerbench}"
old_commit="${3:-62b34cd}"
new_commit="${4:-a2be6b2}"
mkdir -p "$work/debs" "$work/out"

for t in bsdiff xdelta3 zstd libdeflate-gzip /usr/bin/time; do
    command -v "$t" >/dev/null || { echo "missing $t (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "no patchtool at $tool (build the native tree first)" >&2; exit 1; }
[ -x "$updatekit" ] || { echo "no updatekit at $updatekit (build the native tree first)" >&2; exit 1; }

# ---- pairs -------------------------------------------------------------------
. "$root/bench/maker/pairs.sh"

# ---- measuring ---------------------------------------------------------------
# timed OUTPUT-PREFIX CMD...: runs CMD, leaves "CPU-seconds KiB" in
# PREFIX.time
timed() {
    local prefix="$1"
    shift
    /usr/bin/time -f "%U %S %M" -o "$prefix.time" "$@" >/dev/null 2>&1
    awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$prefix.time" >"$prefix.cpu"
}
# shipped FILE: FILE's size as update.exe would ship it
shipped() {
    "$updatekit" deflate "$1" | awk '{ print $1 }'
}
# deflate12 FILE: FILE's raw deflate size at libdeflate -12
deflate12() {
    echo $(( $(libdeflate-gzip -12 -c "$1" | wc -c) - 18 ))
}
# Pairs whose bsdiff patch is at most this big count as nearly unchanged.
trivial=1000

baseline="${BASELINE:-}"
extra_head="" extra_rule=""
if [ -n "$baseline" ]; then
    [ -x "$baseline" ] || { echo "no baseline patchtool at $baseline" >&2; exit 1; }
    extra_head=" baseline: size, / bsdiff, CPU time |"
    extra_rule="---|"
fi
printf '| pair | old size | ours (shipped deflate) | bsdiff | xdelta3 -9 -S djw | zstd -19 --long | ours / bsdiff | ours, libdeflate -12 | that / bsdiff | make CPU time ours / bsdiff | peak memory ours / bsdiff |%s\n' "$extra_head"
printf '|---|---|---|---|---|---|---|---|---|---|---|%s\n' "$extra_rule"
logsum=0
log12=0
log12big=0
logbase=0
logbasebig=0
count=0
logbig=0
big=0
for pair in "${pairs[@]}"; do
    IFS='|' read -r label old new <<<"$pair"
    o="$work/out/$count"
    rm -f "$o".*
    timed "$o.ours" "$tool" make --quiet --old "$old" --new "$new" -o "$o.payload"
    ours=$(shipped "$o.payload")
    ld12=$(deflate12 "$o.payload")
    extra_cell=""
    if [ -n "$baseline" ]; then
        timed "$o.base" "$baseline" make --quiet --old "$old" --new "$new" -o "$o.base.payload"
        base=$(shipped "$o.base.payload")
    fi
    timed "$o.bsd" bsdiff "$old" "$new" "$o.bsdiff"
    bsd=$(stat -c %s "$o.bsdiff")
    xdelta3 -9 -S djw -e -f -s "$old" "$new" "$o.xd" >/dev/null 2>&1
    xd=$(stat -c %s "$o.xd")
    zstd -q -f -19 --long --patch-from="$old" "$new" -o "$o.zst" >/dev/null 2>&1
    zs=$(stat -c %s "$o.zst")
    read -r ot om <"$o.ours.cpu"
    read -r bt bm <"$o.bsd.cpu"
    if [ -n "$baseline" ]; then
        read -r xt _ <"$o.base.cpu"
        bratio=$(awk -v a="$base" -v b="$bsd" 'BEGIN { printf "%.3f", a / b }')
        logbase=$(awk -v s="$logbase" -v r="$bratio" 'BEGIN { printf "%.6f", s + log(r) }')
        extra_cell=" $base, $bratio, $xt s |"
    fi
    ratio=$(awk -v a="$ours" -v b="$bsd" 'BEGIN { printf "%.3f", a / b }')
    logsum=$(awk -v s="$logsum" -v r="$ratio" 'BEGIN { printf "%.6f", s + log(r) }')
    ratio12=$(awk -v a="$ld12" -v b="$bsd" 'BEGIN { printf "%.3f", a / b }')
    log12=$(awk -v s="$log12" -v r="$ratio12" 'BEGIN { printf "%.6f", s + log(r) }')
    count=$((count + 1))
    if [ "$bsd" -gt "$trivial" ]; then
        logbig=$(awk -v s="$logbig" -v r="$ratio" 'BEGIN { printf "%.6f", s + log(r) }')
        log12big=$(awk -v s="$log12big" -v r="$ratio12" 'BEGIN { printf "%.6f", s + log(r) }')
        [ -n "$baseline" ] &&
            logbasebig=$(awk -v s="$logbasebig" -v r="$bratio" 'BEGIN { printf "%.6f", s + log(r) }')
        big=$((big + 1))
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %.2f s / %.2f s | %s / %s MiB |%s\n' \
        "$label" "$(stat -c %s "$old")" "$ours" "$bsd" "$xd" "$zs" "$ratio" "$ld12" "$ratio12" "$ot" "$bt" \
        "$((om / 1024))" "$((bm / 1024))" "$extra_cell"
done
awk -v s="$logsum" -v n="$count" 'BEGIN { printf "\nGeometric mean of ours / bsdiff over %d pairs: %.3f\n", n, exp(s / n) }'
awk -v s="$logbig" -v n="$big" -v t="$trivial" 'BEGIN { if (n) printf "Over the %d pairs where bsdiff needs more than %d bytes: %.3f\n", n, t, exp(s / n) }'
awk -v s="$log12" -v b="$log12big" -v n="$count" -v m="$big" \
    'BEGIN { printf "Deflated by libdeflate -12 alone: %.3f over the %d pairs, %.3f over the %d others\n", exp(s / n), n, exp(b / m), m }'
[ -n "$baseline" ] && awk -v s="$logbase" -v b="$logbasebig" -v n="$count" -v m="$big" \
    'BEGIN { printf "Baseline: %.3f over the %d pairs, %.3f over the %d others\n", exp(s / n), n, exp(b / m), m }'

# ---- the large file -----------------------------------------------------------
if [ -n "${LARGE:-}" ]; then
    big_dir="$work/large"
    mkdir -p "$big_dir"
    if [ ! -f "$big_dir/new.bin" ]; then
        python3 - "$big_dir" <<'PY'
import random, sys
r = random.Random(256)
old = bytearray()
for _ in range(16):   # randbytes takes at most 2^31 bits at a time
    old += r.randbytes(16 << 20)
new = bytearray(old)
for _ in range(200):
    at, n = r.randrange(len(new) - 300), r.randint(1, 300)
    new[at:at + n] = r.randbytes(n)
open(sys.argv[1] + "/old.bin", "wb").write(old)
open(sys.argv[1] + "/new.bin", "wb").write(new)
PY
    fi
    k=0
    for t in "$tool" ${baseline:+"$baseline"}; do
        o="$big_dir/out$k"
        k=$((k + 1))
        timed "$o" "$t" make --quiet --old "$big_dir/old.bin" --new "$big_dir/new.bin" -o "$o.payload"
        read -r lt lm <"$o.cpu"
        printf '\nLarge file (256 MiB, 200 replacements), %s: payload %s bytes, %s shipped (%s at -12); make CPU time %.1f s, peak memory %s MiB (%.1f x the old file)\n' \
            "$t" "$(stat -c %s "$o.payload")" "$(shipped "$o.payload")" "$(deflate12 "$o.payload")" \
            "$lt" "$((lm / 1024))" "$(awk -v m="$lm" 'BEGIN { printf "%.1f", m / 262144 }')"
    done
fi
exit 0
