#!/usr/bin/env bash
# The stub finds its appended archive by the first "PK",3,4 in its file
# and checks the end by "PK",5,6: the engine's compiled code must hold
# neither sequence.   usage: no_signatures.sh LIBRARY-OR-EXE...
set -euo pipefail
status=0
for f in "$@"; do
    python3 - "$f" <<'PY' || status=1
import sys
data = open(sys.argv[1], "rb").read()
bad = [s for s in (b"PK\x03\x04", b"PK\x05\x06") if s in data]
if bad:
    print("%s holds %s" % (sys.argv[1], bad))
    sys.exit(1)
print("%s: no ZIP signatures" % sys.argv[1])
PY
done
exit $status
