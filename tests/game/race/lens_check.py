#!/usr/bin/env python3
# Checks the race's lens conversion against a plain form rounding every step to 32-bit floats.
# Input lines: "fov k near fixed_fov" with fov the radians given, k the factor, and the
# program's near and converted field of view (both as 9-digit floats; near -1 when not set).
# Prints "ok" or the first line that is more than 2 ulp off.
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def ulps(a, b):
    ia = struct.unpack("<i", struct.pack("<f", a))[0]
    ib = struct.unpack("<i", struct.pack("<f", b))[0]
    return abs(ia - ib)


def main():
    for line in open(sys.argv[1]):
        fov, k, near, out = (f32(float(v)) for v in line.split())
        half = f32(fov / f32(2.0))
        t = f32(math.tan(half))
        if near >= 0:
            want_near = f32(f32(0.07002083) / max(t, f32(0.0001)))
            if ulps(want_near, near) > 2:
                print("near off: " + line.strip())
                return
        want = f32(f32(2.0) * f32(math.atan(f32(t * k))))
        if ulps(want, out) > 2:
            print("fov off: " + line.strip())
            return
    print("ok")


main()
