# checks.sh -- what every fault case checks, sourced by faults.sh and
# held_open.sh: the files kept, the exit code, the message, and the
# running of the cases.  The caller runs the tool with its output in
# $work/out and its status in $rc.

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The causes a message may name, as extended regular expressions (any
# case): the English and Big5 wordings a user would read.
DISK_FULL='disk is full|disk full|not enough (disk )?space|no space|磁碟.*滿|空間不足'
DENIED='access denied|permission|read-only|唯讀|拒絕存取'
IN_USE='in use|sharing|使用中'
TEMP_WORD='temp|暫存'

# sums FOLDER: "checksum  ./relative path" of every file, sorted (our
# filler files of a full file system left out).
sums() {
    (cd "$1" && find . -type f ! -name '.filler*' -print0 | sort -z | xargs -0r sha256sum)
}

# sum_of FILE: its checksum, "-" when it is missing.
sum_of() { [ -f "$1" ] && sha256sum <"$1" | cut -d' ' -f1 || echo -; }

# kept CASE FOLDER BEFORE [EXPECTED BACKUP]: every file listed in BEFORE
# (a sums list) still holds its old bytes, or holds the bytes of the
# same name in EXPECTED while its old bytes are at BACKUP/<name>.
# Files that were not there before must be complete new versions from
# EXPECTED (or backups); anything else is a work file left behind.
kept() {
    local case="$1" folder="$2" before="$3" expected="${4:-}" backup="${5:-}"
    local sum name now
    while read -r sum name; do
        now="$(sum_of "$folder/$name")"
        [ "$now" = "$sum" ] && continue
        if [ -n "$expected" ] && [ -n "$backup" ] &&
           [ "$now" = "$(sum_of "$expected/$name")" ] &&
           [ "$(sum_of "$folder/$backup/$name")" = "$sum" ]; then
            continue
        fi
        fail "$case: $name lost or damaged"
    done <"$before"
    while read -r sum name; do
        cut -c67- "$before" | grep -qxF -- "$name" && continue   # judged above
        [ -n "$backup" ] && case "$name" in ./"$backup"/*) continue ;; esac
        [ -n "$expected" ] && [ "$sum" = "$(sum_of "$expected/$name")" ] && continue
        fail "$case: work file or damaged new file left: $name"
    done < <(sums "$folder")
}

expect_rc() {
    [ "$rc" = "$2" ] || fail "$1: exit $rc, expected $2: $(head -c 400 "$work/out")"
}

# says CASE CAUSE [WRONG]: the output names the cause and claims no
# wrong one (both patterns as above).
says() {
    grep -qiE -- "$2" "$work/out" ||
        fail "$1: no message naming the cause ($2): $(head -c 600 "$work/out")"
    if [ -n "${3:-}" ] && grep -qiE -- "$3" "$work/out"; then
        fail "$1: the message claims another cause ($3): $(head -c 600 "$work/out")"
    fi
}

# run_cases NAME CASE...: each case_<CASE> function in turn, then the
# verdict.
run_cases() {
    local name="$1" c
    shift
    for c in "$@"; do
        declare -F "case_$c" >/dev/null || { echo "$name: no case $c"; exit 64; }
        echo "== $c"
        "case_$c"
    done
    if [ $failures -gt 0 ]; then
        echo "$failures $name checks failed"
        exit 1
    fi
    echo "$name: all cases passed"
}
