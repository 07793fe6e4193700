#!/usr/bin/env python3
"""Writes the HUD's time and speed texts from their rules, one line per input line.

Input lines: "T <seconds as a C hex float>" or "S <km/h as a C hex float> <0|1 for mph>".
Output: the text as hex bytes, one line each.
"""
import math
import struct
import sys

DASH = 0x7F


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def time_text(seconds):
    if math.isnan(seconds) or seconds < 0:
        return bytes([DASH, 0x27, DASH, DASH, 0x2E, DASH, DASH, DASH])
    scaled = seconds * 1000.0
    if math.isinf(scaled):
        ms = 59999999
    else:
        # halves away from zero
        fl = math.floor(scaled)
        ms = fl + 1 if scaled - fl >= 0.5 else fl
    if ms == 359999999:
        return time_text(-1.0)
    ms = min(ms, 59999999)
    return ("%d'%02d.%03d" % (ms // 60000, (ms // 1000) % 60, ms % 1000)).encode()


def speed_text(kmh, mph):
    v = f32(kmh * f32(0.62139)) if mph else kmh
    if not v > 0:
        return bytes([DASH, DASH, DASH, 0x2E, DASH])
    return ("%.1f" % min(v, f32(999.9))).encode()


def main(path):
    for line in open(path):
        f = line.split()
        if f[0] == "T":
            out = time_text(float.fromhex(f[1]))
        else:
            out = speed_text(f32(float.fromhex(f[1])), f[2] == "1")
        print(out.hex())


if __name__ == "__main__":
    main(sys.argv[1])
