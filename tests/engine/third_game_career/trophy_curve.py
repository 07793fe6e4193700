#!/usr/bin/env python3
"""Prints the single-precision bits of 165.333 and, for each argument x,a,b of float patterns in
hex (a and b the console's products x * 165.333 and a * x), the products x * 165.333, a * x and
b * x cut toward zero to a 24-bit mantissa, each with a flag: 1 when the cut bits hold a one at bit 16 or above (or the second operand's low sixteen
mantissa bits are clear), where the console's multiplier gives the cut product exactly."""
import struct
import sys
from fractions import Fraction


def value(bits):
    return Fraction(struct.unpack('<f', struct.pack('<I', bits))[0])


def mantissa(bits):
    return (bits & 0x7FFFFF) | 0x800000


def exact(a, b):
    p = mantissa(a) * mantissa(b)
    dropped = 24 if p >> 47 else 23
    return int(((p & ((1 << dropped) - 1)) >> 16) != 0 or (b & 0xFFFF) == 0)


def cut(v):
    """The float pattern of a positive value with its mantissa cut to 24 bits."""
    if v == 0:
        return 0
    e = 0
    while v >= 2:
        v /= 2
        e += 1
    while v < 1:
        v *= 2
        e -= 1
    mantissa = int(v * (1 << 23))  # toward zero
    return ((e + 127) << 23) | (mantissa & 0x7FFFFF)


curve = struct.unpack('<I', struct.pack('<f', 165.333))[0]
print('%08X' % curve)
for arg in sys.argv[1:]:
    x, a, b = (int(t, 16) for t in arg.split(','))
    row = ['%08X %d' % (cut(value(p) * value(q)), exact(p, q)) for p, q in ((x, curve), (a, x), (b, x))]
    print('%08X %s' % (x, ' '.join(row)))
