#!/usr/bin/env python3
"""Draws lodram's icon "PATCHICON" and writes it as a Windows .ico file.

   make_icon.py OUT.ico

Our own artwork, drawn here from a few shapes so that the repository
holds no opaque image: a sheet of paper with lines of text and a folded
corner, and a blue patch with stitches sewn over its lower left part.
Two images, 32x32 and 16x16, in 16 colours (4 bits per pixel with an
AND mask), which every Windows version shows.
"""
import struct
import sys

# The 16-colour palette of the icon (RGB).
PALETTE = [
    (0, 0, 0),        # 0 outline
    (255, 255, 255),  # 1 paper
    (192, 192, 192),  # 2 fold, shadow
    (128, 128, 128),  # 3 text lines
    (0, 64, 192),     # 4 patch
    (96, 160, 255),   # 5 patch light edge
    (255, 255, 128),  # 6 stitches
] + [(0, 0, 0)] * 9
TRANSPARENT = None


def draw(size):
    """Returns rows (top first) of palette indices or TRANSPARENT."""
    s = size / 32.0
    px = [[TRANSPARENT] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, c):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = c

    # Sheet with an outline, its top right corner folded.
    rect(5, 1, 27, 31, 0)
    rect(6, 2, 26, 30, 1)
    fold = 7
    for i in range(int(fold * s) + 1):
        for x in range(int((27 - fold) * s) + i, int(27 * s)):
            y = int(1 * s) + i
            if 0 <= x < size and 0 <= y < size:
                px[y][x] = TRANSPARENT
        x = int((27 - fold) * s) + i
        y = int(1 * s) + i
        if x < size and y < size:
            px[y][x] = 0
    rect(20, 2, 21, 8, 0)
    rect(20, 8, 27, 9, 0)
    rect(21, 3, 22, 8, 2)
    # Lines of text.
    for y in (11, 14, 17):
        rect(9, y, 23, y + 1, 3)
    # The patch, slightly out of the sheet, with its stitches.
    rect(3, 19, 19, 30, 0)
    rect(4, 20, 18, 29, 4)
    rect(4, 20, 18, 21, 5)
    rect(4, 20, 5, 29, 5)
    for x in range(6, 17, 3):
        rect(x, 22, x + 1, 23, 6)
        rect(x, 26, x + 1, 27, 6)
    return px


def image(size):
    px = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor_row = (size * 4 + 31) // 32 * 4
    and_row = (size + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(px):           # bottom-up rows
        bits = bytearray(xor_row)
        m = bytearray(and_row)
        for x, c in enumerate(row):
            value = 0 if c is TRANSPARENT else c
            bits[x // 2] |= value << (4 if x % 2 == 0 else 0)
            if c is TRANSPARENT:
                m[x // 8] |= 0x80 >> (x % 8)
        xor += bits
        mask += m
    return header + palette + bytes(xor) + bytes(mask)


def main():
    images = [(32, image(32)), (16, image(16))]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
