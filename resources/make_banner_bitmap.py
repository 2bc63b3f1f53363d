#!/usr/bin/env python3
"""Draws the built-in banner of the dialogs (bitmap 109): a blue band that lightens to the right,
the product's shield with its keyhole at the left and a light accent line along the bottom,
512 x 78 pixels (the banner control's 341 x 48 dialog units at the usual dialog font), written
as a 24-bit Windows bitmap (banner.bmp).

Run it again after changing the drawing; the bitmap is kept in the repository, so the build
does not need Python."""
import math
import struct
import sys
from pathlib import Path

WIDTH, HEIGHT = 512, 78
LEFT = (0x1F, 0x3A, 0x5F)  # dark blue (R, G, B), the tile's ground
RIGHT = (0x4A, 0x78, 0xA8)  # lighter blue
SHIELD = (0xE9, 0xEE, 0xF3)
ACCENT = (0xF2, 0xB1, 0x34)  # amber line
ACCENT_ROWS = 3

# The shield of the tile, scaled to the band: centre, flat top, shoulder, tip, half width.
CX, TOP, SHOULDER, TIP, HALF_WIDTH = 40.0, 10.0, 38.0, 68.0, 22.0
HOLE_Y, HOLE_R = 32.0, 6.0
SLOT_TOP_HALF, SLOT_BOTTOM_HALF, SLOT_END = 2.5, 5.0, 52.0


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
    if y >= HEIGHT - ACCENT_ROWS:
        return ACCENT
    px, py = x + 0.5, y + 0.5
    if abs(px - CX) <= shield_half_width(py) and not in_keyhole(px, py):
        return SHIELD
    t = x / (WIDTH - 1)
    return tuple(round(a + (b - a) * t) for a, b in zip(LEFT, RIGHT))


def bitmap():
    row_size = (WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        pixels += row
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)


if __name__ == "__main__":
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("banner.bmp")
    out.write_bytes(bitmap())
