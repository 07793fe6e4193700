#!/usr/bin/env python3
# The 256-entry ramp of a movie gradient, worked out in single-precision steps.
# Input: one stop list a line, "position colour position colour ..." (colour as hex,
# red in the lowest byte). Output: one line a list, 256 hex words.
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def ramp(stops):
    out = []
    first, last = stops[0][0], stops[-1][0]
    lo, hi = min(first, last), max(first, last)
    for j in range(256):
        t = f32(j / 255)
        t = max(t, lo)
        t = min(t, hi)
        colour = stops[0][1]
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                f = 0.0 if p1 == p0 else f32(f32(t - p0) / f32(p1 - p0))
                colour = 0
                for shift in (0, 8, 16, 24):
                    a = float((c0 >> shift) & 0xFF)
                    b = float((c1 >> shift) & 0xFF)
                    mixed = f32(a + f32(f32(b - a) * f))
                    colour |= int(math.floor(mixed + 0.5)) << shift
                break
        alpha = colour >> 24
        alpha = 255 if alpha >= 0x80 else alpha * 255 // 128
        out.append((colour & 0xFFFFFF) | alpha << 24)
    return out


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    stops = [(f32(float(words[i])), int(words[i + 1], 16)) for i in range(0, len(words), 2)]
    print(" ".join("%08x" % c for c in ramp(stops)))
