#!/usr/bin/env python3
"""Random event rows and the 128-byte rule blocks they give, written from the row layout
independently of the C++ code: one line per row, "<row hex> <block hex>"."""
import random
import sys

SINGLE = {0: 133, 1: 67, 2: 68, 32: 99, 34: 100, 36: 101, 37: 102, 38: 103, 40: 104, 41: 105,
          42: 106, 48: 111, 50: 115, 51: 112, 52: 113, 56: 24, 57: 25, 65: 134, 68: 135,
          70: 117, 72: 139, 73: 138, 74: 136, 78: 66, 83: 132, 84: 20, 85: 21, 96: 145,
          98: 140, 100: 141, 102: 142, 104: 143, 106: 144}
RUNS = [(4, 75, 8), (12, 95, 4), (16, 91, 4), (20, 87, 4), (24, 83, 4), (44, 107, 4),
        (79, 128, 4), (86, 46, 10)]


def block_of(row):
    block = [0] * 128
    if len(row) < 146:
        return block
    for b, r in SINGLE.items():
        block[b] = row[r]
    for b, r, n in RUNS:
        for k in range(n):
            block[b + k] = row[r + k]
    block[33] = 255 if row[137] >= 128 else row[137]
    block[49] = 4 if row[107] != 0 and row[114] == 0 else row[114]
    block[64] = (row[62] - 1) % 256
    block[75] = 50
    block[76] = 80
    return block


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        size = rng.choice([0, 1, 100, 145, 146, 146, 150, 200])
        row = [rng.choice([0, 0, 1, 127, 128, 255, rng.randrange(256)]) for _ in range(size)]
        print(bytes(row).hex() or "-", bytes(block_of(row)).hex())


main()
