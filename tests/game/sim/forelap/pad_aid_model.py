#!/usr/bin/env python3
# An outside model of two integer-exact Forelap pad and aid rules, written from their rules:
#   "prefilter n g r p1 p2" -> the filtered steering (signed 32-bit wrapping, clamped to 4096)
#   "curve x_bits"          -> the bits of the curve byte of the float x (|x| below 2^20)
import struct
import sys


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def prefilter(n, g, r, p1, p2):
    if n == 0:
        return r
    d = wrap32(r - p1)
    e = 0 if n == 1 else wrap32(g * g * wrap32((p2 - p1) + d))
    s = wrap32(r + wrap32(d * g) + e)
    return 4096 if s > 4095 else -4096 if s < -4095 else s


def curve(bits):
    if (bits >> 23) & 0xFF == 0:
        return 0
    x = struct.unpack("<f", struct.pack("<I", bits))[0]
    y = x * 128.0  # exact: a power-of-two scaling far from the range's ends
    n = int(y)     # toward zero
    b = n & 0xFF
    if b == 0:
        return 0
    return struct.unpack("<I", struct.pack("<f", b / 128.0))[0]


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == "prefilter":
        print(prefilter(*map(int, f[1:6])))
    elif f[0] == "curve":
        print(curve(int(f[1])))
