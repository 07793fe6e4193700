#!/usr/bin/env python3
"""Checks the converter's damper fits and turbo curves in host floating point, apart from
the console arithmetic: each fit's square-root curve passes through speed 0 with force 0 and
through both points, and each turbo part follows its stage's shape. Input lines (console
floats as hex bit patterns):
  fit u1 r1 u2 r2 t o g
  turbo knee shape peak coef rpm part
Exit 0 when every value agrees within a relative tolerance."""

import math
import struct
import sys


def f(h):
    return struct.unpack("<f", struct.pack("<I", int(h, 16)))[0]


def close(a, b, tol):
    return abs(a - b) <= tol * max(1.0, abs(b))


bad = 0
count = 0
for line in open(sys.argv[1]):
    w = line.split()
    if not w:
        continue
    count += 1
    if w[0] == "fit":
        u1, r1, u2, r2, t, o, g = (f(x) for x in w[1:8])
        for u, r in ((0.0, 0.0), (u1, r1), (u2, r2)):
            got = g * math.sqrt(u - t) + o
            # Relative to the larger force: the curve's zero is a difference of large terms.
            if abs(got - r) > 1e-3 * max(1.0, abs(r2)):
                print("fit", line.strip(), "at", u, "gives", got, "not", r)
                bad += 1
    elif w[0] == "turbo":
        knee, shape = int(w[1]), int(w[2])
        peak, coef = f(w[3]), f(w[4])
        rpm, part = int(w[5]), f(w[6])
        if rpm < knee:
            want = [peak - coef * (rpm - knee) ** 2, coef * rpm * rpm, peak * rpm / knee][shape]
        elif rpm >= 3 * knee:
            want = 0.0
        else:
            want = peak - coef * (rpm - knee) ** 2 / 4
        if not close(part, want, 1e-4):
            print("turbo", line.strip(), "wants", want)
            bad += 1
if count == 0:
    print("no values")
    sys.exit(1)
sys.exit(1 if bad else 0)
