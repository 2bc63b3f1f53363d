"""What the tile and banner pictures share: the product's shield with its keyhole, and a writer
of 24-bit Windows bitmaps."""
import math
import struct


class Shield:
    """A shield with a flat top, straight sides down to the shoulder and a pointed base, with a
    keyhole cut out of it: a round head over a slot that widens downwards."""

    def __init__(self, cx, top, shoulder, tip, half_width, hole_y, hole_r, slot_top_half, slot_bottom_half,
                 slot_end):
        self.cx, self.top, self.shoulder, self.tip, self.half_width = cx, top, shoulder, tip, half_width
        self.hole_y, self.hole_r = hole_y, hole_r
        self.slot_top_half, self.slot_bottom_half, self.slot_end = slot_top_half, slot_bottom_half, slot_end

    def _half_width(self, y):
        if y < self.top or y > self.tip:
            return -1.0
        if y <= self.shoulder:
            return self.half_width
        t = (y - self.shoulder) / (self.tip - self.shoulder)
        return self.half_width * math.cos(t * math.pi / 2) ** 0.85

    def _in_keyhole(self, x, y):
        if (x - self.cx) ** 2 + (y - self.hole_y) ** 2 <= self.hole_r ** 2:
            return True
        if self.hole_y <= y <= self.slot_end:
            t = (y - self.hole_y) / (self.slot_end - self.hole_y)
            return abs(x - self.cx) <= self.slot_top_half + t * (self.slot_bottom_half - self.slot_top_half)
        return False

    def covers(self, x, y):
        """Whether pixel (x, y) is shield, sampled at its centre."""
        px, py = x + 0.5, y + 0.5
        return abs(px - self.cx) <= self._half_width(py) and not self._in_keyhole(px, py)


def bitmap(width, height, pixel):
    """A 24-bit bottom-up Windows bitmap of pixel(x, y) -> (R, G, B)."""
    row_size = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        pixels += row
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)
