#!/usr/bin/env python3
"""The forward axis's x product formed both ways outside the console float, with Python's
struct: (ch x sr) x sp and ch x (sr x sp) for the single-precision bit patterns given as
arguments (ch, sr, sp in hex). Each product is formed once rounded to nearest and once
truncated toward zero (as the console's multiply does for ordinary values). Prints one
"name 0xBITS" line a value."""

import struct
import sys


def of_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def nearest(a, b):
    # The double product of two single values is exact; packing rounds it to nearest.
    return struct.unpack("<f", struct.pack("<f", a * b))[0]


def truncated(a, b):
    # Drop the double's 29 mantissa bits below single precision: toward zero.
    d = struct.unpack("<Q", struct.pack("<d", a * b))[0] & ~((1 << 29) - 1)
    return struct.unpack("<f", struct.pack("<f", struct.unpack("<d", struct.pack("<Q", d))[0]))[0]


ch, sr, sp = (of_bits(int(word, 16)) for word in sys.argv[1:4])
for name, mul in (("nearest", nearest), ("truncated", truncated)):
    print("%s_kept 0x%08X" % (name, bits(mul(mul(ch, sr), sp))))
    print("%s_split 0x%08X" % (name, bits(mul(ch, mul(sr, sp)))))
