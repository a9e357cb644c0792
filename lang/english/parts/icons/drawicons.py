#!/usr/bin/env python3
# Draws the main window's icons (account states, sidebar, toolbar) into the .ico files beside
# this script, and the toolbar icons of the inbox pane and the trash can into ../inbox: each picture is a list of shapes in a unit square, rendered with 4x4 samples a
# pixel at every size the icon needs. Run it again after changing a picture:
#   python3 lang/english/parts/icons/drawicons.py
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


# Shapes: functions of a point (x, y in 0..1, y downwards) that say whether it is inside.
def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w, start=0.0, end=360.0):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > w / 2:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return start <= a <= end if start <= end else (a >= start or a <= end)
    return inside


def poly(*pts):
    def inside(x, y):
        n, c = len(pts), False
        for i in range(n):
            (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c
    return inside


def line(xa, ya, xb, yb, w):
    def inside(x, y):
        dx, dy = xb - xa, yb - ya
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - xa - t * dx, y - ya - t * dy) <= w / 2
    return inside


def lines(pts, w, closed=False):
    segs = [line(*pts[i], *pts[i + 1], w) for i in range(len(pts) - 1)]
    if closed:
        segs.append(line(*pts[-1], *pts[0], w))
    return lambda x, y: any(s(x, y) for s in segs)


def moved(shape, dx, dy, k=1.0):
    return lambda x, y: shape((x - dx) / k, (y - dy) / k)


INK = (40, 40, 48)
WHITE = (255, 255, 255)


def envelope(x0, y0, x1, y1, body, w):
    """An envelope: the body, its outline and the flap's V."""
    mx = (x0 + x1) / 2
    my = y0 + (y1 - y0) * 0.55
    return [
        (rect(x0, y0, x1, y1), body),
        (lines([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], w, closed=True), INK),
        (lines([(x0, y0), (mx, my), (x1, y0)], w), INK),
    ]


def person(cx, colour):
    return [
        (circle(cx, 0.30, 0.16), colour),
        (ring(cx, 0.30, 0.16, 0.06), INK),
        (poly((cx - 0.34, 0.92), (cx - 0.30, 0.62), (cx - 0.14, 0.52), (cx + 0.14, 0.52),
              (cx + 0.30, 0.62), (cx + 0.34, 0.92)), colour),
        (lines([(cx - 0.34, 0.92), (cx - 0.30, 0.62), (cx - 0.14, 0.52), (cx + 0.14, 0.52),
                (cx + 0.30, 0.62), (cx + 0.34, 0.92)], 0.06, closed=True), INK),
    ]


def bubble(colour):
    outline = [(0.08, 0.10), (0.92, 0.10), (0.92, 0.66), (0.42, 0.66), (0.22, 0.88), (0.26, 0.66),
               (0.08, 0.66)]
    return [(poly(*outline), (250, 250, 245)), (lines(outline, 0.06, closed=True), INK)] + [
        (rect(0.20, y, 0.80, y + 0.06), colour) for y in (0.22, 0.34, 0.46)]


def check(colour, x=0.0, y=0.0, k=1.0):
    pts = [(0.46, 0.70), (0.62, 0.86), (0.96, 0.46)]
    return [(moved(lines(pts, 0.20), x, y, k), WHITE), (moved(lines(pts, 0.12), x, y, k), colour)]


def cross(colour, cx, cy, r, w):
    return [(line(cx - r, cy - r, cx + r, cy + r, w), colour), (line(cx - r, cy + r, cx + r, cy - r, w), colour)]


def badge(colour, cx=0.72, cy=0.72, r=0.26):
    return [(circle(cx, cy, r + 0.05), WHITE), (circle(cx, cy, r), colour)]


def arrow_down(cx, y0, y1, colour, w):
    head = (y1 - y0) * 0.45
    return [(rect(cx - w / 2, y0, cx + w / 2, y1 - head * 0.6), colour),
            (poly((cx - w * 1.25, y1 - head), (cx + w * 1.25, y1 - head), (cx, y1)), colour)]


BLUE = (40, 110, 210)
GREEN = (40, 160, 60)
RED = (210, 40, 40)
ORANGE = (235, 150, 20)
GREY = (150, 150, 158)
PAPER = (250, 250, 245)
YELLOW = (250, 205, 60)
PURPLE = (130, 70, 180)

