#!/usr/bin/env python3
"""Counts pixels of the viewer's PNG pictures, decoded with zlib alone.

usage: viewer_pixels.py canvas_width A.png [B.png ...]
prints, for each picture, "model <pixels unlike its top-left one> header <pixels of the header
band's colour in the top 20 units> list <pixels of the list's colour left of x 152> view
<pixels of the listed view's box (156, 24)-(636, 320) unlike its corner at (158, 26)>", then for
each picture after the first "diff <pixels that differ from the one before>".
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "race"))
from race_program_png import read_png  # noqa: E402

HEADER = bytes((28, 30, 38))
LIST = bytes((14, 15, 20))


def main():
    canvas = float(sys.argv[1])
    previous = None
    for path in sys.argv[2:]:
        width, height, pixels = read_png(path)
        scale = width / canvas
        corner = bytes(pixels[0][0][:3])
        model = header = listed = view = 0
        backdrop = bytes(pixels[int(26 * scale)][int(158 * scale)][:3])
        for y in range(height):
            row = pixels[y]
            for x in range(width):
                p = bytes(row[x][:3])
                if p != corner:
                    model += 1
                if y < 20 * scale and p == HEADER:
                    header += 1
                if x < 152 * scale and 22 * scale <= y < 338 * scale and p == LIST:
                    listed += 1
                if 156 * scale <= x < 636 * scale and 24 * scale <= y < 320 * scale and p != backdrop:
                    view += 1
        print("model %d header %d list %d view %d" % (model, header, listed, view))
        if previous is not None:
            diff = sum(1 for y in range(height) for x in range(width)
                       if bytes(pixels[y][x][:3]) != bytes(previous[y][x][:3]))
            print("diff %d" % diff)
        previous = pixels


main()
