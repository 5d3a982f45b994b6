#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) in a build folder of
# their own, writes their seed corpora, and runs the targets one after
# another.  Each target keeps a working corpus in BUILD/corpus/<target>
# (new finds are added there, so later runs build on earlier ones) and
# reads the generated seeds beside it.  Crashes, hangs and sandbox
# breaks are saved as BUILD/artifacts/<target>-crash-* etc.
#
#   scripts/fuzz.sh [--time SECONDS] [--runs N] [--build DIR] [TARGET...]
#
#   --time   seconds per target (default 60)
#   --runs   stop a target after N executions (default: no limit)
#   --build  build folder (default ./build/fuzz)
#   TARGET   default: payload_fuzz diff_fuzz zip_fuzz sfxheader_fuzz
#            inflate_fuzz_word32 (inflate_fuzz_native also exists)
#
# Prints one line per target: executions, seconds, executions per second
# and libFuzzer's coverage figures (cov: edges, ft: features) at the
# end.  Exit status 1 when any target failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
time_per_target=60
runs=-1
build="$root/build/fuzz"
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --time) time_per_target="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -*) echo "fuzz.sh: unknown option $1" >&2; exit 64 ;;
        *) targets+=("$1"); shift ;;
    esac
done
[ ${#targets[@]} -gt 0 ] ||
    targets=(payload_fuzz diff_fuzz zip_fuzz sfxheader_fuzz inflate_fuzz_word32)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DUPDATEKIT_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${UPDATEKIT_JOBS:-$(nproc)}" >/dev/null

fuzzdir="$build/tests/fuzz"
mkdir -p "$build/artifacts" "$build/logs"
status=0
printf '%-22s %12s %8s %8s %8s %8s  %s\n' target executions seconds exec/s cov ft result
for t in "${targets[@]}"; do
    seeds="$fuzzdir/seeds/${t%_native}"
    seeds="${seeds%_word32}"
    corpus="$build/corpus/$t"
    log="$build/logs/$t.log"
    mkdir -p "$corpus"
    start=$(date +%s)
    result=ok
    # -timeout: one input running longer than this is a hang.
    # -rss_limit_mb: an input that makes the engine hold this much is a
    # finding too (outputs are bounded by the sizes the input declares).
    # UBSAN_OPTIONS: undefined behaviour stops the run and leaves its
    # input as an artifact; by default the sanitizer only prints it and
    # the run goes on to report success.
    if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            "$fuzzdir/$t" -max_total_time="$time_per_target" -runs="$runs" \
            -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/$t-" \
            "$corpus" "$seeds" >"$log" 2>&1; then
        result="FAILED (see $log)"
        status=1
    fi
    seconds=$(( $(date +%s) - start ))
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    rate=$(( ${execs:-0} / (seconds > 0 ? seconds : 1) ))
    printf '%-22s %12s %8s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "$seconds" "$rate" \
        "${cov:-?}" "${ft:-?}" "$result"
    [ "$result" = ok ] || grep -E 'sandbox rule broken|ERROR: |SUMMARY' "$log" | head -5 || true
done
exit $status