PICTURES = {
    # Account states, 16 x 16 in the list (also 32 x 32).
    "nomail": envelope(0.06, 0.22, 0.94, 0.80, (225, 225, 225), 0.08),
    "mail": envelope(0.06, 0.22, 0.94, 0.80, YELLOW, 0.08) + badge(RED, 0.80, 0.24, 0.17),
    "polling": [(ring(0.5, 0.5, 0.32, 0.16, 200, 340), BLUE), (ring(0.5, 0.5, 0.32, 0.16, 20, 160), BLUE),
                (poly((0.66, 0.18), (0.98, 0.30), (0.74, 0.50)), BLUE),
                (poly((0.34, 0.82), (0.02, 0.70), (0.26, 0.50)), BLUE)],
    "locked": [(ring(0.5, 0.40, 0.20, 0.12, 180, 360), GREY), (rect(0.30, 0.40, 0.70, 0.46), GREY),
               (rect(0.18, 0.46, 0.82, 0.92), (215, 160, 30)),
               (lines([(0.18, 0.46), (0.82, 0.46), (0.82, 0.92), (0.18, 0.92)], 0.07, closed=True), INK),
               (rect(0.46, 0.60, 0.54, 0.78), INK)],
    "failed": [(circle(0.5, 0.5, 0.46), RED)] + cross(WHITE, 0.5, 0.5, 0.20, 0.14),
    "suspended": [(circle(0.5, 0.5, 0.46), ORANGE), (rect(0.32, 0.26, 0.44, 0.74), WHITE),
                  (rect(0.56, 0.26, 0.68, 0.74), WHITE)],
    "proxy": [(rrect(0.04, 0.04, 0.96, 0.96, 0.16), PURPLE),
              (rect(0.18, 0.30, 0.64, 0.40), WHITE), (poly((0.62, 0.16), (0.86, 0.35), (0.62, 0.54)), WHITE),
              (rect(0.36, 0.60, 0.82, 0.70), WHITE), (poly((0.38, 0.46), (0.14, 0.65), (0.38, 0.84)), WHITE)],
    # Sidebar, 32 x 32.
    "accounts": envelope(0.22, 0.12, 0.94, 0.56, (210, 225, 245), 0.05)
    + envelope(0.06, 0.38, 0.78, 0.86, PAPER, 0.06),
    "trash": [(rect(0.14, 0.16, 0.86, 0.26), GREY), (rect(0.38, 0.08, 0.62, 0.16), GREY),
              (poly((0.20, 0.28), (0.80, 0.28), (0.74, 0.94), (0.26, 0.94)), (190, 190, 196)),
              (lines([(0.20, 0.28), (0.80, 0.28), (0.74, 0.94), (0.26, 0.94)], 0.05, closed=True), INK),
              (lines([(0.14, 0.16), (0.86, 0.16), (0.86, 0.26), (0.14, 0.26)], 0.05, closed=True), INK),
              (line(0.38, 0.40, 0.40, 0.84, 0.05), INK), (line(0.50, 0.40, 0.50, 0.84, 0.05), INK),
              (line(0.62, 0.40, 0.60, 0.84, 0.05), INK)],
    "friends": person(0.42, (90, 190, 100)) + badge(GREEN, 0.76, 0.74, 0.20)
    + [(rect(0.66, 0.71, 0.86, 0.77), WHITE), (rect(0.73, 0.64, 0.79, 0.84), WHITE)],
    "spamsenders": person(0.42, (225, 120, 110)) + badge(RED, 0.76, 0.74, 0.20)
    + cross(WHITE, 0.76, 0.74, 0.09, 0.06),
    "goodwords": bubble(GREEN) + badge(GREEN, 0.76, 0.74, 0.20) + check(WHITE, 0.38, 0.34, 0.5),
    "badwords": bubble(RED) + badge(RED, 0.76, 0.74, 0.20) + cross(WHITE, 0.76, 0.74, 0.09, 0.06),
    # Toolbar, 24 x 24: check the chosen account, check all accounts.
    "checknow": envelope(0.06, 0.36, 0.80, 0.86, PAPER, 0.06) + arrow_down(0.74, 0.04, 0.62, GREEN, 0.16),
    "checkall": envelope(0.22, 0.20, 0.94, 0.60, (210, 225, 245), 0.05)
    + envelope(0.04, 0.44, 0.76, 0.90, PAPER, 0.06)
    + arrow_down(0.20, 0.02, 0.46, GREEN, 0.13) + arrow_down(0.46, 0.02, 0.46, GREEN, 0.13),
}



def bin_(x0, y0, x1, y1):
    """A small waste bin: lid and tapered body."""
    w = x1 - x0
    return [(rect(x0, y0, x1, y0 + 0.08), GREY),
            (poly((x0 + w * 0.08, y0 + 0.10), (x1 - w * 0.08, y0 + 0.10), (x1 - w * 0.16, y1), (x0 + w * 0.16, y1)),
             (190, 190, 196)),
            (lines([(x0 + w * 0.08, y0 + 0.10), (x1 - w * 0.08, y0 + 0.10), (x1 - w * 0.16, y1),
                    (x0 + w * 0.16, y1)], 0.06, closed=True), INK)]


def arrow_up(cx, y0, y1, colour, w):
    head = (y1 - y0) * 0.45
    return [(rect(cx - w / 2, y0 + head * 0.6, cx + w / 2, y1), colour),
            (poly((cx - w * 1.25, y0 + head), (cx + w * 1.25, y0 + head), (cx, y0)), colour)]


def plus(colour, cx, cy, r, w):
    return [(rect(cx - r, cy - w / 2, cx + r, cy + w / 2), colour), (rect(cx - w / 2, cy - r, cx + w / 2, cy + r), colour)]


