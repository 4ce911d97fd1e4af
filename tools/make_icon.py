#!/usr/bin/env python3
"""Writes resources/mainicon.ico, the updater's icon: a blue square with a white downward arrow,
one image of 32 by 32 pixels in 256 colours (8 bits per pixel, palettised). Deterministic; run it
again after changing the design:  python3 tools/make_icon.py resources/mainicon.ico"""

import struct
import sys

SIZE = 32
# Palette indices; the remaining entries of the 256 are black.
TRANSPARENT, WHITE, BLUE, DARK_BLUE = 0, 1, 2, 3
PALETTE = [(0, 0, 0), (255, 255, 255), (30, 100, 210), (10, 40, 110)]


def pixel(x, y):
    """The palette index at (x, y), y counted from the top."""
    if x in (0, SIZE - 1) and y in (0, SIZE - 1):
        return TRANSPARENT  # cut corners
    if x in (0, SIZE - 1) or y in (0, SIZE - 1):
        return DARK_BLUE
    # The arrow: a shaft from y 6 to 17, a head from y 16 to 26 narrowing to a point.
    if 13 <= x <= 18 and 6 <= y <= 17:
        return WHITE
    if 16 <= y <= 26 and abs(x - 15.5) <= 26 - y:
        return WHITE
    return BLUE


def icon():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    # Bitmap rows are stored bottom-up; the AND mask marks transparent pixels with 1.
    colour = b"".join(bytes(row) for row in reversed(rows))
    mask = b""
    for row in reversed(rows):
        bits = 0
        for x, index in enumerate(row):
            if index == TRANSPARENT:
                bits |= 1 << (SIZE - 1 - x)
        mask += struct.pack(">I", bits)  # 32 bits, already a multiple of four bytes
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    palette += b"\0" * (4 * (256 - len(PALETTE)))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 8, 0, len(colour) + len(mask), 0, 0, 256, 0)
    image = header + palette + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(icon())
