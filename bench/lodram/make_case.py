#!/usr/bin/env python3
"""Writes a multi-file update case for the lodram benchmark.

   make_case.py DIR [TOTAL_MIB] [FILES]

DIR/old/ holds FILES files (default 8) of pseudo-random bytes, TOTAL_MIB
MiB together (default 64), in two subfolders; DIR/new/ holds the next
version: in each file about 1% of the bytes changed in scattered runs,
a few blocks inserted and deleted, and one file that is new.  Fixed seeds:
the same case every time.
"""
import os
import random
import sys


def edited(data, rng):
    out = bytearray(data)
    size = len(out)
    # Scattered runs of changed bytes, about 1% in all.
    for _ in range(size // 100 // 64):
        at = rng.randrange(size - 64)
        out[at:at + 64] = rng.randbytes(64)
    # A few blocks inserted and deleted.
    for _ in range(4):
        at = rng.randrange(len(out))
        out[at:at] = rng.randbytes(rng.randrange(256, 4096))
        at = rng.randrange(len(out) - 4096)
        del out[at:at + rng.randrange(256, 4096)]
    return bytes(out)


def main():
    root = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    rng = random.Random(20261212)
    each = total * 1024 * 1024 // count
    for i in range(count):
        name = os.path.join('bin' if i % 2 else 'data', 'part%02d.dat' % i)
        old = rng.randbytes(each)
        for version, data in (('old', old), ('new', edited(old, rng))):
            path = os.path.join(root, version, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
    with open(os.path.join(root, 'new', 'data', 'added.txt'), 'wb') as f:
        f.write(b'a file the new version brings\r\n')


if __name__ == '__main__':
    main()
