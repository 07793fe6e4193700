#!/usr/bin/env python3
# The glow sprite's 128 x 128 alpha bytes from the formulas, every operation rounded to single
# precision; prints one line of 128 numbers per row.
import math
import struct


def f(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def alpha(r, q):
    y = f(f(f(r + 0.5) * f(2.0 / 128.0)) - 1.0)
    x = f(f(f(q + 0.5) * f(2.0 / 128.0)) - 1.0)
    d = f(math.sqrt(f(f(y * y) + f(x * x))))
    diagonal = f(max(f(1.0 + f(40.0 * f(f(-0.7071) * abs(f(x - y))))), 0.0) * max(f(1.0 - f(d / f(1.2))), 0.0))
    vertical = f(max(f(1.0 - f(40.0 * abs(x))), 0.0) * max(f(1.0 - abs(y)), 0.0))
    streak = f(max(diagonal, vertical) * f(0.32941177))
    c = max(f(1.0 - f(f(f(1.17) * d) / f(0.425))), 0.0)
    core = f(c * c)
    a = min(max(max(streak, core), 0.0), 1.0)
    return int(f(a * 255.0))


for r in range(128):
    print(' '.join(str(alpha(r, q)) for q in range(128)))
