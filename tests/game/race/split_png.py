#!/usr/bin/env python3
"""Reads split-screen pictures of the program with zlib alone (the outside check of them).

split_png.py A.png [B.png ...]
prints for each picture "<width> <height> column <n> row <n> halves <n>": the most black pixels
in one of the two middle columns, the same of the two middle rows, and the pixels in which the
left and right halves differ (columns) or the top and bottom halves (rows), whichever differ
more.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from race_program_png import read_png  # noqa: E402

BLACK = b"\x00\x00\x00"


def main(paths):
    for path in paths:
        width, height, pixels = read_png(path)
        column = max(sum(1 for y in range(height) if pixels[y][x] == BLACK)
                     for x in (width // 2 - 1, width // 2))
        row = max(sum(1 for x in range(width) if pixels[y][x] == BLACK)
                  for y in (height // 2 - 1, height // 2))
        sideways = sum(1 for y in range(height) for x in range(width // 2 - 2)
                       if pixels[y][x] != pixels[y][x + width // 2 + 1])
        upright = sum(1 for y in range(height // 2 - 2) for x in range(width)
                      if pixels[y][x] != pixels[y + height // 2 + 1][x])
        print(width, height, "column", column, "row", row, "halves", max(sideways, upright))


if __name__ == "__main__":
    main(sys.argv[1:])
