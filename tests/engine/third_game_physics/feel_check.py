#!/usr/bin/env python3
"""The standing car's steering force and the filter's peak hold recomputed outside the console
float, in single precision with Python's struct (each operation rounded to nearest).

Arguments, single-precision bit patterns in hex: the 5-degree limit SA, the centring gain SM
and the step time dt (60 steps a second). Prints "standing_pos" and "standing_neg", the force
bytes for commands of +0.2 and -0.2 rad, and "hold0" to "hold11", the filter's memory in the
twelve steps after a single input of -0.5 followed by zeros. One "name 0xBITS" line a value."""

import math
import struct
import sys


def of_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def single(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def force_byte(command, sa, sm):
    held = max(-sa, min(sa, command))
    q = single(held * sm)
    q = max(-1.0, min(1.0, q))
    return 128 - math.trunc(single(q * 127.0))


def peak_hold(dt, steps):
    rise = single(dt * 8.0)
    memory, count = -0.5, 0
    seen = []
    for _ in range(steps):
        count = min(count + 1, 60)
        out = memory
        if out < 0.0 and count >= 7:
            out = single(out + rise)
            memory = out
            if out > 0.0:
                out = memory = 0.0
        seen.append(memory)
    return seen


def main():
    sa, sm, dt = (of_bits(int(a, 16)) for a in sys.argv[1:4])
    print("standing_pos 0x%X" % force_byte(single(0.2), sa, sm))
    print("standing_neg 0x%X" % force_byte(single(-0.2), sa, sm))
    for i, v in enumerate(peak_hold(dt, 12)):
        print("hold%d 0x%08X" % (i, bits(v)))


if __name__ == "__main__":
    main()
