#!/usr/bin/env python3
"""The scoring benchmark's curve: from the CSVs of a labelled folder pair (genuine, spam; the
rows spambench writes: file, points, significance, verdict) the share of spam caught at a
points threshold against the share of genuine mail that threshold flags. Prints the spam
caught where 0.1 %, 0.5 % and 1 % of the genuine mail is flagged, and at the default trash and
delete thresholds, and draws the curve as a PNG (with ImageMagick).

    curve.py <genuine csv> <spam csv> <png file> [trash points] [delete points]
"""
import csv
import math
import os
import subprocess
import sys

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def points(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return [int(r[1]) for r in rows[1:] if len(r) >= 2]


def share(values, threshold):
    """The part of values at or above threshold (a mail of 0 points is never spam)."""
    if not values:
        return 0.0
    return sum(1 for v in values if v >= threshold and v > 0) / len(values)


def curve(genuine, spam):
    """(genuine flagged, spam caught, threshold) for every threshold that makes a difference,
    from the highest down."""
    thresholds = sorted({v for v in genuine + spam if v > 0}, reverse=True)
    return [(share(genuine, t), share(spam, t), t) for t in thresholds]


def caught_at(rows, rate):
    """Spam caught by the lowest threshold that flags at most rate of the genuine mail."""
    best = (0.0, None)
    for g, s, t in rows:
        if g <= rate and s >= best[0]:
            best = (s, t)
    return best


def plot(rows, marks, png, title):
    w, h, left, bottom, top, right = 720, 480, 70, 60, 40, 20
    xmin, xmax = -2.0, 2.0      # log10 of the genuine share in percent: 0.01 % .. 100 %

    def xy(g, s):
        lg = math.log10(max(g * 100, 10 ** xmin))
        x = left + (lg - xmin) / (xmax - xmin) * (w - left - right)
        y = h - bottom - s * (h - bottom - top)
        return x, y

    draw = ["-stroke", "#999999", "-strokewidth", "1"]
    prims = []
    for e in range(int(xmin), int(xmax) + 1):
        x, _ = xy(10 ** e / 100, 0)
        prims.append("line %.1f,%d %.1f,%d" % (x, top, x, h - bottom))
    for p in range(0, 101, 20):
        _, y = xy(0, p / 100)
        prims.append("line %d,%.1f %d,%.1f" % (left, y, w - right, y))
    draw += ["-fill", "none", "-draw", " ".join(prims)]
    pts = [xy(10 ** xmin / 100, 0)] + [xy(g, s) for g, s, _ in rows] + [xy(1, 1)]
    # A step curve: each threshold moves right (more genuine flagged), then up.
    steps = [pts[0]]
    for p in pts[1:]:
        steps.append((steps[-1][0], p[1]) if p[0] == steps[-1][0] else (p[0], steps[-1][1]))
        steps.append(p)
    draw += ["-stroke", "#1f5fbf", "-strokewidth", "2", "-draw",
             "polyline " + " ".join("%.1f,%.1f" % p for p in steps)]
    text = ["-stroke", "none", "-fill", "black", "-pointsize", "13"]
    if os.path.exists(FONT):
        text += ["-font", FONT]
    labels = []
    for e in range(int(xmin), int(xmax) + 1):
        x, _ = xy(10 ** e / 100, 0)
        labels.append("text %.1f,%d '%s %%'" % (x - 14, h - bottom + 18, ("%g" % 10 ** e)))
    for p in range(0, 101, 20):
        _, y = xy(0, p / 100)
        labels.append("text %d,%.1f '%d %%'" % (left - 45, y + 4, p))
    labels.append("text %d,%d 'genuine mail flagged (log scale)'" % (w // 2 - 100, h - 15))
    labels.append("text 10,%d 'spam caught'" % (top - 12))
    labels.append("text %d,%d '%s'" % (w - right - 220, top - 12, title.replace("'", "")))
    marker = []
    for rate, (s, t) in marks:
        x, y = xy(rate, s)
        marker.append("circle %.1f,%.1f %.1f,%.1f" % (x, y, x + 4, y))
        labels.append("text %.1f,%.1f '%.1f %%'" % (x + 6, y - 6, s * 100))
    text += ["-draw", " ".join(labels)]
    dots = ["-stroke", "#c0392b", "-fill", "#c0392b", "-draw", " ".join(marker)] if marker else []
    subprocess.run(["convert", "-size", "%dx%d" % (w, h), "xc:white"] + draw + dots + text +
                   [png], check=True)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    genuine, spam = points(sys.argv[1]), points(sys.argv[2])
    trash = int(sys.argv[4]) if len(sys.argv) > 4 else 250
    delete = int(sys.argv[5]) if len(sys.argv) > 5 else 500
    rows = curve(genuine, spam)
    print("genuine mails %d, spam mails %d" % (len(genuine), len(spam)))
    marks = []
    for rate in (0.001, 0.005, 0.01):
        s, t = caught_at(rows, rate)
        marks.append((rate, (s, t)))
        print("at %.1f %% of genuine mail flagged: %.1f %% of spam caught (threshold %s)"
              % (rate * 100, s * 100, t if t is not None else "none"))
    for name, t in (("trash", trash), ("delete", delete)):
        print("at the %s threshold %d: %.2f %% of genuine mail, %.1f %% of spam"
              % (name, t, share(genuine, t) * 100, share(spam, t) * 100))
    plot(rows, marks, sys.argv[3], "%d genuine, %d spam" % (len(genuine), len(spam)))
    print("plot: %s" % sys.argv[3])


if __name__ == "__main__":
    main()
