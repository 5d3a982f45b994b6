#!/usr/bin/env bash
# The inflate comparison as the stub runs it: inflatecompare (see
# InflateCompare.cpp) with the engine compiled -Os, once for this host
# (x86-64) and once for i686, the processor the stub is built for
# (-march=i686, no SSE, a 32-bit bit buffer), each against libdeflate and
# zlib of the same word size.  Optionally callgrind instruction counts of
# one decode of each level-6 stream, with the conditional branches its
# branch model mispredicts (a cost that instruction counts do not show).
#
#   bench/inflate/run.sh [--rounds N] [--callgrind] [--only x86-64|i686] [NATIVE_BUILD]
#
# NATIVE_BUILD defaults to ./build/native (configured by scripts/build.sh);
# the i686 program is built beside it in bench/inflate/i686.  The i686
# build needs g++-multilib, lib32z1-dev and libdeflate0:i386
# (scripts/setup.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds=7
callgrind=0
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --callgrind) callgrind=1; shift ;;
        --only) only="$2"; shift 2 ;;
        -*) echo "run.sh: unknown option $1" >&2; exit 64 ;;
        *) break ;;
    esac
done
build="${1:-$root/build/native}"
out="$build/bench/inflate"

cmake --build "$build" -j2 --target inflatecompare >/dev/null

# i686: the same sources, compiled like the stub's (-Os without a frame
# pointer for the engine),
# the rest like the bench (-O2), linked to the i386 libdeflate and zlib.
# Not position-independent, like the Win32 executable: on i686 that
# would take a register from the decoder.
i686="$out/i686"
mkdir -p "$i686"
cxx=(g++ -m32 -march=i686 -fno-pie -no-pie -std=c++17 -fno-exceptions -fno-rtti -I"$root/sfx" -I"$root/platform")
objs=()
for s in sfx/SFXinflt.cpp sfx/SFXgbls.cpp platform/platform_crc.cpp; do
    o="$i686/$(basename "$s" .cpp).o"
    "${cxx[@]}" -Os -fomit-frame-pointer -c "$root/$s" -o "$o"
    objs+=("$o")
done
"${cxx[@]}" -O2 -o "$i686/inflatecompare" "${objs[@]}" \
    "$root/bench/inflate/InflateCompare.cpp" "$root/bench/inflate/BenchCorpus.cpp" \
    "$root/platform/platform_file.cpp" "$root/platform/platform_names.cpp" \
    "$root/platform/platform_posix.cpp" \
    /usr/lib/i386-linux-gnu/libdeflate.so.0 -lz

size_of() {   # text bytes of the engine's objects, as compiled for i686 -Os
    size -A "$1" | awk '$1 ~ /^\.text/ { t += $2 } END { print t }'
}
echo "i686 -Os code: SFXinflt $(size_of "$i686/SFXinflt.o"), SFXgbls $(size_of "$i686/SFXgbls.o"), platform_crc $(size_of "$i686/platform_crc.o") bytes"

for arch in x86-64 i686; do
    [ -z "$only" ] || [ "$only" = "$arch" ] || continue
    prog="$out/inflatecompare"
    [ "$arch" = i686 ] && prog="$i686/inflatecompare"
    echo
    echo "### $arch ($rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg))"
    "$prog" "$rounds"
    [ "$callgrind" = 1 ] || continue
    echo
    echo "| stream ($arch) | InflateMember instructions (mispredicted branches) | libdeflate | zlib | ÷ libdeflate |"
    echo "|---|---|---|---|---|"
    for s in text/6 binary/6 random/6 repeat/6; do
        cg="$i686/callgrind.$arch.${s%/*}"
        # One toggle per decoder: a pattern such as 'Decode*' would also
        # match the engine's own DecodeDynamicBlock and switch collection
        # off while it builds its tables.
        INFLATE_BENCH_MB=2 valgrind --tool=callgrind --branch-sim=yes --callgrind-out-file="$cg" \
            --toggle-collect='DecodeInflateMember*' --toggle-collect='DecodeLibdeflate*' \
            --toggle-collect='DecodeZlib*' "$prog" --once "$s" >/dev/null 2>&1
        # columns: Ir, Bc, Bcm (conditional branches, mispredicted), ...
        callgrind_annotate --inclusive=yes --threshold=100 "$cg" 2>/dev/null |
            sed -E 's/\( *[0-9.]+%\)//g' | awk -v s="$s" '
            /:DecodeInflateMember\(/ && !o { o = $1; om = $3 } /:DecodeLibdeflate\(/ && !l { l = $1; lm = $3 }
            /:DecodeZlib\(/ && !z { z = $1; zm = $3 }
            END { gsub(",", "", o); gsub(",", "", l); gsub(",", "", z)
                  gsub(",", "", om); gsub(",", "", lm); gsub(",", "", zm)
                  printf "| %s | %.2f M (%.0f K) | %.2f M (%.0f K) | %.2f M (%.0f K) | %.2f |\n",
                         s, o / 1e6, om / 1e3, l / 1e6, lm / 1e3, z / 1e6, zm / 1e3, o / l }'
    done
done
