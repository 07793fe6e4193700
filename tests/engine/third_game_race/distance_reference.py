#!/usr/bin/env python3
"""Race distance of a lap count, a lap length and a distance along the lap, worked out with
exact fractions: each input line holds the laps (decimal) and the two single-precision floats
as hexadecimal bit patterns; each output line holds two doubles as hexadecimal bit patterns,
laps * length + along rounded once, and the product rounded before the sum is rounded."""
import struct
import sys
from fractions import Fraction


def single(bits):
    return Fraction(struct.unpack('<f', struct.pack('<I', bits))[0])


def double_bits(value):
    # float() of a Fraction rounds to nearest, ties to even.
    return struct.unpack('<Q', struct.pack('<d', float(value)))[0]


def main():
    for line in sys.stdin:
        fields = line.split()
        if len(fields) != 3:
            continue
        laps = Fraction(int(fields[0]))
        length = single(int(fields[1], 16))
        along = single(int(fields[2], 16))
        once = laps * length + along
        product = Fraction(float(laps * length))
        apart = Fraction(float(product + along))
        print('%016x %016x' % (double_bits(once), double_bits(apart)))


if __name__ == '__main__':
    main()
