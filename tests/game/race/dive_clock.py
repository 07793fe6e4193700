#!/usr/bin/env python3
"""Independent model of the music-cut director's random source and marker-free clock.

dive_clock.py draws SEED COUNT: prints the states and values (hex f32 bits) of COUNT draws.
dive_clock.py clock START STEPS: prints, per step of a clock without markers, the f32 bits of
the time left and whether it cut.
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def draws(seed, count):
    state = seed
    for _ in range(count):
        state = (state * 1664525 + 1013904223) % (1 << 32)
        value = (state >> 8) / float(1 << 24)
        print("%08x %08x" % (state, bits(value)))


def clock(start, steps):
    frame = f32(1.0 / 60.0)
    seconds = f32(start)
    for _ in range(steps):
        seconds = f32(seconds - frame)
        cut = seconds < 0
        if cut:
            seconds = f32(8.0)
        print("%08x %d" % (bits(seconds), 1 if cut else 0))


if __name__ == "__main__":
    if sys.argv[1] == "draws":
        draws(int(sys.argv[2]), int(sys.argv[3]))
    else:
        clock(float(sys.argv[2]), int(sys.argv[3]))
