#!/usr/bin/env python3
"""Writes an icon file of 16-colour (4 bits a pixel) images in the 16
standard colours, each with its transparency mask.

usage: write_ico.py OUT.ico SIZE:RAW [SIZE:RAW ...]
RAW is the picture as 8-bit RGBA bytes (ImageMagick: convert x.png rgba:x.raw);
every opaque pixel must be one of the 16 colours."""
import struct
import sys

PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]


def padded(row):
    return row + b"\0" * (-len(row) % 4)


def image(size, rgba):
    if len(rgba) != size * size * 4:
        sys.exit(f"{size}x{size} picture: expected {size * size * 4} bytes, got {len(rgba)}")
    xor_rows, and_rows = [], []
    for y in range(size):
        indexes, mask = [], []
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            if a < 128:
                indexes.append(0)
                mask.append(1)
                continue
            if (r, g, b) not in PALETTE:
                sys.exit(f"pixel {x},{y} of the {size}x{size} picture is not one of the 16 colours: {r},{g},{b}")
            indexes.append(PALETTE.index((r, g, b)))
            mask.append(0)
        xor = bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, size, 2))
        bits = bytes(sum(mask[i + k] << (7 - k) for k in range(8)) for i in range(0, size, 8))
        xor_rows.append(padded(xor))
        and_rows.append(padded(bits))
    # Rows are stored bottom-up.
    pixels = b"".join(reversed(xor_rows)) + b"".join(reversed(and_rows))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(pixels), 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + pixels


def main():
    out, pictures = sys.argv[1], sys.argv[2:]
    images = []
    for picture in pictures:
        size, path = picture.split(":", 1)
        with open(path, "rb") as f:
            images.append((int(size), image(int(size), f.read())))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4, len(blob), offset + len(data))
        data += blob
    with open(out, "wb") as f:
        f.write(directory + entries + data)


if __name__ == "__main__":
    main()
