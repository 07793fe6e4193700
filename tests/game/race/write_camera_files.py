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

# Mot1: header of 32 bytes, root block at 32, clip table at 48, extra block at 112, names,
# channel tables, channel headers, then the curves. Clip 0 has three channels, the first of two
# Bezier pieces; clip 1 has ten constant channels. The expected values are computed here.
def piece_value(a, c1, c2, b, u):
    return (1 - u) ** 3 * a + 3 * u * (1 - u) ** 2 * c1 + 3 * u * u * (1 - u) * c2 + u ** 3 * b

def channel_value(start, pieces, t):
    t0, a = 0.0, start
    for c1, c2, t1, b in pieces:
        if t1 >= t:
            u = min(max((t - t0) / (t1 - t0), 0.0), 1.0) if t1 - t0 > 0 else 1.0
            return piece_value(a, c1, c2, b, u)
        t0, a = t1, b
    return pieces[-1][3] if pieces else start

clips = [("start", 4.0, [(1.0, [(2.0, 3.0, 1.0, 4.0), (5.0, -1.0, 3.0, 0.5)]), (2.5, []), (-7.0, [])]),
         ("orbit", 9.0, [(v, []) for v in (1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 0.0, 0.0, 1.0, 0.9)])]
mot = bytearray(32)
mot[0:4] = b"Mot1"
struct.pack_into("<I", mot, 16, 32)
mot += struct.pack("<HHIII", len(clips), 1, 48, 112, 0)
names_at = 128
channel_tables_at = 144
headers_at = channel_tables_at + 4 * sum(len(c[2]) for c in clips)
curves_at = headers_at + 16 * sum(len(c[2]) for c in clips)
clip_table = bytearray()
names = bytearray()
tables = bytearray()
headers = bytearray()
curves = bytearray()
channel = 0
for name, length, channels in clips:
    clip_table += struct.pack("<ff8xIII4x", length, 0.0, names_at + len(names), len(channels),
                              channel_tables_at + len(tables))
    names += name.encode() + b"\0"
    for start, pieces in channels:
        tables += struct.pack("<I", headers_at + len(headers))
        headers += struct.pack("<12xI", curves_at + len(curves))
        curves += struct.pack("<I8xf", 2 + 4 * len(pieces), start)
        for p in pieces:
            curves += struct.pack("<4f", *p)
mot += clip_table
mot += struct.pack("<8xI4x", 0x1234)
mot += names
mot += bytes(channel_tables_at - len(mot))
mot += tables + headers + curves
open(folder + "/motion.mot1", "wb").write(bytes(mot))
with open(folder + "/motion.txt", "w") as out:
    start, pieces = clips[0][2][0]
    for t in (0.0, 0.4, 1.0, 2.0, 2.9, 5.0):
        out.write("%r %r\n" % (t, channel_value(start, pieces, t)))
