#!/usr/bin/env python3
# Writes earlier games' data files with struct alone, from their layouts:
#   earlier_files.py <folder>  writes vx3.bin (a US third-game file: complemented credits,
#                              counts, name and licence bytes), forelap52.bin and forelap84.bin
import os
import struct
import sys


def vx3(path):
    a, b = 3, 5
    data = bytearray(516 * a + 68 * b + 5808)
    struct.pack_into("<IHH", data, 0, 64, 0, 0)
    struct.pack_into("<HH", data, 8, 1, 7)
    struct.pack_into("<Q", data, 80, 987654321 ^ 0xFFFFFFFFFFFFFFFF)
    struct.pack_into("<II", data, 112, a ^ 0xFFFFFFFF, b ^ 0xFFFFFFFF)
    name = b"PYRACER"
    for i in range(16):
        data[176 + i] = (name[i] ^ 0xFF) if i < len(name) else 0xFF
    results = [0, 1, 2, 3, 4, 5, 6, 7, -1, -1, 0, 0, 1, 1, 2, 2]
    for i, r in enumerate(results):
        data[368 + 516 * a + 68 * b + 340 * i] = (r & 0xFF) ^ 0xFF
    open(path, "wb").write(data)


def forelap(path, medals_at):
    data = bytearray(medals_at + 18400)
    struct.pack_into("<I", data, 0, 0xFF60BAD0)
    data[32:38] = b"PYFORE"
    for i in range(25):
        struct.pack_into("<b", data, medals_at + 736 * i, i % 3 - 1)
    open(path, "wb").write(data)


folder = sys.argv[1]
vx3(os.path.join(folder, "vx3.bin"))
forelap(os.path.join(folder, "forelap52.bin"), 52)
forelap(os.path.join(folder, "forelap84.bin"), 84)
