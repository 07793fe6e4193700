#!/usr/bin/env python3
# Writes random sample pairs with the lap clock worked out on its own: times in thirds of a
# millisecond rounded half away from zero, crossings interpolated with single-precision
# fractions and products (each rounded through struct).
# One line a pair: t0 t1 d0 d1 d clock(t0) clock(t1) crossing.
import math
import random
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def ticks(t):
    if not (t > 0):
        return 0
    x = t * 3000.0
    r = math.floor(x)
    if x - r >= 0.5:
        r += 1
    return min(r, 2 ** 53)


def clock(t):
    return ticks(t) // 3


def crossing(d0, d1, d, t0, t1):
    f = 1.0
    if d1 > d0:
        f = f32(min(max((d - d0) / (d1 - d0), 0.0), 1.0))
    k0, k1 = ticks(t0), ticks(t1)
    span = f32(float(max(k1 - k0, 0)))
    return (k0 + math.trunc(f32(f * span))) // 3


def main():
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 324)
    for i in range(1000):
        t0 = rng.uniform(0.0, 3600.0)
        if i % 7 == 0:
            t0 = (2 * rng.randrange(0, 10000000) + 1) / 6000.0  # near half ticks
        t1 = t0 + rng.uniform(-0.01, 0.1)
        d0 = rng.uniform(-3000.0, 30000.0)
        d1 = d0 + rng.uniform(-5.0, 80.0)
        d = rng.uniform(min(d0, d1) - 1.0, max(d0, d1) + 1.0)
        print(repr(t0), repr(t1), repr(d0), repr(d1), repr(d), clock(t0), clock(t1), crossing(d0, d1, d, t0, t1))


main()
