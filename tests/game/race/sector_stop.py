#!/usr/bin/env python3
# Sector table colours and stop-box shares worked out independently, every step an exact
# result rounded toward zero to a single float (struct).
# Input lines: "color POSITION COUNT" or "stop VX VY VZ EUROPE" (floats as hex bit patterns).
# Output: one hex word a line (the colour, or the share's pattern, or "none").
import struct
import sys
from fractions import Fraction


def bits_of(f):
    return struct.unpack("<I", struct.pack("<f", f))[0]


def float_of(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def toward_zero(q):
    """The single float nearest q towards zero; q exact (a Fraction)."""
    if q == 0:
        return 0.0
    sign = -1 if q < 0 else 1
    a = abs(q)
    b = bits_of(float(a)) if float(a) < 3.4e38 else 0x7F7FFFFF
    while Fraction(float_of(b)) > a:
        b -= 1
    while b < 0x7F7FFFFF and Fraction(float_of(b + 1)) <= a:
        b += 1
    return sign * float_of(b)


def mul(x, y):
    return toward_zero(Fraction(x) * Fraction(y))


def add(x, y):
    return toward_zero(Fraction(x) + Fraction(y))


def sub(x, y):
    return toward_zero(Fraction(x) - Fraction(y))


def div(x, y):
    return toward_zero(Fraction(x) / Fraction(y))


def sqrt(x):
    a = Fraction(x)
    b = bits_of(float(a) ** 0.5)
    while Fraction(float_of(b)) ** 2 > a:
        b -= 1
    while Fraction(float_of(b + 1)) ** 2 <= a:
        b += 1
    return float_of(b)


def to_int(x):
    return int(x)  # truncation


FIFTH = float_of(0x3E4CCCCC)
TWO_FIFTHS = float_of(0x3ECCCCCC)


def color(position, count):
    t = div(float(position), float(count - 1))
    u = sub(1.0, t)
    red = mul(255.0, u)
    green = mul(255.0, mul(u, FIFTH))
    blue = mul(255.0, add(mul(t, TWO_FIFTHS), mul(u, FIFTH)))
    return (to_int(red) & 0xFF) | (to_int(green) & 0xFF) << 8 | (to_int(blue) & 0xFF) << 16 | 0x80 << 24


def stop(vx, vy, vz, europe):
    threshold = float_of(0x3ED55554 if europe else 0x3E8E38E3)
    speed = sqrt(add(add(mul(vx, vx), mul(vz, vz)), mul(vy, vy)))
    if speed > threshold:
        return None
    return bits_of(div(speed, threshold))


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "color":
        print("%08x" % color(int(words[1]), int(words[2])))
    else:
        v = [float_of(int(w, 16)) for w in words[1:4]]
        r = stop(v[0], v[1], v[2], words[4] == "1")
        print("none" if r is None else "%08x" % r)
