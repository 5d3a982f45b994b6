#!/usr/bin/env bash
# The long fuzzing campaign: every target in turn, each until it has run
# RUNS inputs or SECONDS have passed, at the lowest CPU priority so that
# it can run beside other work.  Its own build folder, so rebuilding the
# tree meanwhile does not swap a binary under a running target; the
# working corpora stay there and later campaigns continue from them.
#
#   scripts/fuzz-campaign.sh [SECONDS] [RUNS] [TARGET...]
#     default: 36000 seconds and 10000000 executions per target, all
#     targets
#
# The summary (executions, rate, coverage) is printed at the end and
# added to build/fuzz-campaign/summary.txt, which keeps every campaign
# run on these corpora.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-36000}"
runs="${2:-10000000}"
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(payload_fuzz diff_fuzz zip_fuzz sfxheader_fuzz
                                     inflate_fuzz_word32 inflate_fuzz_native)
build="$root/build/fuzz-campaign"
mkdir -p "$build"
{
    echo "campaign $(date -u '+%Y-%m-%d %H:%M') UTC, commit $(git -C "$root" rev-parse --short HEAD)," \
         "up to $seconds s and $runs executions per target"
    nice -n 19 bash "$root/scripts/fuzz.sh" --time "$seconds" --runs "$runs" --build "$build" \
        "${targets[@]}" || true
} 2>&1 | tee -a "$build/summary.txt"
