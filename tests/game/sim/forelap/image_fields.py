#!/usr/bin/env python3
# Reads a Forelap parameter image with struct, apart from the conversion's code, and checks its
# engine and gearbox fields against the core spec they came from: the rev limit and idle speed
# at 452 and 454, the torque-curve record at 312, the gear count at 506, the gearbox mode at
# 522, the rev class at 523 with the peak-power speed at 550, and the reverse ratio's sign and
# size at 564. Arguments: the core spec file (as the conversion left it), the image file and
# the image's base address. Prints "ok" and exits 0 when every field holds.
import struct
import sys

spec = open(sys.argv[1], "rb").read()
image = open(sys.argv[2], "rb").read()
base = int(sys.argv[3], 0)
if len(spec) != 994 or len(image) != 3804:
    sys.exit("spec of %d bytes, image of %d" % (len(spec), len(image)))


def s16(at):
    return struct.unpack_from("<h", spec, at)[0]


failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s: %r, expected %r" % (what, got, want))


n = min(spec[113], 16)
rev = spec[111] if spec[111] else spec[113 + n]
check("rev_limit", struct.unpack_from("<H", image, 452)[0], max(rev * 100, spec[112] * 100 + 200))
check("idle_speed", struct.unpack_from("<H", image, 454)[0], spec[110] * 10)
check("torque record", struct.unpack_from("<hHII", image, 312), (n, 0, (base + 324) & 0xFFFFFFFF, (base + 388) & 0xFFFFFFFF))

gears, mode = spec[200], spec[225]
if spec[200] > 7:
    gears = 7
elif spec[225] == 1 and spec[200] < 2:
    mode = 0
elif spec[225] == 3 and spec[200] != 1:
    gears = 1
check("gear_count", image[506], gears)
check("gearbox_mode", image[522], mode)

peak = struct.unpack_from("<H", image, 550)[0]
check("peak_power_speed", peak, spec[112] * 100)
check("rev_class", image[523], 3 if peak >= 5000 else 2 if peak >= 4500 else 1)

# Reverse: (ratio x 0.001) x (final drive x 0.001), its sign bit flipped.
bits = struct.unpack_from("<I", image, 564)[0]
(reverse,) = struct.unpack_from("<f", image, 564)
ratio, final = s16(182), s16(198)
product_negative = (ratio < 0) != (final < 0)
check("reverse sign", bits >> 31, 0 if product_negative else 1)
size = abs(ratio * 0.001 * final * 0.001)
if abs(abs(reverse) - size) > 1e-5 * size:
    failures.append("reverse ratio %r, expected about %r" % (abs(reverse), size))

if failures:
    sys.exit("\n".join(failures))
print("ok")
