#!/usr/bin/env python3
"""A model of the photo pause's random camera places over flat ground, for the shot tests.

photo_places.py SEED BEFORE SX SY SZ SIDEX SIDEZ FWDX FWDZ HALF FRONT REAR GROUND CUT
prints one line "x y z low high" for each place that finds ground, in order. BEFORE is the
number of shots listed before the random group; the ground lies at height GROUND wherever
x < CUT. Every step is rounded to single precision through struct.
"""
import math
import struct
import sys
from fractions import Fraction


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def fma(a, b, c):
    return f32(float(Fraction(a) * Fraction(b) + Fraction(c)))


PI = struct.unpack("<f", struct.pack("<I", 0x40490FDB))[0]


def wrap360(a):
    if a >= 360:
        a = f32(a - f32(math.trunc(f32(a / 360)) * 360))
    if a < 0:
        m = -a
        a = f32(360 - f32(m - f32(360 * math.trunc(f32(m / 360)))))
    return a


def hypot(a, b):
    return f32(math.hypot(a, b))


def main():
    args = sys.argv[1:]
    seed = int(args[0])
    before = int(args[1])
    sx, sy, sz, side_x, side_z, fwd_x, fwd_z, half, front, rear, ground, cut = [f32(float(a)) for a in args[2:]]
    if before > 63:
        return
    x = 1 if seed <= 1 else seed

    def draw():
        nonlocal x
        x = (x * 1664525 + 1013904223) % (1 << 32)
        return f32((x >> 8) * 2.0 ** -24)

    attempts = 64 - before
    step = f32(360 / attempts)
    r0 = max(hypot(front, half), hypot(rear, half), half)
    start = f32(draw() * 360)
    for i in range(attempts):
        u1 = draw()
        j = wrap360(fma(step, fma(u1, f32(0.7), float(i)), start))
        u2 = draw()
        r = f32(fma(u2, 8.0, r0) + f32(0.2))
        rad = f32(f32(j * PI) / 180)
        across = f32(r * f32(math.sin(rad)))
        along = f32(r * f32(math.cos(rad)))
        px = f32(f32(sx + f32(side_x * across)) + f32(fwd_x * along))
        py = f32(sy + f32(0.8))
        pz = f32(f32(sz + f32(side_z * across)) + f32(fwd_z * along))
        if not px < cut:
            continue
        high = f32(ground + 3)
        if py > high:
            py = high
        print("%.6f %.6f %.6f %.6f %.6f" % (px, py, pz, f32(ground + f32(0.4)), high))


main()
