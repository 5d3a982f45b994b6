#!/usr/bin/env bash
# Runs every test: sets up what is missing, builds both trees, runs the
# native suites (plainly and under the sanitizers), then the Win32 suites
# under Wine (fresh private prefix, code page 950, a virtual X display for
# anything that opens a window).
#   scripts/test.sh [BUILD_ROOT]      default BUILD_ROOT: ./build
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$out"

status=0
echo "== native tests"
ctest --test-dir "$out/native" --output-on-failure -j2 --timeout 900 || status=1

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$out/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATEKIT_SANITIZE=ON >/dev/null
cmake --build "$out/asan" -j"${UPDATEKIT_JOBS:-$(nproc)}" >/dev/null
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$out/asan" --output-on-failure -j2 --timeout 900 || status=1

echo "== fuzzing: each libFuzzer target for a minute, from generated seeds"
# Needs clang with its fuzzer runtime (setup.sh installs both); a clang
# that cannot link a fuzzer is said so and passed over.
probe="$(mktemp -d)"
if echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, long) { return 0; }' |
        clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" >/dev/null 2>&1; then
    bash "$root/scripts/fuzz.sh" --time 60 --build "$out/fuzz" \
        payload_fuzz diff_fuzz zip_fuzz sfxheader_fuzz inflate_fuzz_word32 || status=1
else
    echo "fuzzing skipped: clang++ cannot link a libFuzzer target here"
fi
rm -rf "$probe"

echo "== Win32 tests under Wine"
work="$(mktemp -d /tmp/updatekit-test.XXXXXX)"
export UPDATEKIT_WINEPREFIX="$work/wineprefix"
display=":$((100 + RANDOM % 800))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
cleanup() {
    WINEPREFIX="$UPDATEKIT_WINEPREFIX" timeout 30 wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
# Create the prefix once, before tests start in parallel.
"$root/scripts/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
# Keep one wineserver for the whole run: by default it exits a few seconds
# after the last program, and a program started in that moment can fail to
# reach it (an intermittent failure that has nothing to do with the test).
WINEPREFIX="$UPDATEKIT_WINEPREFIX" wineserver -p >/dev/null 2>&1 || true
ctest --test-dir "$out/win32" --output-on-failure -j2 --timeout 900 || status=1

exit $status
