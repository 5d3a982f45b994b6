#!/usr/bin/env bash
# Extraction benchmark: `sfxtool extract --zip` against `unzip -o` on the
# same archive of 64 MiB, in one run, with wall time and peak memory
# from /usr/bin/time -v.  The archive holds a large deflated member, a
# large stored (incompressible) member and many small files, so both
# the inflate path and the stored copy are timed.  A second, small
# archive shows that memory does not grow with member size.
#
#   bench/extract/run.sh SFXTOOL [ROUNDS]
set -euo pipefail
tool="$(realpath "$1")"
rounds="${2:-3}"
for p in zip unzip python3 /usr/bin/time; do
    command -v "$p" >/dev/null || { echo "missing: $p"; exit 1; }
done

work="$(mktemp -d /tmp/extractbench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p data/small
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
PY
zip -q -r -6 big.zip data
size=$(stat -c %s big.zip)
echo "archive: $((size / 1048576)) MiB ($size bytes), $(unzip -Z1 big.zip | wc -l) members"
head -c 1048576 data/text.log > small.log && zip -q small.zip small.log

measure() {   # measure LABEL COMMAND... -> "seconds peakKiB"
    local label="$1" best_t=999999 best_m=0 t m
    shift
    for _ in $(seq 1 "$rounds"); do
        rm -rf out
        /usr/bin/time -v -o time.txt "$@" >/dev/null 2>&1 </dev/null
        t=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
        m=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
        if awk "BEGIN { exit !($t < $best_t) }"; then best_t=$t; fi
        if [ "$m" -gt "$best_m" ]; then best_m=$m; fi
    done
    printf '%-34s %8.2f s %8d KiB\n' "$label" "$best_t" "$best_m"
}

echo "best of $rounds rounds; peak memory is the largest seen"
measure "sfxtool extract --zip (64 MiB)" "$tool" extract big.zip out --zip --overwrite
diff -r data out/data >/dev/null || { echo "sfxtool output differs"; exit 1; }
measure "unzip -o (64 MiB)" unzip -o -q big.zip -d out
measure "sfxtool extract --zip (1 MiB)" "$tool" extract small.zip out --zip --overwrite
measure "unzip -o (1 MiB)" unzip -o -q small.zip -d out
