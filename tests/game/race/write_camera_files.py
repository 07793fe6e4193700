#!/usr/bin/env python3
"""Writes a CAR4 car file with camera mounts and a REP4 replay script with struct, apart
from the project's builders, for the readers' outside check. Usage: script <folder>."""
import struct
import sys

folder = sys.argv[1]

# CAR4: header of 64 bytes, information block at 96, mount table at 200.
car = bytearray(200)
car[0:4] = b"CAR4"
struct.pack_into("<I", car, 16, 96)
struct.pack_into("<II", car, 96 + 64, 3, 200)
for m in [(0.25, 1.5, -2.0, 5, -10, 1.5, 2.5, 1), (1.0, -0.5, 3.0, 0, 90, 0, 0.75, 6), (-4.0, 2.0, 8.0, -5, 180, -3, 3.0, 2)]:
    car += struct.pack("<7fI", *m)
open(folder + "/mounts.car4", "wb").write(bytes(car))

# REP4: header, two records at 64, one curve shared by both records' lens, spots and values.
records = 2
curve_at = 64 + 124 * records
curve = struct.pack("<I4f", 2, 0.0, 20.0, 1.0, 45.0)
spots_at = curve_at + len(curve)
spot = bytearray(48)
struct.pack_into("<I6f", spot, 0, 77, 1.0, 2.0, 3.0, 10.0, 20.0, 0.0)
struct.pack_into("<f", spot, 36, 9.5)
values_at = spots_at + len(spot)
values = struct.pack("<2f", 0.125, -8.0)
size = values_at + len(values)
head = bytearray(64)
head[0:4] = b"REP4"
struct.pack_into("<I", head, 12, size)
struct.pack_into("<ffII", head, 20, 1500.0, 10.0, 2, records)
struct.pack_into("<I", head, 36, 64)
struct.pack_into("<IIII", head, 44, 1, spots_at, 2, values_at)
body = bytearray()
for kind, start, end, fnum, maxfov in [(0x104, 100.0, 600.0, 0.5, -1.0), (1, 700.0, 900.0, 4.0, 60.0)]:
    rec = bytearray(124)
    struct.pack_into("<Ifff", rec, 0, kind, start, end, 1.0)
    struct.pack_into("<ff", rec, 24, 0.75, fnum)
    struct.pack_into("<I", rec, 76, curve_at)
    struct.pack_into("<ff", rec, 92, 10.0, maxfov)
    body += rec
open(folder + "/shots.rep4", "wb").write(bytes(head + body + curve + spot + values))
