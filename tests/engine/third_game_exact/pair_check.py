"""Checks the pair rules' position codes and zone marks, and the HUD's steering percentage
of a pad, computed apart from the C++ code. Each line of the input file is
  pos <distance> <forward> <lateral> <front> <rear> <half width> <code> <z0> .. <z7>
with the six floats as hexadecimal console patterns, or
  hud <analog steering 0/1> <steer> <percentage>.
Products by 4.0 and 0.5 are exact here; a result with a zero exponent is zero, as on the
console. Exits 1 on the first differing line after printing it."""

import struct
import sys

SMALLEST = 2.0 ** -126


def value(bits):
    if (bits >> 23) & 0xFF == 0:
        return 0.0
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def product(x, c):
    y = x * c
    return 0.0 if abs(y) < SMALLEST else y


def position_code(d, f, s, front, rear, w):
    if d > 50.0:
        return 0
    if f > product(front, 4.0):
        lon = 6
    elif f > front:
        lon = 5
    elif f > 0.0:
        lon = 4
    elif f < -rear:
        lon = 1 if f < product(-rear, 4.0) else 2
    else:
        lon = 3
    if s < product(-w, 4.0):
        lat = 1
    elif s < -w:
        lat = 2
    elif s < product(-w, 0.5):
        lat = 3
    elif s <= product(w, 0.5):
        lat = 4
    elif s <= w:
        lat = 5
    elif s > product(w, 4.0):
        lat = 7
    else:
        lat = 6
    return lon | (lat << 4)


def zones(d, f, s, front, rear, w, lateral_bits):
    z = [0] * 8
    if d > 20.0:
        return z
    if f > front:
        if s < -w:
            z[1] = 2
        elif s > w:
            z[2] = 2
        else:
            z[0] = 2
            z[1 if s <= 0.0 else 2] = 1
    elif f < -rear:
        if s < -w:
            z[5] = 2
        elif s > w:
            z[6] = 2
        else:
            z[7] = 2
            z[5 if s <= 0.0 else 6] = 1
    elif s < 0.0:
        z[3] = 2
        z[1 if f > 0.0 else 5] = 1
    else:
        z[4] = 2
        z[2 if f > 0.0 else 6] = 1
    return z


def hud(analog, steer):
    if analog:
        p = abs(steer) * 100 // 4096
        p = -p if steer < 0 else p
    else:
        p = 100 if steer > 0 else -100 if steer < 0 else 0
    return (p + 128) % 256 - 128


def main():
    lines = 0
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split()
            if parts[0] == "pos":
                bits = [int(x, 16) for x in parts[1:7]]
                d, fw, s, front, rear, w = (value(b) for b in bits)
                code = int(parts[7])
                marks = [int(x) for x in parts[8:16]]
                want = position_code(d, fw, s, front, rear, w)
                want_marks = zones(d, fw, s, front, rear, w, bits[2])
                if code != want or marks != want_marks:
                    print("differs:", line.strip(), "expected", want, want_marks)
                    return 1
            elif parts[0] == "hud":
                analog, steer, pct = int(parts[1]), int(parts[2]), int(parts[3])
                if hud(analog, steer) != pct:
                    print("differs:", line.strip(), "expected", hud(analog, steer))
                    return 1
            lines += 1
    print("pair_check: %d lines agree" % lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
