#!/usr/bin/env python3
"""Steps the fade, blink and magnify rules in single precision and prints each step's
written values as the hex bits of IEEE singles, one step a line.

  actor_steps.py fade    IN OUT VELOCITY OVER REPEAT STEPS
  actor_steps.py blink   PERIOD DESTINATION SOURCE FLICK REPEAT REVERSE WAVE STEPS
  actor_steps.py magnify X Y W H PERIOD REPEAT REVERSE STEPS

Float arguments are hex bits (0x3f800000); flags and step counts are integers."""
import struct
import sys


def f(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def arg(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def bits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


def fade(inv, outv, velocity, over, repeat, steps):
    velocity = abs(velocity)
    src = dest = over

    def beyond(end, other, amount):
        return f(end + amount) if other <= end else f(end - amount)

    value = outv
    out = False
    done = False
    low, high = min(inv, outv), max(inv, outv)
    shown = None
    for _ in range(steps):
        if not done:
            end = beyond(outv, inv, abs(dest)) if out else beyond(inv, outv, abs(src))
            stride = velocity if out == (inv < outv) else -velocity
            value = f(value + stride)
            if (value > end) if stride >= 0 else (value < end):
                value = end
                if repeat:
                    out = not out
                else:
                    done = True
            v = min(max(value, low), high)
            shown = min(max(v, 0.0), 1.0)
        print(bits(shown))


def blink(period, destination, source, flick, repeat, reverse, wave, steps):
    speed = f(f(destination - source) / max(f(period * 60.0), f(0.001)))
    phase = source
    cycles = 0
    for _ in range(steps):
        phase = f(phase + speed)
        if (phase >= destination) if speed > 0 else (phase <= destination):
            if repeat:
                phase = 0.0
                cycles += 1
            else:
                phase = destination
        v = phase
        if not reverse:
            v = f(destination - v)
        if wave and cycles % 2 == 1:
            v = f(destination - v)
        if source != 0:
            v = f(source + f(f(v * f(destination - source)) / destination))
        if flick != 0:
            if flick <= 1:
                v = destination if v > f(flick * destination) else 0.0
            else:
                v = min(f(v / f(flick - 1)), destination)
        print(bits(min(max(v, 0.0), 1.0)))


def magnify(x, y, w, h, period, repeat, reverse, steps):
    rate = f(f(1.0 / 60.0) / max(period, f(0.001)))
    scale = 1.0
    for _ in range(steps):
        scale = f(scale - rate) if reverse else f(scale + rate)
        if repeat and not (0.5 < scale < 2.0):
            scale = 1.0
        nw = f(w * scale)
        nh = f(h * scale)
        nx = f(x + f(f(w - nw) / 2.0))
        ny = f(y + f(f(h - nh) / 2.0))
        print(" ".join(bits(v) for v in (nx, ny, nw, nh)))


def main():
    kind, rest = sys.argv[1], sys.argv[2:]
    if kind == "fade":
        fade(arg(rest[0]), arg(rest[1]), arg(rest[2]), arg(rest[3]), int(rest[4]), int(rest[5]))
    elif kind == "blink":
        blink(arg(rest[0]), arg(rest[1]), arg(rest[2]), arg(rest[3]), int(rest[4]), int(rest[5]), int(rest[6]),
              int(rest[7]))
    elif kind == "magnify":
        magnify(arg(rest[0]), arg(rest[1]), arg(rest[2]), arg(rest[3]), arg(rest[4]), int(rest[5]), int(rest[6]),
                int(rest[7]))
    else:
        sys.exit("unknown rule " + kind)


main()
