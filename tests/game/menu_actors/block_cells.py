"""Cells of successive block-transition pans, in single precision.

usage: block_cells.py <seed> <range> <slope> [<slope> ...]
Prints each pan's 768 cells (rows of 32) as repr floats, one pan per line, then the
generator state as a decimal number.
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def main():
    seed = int(sys.argv[1], 0)
    spread = f32(float(sys.argv[2]))
    for slope_text in sys.argv[3:]:
        slope = f32(float(slope_text))
        cells = []
        for _row in range(24):
            for column in range(32):
                seed = (seed * 1103515245 + 12345) % (1 << 32)
                r = f32(((seed >> 8) & 0xFFFF) / 65536.0)
                if slope >= 0:
                    across = f32(f32(slope * column) / 32.0)
                else:
                    across = f32(f32(-slope * (32 - column)) / 32.0)
                cells.append(f32(f32(1.0 + f32(spread * r)) + across))
        print(" ".join(repr(c) for c in cells))
    print(seed)


main()
