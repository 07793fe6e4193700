#!/usr/bin/env python3
"""A plain double-precision form of the live car sound state's formulas.

Reads planted records, one a line: omega, axle speed A, axle speed B, torque split, the two
front wheels' rim speeds and the drive output as float32 bit patterns in hex, then the drive
layout code, the power class byte, the turbo flag, the peak power (float32 bits) and the 16
afterfire step bytes. Prints per record: rpm, axle speed, motor (0 or 1), motor pitch, motor
level and afterfire chance.
"""

import struct
import sys


def f32(word):
    return struct.unpack("<f", struct.pack("<I", int(word, 16)))[0]


def axle(code, a, b, split):
    if code in (1, 2, 9):
        return a
    if code in (0, 4, 5, 6, 7):
        return b
    if code in (3, 10):
        return (a + b) * 0.5
    if code == 8:
        return b + split * (a - b)
    return 0.0


def afterfire(power_class, turbo, power, steps):
    klass = min(max(power_class, 0), 3)
    i = klass * 4 + (2 if turbo else 0)
    low = steps[i] * 10.0
    high = steps[i + 1] * 10.0
    if power < low:
        return 0.0
    if power >= high:
        return 0.75
    return 0.25 + 0.5 * (power - low) / (high - low)


def main():
    for line in open(sys.argv[1]):
        parts = line.split()
        if not parts:
            continue
        omega, a, b, split, w0, w1, load = (f32(p) for p in parts[:7])
        code, power_class, turbo = (int(p) for p in parts[7:10])
        power = f32(parts[10])
        steps = [int(p) for p in parts[11:27]]
        rpm = omega * 9.549297
        motor = 1 if code == 7 else 0
        pitch = ((abs(w0) + abs(w1)) * 0.5) * 0.012 + 0.4 if motor else 1.0
        level = load * 0.25 if motor else 0.0
        chance = afterfire(power_class, turbo, power, steps)
        print(repr(rpm), repr(axle(code, a, b, split)), motor, repr(pitch), repr(level), repr(chance))


main()
