#!/usr/bin/env python3
# Draws setup.exe's own pictures beside this script with the shapes of the program's icon
# script: the finish page's bitmap (finish.bmp, 8 bits a pixel; its pure red background is
# mapped to the button-face colour when setup loads it, so no pixel is blended with it) and
# the removal icon (remove.ico, icon 2, the uninstall link's). Run it again after a change:
#   python3 program/setup/art/drawart.py
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "lang", "english", "parts", "icons"))
from drawicons import (BLUE, GREEN, GREY, INK, PAPER, RED, WHITE, YELLOW, badge, circle, cross,  # noqa: E402
                       envelope, icon_image, lines, rect, render, samples, write_ico)

BACKGROUND = (255, 0, 0)


def box(x0, y0, x1, y1, colour):
    return [(rect(x0, y0, x1, y1), colour), (lines([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], 0.05, closed=True), INK)]


# The finish picture, x from 0 to 1 across the bitmap and y in the same unit downwards: a
# parcel with the program's envelope on it and a green tick, among a few soft circles.
FINISH = ([(circle(0.22, 0.30, 0.14), (250, 225, 150)), (circle(0.82, 0.50, 0.09), (200, 220, 250)),
           (circle(0.20, 1.52, 0.08), (200, 235, 205)), (circle(0.80, 1.62, 0.05), (250, 225, 150))]
          + box(0.12, 0.92, 0.88, 1.40, (215, 175, 115))
          + [(rect(0.46, 0.92, 0.54, 1.40), (185, 140, 85))]
          + envelope(0.20, 0.56, 0.80, 0.92, YELLOW, 0.03)
          + badge(GREEN, 0.70, 1.22, 0.19)
          + [(lines([(0.60, 1.22), (0.68, 1.30), (0.82, 1.13)], 0.07), WHITE)])

# The removal icon: a program window with a red cross badge.
REMOVE = (box(0.06, 0.10, 0.84, 0.78, PAPER) + [(rect(0.06, 0.10, 0.84, 0.24), BLUE)]
          + [(rect(0.16, y, 0.62, y + 0.06), GREY) for y in (0.34, 0.48)]
          + badge(RED, 0.72, 0.72, 0.22) + cross(WHITE, 0.72, 0.72, 0.10, 0.08))


def picture(shapes, width, height, n=4):
    """Rows of RGB, top row first: each pixel takes the colour that covers most of its samples
    (the background included), so no colour is a blend."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            votes = {}
            for colour in samples(shapes, px, py, width, n):
                colour = colour or BACKGROUND
                votes[colour] = votes.get(colour, 0) + 1
            row.append(max(votes, key=votes.get))
        rows.append(row)
    return rows


def write_bmp8(path, rows):
    colours = sorted({c for row in rows for c in row})
    assert len(colours) <= 256
    index = {c: i for i, c in enumerate(colours)}
    height, width = len(rows), len(rows[0])
    stride = (width + 3) // 4 * 4
    palette = b"".join(struct.pack("<BBBB", c[2], c[1], c[0], 0) for c in colours)
    pixels = b"".join(bytes(index[c] for c in row) + b"\0" * (stride - width) for row in reversed(rows))
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835, len(colours), 0)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + palette + pixels)


if __name__ == "__main__":
    write_bmp8(os.path.join(HERE, "finish.bmp"), picture(FINISH, 112, 200))
    write_ico(os.path.join(HERE, "remove.ico"), [(s, icon_image(render(REMOVE, s))) for s in (16, 32)])
    print("finish.bmp remove.ico")
