#!/usr/bin/env python3
# An outside model of the photo exposure's per-pixel steps: vignette maps from the vignette
# formula in single precision (each operation rounded to a 32-bit float), level tables, the
# darkening floor(-c*m/128) and the running mean c + floor((acc - c)*a/128) with
# a = floor(128*n/(n+1)).
# Input: "W H V" then V lines "strength inner outer" (float bit patterns in hex), then the
# 768 table bytes (red, green, blue) and 32 frames of W*H*4 bytes (R, G, B, A). Output: the
# W*H*3 accumulator bytes.
import math
import struct
import sys
from fractions import Fraction


def bits_to_f(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def f_to_bits(f):
    return struct.unpack('<I', struct.pack('<f', f))[0]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def neighbour(f, up):
    b = f_to_bits(f)
    if f == 0.0:
        return bits_to_f(1) if up else -bits_to_f(1)
    if (f > 0) == up:
        return bits_to_f(b + 1)
    return bits_to_f(b - 1)


def round32(q):
    """q (a Fraction) rounded to the nearest float32, ties to even."""
    f = f32(float(q))
    best = None
    for c in (neighbour(f, False), f, neighbour(f, True)):
        d = abs(Fraction(c) - q)
        if best is None or d < best[0] or (d == best[0] and f_to_bits(c) % 2 == 0):
            best = (d, c)
    return best[1]


def alpha(v, x, y):
    strength, inner, outer = v
    px = f32(320.0 * x)
    py = f32(224.0 * y)
    pyy = f32(py * py)
    r2 = round32(Fraction(px) * Fraction(px) + Fraction(pyy))
    r = f32(math.sqrt(r2))
    t = f32(f32(r - inner) / max(f32(outer - inner), 1.0))
    t = min(max(t, 0.0), 1.0)
    return f32(strength * t)


def main():
    data = open(sys.argv[1], 'rb').read()
    lines = data.split(b'\n')
    w, h, nv = (int(s) for s in lines[0].split())
    vignettes = []
    for i in range(nv):
        vignettes.append(tuple(bits_to_f(int(s, 16)) for s in lines[1 + i].split()))
    at = sum(len(l) + 1 for l in lines[:1 + nv])
    tables = data[at:at + 768]
    at += 768
    maps = []
    for v in vignettes:
        m = []
        for y in range(h):
            fv = f32(f32(f32((y + 0.5)) / h) * 2.0) - 1.0
            fv = f32(fv)
            for x in range(w):
                fu = f32(f32(f32(f32((x + 0.5)) / w) * 2.0) - 1.0)
                m.append(int(f32(alpha(v, fu, fv) * 128.0)))
        maps.append(m)
    acc = [0] * (w * h * 3)
    for n in range(32):
        a = (128 * n) // (n + 1)
        frame = data[at + n * w * h * 4: at + (n + 1) * w * h * 4]
        for i in range(w * h):
            c = [tables[frame[4 * i + k] + 256 * k] for k in range(3)]
            for m in maps:
                if m[i] != 0:
                    c = [k + (-k * m[i]) // 128 for k in c]
            for k in range(3):
                acc[3 * i + k] = c[k] + ((acc[3 * i + k] - c[k]) * a) // 128
    sys.stdout.buffer.write(bytes(acc))


main()
