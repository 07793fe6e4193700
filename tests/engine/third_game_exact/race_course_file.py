#!/usr/bin/env python3
# Writes the small race course file of the tests from the layouts on its own: a course file's
# table of 48 section offsets, a VXRW road (section 28) of one segment of two triangles with
# two gates, an AI lines section (31) of one line of three points and an Env0 block (32) of
# 2,540 bytes with a neutral multiply fix and no fog, whose tyre effect entries (11 of 68 bytes
# from byte 1232) hold their colour words and threshold floats, and the shade word at byte 2320.
#   race_course_file.py <out>
import struct
import sys


def pad4(b):
    while len(b) % 4:
        b.append(0)
    return len(b)


def road():
    b = bytearray(96)
    b[0:4] = b'VXRW'
    struct.pack_into('<f', b, 24, 100.0)   # the lap
    struct.pack_into('<f', b, 28, 12.5)    # the split line
    struct.pack_into('<H', b, 32, 1)       # closed
    struct.pack_into('<I', b, 48, 1)       # segments
    struct.pack_into('<I', b, 64, 2)       # gates
    struct.pack_into('<I', b, 36, len(b))  # no markers
    struct.pack_into('<I', b, 44, len(b))  # no grid slots
    seg = pad4(b)
    struct.pack_into('<I', b, 52, seg)
    b += bytes(64)
    struct.pack_into('<HH', b, seg, 4, 2)
    struct.pack_into('<HH', b, seg + 20, 2, 0)
    struct.pack_into('<I', b, seg + 4, pad4(b))
    for (x, z) in [(0, 0), (10, 0), (0, 100), (10, 100)]:
        b += struct.pack('<fffI', x, 0.0, z, 0)
    struct.pack_into('<I', b, seg + 8, len(b))
    for (i0, i1, i2) in [(0, 2, 1), (1, 2, 3)]:
        b += struct.pack('<HHHHII', i0, i1, i2, 0, 3, 1)
    struct.pack_into('<I', b, seg + 16, len(b))
    b += struct.pack('<HH', 0, 1)
    struct.pack_into('<I', b, 60, pad4(b))  # no wall points
    struct.pack_into('<I', b, 68, len(b))
    for g in [(0, 0, 10, 0, 0, 0, 1, 0), (0, 50, 10, 50, 50, 0, 1, -50)]:
        b += struct.pack('<8f', *g)
    pad4(b)
    return b


def ai_lines():
    b = bytearray(40)
    struct.pack_into('<I', b, 4, 7)
    struct.pack_into('<I', b, 12, len(b))
    b += struct.pack('<I', 3)
    for z in [0, 50, 90]:
        p = bytearray(40)
        struct.pack_into('<ii', p, 4, -5 * 4096, z * 4096)
        b += p
    struct.pack_into('<I', b, 0, len(b))
    return b


def env0():
    b = bytearray(2540)
    b[0:4] = b'Env0'
    # A neutral course: multiply fix 1 and no fog, as the C++ builder writes by default.
    struct.pack_into('<f', b, 60, 1.0)
    for at, value in [(0x60, 0.1), (0x64, 0.11), (0x68, 0.14), (0x70, 1.0), (0x74, 1.0)]:
        struct.pack_into('<f', b, at, value)
    thresholds = [0.005, -0.5, 0.01, 0.5]
    for k in range(11):
        e = 1232 + 68 * k
        for at in [0, 4, 8, 36, 40, 52, 56, 60]:
            struct.pack_into('<I', b, e + at, 0xC0000000 | (k << 8) | at)
        if k < 4:
            struct.pack_into('<f', b, e + 12, thresholds[k])
    struct.pack_into('<I', b, 2320, 0x5EADBA5E)
    return b


out = bytearray(48 * 4)
for number, section in [(28, road()), (31, ai_lines()), (32, env0())]:
    struct.pack_into('<I', out, 4 * number, len(out))
    out += section
open(sys.argv[1], 'wb').write(bytes(out))
