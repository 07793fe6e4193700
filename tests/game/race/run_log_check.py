# Reads the run log lines of a race (one file, one line a car every N steps) and checks that
# every car is logged at every N-th step, that its lap count never falls and that its course
# distance rises while the lap count stays. Prints "ok".
import re
import sys

LINE = re.compile(r'^Drive: run step (\d+) car (\d+): d (-?[0-9.]+) at (-?[0-9.]+) km/h '
                  r'\((-?[0-9.]+), (-?[0-9.]+)\) gear (-?\d+) lap (-?\d+)$')

period = int(sys.argv[2])
cars = int(sys.argv[3])
seen = {}
for text in open(sys.argv[1]):
    m = LINE.match(text.rstrip('\n'))
    assert m, text
    step, car, d, lap = int(m.group(1)), int(m.group(2)), float(m.group(3)), int(m.group(8))
    assert step % period == 0, text
    if car in seen:
        s0, d0, l0 = seen[car]
        assert step == s0 + period, text
        assert lap >= l0, text
        assert lap > l0 or d > d0, text
    seen[car] = (step, d, lap)
assert sorted(seen) == list(range(cars)), seen
print('ok')
