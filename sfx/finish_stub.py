#!/usr/bin/env python3
"""Turns the linked stub into sfxstub.exe: exactly STUB_SIZE bytes.

The self-extracting file is the stub, the header at offset STUB_SIZE and
the archive, so the stub must be exactly that long: a shorter image is
padded with zero bytes (which the loader ignores), a longer one fails the
build.  So does an image holding the ZIP local-header or end-record
signature: the stub would find its own bytes instead of the archive's.

    finish_stub.py LINKED.exe OUT.exe STUB_SIZE
"""
import sys

SIGNATURES = {b"PK\x03\x04": "local header", b"PK\x05\x06": "end record"}


def main():
    linked, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = open(linked, "rb").read()
    if len(data) > size:
        sys.exit("%s: %d bytes, %d more than the %d the stub may have"
                 % (linked, len(data), len(data) - size, size))
    for sig, what in SIGNATURES.items():
        at = data.find(sig)
        if at >= 0:
            sys.exit("%s: the ZIP %s signature at offset %d" % (linked, what, at))
    with open(out, "wb") as f:
        f.write(data + bytes(size - len(data)))
    print("sfxstub.exe: %d bytes of image, %d of padding" % (len(data), size - len(data)))


if __name__ == "__main__":
    main()