def question(colour, cx, cy, r, w):
    """A question mark: a hook over a stem and a dot."""
    return [(ring(cx, cy - r * 0.9, r, w, 180, 90), colour),
            (line(cx, cy - r * 0.9 + r, cx, cy + r * 0.5, w), colour),
            (circle(cx, cy + r * 1.15, w * 0.65), colour)]


MAIL = (0.04, 0.20, 0.80, 0.74)     # the letter of the pane's commands, its badge bottom right

# The inbox pane's and the trash can's toolbar, 16 x 16 (also 24 x 24): each command's icon.
PANE_PICTURES = {
    "view": envelope(*MAIL, PAPER, 0.07) + [(circle(0.68, 0.62, 0.20), (200, 225, 250)),
                                           (ring(0.68, 0.62, 0.20, 0.09), INK), (line(0.82, 0.76, 0.96, 0.92, 0.13), INK)],
    "reasons": envelope(*MAIL, PAPER, 0.07) + badge(PURPLE, 0.70, 0.68, 0.27) + question(WHITE, 0.70, 0.66, 0.10, 0.08),
    "unmark": envelope(*MAIL, PAPER, 0.07) + badge(GREEN, 0.70, 0.68, 0.27) + check(WHITE, 0.34, 0.32, 0.6),
    "mark": envelope(*MAIL, PAPER, 0.07) + badge(RED, 0.70, 0.68, 0.27) + cross(WHITE, 0.70, 0.68, 0.11, 0.09),
    "addfriend": person(0.40, (90, 190, 100)) + badge(GREEN, 0.74, 0.72, 0.24) + plus(WHITE, 0.74, 0.72, 0.14, 0.08),
    "addspammer": person(0.40, (225, 120, 110)) + badge(RED, 0.74, 0.72, 0.24) + plus(WHITE, 0.74, 0.72, 0.14, 0.08),
    "addgood": bubble(GREEN) + badge(GREEN, 0.74, 0.72, 0.24) + plus(WHITE, 0.74, 0.72, 0.14, 0.08),
    "addbad": bubble(RED) + badge(RED, 0.74, 0.72, 0.24) + plus(WHITE, 0.74, 0.72, 0.14, 0.08),
    # The arrow's own orange: no other pane icon has it (a test finds the button by it).
    "apply": bin_(0.30, 0.44, 0.94, 0.96) + arrow_down(0.28, 0.02, 0.62, (211, 84, 0), 0.18),
    "recheck": envelope(0.02, 0.34, 0.66, 0.80, PAPER, 0.07)
    + [(circle(0.68, 0.36, 0.30), WHITE), (ring(0.68, 0.36, 0.21, 0.10, 200, 340), BLUE),
       (ring(0.68, 0.36, 0.21, 0.10, 20, 160), BLUE), (poly((0.80, 0.08), (1.0, 0.20), (0.84, 0.32)), BLUE),
       (poly((0.56, 0.64), (0.36, 0.52), (0.52, 0.40)), BLUE)],
    "recover": bin_(0.04, 0.44, 0.68, 0.96) + arrow_up(0.74, 0.02, 0.66, GREEN, 0.18),
}

SIZES = {name: (16, 32) for name in PICTURES}
SIZES.update({n: (32, 16) for n in ("accounts", "trash", "friends", "spamsenders", "goodwords", "badwords")})
SIZES.update({n: (24, 16, 32) for n in ("checknow", "checkall")})


def samples(shapes, px, py, unit, n=4):
    """The colours of the n x n samples of pixel px, py (None where no shape is), the unit
    square being unit pixels wide; the last shape that covers a sample gives its colour."""
    for sy in range(n):
        for sx in range(n):
            x, y = (px + (sx + 0.5) / n) / unit, (py + (sy + 0.5) / n) / unit
            colour = None
            for shape, c in shapes:
                if shape(x, y):
                    colour = c
            yield colour


def render(shapes, size, n=4):
    """BGRA rows, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for colour in samples(shapes, px, py, size, n):
                if colour:
                    acc[0] += colour[0]
                    acc[1] += colour[1]
                    acc[2] += colour[2]
                    acc[3] += 1
            a = acc[3] / (n * n)
            if acc[3]:
                r, g, b = (acc[i] / acc[3] for i in range(3))
            else:
                r = g = b = 0
            row.append((int(b + 0.5), int(g + 0.5), int(r + 0.5), int(a * 255 + 0.5)))
        rows.append(row)
    return rows


def icon_image(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def write_ico(path, images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for size, blob in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


if __name__ == "__main__":
    for name, shapes in PICTURES.items():
        write_ico(os.path.join(HERE, name + ".ico"), [(s, icon_image(render(shapes, s))) for s in SIZES[name]])
        print(name)
    for name, shapes in PANE_PICTURES.items():
        write_ico(os.path.join(HERE, "..", "inbox", name + ".ico"), [(s, icon_image(render(shapes, s))) for s in (16, 24)])
        print("inbox/" + name)
