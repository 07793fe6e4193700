#!/usr/bin/env python3
"""The kickdown counters and the sequential gearbox's shift lockout replayed in integers over
a random run of pedal and shift inputs.

Arguments: seed, steps, steps a second (50 or 60). Each step draws (in runs, so that counts
reach their limits) a pedal input: 0 no pedal (no target), 1 full throttle (target 0),
2 half throttle (1), 3 light throttle (2), 4 full brake (0); a shift request -1, 0 or 1 and a
reverse request 0 or 1. The car starts in third of five gears with the lockout a clutch lock
leaves. Prints per step i: "in_i 0xP|S<<8|R<<16" (S, R as bytes), then "kick_i
0xLEVEL|TIMER<<8|COUNT<<16" and "gear_i 0xGEAR|LOCKOUT<<8|(DECISION & 0xFF)<<16"."""

import sys


class Lcg:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, n):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) % n


TARGETS = {0: -1, 1: 0, 2: 1, 3: 2, 4: 0}


def main():
    seed, steps, rate = (int(a) for a in sys.argv[1:4])
    fifty = rate == 50
    rng = Lcg(seed)
    level, timer, count = 1, 0, 0
    gear, gears = 3, 5
    lockout = 10 if fifty else 12
    pedal, run = 0, 0
    for i in range(steps):
        if run == 0:
            pedal = rng.next(5)
            run = 1 + rng.next(80)
        run -= 1
        shift = rng.next(3) - 1 if rng.next(4) == 0 else (1 if rng.next(6) == 0 else 0)
        reverse = 1 if rng.next(12) == 0 else 0

        # Kickdown.
        t = TARGETS[pedal]
        if timer:
            timer -= 1
        if t == -1 or t == level:
            count = 0
        else:
            count = (count + 1) & 0xFF
            lower = t < level
            need = (11 if fifty else 13) if lower else (51 if fifty else 61)
            if count >= need:
                timer = 50 if fifty else 60
                count = 0
                level = (level - 1 if lower else level + 1) & 0xFF

        # Sequential decision with the lockout countdown.
        decision = -1
        if lockout:
            if not (lockout == 1 and (shift != 0 or reverse != 0)):
                lockout -= 1
        elif not reverse:
            if shift > 0 and gear < gears:
                lockout, decision = 1, gear + 1
            elif shift < 0 and gear > 1:
                lockout, decision = 1, gear - 1
        elif gear >= 1:
            lockout, decision = 1, 0
        if decision >= 0:
            gear = decision

        print(f"in_{i} 0x{pedal | (shift & 0xFF) << 8 | reverse << 16:X}")
        print(f"kick_{i} 0x{level | timer << 8 | count << 16:X}")
        print(f"gear_{i} 0x{gear | lockout << 8 | (decision & 0xFF) << 16:X}")


if __name__ == "__main__":
    main()
