#!/usr/bin/env python3
"""Independent model of the database label hash.

id_hash.py SEED COUNT: prints COUNT random byte strings (hex, "-" for the empty one) each with
its hash in hex.
"""
import random
import sys

MASK = (1 << 64) - 1


def id_hash(data):
    if not data:
        return 0
    h = sum(data) % 65536
    for b in data:
        h = (((h << 7) | (h >> 57)) & MASK) + b
        h &= MASK
    return h


def main():
    rng = random.Random(int(sys.argv[1]))
    for i in range(int(sys.argv[2])):
        n = 0 if i == 0 else rng.choice([1, 2, 3, 8, 9, 10, 31, 64, 300, 2000])
        data = bytes(rng.randrange(256) for _ in range(n))
        print(data.hex() or "-", format(id_hash(data), "x"))


main()
