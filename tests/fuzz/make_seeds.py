#!/usr/bin/env python3
"""Seed corpora of the self-extractor fuzz targets, written into
OUT/zip_fuzz, OUT/sfxheader_fuzz and OUT/inflate_fuzz:

  zip_fuzz        archives from Python's zipfile (stored, deflated, data
                  descriptors, folders, an empty member, a Big5 name) and,
                  when Info-ZIP zip is installed, with encrypted members;
                  members are named like the files already in the target's
                  destination (FuzzInputs.h: ExistingFiles), so replacing
                  runs from the first input
  sfxheader_fuzz  self-extractor headers (options, texts, "><" folders)
                  followed by a small archive
  inflate_fuzz    raw deflate streams from zlib at several levels and
                  strategies

usage: make_seeds.py OUT
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

EXISTING = ["a.txt", "sub/b.txt", "c.bin"]   # as in FuzzInputs.h
PASSWORD = b"fuzz"                            # FuzzPassword in FuzzSfxUi.cpp


def text(seed, size):
    """Bytes like OldBytes of FuzzInputs.h (any text would do)."""
    x = (seed * 2654435761 + 12345) & 0xFFFFFFFF
    out = bytearray()
    for _ in range(size):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(32 + (x >> 16) % 95)
    return bytes(out)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def zip_bytes(members, compression=zipfile.ZIP_DEFLATED, streamed=False):
    """members: (name, data) pairs; a name ending in "/" is a folder."""
    buf = io.BytesIO()
    target = buf
    if streamed:
        # A stream zipfile cannot seek in gets data descriptors (flag 3).
        class Unseekable(io.RawIOBase):
            def writable(self):
                return True

            def write(self, b):
                return buf.write(b)
        target = Unseekable()
    with zipfile.ZipFile(target, "w", compression) as z:
        for name, data in members:
            if name.endswith("/"):
                z.writestr(zipfile.ZipInfo(name), b"")
            else:
                z.writestr(name, data)
    return buf.getvalue()


def zip_seeds(out):
    new = [("a.txt", b"replacement text\r\n" * 20), ("sub/b.txt", text(9, 700)),
           ("c.bin", bytes(range(256)) * 3), ("new/d.txt", b"a new file\r\n")]
    write(out, "deflated.zip", zip_bytes(new))
    write(out, "stored.zip", zip_bytes(new, zipfile.ZIP_STORED))
    write(out, "streamed.zip", zip_bytes(new, streamed=True))
    write(out, "folders.zip", zip_bytes([("sub/", b""), ("sub/deep/", b""),
                                         ("sub/deep/e.txt", b"x" * 5000), ("empty.txt", b"")]))
    write(out, "big5name.zip", zip_bytes([("\u4e2d\u6587.txt".encode("big5").decode("latin-1"),
                                           b"big5 name\r\n"), ("a.txt", text(10, 3000))]))
    write(out, "large.zip", zip_bytes([("c.bin", zlib.compress(text(11, 40000)) * 3)]))
    if shutil.which("zip"):
        with tempfile.TemporaryDirectory() as tmp:
            for name, data in new:
                path = os.path.join(tmp, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
            for method, flag in (("encrypted-deflated.zip", "-6"), ("encrypted-stored.zip", "-0")):
                archive = os.path.join(tmp, method)
                subprocess.run(["zip", "-q", flag, "-P", PASSWORD.decode(), "-r", archive,
                                "a.txt", "sub", "c.bin"], cwd=tmp, check=True)
                with open(archive, "rb") as f:
                    write(out, method, f.read())


def sfx_header(options, caption=b"", folder=b"", command=b"", message=b""):
    body = b"".join(bytes([len(t)]) + t for t in (caption, folder, command, message))
    return b"MPV" + bytes([options]) + b"\0\0" + struct.pack("<H", 8 + len(body)) + body


def header_seeds(out):
    archive = zip_bytes([("a.txt", b"hello\r\n"), ("sub/b.txt", text(12, 400))])
    cases = {
        "plain": sfx_header(0),
        "texts": sfx_header(0, b"Setup", b"C:\\Program Files\\App", b"setup.exe /q",
                            b"\x01Install now?"),
        "tempfolder": sfx_header(0x10, b"Setup", b"><app", b"", b"\x02Continue?"),
        "registry": sfx_header(0x03, b"", b"HKLM\\Software\\App\\Path", b"run.bat"),
        "alloptions": sfx_header(0xFF, b"x" * 255, b"y" * 255, b"z" * 255, b"w" * 255),
        "big5": sfx_header(0x04, "\u5b89\u88dd".encode("big5"), "><\u8cc7\u6599".encode("big5")),
    }
    for name, header in cases.items():
        write(out, name + ".bin", header + archive)
    write(out, "comment.bin", sfx_header(0) + archive[:-2] + struct.pack("<H", 5) + b"hello")


def inflate_seeds(out):
    samples = [b"", b"a", text(13, 100), text(14, 5000), bytes(range(256)) * 40,
               b"abc" * 10000, bytes(3000)]
    for i, data in enumerate(samples):
        for level, strategy in ((0, zlib.Z_DEFAULT_STRATEGY), (1, zlib.Z_DEFAULT_STRATEGY),
                                (9, zlib.Z_DEFAULT_STRATEGY), (9, zlib.Z_FIXED),
                                (9, zlib.Z_HUFFMAN_ONLY), (6, zlib.Z_RLE)):
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
            write(out, "s%d-l%d-s%d.deflate" % (i, level, strategy), c.compress(data) + c.flush())


def main():
    out = sys.argv[1]
    zip_seeds(os.path.join(out, "zip_fuzz"))
    header_seeds(os.path.join(out, "sfxheader_fuzz"))
    inflate_seeds(os.path.join(out, "inflate_fuzz"))


if __name__ == "__main__":
    main()
