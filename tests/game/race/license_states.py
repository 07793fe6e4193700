#!/usr/bin/env python3
"""The licence staff scene's state rules and brightness, every operation rounded to single
precision. Usage: license_states.py <steps> <step at which the result is set>
Prints per step: the state and the brightness's bits in hex."""
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def main():
    steps, result_at = int(sys.argv[1]), int(sys.argv[2])
    dt = f32(1.0 / 60.0)
    state, timer, brightness, speed, result = 0, f32(0.0), f32(1.0), f32(0.0), 0
    for i in range(steps):
        if i == result_at:
            result = 1
        if result:
            if state == 0:
                timer = f32(timer + dt)
                if timer >= 2.0:
                    state, timer, speed = 1, f32(0.0), f32(-0.5)
            elif state == 1:
                timer = f32(timer + dt)
                if timer >= 2.0:
                    state, timer, speed = 2, f32(0.0), f32(1.0)
            elif state == 2:
                timer = f32(timer + dt)
                if timer >= 1.0:
                    state, timer = 3, f32(0.0)
        brightness = f32(brightness + f32(dt * speed))
        brightness = min(max(brightness, 0.0), 1.0)
        print("%d %08x" % (state, bits(brightness)))


main()
