#!/usr/bin/env python3
"""Window geometry of the race HUD, worked out independently from the rules of its canvas.

Input lines (whitespace-separated numbers):
  rect   W scale cx cy extra_y push_x push_y lift  x y w h
  needle W value lo hi start end  centre_x centre_y radius
Output, one line each: "X0 Y0 X1 Y1" (a window rectangle) or "X Y" (a window point).
"""
import math
import sys


def canvas(width):
    k = 0.75 if width >= 480 else max(width, 1.0) / 640.0
    hfree = (width * 4.0 / 3.0 - 640.0) / 2.0
    if hfree < 0.01:
        hfree = 0.0
    vfree = max((360.0 / k - 480.0) / 2.0, 0.0)
    return k, hfree, vfree


def window_point(width, scale, cx, cy, extra_y, px, py, lift, x, y):
    k, hfree, vfree = canvas(width)
    return (k * (hfree + cx + (x - cx) * scale + px),
            k * (vfree + lift + extra_y + cy + (y - cy) * scale + py))


def needle_degrees(value, lo, hi, start, end):
    span = max(hi - lo, 1e-6)
    a = (value - lo) * (end - start) / span + start
    a = start if a < start else min(a, end + 2.0)
    return a + 90.0


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        kind, numbers = words[0], [float(w) for w in words[1:]]
        if kind == "rect":
            width, scale, cx, cy, ey, px, py, lift, x, y, w, h = numbers
            x0, y0 = window_point(width, scale, cx, cy, ey, px, py, lift, x, y)
            x1, y1 = window_point(width, scale, cx, cy, ey, px, py, lift, x + w, y + h)
            print("%.4f %.4f %.4f %.4f" % (x0, y0, x1, y1))
        elif kind == "needle":
            width, value, lo, hi, start, end, ncx, ncy, radius = numbers
            a = math.radians(needle_degrees(value, lo, hi, start, end))
            x, y = window_point(width, 1, 0, 0, 0, 0, 0, 0, ncx + radius * math.cos(a), ncy + radius * math.sin(a))
            print("%.4f %.4f" % (x, y))
        else:
            sys.exit("unknown line: " + kind)


if __name__ == "__main__":
    main()
