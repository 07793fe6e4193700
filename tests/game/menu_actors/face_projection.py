#!/usr/bin/env python3
"""Prints the projection of a 3D face for every view angle from 1 to 179 and a few face
rectangles, in double precision: angle x y w h cx cy fx fy left right bottom top."""
import math

RECTS = [(0, 0, 640, 480), (100, 50, 200, 120), (-20, 300, 64, 33), (600, 10, 8, 400)]

for angle in range(1, 180):
    for x, y, w, h in RECTS:
        cx = x + w * 0.5
        cy = y + h * 0.5
        f = (h * 0.5) / math.tan(angle * math.pi / 360)
        fx = f * 448 / 480
        fy = f / 1.098
        print(angle, x, y, w, h, repr(cx), repr(cy), repr(fx), repr(fy), repr(-cx / fx), repr((640 - cx) / fx),
              repr((cy - 480) / fy), repr(cy / fy))
