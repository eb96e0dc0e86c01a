#!/usr/bin/env python3
"""Draws the window icon of the firm and login dialogs: a yellow smiling face
in the 16-colour palette, at 16 x 16 and 32 x 32 pixels. Writes
smiley16.png and smiley32.png (4-bit indexed PNG, one palette entry
transparent) beside this script. Standard library only; run it again after
changing the drawing and commit the PNGs with it."""

import math
import os
import struct
import zlib

# The 16 colours of the classic 4-bit palette. Index 13 (magenta) is not
# drawn with: it is the transparent background.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, OLIVE, YELLOW, WHITE, CLEAR = 0, 3, 11, 15, 13


def face(size):
    """One row of palette indexes per pixel row."""
    c = (size - 1) / 2.0
    r = size / 2.0 - 0.25
    outline = max(1.35, size / 16.0)
    # Eyes: upright ovals; mouth: the lower part of a circle.
    eye_dx, eye_dy = size * 0.18, size * 0.14
    eye_rx, eye_ry = max(0.75, size * 0.055), max(1.1, size * 0.10)
    mouth_r, mouth_w = size * 0.28, max(0.9, size * 0.055)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = x - c, y - c
            d = math.hypot(dx, dy)
            if d > r:
                row.append(CLEAR)
                continue
            if d > r - outline:
                row.append(BLACK)
                continue
            px = YELLOW
            # A shade along the lower right rim gives the face some depth.
            if size >= 32 and d > r - outline - 2.2 and dx + dy > size * 0.25:
                px = OLIVE
            # A small highlight at the upper left.
            if size >= 32 and math.hypot(dx + size * 0.22, dy + size * 0.26) < size * 0.06:
                px = WHITE
            for side in (-1, 1):
                ex, ey = dx - side * eye_dx, dy + eye_dy
                if (ex / eye_rx) ** 2 + (ey / eye_ry) ** 2 <= 1.0:
                    px = BLACK
            md = math.hypot(dx, dy + size * 0.04)
            if dy > size * 0.06 and abs(md - mouth_r) <= mouth_w and abs(dx) < mouth_r * 0.9:
                px = BLACK
            row.append(px)
        rows.append(row)
    return rows


def png(rows):
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for i in range(0, width, 2):
            hi = row[i]
            lo = row[i + 1] if i + 1 < width else 0
            raw.append((hi << 4) | lo)
    ihdr = struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0)
    plte = b"".join(bytes(rgb) for rgb in PALETTE)
    trns = bytes(0 if i == CLEAR else 255 for i in range(len(PALETTE)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"PLTE", plte) + chunk(b"tRNS", trns)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in (16, 32):
        with open(os.path.join(here, "smiley%d.png" % size), "wb") as f:
            f.write(png(face(size)))


if __name__ == "__main__":
    main()
