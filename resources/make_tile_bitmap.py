#!/usr/bin/env python3
"""Draws the tile image of the credential provider: a light shield with a keyhole on a dark
blue ground, two colours, 128 x 128 pixels, written as a 24-bit Windows bitmap (tile.bmp).

Run it again after changing the drawing; the bitmap is kept in the repository, so the build
does not need Python."""
import sys
from pathlib import Path

from bitmap_art import Shield, bitmap

SIZE = 128
GROUND = (0x1F, 0x3A, 0x5F)  # dark blue (R, G, B)
SHIELD = (0xE9, 0xEE, 0xF3)  # light grey-white

SHAPE = Shield(cx=SIZE / 2, top=14.0, shoulder=62.0, tip=116.0, half_width=40.0, hole_y=52.0, hole_r=11.0,
               slot_top_half=4.5, slot_bottom_half=9.0, slot_end=86.0)


def pixel(x, y):
    return SHIELD if SHAPE.covers(x, y) else GROUND


if __name__ == "__main__":
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("tile.bmp")
    out.write_bytes(bitmap(SIZE, SIZE, pixel))
