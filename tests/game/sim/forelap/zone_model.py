"""Outside model of the proximity step's position code and zone marking.

Reads lines of six hex float patterns (dist, f, s, F, R, W) and prints per line the code
and the eight zone levels of the marking. The inputs lie off the rule boundaries, so the
products here (in doubles of the float32 constants) order the same as the console's.
"""
import struct
import sys


def f32(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


K09 = f32(0x3F666666)


def code(dist, f, s, fr, re, w):
    if dist > 50.0:
        return 0
    if f > fr * 4.0:
        lon = 6
    elif f > fr:
        lon = 5
    elif f > 0:
        lon = 4
    elif f >= -re:
        lon = 3
    elif f >= -re * 4.0:
        lon = 2
    else:
        lon = 1
    if s < -w * 4.0:
        lat = 1
    elif s < -w:
        lat = 2
    elif s < -w * 0.5:
        lat = 3
    elif s <= w * 0.5:
        lat = 4
    elif s <= w:
        lat = 5
    elif s <= w * 4.0:
        lat = 6
    else:
        lat = 7
    return lat * 16 + lon


def zones(dist, f, s, fr, re, w):
    z = [0] * 8

    def up(k, level):
        z[k] = max(z[k], level)

    if dist > 20.0 or s < -(w + 3.0) or s > w + 3.0:
        return z
    if f > fr * K09:
        gap = f - fr
        level = 2 if gap < 5.0 else 1 if gap < 20.0 else 0
        v = w * 0.75
        if s < -v:
            up(1, level)
        elif s > v:
            up(2, level)
        else:
            if gap < 20.0:
                up(0, 2)
            if s < -w * 0.5:
                up(1, level)
            if s > w * 0.5:
                up(2, level)
    elif f >= -re * K09:
        up(3 if s < 0 else 4, 2)
        if f > fr * 0.5:
            up(1 if s < 0 else 2, 1)
        elif f < -re * 0.5:
            up(5 if s < 0 else 6, 1)
    else:
        if s < -w:
            up(5, 2)
        elif s > w:
            up(6, 2)
        else:
            up(7, 2)
            up(6 if s > 0 else 5, 1)
    return z


for line in sys.stdin:
    parts = line.split()
    if len(parts) != 6:
        continue
    dist, f, s, fr, re, w = (f32(int(p, 16)) for p in parts)
    print(code(dist, f, s, fr, re, w), *zones(dist, f, s, fr, re, w))
