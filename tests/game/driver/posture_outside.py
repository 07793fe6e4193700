#!/usr/bin/env python3
"""The posture's arc sine, arc tangent, vector rotation and slerp in double precision, for the
posture tests to compare against. Reads lines of hex float patterns from the file named first:
  asin x | atan2 y x | rotate qx qy qz qw vx vy vz | slerp px py pz pw qx qy qz qw t
and writes one line of decimal results for each."""
import math
import struct
import sys


def f(h):
    return struct.unpack("<f", struct.pack("<I", int(h, 16)))[0]


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def rotate(q, v):
    conj = (-q[0], -q[1], -q[2], q[3])
    r = qmul(qmul(q, (v[0], v[1], v[2], 0.0)), conj)
    return r[:3]


def slerp(p, q, t):
    d = sum(a * b for a, b in zip(p, q))
    if d < 0:
        q = tuple(-c for c in q)
        d = -d
    theta = math.acos(min(d, 1.0))
    s = math.sin(theta)
    if s == 0:
        return p
    k0 = math.sin(theta * (1 - t)) / s
    k1 = math.sin(theta * t) / s
    return tuple(a * k0 + b * k1 for a, b in zip(p, q))


out = []
for line in open(sys.argv[1]):
    w = line.split()
    args = [f(h) for h in w[1:]]
    if w[0] == "asin":
        res = [math.asin(args[0])]
    elif w[0] == "atan2":
        res = [math.atan2(args[0], args[1])]
    elif w[0] == "rotate":
        res = rotate(args[0:4], args[4:7])
    else:
        res = slerp(tuple(args[0:4]), tuple(args[4:8]), args[8])
    out.append(" ".join(repr(x) for x in res))
print("\n".join(out))
