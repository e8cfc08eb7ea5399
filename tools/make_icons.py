#!/usr/bin/env python3
"""Draws vorn's icon: a teal rounded square holding a light speech bubble
with a "v" cut into it. Writes the SVG and the PNG sizes from the same
geometry, so the two never drift apart. Run by hand after changing the mark;
its output is committed in app/icons/ (no SVG renderer is needed to build).

    python3 tools/make_icons.py app/icons
"""
import struct
import sys
import zlib
from pathlib import Path

CANVAS = 256
TEAL = (0x14, 0x75, 0x64)
LIGHT = (0xEF, 0xF1, 0xF5)

# (x0, y0, x1, y1, corner radius) in canvas units.
TILE = (16, 16, 240, 240, 52)
BUBBLE = (50, 58, 206, 168, 30)
# The bubble's tail, down and to the left, and the "v".
TAIL = [(78, 160), (120, 160), (70, 204)]
VEE = [(90, 84), (114, 84), (128, 118), (142, 84), (166, 84), (140, 144), (116, 144)]

# Files and their sizes in pixels.
SIZES = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256}
SAMPLES = 6  # per pixel and axis


def in_rounded(box, x, y):
    x0, y0, x1, y1, r = box
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_polygon(points, x, y):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def colour_at(x, y):
    """The colour of the topmost shape at a canvas point, or None."""
    if in_polygon(VEE, x, y):
        return TEAL
    if in_rounded(BUBBLE, x, y) or in_polygon(TAIL, x, y):
        return LIGHT
    if in_rounded(TILE, x, y):
        return TEAL
    return None


def render(size):
    scale = CANVAS / size
    rows = []
    for py in range(size):
        row = bytearray([0])  # PNG filter: none
        for px in range(size):
            r = g = b = hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) * scale,
                                  (py + (sy + 0.5) / SAMPLES) * scale)
                    if c:
                        r, g, b, hits = r + c[0], g + c[1], b + c[2], hits + 1
            if hits:
                row += bytes((round(r / hits), round(g / hits), round(b / hits),
                              round(255 * hits / SAMPLES ** 2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    def hexa(c):
        return "#%02x%02x%02x" % c

    def rect(box, colour):
        x0, y0, x1, y1, r = box
        return (f'  <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" '
                f'rx="{r}" fill="{hexa(colour)}"/>\n')

    def path(points, colour):
        d = "M" + " L".join(f"{x} {y}" for x, y in points) + " Z"
        return f'  <path d="{d}" fill="{hexa(colour)}"/>\n'

    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{CANVAS}" height="{CANVAS}" '
            f'viewBox="0 0 {CANVAS} {CANVAS}">\n' + rect(TILE, TEAL) + rect(BUBBLE, LIGHT) +
            path(TAIL, LIGHT) + path(VEE, TEAL) + "</svg>\n")


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "app/icons")
    out.mkdir(parents=True, exist_ok=True)
    (out / "icon.svg").write_text(svg())
    for name, size in SIZES.items():
        (out / name).write_bytes(render(size))


if __name__ == "__main__":
    main()
