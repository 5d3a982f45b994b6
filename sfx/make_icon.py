#!/usr/bin/env python3
"""Draws sfxstub's icon "MnIcon" and writes it as a Windows .ico file.

A parcel (the archive) with a zipper down its middle and a green arrow
pointing out of it, in 32x32 and 16x16, 16 colours each: small enough for
the 40960-byte stub and legible on the title bar.

    make_icon.py OUT.ico
"""
import struct
import sys

# The 16-colour palette every Windows display has (RGB).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_YELLOW, GREEN, GREY, LIME, YELLOW = 0, 3, 2, 8, 10, 11
CLEAR = None


def draw(size):
    """Rows top to bottom of palette indexes, CLEAR for transparent."""
    s = size / 32.0
    px = [[CLEAR] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour

    rect(3, 10, 29, 30, BLACK)           # parcel outline
    rect(4, 11, 28, 29, YELLOW)
    rect(4, 11, 28, 14, DARK_YELLOW)     # lid
    for y in range(11, 29, 2):           # zipper teeth
        rect(15, y, 17, y + 1, GREY)
        rect(17, y + 1, 19, y + 2, GREY)
    # Arrow out of the top: shaft and head.
    rect(22, 2, 26, 12, GREEN)
    for i in range(5):
        rect(18 + i, 5 - i, 30 - i, 6 - i, LIME)
    return px


def bitmap(size):
    px = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor = bytearray()
    and_mask = bytearray()
    mask_row = ((size + 31) // 32) * 4
    for row in reversed(px):             # bottom-up, as in every DIB
        for x in range(0, size, 2):
            a, b = (row[x] or 0), (row[x + 1] or 0)
            xor.append((a << 4) | b)
        bits = bytearray(mask_row)
        for x, c in enumerate(row):
            if c is CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask += bits
    return header + palette + bytes(xor) + bytes(and_mask)


def main():
    images = [bitmap(32), bitmap(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
