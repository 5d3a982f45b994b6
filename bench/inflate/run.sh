#!/usr/bin/env bash
# The inflate comparison as the stub runs it: inflatecompare (see
# InflateCompare.cpp) with the engine compiled -Os, once for this host
# (x86-64) and once for i686, the processor the stub is built for (the
# stub's compiler's code, a 32-bit bit buffer), each against libdeflate
# and zlib of the same word size.  Optionally callgrind instruction counts of
# one decode of each level-6 stream, with the conditional branches its
# branch model mispredicts (a cost that instruction counts do not show).
#
#   bench/inflate/run.sh [--rounds N] [--callgrind] [--only x86-64|i686] [NATIVE_BUILD]
#
# NATIVE_BUILD defaults to ./build/native (configured by scripts/build.sh);
# the i686 program is built beside it in bench/inflate/i686.  The i686
# build needs g++-multilib, lib32z1-dev and libdeflate0:i386
# (scripts/setup.sh), and the engine objects mingw-w64 (as the stub).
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

# i686: the engine's sources compiled by the stub's own compiler
# (mingw-w64, -Os without a frame pointer, as sfx/CMakeLists.txt builds
# the stub), the rest like the bench (-O2), linked to the i386 libdeflate
# and zlib.  Not position-independent, like the Win32 executable: on i686
# that would take a register from the decoder.
#
# The host's g++ -m32 would compile the same sources, but not to the same
# code: the two compilers allocate the fast loop's registers differently
# (a loop copy built for BMI2 once ran 7% faster here and not at all in
# the stub).  So mingw's assembly is turned into an ELF object: names
# lose the leading underscore of Win32 C symbols, the section, common
# symbol and local label directives take their ELF spelling, and the
# instructions stay as they are.
i686="$out/i686"
mkdir -p "$i686"
cxx=(g++ -m32 -march=i686 -fno-pie -no-pie -std=c++17 -fno-exceptions -fno-rtti -I"$root/sfx" -I"$root/platform")
stub_object() {   # source, object
    local asm="$i686/$(basename "$1" .cpp).s"
    i686-w64-mingw32-g++ -Os -fomit-frame-pointer -fno-exceptions -fno-rtti \
        -fno-asynchronous-unwind-tables -fno-ident -I"$root/sfx" -I"$root/platform" -S "$1" -o "$asm"
    # (string data left alone)
    sed -e '/^\s*\.def\s/d' -e 's/^\s*\.section \.rdata,"dr"/\t.section .rodata/' \
        -e '/\.ascii/!s/\b_\([A-Za-z_][A-Za-z0-9_]*\)/\1/g' "$asm" |
        sed -E -e 's/^\.lcomm ([A-Za-z0-9_]+),([0-9]+),([0-9]+)/\t.local \1\n\t.comm \1,\2,\3/' \
            -e '/\.ascii/!s/\bL(C?[0-9]+)\b/.L\1/g' >"$asm.elf"
    printf '\t.section .note.GNU-stack,"",@progbits\n' >>"$asm.elf"
    as --32 "$asm.elf" -o "$2"
}
objs=()
for s in sfx/SFXinflt.cpp sfx/SFXgbls.cpp platform/platform_crc.cpp; do
    o="$i686/$(basename "$s" .cpp).o"
    stub_object "$root/$s" "$o"
    objs+=("$o")
done
"${cxx[@]}" -O2 -o "$i686/inflatecompare" "${objs[@]}" \
    "$root/bench/inflate/InflateCompare.cpp" "$root/bench/inflate/BenchCorpus.cpp" \
    "$root/platform/platform_file.cpp" "$root/platform/platform_names.cpp" \
    "$root/platform/platform_posix.cpp" \
    /usr/lib/i386-linux-gnu/libdeflate.so.0 -lz

size_of() {   # text bytes of the engine's objects, as mingw compiles them for the stub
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
