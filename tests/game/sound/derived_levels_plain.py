#!/usr/bin/env python3
"""A plain form of the car sound's derived engine and exhaust levels in single precision.

Reads records, one a line: the engine share, the exhaust share and the throttle as float32 bit
patterns in hex, then the engaged value. Prints per record the two shares and the first
frame's engine and exhaust levels (the smoothed levels starting at 0) under the neutral
tables, whose engine and exhaust scales are 64/127 (bits 0x3F010204). Every operation is
rounded to float32 as it is made.
"""

import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def from_bits(word):
    return struct.unpack("<f", struct.pack("<I", word))[0]


SCALE = from_bits(0x3F010204)


def step(scale, share):
    level = math.trunc(f32(scale * f32(share * 127.0)))
    return min(level, 127)


def levels(engine_mix, exhaust_mix, throttle, engaged):
    total = f32(engine_mix + exhaust_mix)
    s = f32(exhaust_mix / total) if total > 0 else 0.0
    t = min(throttle, 1.0)
    u = f32(s + abs(f32(t - s)))
    if engaged != 1:
        u = f32(u / 2.0)
    engine = int(step(SCALE, u) / 2)
    r = f32(max(f32(t - s), 0.0) / f32(1.0 - s)) if s < 1 else 0.0
    w = f32(1.0 - r)
    for _ in range(4):
        w = f32(w * w)
    w = f32(1.0 - w)
    y = f32(f32(w * f32(0.6)) + f32(0.4))
    exhaust = int(step(SCALE, y) / 2)
    return engine, exhaust


def main():
    for line in open(sys.argv[1]):
        parts = line.split()
        if not parts:
            continue
        engine_mix, exhaust_mix, throttle = (from_bits(int(p, 16)) for p in parts[:3])
        engaged = int(parts[3])
        engine, exhaust = levels(engine_mix, exhaust_mix, throttle, engaged)
        print(repr(engine_mix), repr(exhaust_mix), engine, exhaust)


main()
