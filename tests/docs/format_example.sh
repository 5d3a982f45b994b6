#!/usr/bin/env bash
# The worked example of the payload format document, kept true:
#
#   format_example.sh GENERATOR PATCHTOOL DOCUMENT
#
# GENERATOR (format_example) writes the example payload with the payload
# writer; patchtool applies it to the installed folder, which must then
# equal the expected one (new app.ini, embedded help file, backup); and
# the bytes of the annotated hex dump in DOCUMENT must be exactly the
# payload's.  Dump lines start with a four-digit hex offset, followed by
# the bytes as two-digit upper-case hex; the first other word starts the
# annotation.
set -u
gen="$1"
tool="$2"
doc="$3"

work="$(mktemp -d "${TMPDIR:-/tmp}/format-example.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

"$gen" "$work/ex" || { echo "FAIL: $gen"; exit 1; }

# The example applies, and gives exactly the expected folder.
cp -r "$work/ex/installed" "$work/target"
mkdir "$work/tmp"
TMPDIR="$work/tmp" LC_ALL=C.UTF-8 "$tool" apply "$work/ex/example.patch" "$work/target" --yes \
    >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 0 ] || fail "patchtool apply: exit $rc ($(head -c 300 "$work/err"))"
diff -r "$work/target" "$work/ex/expected" >"$work/diff" ||
    fail "folder after the run differs: $(head -c 300 "$work/diff")"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary files left: $(ls "$work/tmp")"

# The document shows the payload's real bytes, offsets included.
awk '
    function hex(s,    n, i) {
        n = 0
        for (i = 1; i <= length(s); i++)
            n = n * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1
        return n
    }
    /^[0-9A-F][0-9A-F][0-9A-F][0-9A-F] / {
        if (hex($1) != count) {
            printf "offset %s where byte %04X was expected\n", $1, count > "/dev/stderr"
            bad = 1
        }
        for (i = 2; i <= NF && $i ~ /^[0-9A-F][0-9A-F]$/; i++) {
            print tolower($i)
            count++
        }
    }
    END { exit bad }
' "$doc" >"$work/doc.hex" 2>"$work/doc.err" || fail "dump in the document: $(cat "$work/doc.err")"
od -An -v -tx1 "$work/ex/example.patch" | tr -s ' ' '\n' | sed '/^$/d' >"$work/real.hex"
if ! cmp -s "$work/doc.hex" "$work/real.hex"; then
    # diff numbers lines from 1, one byte per line.
    line=$(diff "$work/doc.hex" "$work/real.hex" | head -1 | sed 's/[^0-9].*//')
    fail "dump in the document differs from the payload ($(wc -l <"$work/doc.hex") bytes shown," \
         "$(wc -l <"$work/real.hex") real; first difference at $(printf '%04X' $((line - 1))))"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "format example: ok"
