#!/usr/bin/env python3
"""Ranks the cars of each line of a file by the running-order rules with Python's own stable
sort and checks the order the library wrote after them."""
import functools
import struct
import sys


def fvalue(bits):
    # A zero exponent field compares as zero.
    if (bits >> 23) & 0xFF == 0:
        return 0.0
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def ahead(a, b):
    la, fa, pa, ta = a
    lb, fb, pb, tb = b
    if la != lb:
        return la > lb
    if not fa and not fb:
        return fvalue(pa) > fvalue(pb)
    if fa != fb:
        return fb
    d = (ta - tb) & 0xFFFFFFFF
    return d >= 0x80000000


def main():
    bad = 0
    rows = 0
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split("|")
            cars = [tuple(int(x, 0) for x in c.split()) for c in parts[0].strip().split(",")]
            cars = [(c[0], c[1] != 0, c[2], c[3]) for c in cars]
            got = [int(x) for x in parts[1].split()]

            def cmp(i, j):
                if ahead(cars[i], cars[j]):
                    return -1
                if ahead(cars[j], cars[i]):
                    return 1
                return 0

            want = sorted(range(len(cars)), key=functools.cmp_to_key(cmp))
            rows += 1
            if want != got:
                bad += 1
                if bad < 5:
                    print("row", rows, "want", want, "got", got)
    print(rows, "rows,", bad, "differ")
    return 1 if bad or rows == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
