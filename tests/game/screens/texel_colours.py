#!/usr/bin/env python3
"""Checks colours at canvas points of a PNG picture, each within a tolerance.

usage: texel_colours.py picture.png canvas_width tolerance x,y,RRGGBB ...
The picture is decoded with zlib and struct alone, by race_program_png.py; points are in canvas
units and scaled by the picture's width over the canvas width. Exits 1 naming each mismatch.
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
        x, y, colour = spec.split(",")
        px, py = int(float(x) * scale), int(float(y) * scale)
        got = pixels[py][px][:3]
        want = bytes.fromhex(colour)
        if any(abs(a - b) > tolerance for a, b in zip(got, want)):
            print("at %d,%d: %s, not %s" % (px, py, got.hex(), colour))
            bad += 1
    print("%dx%d, %d points checked" % (width, height, len(sys.argv) - 4))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
