#!/usr/bin/env python3
"""Draws the program's logo (64x64, 24-bit, white background; 128x128 for scaled screens, and
96x96 and 128x128 BMPs for Windows at 150 and 200 %) and icon (32x32, 32-bit)."""
import math
import struct
import sys
import zlib


def png(path, size, pixels, alpha):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b""
    for y in range(size):
        rows += b"\0" + b"".join(bytes(pixels(x, y)[: 4 if alpha else 3]) for x in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def bmp(path, size, pixels):
    """An 8-bit bottom-up BMP with a palette of the picture's own colours (the mark has two),
    as the Windows resource compiler takes it: a quarter of a 24-bit one."""
    colours = sorted({tuple(pixels(x, y)[:3]) for y in range(size) for x in range(size)})
    index = {colour: i for i, colour in enumerate(colours)}
    stride = (size + 3) & ~3
    rows = b""
    for y in reversed(range(size)):
        row = bytes(index[tuple(pixels(x, y)[:3])] for x in range(size))
        rows += row + b"\0" * (stride - len(row))
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    header = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 8, 0, len(rows), 2835, 2835, len(colours), 0)
    offset = 14 + len(header) + len(palette)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + header + palette + rows)


def mark(size, background):
    """A blue ring with a gap and an arrow head: 'brought up to date'."""
    centre = (size - 1) / 2
    outer, inner = size * 0.44, size * 0.30
    blue = (30, 90, 200, 255)

    def pixel(x, y):
        dx, dy = x - centre, y - centre
        radius = math.hypot(dx, dy)
        angle = math.degrees(math.atan2(-dy, dx)) % 360
        on_ring = inner <= radius <= outer and not (60 <= angle <= 100)
        # Arrow head at the gap's end, pointing clockwise.
        ax, ay = centre + (inner + outer) / 2 * math.cos(math.radians(100)), centre - (inner + outer) / 2 * math.sin(math.radians(100))
        head = abs(x - ax) + abs(y - ay) <= size * 0.16 and x >= ax - 1
        return blue if (on_ring or head) else background
    return pixel


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "resources"
    png(f"{folder}/logo.png", 64, mark(64, (255, 255, 255, 255)), alpha=False)
    png(f"{folder}/icon.png", 32, mark(32, (0, 0, 0, 0)), alpha=True)
    png(f"{folder}/logo-128.png", 128, mark(128, (255, 255, 255, 255)), alpha=False)
    for size in (96, 128):
        bmp(f"{folder}/logo-{size}.bmp", size, mark(size, (255, 255, 255, 255)))
