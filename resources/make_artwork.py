#!/usr/bin/env python3
"""Draws the module's own artwork: icon 100 (zubsfx.ico) and the side
picture, bitmap 101 (zubsfx.bmp).

Both show the same motif: a closed parcel with a downward arrow, the sign of
something that unpacks itself. Everything is drawn here from plain shapes, so
the files can be regenerated at any time:

    python3 resources/make_artwork.py

The picture is a 16-colour bitmap to keep the module small; its height fits
the picture area of the start and licence windows (61 x 186 dialog units).
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- Shapes ----------------------------------------------------------------
# A shape answers whether a point (in a 0..1 square) is inside it.


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    return inside


# The parcel motif, back to front: (shape, RGB colour).
PARCEL_TOP = polygon([(0.14, 0.36), (0.50, 0.20), (0.86, 0.36), (0.50, 0.52)])
PARCEL_LEFT = polygon([(0.14, 0.36), (0.50, 0.52), (0.50, 0.94), (0.14, 0.78)])
PARCEL_RIGHT = polygon([(0.50, 0.52), (0.86, 0.36), (0.86, 0.78), (0.50, 0.94)])
TAPE = polygon([(0.30, 0.29), (0.38, 0.255), (0.74, 0.41), (0.66, 0.445)])
ARROW = polygon([(0.42, 0.02), (0.58, 0.02), (0.58, 0.22), (0.70, 0.22),
                 (0.50, 0.42), (0.30, 0.22), (0.42, 0.22)])

MOTIF = [
    (PARCEL_LEFT, (196, 140, 72)),
    (PARCEL_RIGHT, (160, 106, 48)),
    (PARCEL_TOP, (226, 178, 112)),
    (TAPE, (240, 226, 190)),
    (ARROW, (32, 96, 200)),
]
OUTLINE = (60, 40, 20)


def motif_colour(x, y):
    """Colour of the motif at (x, y), or None outside it."""
    colour = None
    for shape, c in MOTIF:
        if shape(x, y):
            colour = c
    return colour


def motif_sample(x, y, step):
    """Colour with a dark rim where the motif meets the outside."""
    c = motif_colour(x, y)
    if c is None:
        return None
    for dx, dy in ((step, 0), (-step, 0), (0, step), (0, -step)):
        if motif_colour(x + dx, y + dy) is None:
            return OUTLINE
    return c


# ---- Icon ------------------------------------------------------------------


def icon_image(size):
    """One 32-bit icon image (BITMAPINFOHEADER, BGRA rows bottom-up, AND mask)."""
    grid = 4  # samples per pixel side, for smooth edges
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(grid):
                for sx in range(grid):
                    x = (px + (sx + 0.5) / grid) / size
                    y = (py + (sy + 0.5) / grid) / size
                    c = motif_sample(x, y, 1.2 / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                row.append((r // a, g // a, b // a, a * 255 // (grid * grid)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(
        bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for px, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[px // 8] |= 0x80 >> (px % 8)
        mask += bits
    return header + pixels + bytes(mask)


def write_icon(path, sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


# ---- Side picture ------------------------------------------------------------

PICTURE_WIDTH = 90
PICTURE_HEIGHT = 300

# 16 colours: a blue ramp for the background, then the motif's colours.
RAMP = [(int(18 + 14 * i), int(44 + 17 * i), int(96 + 16 * i)) for i in range(10)]
PALETTE = RAMP + [c for _, c in MOTIF] + [OUTLINE]
assert len(PALETTE) == 16

BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def picture_index(px, py):
    # The motif sits in a square near the bottom of the picture.
    side = PICTURE_WIDTH - 16
    left, top = 8, PICTURE_HEIGHT - side - 20
    if left <= px < left + side and top <= py < top + side:
        c = motif_sample((px - left + 0.5) / side, (py - top + 0.5) / side, 1.0 / side)
        if c is not None:
            return PALETTE.index(c)
    # Background: a ramp from dark (top) to light (bottom), dithered.
    level = py / (PICTURE_HEIGHT - 1) * (len(RAMP) - 1)
    base = int(level)
    frac = level - base
    if base + 1 < len(RAMP) and frac * 16 > BAYER[py % 4][px % 4] + 0.5:
        base += 1
    return base


def write_picture(path):
    row_bytes = ((PICTURE_WIDTH * 4 + 31) // 32) * 4
    pixels = bytearray()
    for py in reversed(range(PICTURE_HEIGHT)):
        row = bytearray(row_bytes)
        for px in range(PICTURE_WIDTH):
            index = picture_index(px, py)
            row[px // 2] |= index << (4 if px % 2 == 0 else 0)
        pixels += row
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, PICTURE_WIDTH, PICTURE_HEIGHT, 1, 4, 0,
                       len(pixels), 2835, 2835, 16, 16)
    offset = 14 + len(info) + len(palette)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + palette + bytes(pixels))


if __name__ == "__main__":
    write_icon(os.path.join(HERE, "zubsfx.ico"), [16, 32, 48])
    write_picture(os.path.join(HERE, "zubsfx.bmp"))
