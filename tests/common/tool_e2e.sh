# tool_e2e.sh -- what the end-to-end scripts of the console tools share
# (tests/maker/make_e2e.sh, tests/patcher/patchtool_e2e.sh,
# tests/updatekit/updatekit_e2e.sh).  Sourced
# after the script has set `mode` (native or wine) and `suite` (its
# name); gives a work folder removed at exit and:
#
#   p PATH              PATH as the tool under test takes it (Z:\... under Wine)
#   run TOOL ARGS...    rc, $work/out and $work/err (UTF-8 under Wine too)
#   fail / expect_rc / expect_err / expect_out   checks, counted in `failures`
#   applied NAME        a name as a patched copy holds it: Big5 bytes natively,
#                       UTF-8 under Wine
#   same_as_new LABEL COPY   every file of $work/new is in COPY, same bytes
#   make_fixtures PROGRAM FOLDER   a fixture program writes into FOLDER
#                       (the script ends when it fails)
#   e2e_finish          the verdict line and the exit status
e2e_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_run="$e2e_here/../../scripts/wine-run.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/$suite.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
mkdir -p "$work/tmp"

p() {
    if [ "$mode" = wine ]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi
}

run() {
    if [ "$mode" = wine ]; then
        "$wine_run" "$@" >"$work/out.raw" 2>"$work/err.raw"
        rc=$?
        for s in out err; do
            tr -d '\r' <"$work/$s.raw" | iconv -c -f CP950 -t UTF-8 >"$work/$s" 2>/dev/null
        done
    else
        TMPDIR="$work/tmp" LC_ALL=C.UTF-8 "$@" >"$work/out" 2>"$work/err"
        rc=$?
    fi
}

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_rc() {
    [ "$rc" = "$1" ] || fail "$2: exit $rc, expected $1 (stderr: $(head -c 400 "$work/err"))"
}
expect_err() { grep -qF -- "$2" "$work/err" || fail "$1: stderr lacks [$2]: $(head -c 400 "$work/err")"; }
expect_out() { grep -qF -- "$2" "$work/out" || fail "$1: stdout lacks [$2]: $(head -c 400 "$work/out")"; }

# Natively the engine writes Big5 names as their bytes; under Wine they
# come back as UTF-8, so there the trees compare as they are.
applied() {
    if [ "$mode" = wine ]; then printf '%s' "$1"; else printf '%s' "$1" | iconv -f UTF-8 -t CP950; fi
}

same_as_new() {   # label copy
    local f rel
    while IFS= read -r f; do
        rel="${f#$work/new/}"
        cmp -s "$f" "$2/$(applied "$rel")" || fail "$1: $rel differs or is missing"
    done < <(find "$work/new" -type f)
}

make_fixtures() {
    mkdir -p "$2"
    if [ "$mode" = wine ]; then "$wine_run" "$1" "$(p "$2")"; else "$1" "$2"; fi ||
        { echo "FAIL: fixtures"; exit 1; }
}

e2e_finish() {
    if [ "$failures" -eq 0 ]; then
        echo "$suite ($mode): all passed"
        exit 0
    fi
    echo "$suite ($mode): $failures failure(s)"
    exit 1
}
