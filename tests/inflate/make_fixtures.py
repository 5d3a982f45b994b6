#!/usr/bin/env python3
"""Generate the inflate test fixtures: raw deflate streams from real
producers (zlib at every level and strategy, zopfli) over varied data,
and encrypted members written by Info-ZIP zip.

Usage: make_fixtures.py OUTDIR

Writes OUTDIR/<corpus>.raw, OUTDIR/<corpus>.<variant>.deflate and
OUTDIR/manifest.txt, one case per line:
    P <stream file> <raw file> <crc32 hex>
    E <member data file> <raw file> <crc32 hex> <flags> <dos date/time hex> <password>
An E member's data file holds the 12-byte encryption header and the
encrypted deflate stream, exactly as in the archive.

The data is generated from fixed seeds so every build tests the same
bytes; the tests read the files through the platform layer, so the
Win32 build under Wine uses the very same streams.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

WORDS = ("the of and to in is was for that with on as by at from this be "
         "update patch file folder extract archive member window table code "
         "length distance literal block stored fixed dynamic header system "
         "program install setup version registry message error success").split()


def text_corpus(rng, size):
    out, line = [], []
    total = 0
    while total < size:
        w = rng.choice(WORDS)
        if rng.random() < 0.1:
            w = w.capitalize()
        line.append(w)
        if rng.random() < 0.08:
            s = " ".join(line) + ".\r\n"
            out.append(s)
            total += len(s)
            line = []
    return "".join(out).encode()[:size]


def binary_corpus(rng, size):
    # Record-like data: small integers, offsets, opcodes with repeats,
    # the kind of mix an executable or a database page holds.
    b = bytearray()
    while len(b) < size:
        kind = rng.randrange(4)
        if kind == 0:
            b += struct.pack("<IHH", rng.randrange(1 << 20), rng.randrange(300), 0)
        elif kind == 1:
            b += bytes(rng.choice((0x55, 0x8B, 0xEC, 0x83, 0xC4, 0xE8, 0x00, 0xFF))
                       for _ in range(rng.randrange(1, 12)))
        elif kind == 2:
            b += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 8)))
        else:
            back = rng.randrange(1, min(len(b), 30000) + 1) if b else 0
            n = rng.randrange(3, 80)
            if back:
                for _ in range(n):
                    b.append(b[-back])
    return bytes(b[:size])


def runs_corpus(rng, size):
    b = bytearray()
    while len(b) < size:
        b += bytes([rng.randrange(256)]) * rng.choice((1, 3, 258, 259, 1000, 40000))
    return bytes(b[:size])


def random_corpus(rng, size):
    return bytes(rng.getrandbits(8) for _ in range(size))


def deflate(data, level, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=15, memlevel=8):
    c = zlib.compressobj(level, zlib.DEFLATED, -wbits, memlevel, strategy)
    return c.compress(data) + c.flush()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1951)
    corpora = {
        "empty": b"",
        "one": b"A",
        "text": text_corpus(rng, 150000),
        "binary": binary_corpus(rng, 120000),
        "random": random_corpus(rng, 70000),
        "runs": runs_corpus(rng, 200000),
        "exact32k": text_corpus(rng, 32768),
        "exact64k": binary_corpus(rng, 65536),
    }
    # Text whose second half repeats its first at a distance of 32768.
    half = random_corpus(rng, 32768)
    corpora["repeat32k"] = half + half[:20000]

    manifest = []

    def add(name, variant, stream):
        fn = "%s.%s.deflate" % (name, variant)
        with open(os.path.join(out, fn), "wb") as f:
            f.write(stream)
        manifest.append("P %s %s.raw %08x" % (fn, name, zlib.crc32(corpora[name])))

    zopfli = shutil.which("zopfli")
    for name, data in corpora.items():
        with open(os.path.join(out, name + ".raw"), "wb") as f:
            f.write(data)
        for level in range(10):
            add(name, "z%d" % level, deflate(data, level))
        add(name, "huffman", deflate(data, 6, zlib.Z_HUFFMAN_ONLY))
        add(name, "rle", deflate(data, 6, zlib.Z_RLE))
        add(name, "fixed", deflate(data, 6, zlib.Z_FIXED))
        add(name, "fixed9", deflate(data, 9, zlib.Z_FIXED))
        add(name, "win9", deflate(data, 9, wbits=9, memlevel=1))
        if zopfli and data:
            with tempfile.TemporaryDirectory() as tmp:
                src = os.path.join(tmp, name)
                with open(src, "wb") as f:
                    f.write(data)
                stream = subprocess.run([zopfli, "--deflate", "--i5", "-c", src],
                                        check=True, stdout=subprocess.PIPE).stdout
            add(name, "zopfli", stream)

    # Encrypted members from Info-ZIP zip, written to a file and streamed
    # to a pipe.  zip gives encrypted members a data descriptor (flag
    # bit 3), so their check byte is the high byte of the time.
    zip_tool = shutil.which("zip")
    if zip_tool:
        for name, streamed in (("text", False), ("binary", True)):
            with tempfile.TemporaryDirectory() as tmp:
                src = os.path.join(tmp, name)
                with open(src, "wb") as f:
                    f.write(corpora[name])
                arc = os.path.join(tmp, "a.zip")
                if streamed:
                    with open(src, "rb") as stdin, open(arc, "wb") as stdout:
                        subprocess.run([zip_tool, "-q", "-P", "geheim", "-", "-"],
                                       check=True, stdin=stdin, stdout=stdout)
                else:
                    subprocess.run([zip_tool, "-q", "-P", "geheim", arc, name],
                                   check=True, cwd=tmp)
                z = open(arc, "rb").read()
            (sig, _ver, flags, method, mtime, mdate, crc, csize, _usize,
             nlen, xlen) = struct.unpack("<IHHHHHIIIHH", z[:30])
            assert sig == 0x04034B50 and method == 8 and flags & 1
            start = 30 + nlen + xlen
            if flags & 8:
                # sizes follow the data; take them from the central directory
                cen = z.rfind(b"PK\x01\x02")
                crc, csize = struct.unpack("<II", z[cen + 16:cen + 24])
            data = z[start:start + csize]
            fn = "%s.zip%s.member" % (name, "stream" if streamed else "")
            with open(os.path.join(out, fn), "wb") as f:
                f.write(data)
            assert crc == zlib.crc32(corpora[name])
            manifest.append("E %s %s.raw %08x %d %08x geheim"
                            % (fn, name, crc, flags, (mdate << 16) | mtime))

    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
