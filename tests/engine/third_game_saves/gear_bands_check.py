#!/usr/bin/env python3
"""Checks gear bands against the rules: each line holds n, the eight ratios (reverse first)
and the 17 values computed for them. Gear 1 may rise to 9/8 of its ratio, gear n fall to
7/8, neighbouring gears meet one and two thirds of the way between them; divisions truncate
toward zero and every value is brought back into the signed 32-bit range."""
import sys

LOW, HIGH = -2**31, 2**31 - 1


def div(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


def clamp(v):
    return max(LOW, min(HIGH, v))


def bands(n, r):
    n = max(0, min(7, n))
    out = [0] * 17
    out[0] = n
    if n == 0:
        return out
    out[9 + 1] = clamp(div(r[1] * 9, 8))
    out[1 + n] = clamp(div(r[n] * 7, 8))
    for k in range(1, n):
        out[1 + k] = clamp(div(2 * r[k] + r[k + 1], 3))
        out[9 + k + 1] = clamp(div(r[k] + 2 * r[k + 1], 3))
    return out


checked = 0
for line in open(sys.argv[1]):
    values = [int(v) for v in line.split()]
    n, ratios, ours = values[0], values[1:9], values[9:]
    want = bands(n, ratios)
    if ours != want:
        print("differs for", n, ratios, ":", ours, "!=", want)
        sys.exit(1)
    checked += 1
print("checked %d lists" % checked)
