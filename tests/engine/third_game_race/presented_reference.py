#!/usr/bin/env python3
# Works out, on its own, what the presented records and the human pad frames give.
#   attitudes N: N car attitudes from yaw, pitch and roll angles; per line the car's lat, up
#                and fwd axes as single-precision bit patterns (console axes), then the
#                rotation's quaternion w x y z in host axes, composed from the angles.
#   accel:       per line a cross pressure 0 to 255 and the accelerator channel that the
#                nearest-value search gives with no pedal curve and no floor (pressure 0
#                counting as full pressure).
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def qmul(a, b):
    aw, ax, ay, az = a
    bw, bx, by, bz = b
    return (aw * bw - ax * bx - ay * by - az * bz,
            aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw)


def axis_turn(axis, angle):
    s = math.sin(angle / 2)
    q = [math.cos(angle / 2), 0.0, 0.0, 0.0]
    q[1 + axis] = s
    return tuple(q)


def column(q, v):
    # v turned by q, through the quaternion sandwich.
    w, x, y, z = qmul(qmul(q, (0.0,) + tuple(v)), (q[0], -q[1], -q[2], -q[3]))
    return (x, y, z)


def attitudes(n):
    state = 12345
    def rand():
        nonlocal state
        state = (state * 1103515245 + 12345) % (1 << 31)
        return state / float(1 << 31)
    for _ in range(n):
        yaw = (rand() * 2 - 1) * math.pi
        pitch = (rand() * 2 - 1) * math.pi
        roll = (rand() * 2 - 1) * math.pi
        q = qmul(qmul(axis_turn(1, yaw), axis_turn(0, pitch)), axis_turn(2, roll))
        c0 = column(q, (1, 0, 0))
        c1 = column(q, (0, 1, 0))
        c2 = column(q, (0, 0, 1))
        # Host (x, y, z) is console (x, -z, y); the third column is the car's backward axis.
        lat = (c0[0], -c0[2], c0[1])
        up = (c1[0], -c1[2], c1[1])
        fwd = (-c2[0], c2[2], -c2[1])
        words = ['%08x' % bits(v) for v in lat + up + fwd]
        print(' '.join(words + ['%.9f' % v for v in q]))


def accel():
    for pressure in range(256):
        p = f32((pressure if pressure else 255) / 255.0)
        curve = lambda v: v / 4096.0
        lo, hi = 1, 4096
        while lo < hi:
            mid = (lo + hi) // 2
            if curve(mid) < p:
                lo = mid + 1
            else:
                hi = mid
        v = lo
        if v >= 2 and f32(p - curve(v - 1)) < f32(curve(v) - p):
            v -= 1
        print(pressure, v)


if __name__ == '__main__':
    if sys.argv[1] == 'attitudes':
        attitudes(int(sys.argv[2]))
    else:
        accel()
