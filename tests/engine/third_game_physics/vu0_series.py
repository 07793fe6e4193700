#!/usr/bin/env python3
"""The vector unit's odd sine series outside the console float, with Python's struct: for
each reduced angle given (single-precision bit patterns in hex) it forms x^2, x^4, x^3, x^5,
x^7 and x^9, then x^3 S2 + x^5 S3 + x^7 S4 + x + x^9 S5 in that order. Products are the
exact double products of the single values cut toward zero to single precision; a sum cuts
the smaller addend toward zero to one bit below the larger's last mantissa bit, adds exactly
in double and cuts the result toward zero. The angles chosen never reach a clamp or a zero, so no
rule of those applies. Prints "sN 0xBITS" for the N-th angle."""

import math
import struct
import sys

S2, S3, S4, S5, ONE = 0xBE2AAAA4, 0x3C08873E, 0xB94FB21F, 0x362E9C14, 0x3F800000


def of_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def single_toward_zero(d):
    # Drop the double's 29 mantissa bits below single precision, then pack: exact.
    q = struct.unpack("<Q", struct.pack("<d", d))[0] & ~((1 << 29) - 1)
    return bits(struct.unpack("<d", struct.pack("<Q", q))[0])


def mul(a, b):
    # The double product of two single values is exact.
    return single_toward_zero(of_bits(a) * of_bits(b))


def add(a, b):
    x, y = of_bits(a), of_bits(b)
    if abs(y) > abs(x):
        x, y = y, x
    # The smaller addend keeps the bits down to one below the larger's last mantissa bit.
    _, e = math.frexp(x)
    step = math.ldexp(1.0, e - 25)
    y = math.trunc(y / step) * step
    return single_toward_zero(x + y)


def madd(acc, x, y):
    return add(acc, mul(x, y))


def series(x):
    x2 = mul(x, x)
    x4 = mul(x2, x2)
    x3 = mul(x2, x)
    x5 = mul(x4, x)
    x7 = mul(x4, x3)
    x9 = mul(x4, x5)
    acc = mul(x3, S2)
    acc = madd(acc, x5, S3)
    acc = madd(acc, x7, S4)
    acc = madd(acc, x, ONE)
    return madd(acc, x9, S5)


def main():
    for i, word in enumerate(sys.argv[1:]):
        x = int(word, 16)
        print(f"s{i} 0x{series(x):08X}")


if __name__ == "__main__":
    main()
