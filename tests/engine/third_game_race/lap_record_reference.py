#!/usr/bin/env python3
# The lap distance of the exact field's lap record worked out on its own: completed laps
# times the lap length rounded to a double, plus the distance into the lap, rounded again.
# Both lengths are console floats read as the host reads them: exponent 0 is a signed zero,
# exponent 255 the largest finite float of its sign.
#
# Usage: lap_record_reference.py COUNT SEED
# Prints COUNT lines "completed length_bits f3e4_bits distance_bits" (the bits in hex), then
# "fused-differs N" and "single-differs N": how many of those distances one rounding of the
# whole sum, or single-precision arithmetic, would change. With at most 32,767 laps the
# product is exact in a double, so the fused form agrees everywhere; single precision does not.
import random
import struct
import sys
from fractions import Fraction


def f32(bits):
    return struct.unpack('<f', struct.pack('<I', bits))[0]


def f32_bits(value):
    if abs(value) > 3.4028234663852886e38:
        value = value * float('inf')
    return struct.unpack('<I', struct.pack('<f', value))[0]


def host(bits):
    exponent = (bits >> 23) & 0xFF
    if exponent == 0:
        return Fraction(0)
    if exponent == 255:
        bits = (bits & 0x80000000) | 0x7F7FFFFF
    return Fraction(f32(bits))


def double_bits(value):
    return struct.unpack('<Q', struct.pack('<d', value))[0]


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    edge_f3e4 = [0x00000000, 0x80000000, 0x00000001, 0x7F800000, 0xFF800001, 0x3F800000, 0xC2C80000]
    edge_length = [0x00000000, 0x00800000, 0x42C80000, 0x3DCCCCCD]
    differs = 0
    single_differs = 0
    for k in range(count):
        completed = rng.randrange(0, 32767)
        if k < len(edge_length):
            length_bits = edge_length[k]
        else:
            length_bits = f32_bits(rng.uniform(1.0, 20000.0))
        if k < len(edge_f3e4):
            f3e4_bits = edge_f3e4[k]
        elif k % 3 == 0:
            f3e4_bits = rng.getrandbits(32)
        else:
            f3e4_bits = f32_bits(rng.uniform(-50.0, 20000.0))
        length = host(length_bits)
        into = host(f3e4_bits)
        product = Fraction(float(completed * length))
        distance = float(product + into)
        if float(completed * length + into) != distance:
            differs += 1
        single_product = f32(f32_bits(float(completed * length)))
        single = f32(f32_bits(float(Fraction(single_product) + into)))
        if single != distance:
            single_differs += 1
        print('%d %08x %08x %016x' % (completed, length_bits, f3e4_bits, double_bits(distance)))
    print('fused-differs %d' % differs)
    print('single-differs %d' % single_differs)


main()
