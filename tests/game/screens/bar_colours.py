#!/usr/bin/env python3
"""Checks colours at the centres of canvas rectangles in a PNG picture.

usage: bar_colours.py picture.png canvas_width x,y,w,h,RRGGBB ...
The picture is decoded with zlib and struct alone, by race_program_png.py; rectangles are in
canvas units and scaled by the picture's width over the canvas width. Exits 1 naming each mismatch.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "race"))
from race_program_png import read_png  # noqa: E402


def main():
    width, height, pixels = read_png(sys.argv[1])
    scale = width / float(sys.argv[2])
    bad = 0
    for spec in sys.argv[3:]:
        x, y, w, h, colour = spec.split(",")
        cx = int((float(x) + float(w) / 2) * scale)
        cy = int((float(y) + float(h) / 2) * scale)
        px = pixels[cy][cx]
        if px != bytes.fromhex(colour):
            print("at %d,%d: %s, not %s" % (cx, cy, px.hex(), colour))
            bad += 1
    print("%dx%d, %d rectangles checked" % (width, height, len(sys.argv) - 3))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
