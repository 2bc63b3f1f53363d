#!/usr/bin/env python3
"""Draws the tile image of the credential provider: a light shield with a keyhole on a dark
blue ground, two colours, 128 x 128 pixels, written as a 24-bit Windows bitmap (tile.bmp).

Run it again after changing the drawing; the bitmap is kept in the repository, so the build
does not need Python."""
import math
import struct
import sys
from pathlib import Path

SIZE = 128
GROUND = (0x1F, 0x3A, 0x5F)  # dark blue (R, G, B)
SHIELD = (0xE9, 0xEE, 0xF3)  # light grey-white

CX = SIZE / 2
TOP, SHOULDER, TIP = 14.0, 62.0, 116.0  # shield: flat top, straight sides, pointed base
HALF_WIDTH = 40.0
HOLE_Y, HOLE_R = 52.0, 11.0  # keyhole: round head ...
SLOT_TOP_HALF, SLOT_BOTTOM_HALF, SLOT_END = 4.5, 9.0, 86.0  # ... and a widening slot


def shield_half_width(y):
    if y < TOP or y > TIP:
        return -1.0
    if y <= SHOULDER:
        return HALF_WIDTH
    t = (y - SHOULDER) / (TIP - SHOULDER)
    return HALF_WIDTH * math.cos(t * math.pi / 2) ** 0.85


def in_keyhole(x, y):
    if (x - CX) ** 2 + (y - HOLE_Y) ** 2 <= HOLE_R ** 2:
        return True
    if HOLE_Y <= y <= SLOT_END:
        t = (y - HOLE_Y) / (SLOT_END - HOLE_Y)
        return abs(x - CX) <= SLOT_TOP_HALF + t * (SLOT_BOTTOM_HALF - SLOT_TOP_HALF)
    return False


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    inside = abs(px - CX) <= shield_half_width(py) and not in_keyhole(px, py)
    return SHIELD if inside else GROUND


def bitmap():
    row_size = (SIZE * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(SIZE - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(SIZE):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        pixels += row
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)


if __name__ == "__main__":
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("tile.bmp")
    out.write_bytes(bitmap())
