#!/usr/bin/env python3
"""Draws the built-in banner of the dialogs (bitmap 109): a blue band that lightens to the right,
the product's shield with its keyhole at the left and a light accent line along the bottom,
512 x 78 pixels (the banner control's 341 x 48 dialog units at the usual dialog font), written
as a 24-bit Windows bitmap (banner.bmp).

Run it again after changing the drawing; the bitmap is kept in the repository, so the build
does not need Python."""
import sys
from pathlib import Path

from bitmap_art import Shield, bitmap

WIDTH, HEIGHT = 512, 78
LEFT = (0x1F, 0x3A, 0x5F)  # dark blue (R, G, B), the tile's ground
RIGHT = (0x4A, 0x78, 0xA8)  # lighter blue
SHIELD = (0xE9, 0xEE, 0xF3)
ACCENT = (0xF2, 0xB1, 0x34)  # amber line
ACCENT_ROWS = 3

# The shield of the tile, scaled to the band.
SHAPE = Shield(cx=40.0, top=10.0, shoulder=38.0, tip=68.0, half_width=22.0, hole_y=32.0, hole_r=6.0,
               slot_top_half=2.5, slot_bottom_half=5.0, slot_end=52.0)


def pixel(x, y):
    if y >= HEIGHT - ACCENT_ROWS:
        return ACCENT
    if SHAPE.covers(x, y):
        return SHIELD
    t = x / (WIDTH - 1)
    return tuple(round(a + (b - a) * t) for a, b in zip(LEFT, RIGHT))


if __name__ == "__main__":
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("banner.bmp")
    out.write_bytes(bitmap(WIDTH, HEIGHT, pixel))
