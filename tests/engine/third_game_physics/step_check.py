#!/usr/bin/env python3
"""Hub offsets, hub velocities and slip gains of one car recomputed outside the console
float, in single precision with Python's struct (each operation rounded to nearest).

Arguments, single-precision bit patterns in hex: fwd x y z, lat x y z, half track front rear,
distance front, distance rear, vel x y z, ground forward x y z, ground lateral x y z, yaw
rate, forward hub speed vx, reference speed; then the eight slip bytes in decimal. Prints one
"name 0xBITS" line a value."""

import math
import struct
import sys


def of_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def single(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def mul(a, b):
    return single(a * b)


def add(a, b):
    return single(a + b)


def div(a, b):
    return single(a / b)


words = [of_bits(int(w, 16)) for w in sys.argv[1:26]]
slip = [int(w) for w in sys.argv[26:34]]
fwd, lat = words[0:3], words[3:6]
half_track, dist_front, dist_rear = words[6:8], words[8], words[9]
vel, gfwd, glat = words[10:13], words[13:16], words[16:19]
yaw, vx, reference = words[19], words[20], words[21]

for c, axis in enumerate("xyz"):
    a0 = mul(lat[c], half_track[0])
    a1 = mul(lat[c], half_track[1])
    df = mul(fwd[c], dist_front)
    dr = mul(fwd[c], dist_rear)
    hubs = (add(df, -a0), add(a0, df), add(-a1, -dr), add(a1, -dr))
    for i, h in enumerate(hubs):
        print("hub%d_%s 0x%08X" % (i, axis, bits(h)))

speed = 0.0
lat_speed = 0.0
for c in range(3):
    speed = add(speed, mul(gfwd[c], vel[c]))
    lat_speed = add(lat_speed, mul(glat[c], vel[c]))
print("speed 0x%08X" % bits(speed))
print("lat_speed 0x%08X" % bits(lat_speed))
f = mul(-half_track[0], yaw)
h = mul(-half_track[1], yaw)
l = mul(-dist_front, yaw)
r = mul(dist_rear, yaw)
for i, (x, y) in enumerate(((f, l), (-f, l), (h, r), (-h, r))):
    print("hub%d_vx 0x%08X" % (i, bits(add(speed, x))))
    print("hub%d_vy 0x%08X" % (i, bits(add(lat_speed, y))))

for kind in (0, 1):
    if slip[2 + kind] == 0:
        gain = 1.0
    else:
        limit = mul(float(slip[6 + kind]), reference)
        g0 = mul(float(slip[4 + kind]), single(0.01))
        speed = math.fabs(vx)
        gain = 1.0 if speed >= limit else add(g0, div(mul(add(1.0, -g0), speed), limit))
    print("gain%d 0x%08X" % (kind, bits(gain)))
