#!/usr/bin/env python3
"""Recomputes a remote car's plausibility flags from the snapshot fields a test wrote.

Input lines: "S counter seconds pos_x pos_z vel_x vel_z jumped recent top_speed" for a
snapshot, "E error interval recent" for a prediction error, "F claimed observed" for a
finish. Output: one line "row kind value" for each flag raised, row counting input lines
from 0.
"""
import math
import sys


def main(path):
    rows = [line.split() for line in open(path) if line.strip()]
    fired = set()
    prev = None
    over = 0.0
    err = 0.0
    samples = [None] * 64
    count = 0
    out = []

    def raise_(row, kind, value):
        if kind in fired:
            return False
        fired.add(kind)
        out.append("%d %d %.4f" % (row, kind, value))
        return True

    for row, f in enumerate(rows):
        if f[0] == "S":
            counter = int(f[1])
            secs = float(f[2])
            px, pz, vx, vz = (float(x) for x in f[3:7])
            jumped = f[7] == "1"
            recent = f[8] == "1"
            top = float(f[9])
            v = math.sqrt(vx * vx + vz * vz)
            raised = False
            if prev is None:
                samples[count % 64] = (secs, v)
                count += 1
            elif counter > prev["counter"]:
                dt = (counter - prev["counter"]) / 60.0
                limit = top * 1.15 + 4.0
                jump_check = True
                if v > limit:
                    over += dt
                    if over > 0.5:
                        raised = raise_(row, 1, v * 3.6) or raised
                        jump_check = False
                else:
                    over = 0.0
                if jump_check and not jumped and not prev["jumped"] and dt <= 0.5:
                    ex = prev["px"] + (prev["vx"] + vx) * dt / 2
                    ez = prev["pz"] + (prev["vz"] + vz) * dt / 2
                    d = math.hypot(px - ex, pz - ez)
                    if d > 6.0:
                        raised = raise_(row, 2, d) or raised
                samples[count % 64] = (secs, v)
                count += 1
                if not raised and not recent and not jumped:
                    quarter = half = None
                    for s in samples[: min(count, 64)]:
                        if quarter is None and abs(secs - s[0] - 0.25) <= 0.03:
                            quarter = s
                        if half is None and abs(secs - s[0] - 0.5) <= 0.03:
                            half = s
                    if quarter and half:
                        a1 = (quarter[1] - half[1]) * 4 / 9.81
                        a2 = (v - quarter[1]) * 4 / 9.81
                        if a1 > 2.5 and a2 > 2.5:
                            raise_(row, 3, (a1 + a2) / 2)
            prev = dict(counter=counter, px=px, pz=pz, vx=vx, vz=vz, jumped=jumped)
        elif f[0] == "E":
            e, interval, recent = float(f[1]), float(f[2]), f[3] == "1"
            if interval > 0 and not recent:
                if e > 5.0:
                    err += interval
                else:
                    err = max(err - interval, 0.0)
                if err > 2.0:
                    raise_(row, 5, e)
            else:
                err = 0.0
        elif f[0] == "F":
            d = abs(float(f[1]) - float(f[2]))
            if d > 2.0:
                raise_(row, 4, d)
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
