#!/usr/bin/env python3
"""Counts the pixels of a colour in canvas rectangles of a PNG picture.

usage: colour_counts.py picture.png canvas_width tolerance x,y,w,h,RRGGBB,least,most ...
Pixels within the tolerance of the colour in every channel are counted in each rectangle
(canvas units, scaled by the picture's width over the canvas width); the count must lie in
least to most. The picture is decoded by race_program_png.py. Exits 1 naming each mismatch.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "race"))
from race_program_png import read_png  # noqa: E402


def main():
    width, height, pixels = read_png(sys.argv[1])
    scale = width / float(sys.argv[2])
    tolerance = int(sys.argv[3])
    bad = 0
    for spec in sys.argv[4:]:
        x, y, w, h, colour, least, most = spec.split(",")
        want = bytes.fromhex(colour)
        x0, y0 = int(float(x) * scale), int(float(y) * scale)
        x1, y1 = int((float(x) + float(w)) * scale), int((float(y) + float(h)) * scale)
        count = 0
        for py in range(max(y0, 0), min(y1, height)):
            row = pixels[py]
            for px in range(max(x0, 0), min(x1, width)):
                if all(abs(a - b) <= tolerance for a, b in zip(row[px][:3], want)):
                    count += 1
        if not int(least) <= count <= int(most):
            print("%s: %d pixels of %s, not %s to %s" % (spec, count, colour, least, most))
            bad += 1
    print("%dx%d, %d rectangles counted" % (width, height, len(sys.argv) - 4))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
