#!/usr/bin/env python3
"""Writes a ZIP archive of one file deflated by libdeflate at level 12.

  deflate_zip.py OUT.zip FILE NAME

The strongest deflate at hand is what a vendor ships, and Python's zlib
stops at level 9; so the member's data is the raw deflate stream that
`libdeflate-gzip -12` writes inside its gzip frame, and the archive's
records around it are written here.  NAME is stored as given (ASCII or
code page 950 bytes are what the stub expects).  The archive is read
back and its CRC checked before the script says it is done.
"""
import struct
import subprocess
import sys
import time
import zipfile
import zlib

GZIP_FLAG_HCRC, GZIP_FLAG_EXTRA, GZIP_FLAG_NAME, GZIP_FLAG_COMMENT = 2, 4, 8, 16
DEFLATED = 8
VERSION = 20


def raw_deflate(path):
    """The deflate stream of `libdeflate-gzip -12`, its gzip frame taken off."""
    gz = subprocess.run(['libdeflate-gzip', '-12', '-c', path], check=True,
                        stdout=subprocess.PIPE).stdout
    if gz[:3] != b'\x1f\x8b\x08':
        sys.exit('deflate_zip: libdeflate-gzip wrote no gzip stream')
    flags, at = gz[3], 10
    if flags & GZIP_FLAG_EXTRA:
        at += 2 + struct.unpack_from('<H', gz, at)[0]
    for flag in (GZIP_FLAG_NAME, GZIP_FLAG_COMMENT):
        if flags & flag:
            at = gz.index(b'\0', at) + 1
    if flags & GZIP_FLAG_HCRC:
        at += 2
    return gz[at:-8]


def dos_time(seconds):
    t = time.localtime(seconds)
    return (((t.tm_year - 1980) << 9 | t.tm_mon << 5 | t.tm_mday) << 16
            | t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec // 2)


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: deflate_zip.py OUT.zip FILE NAME')
    out, path, name = sys.argv[1], sys.argv[2], sys.argv[3].encode('utf-8')
    with open(path, 'rb') as f:
        data = f.read()
    packed = raw_deflate(path)
    crc = zlib.crc32(data)
    stamp = dos_time(time.time())
    fields = (VERSION, 0, DEFLATED, stamp & 0xFFFF, stamp >> 16, crc, len(packed), len(data),
              len(name))
    local = struct.pack('<IHHHHHIIIHH', 0x04034B50, *fields, 0) + name
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, VERSION, *fields, 0, 0, 0, 0, 0,
                          0) + name
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central),
                      len(local) + len(packed), 0)
    with open(out, 'wb') as f:
        f.write(local + packed + central + end)
    with zipfile.ZipFile(out) as z:
        if z.testzip() is not None or z.read(z.namelist()[0]) != data:
            sys.exit('deflate_zip: the archive does not read back')


if __name__ == '__main__':
    main()
