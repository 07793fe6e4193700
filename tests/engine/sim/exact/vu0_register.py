#!/usr/bin/env python3
"""The vector unit's random register in integers: reads pairs of little-endian words
(state after the draw, result pattern) and checks them against its own steps from the
seed given in hex. Exit 0 when every pair matches."""
import struct
import sys


def step(a):
    m = ((a << 1) & 0x7FFFFF) | (((a >> 4) ^ (a >> 22)) & 1)
    return m | 0x3F800000, m


def result_bits(m):
    # m x 2^-23, normalised: the top set bit p becomes the leading one.
    if m == 0:
        return 0
    p = m.bit_length() - 1
    return ((127 + p - 23) << 23) | ((m << (23 - p)) & 0x7FFFFF)


def main():
    path, seed = sys.argv[1], int(sys.argv[2], 16)
    data = open(path, "rb").read()
    if len(data) % 8:
        print("odd length")
        return 1
    a = seed
    for k in range(len(data) // 8):
        state, bits = struct.unpack_from("<II", data, 8 * k)
        a, m = step(a)
        if (state, bits) != (a, result_bits(m)):
            print(f"draw {k}: ours {state:08X} {bits:08X}, expected {a:08X} {result_bits(m):08X}")
            return 1
    print(f"{len(data) // 8} draws match")
    return 0


if __name__ == "__main__":
    sys.exit(main())
