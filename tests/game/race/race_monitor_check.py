# Recomputes the race monitor's race time, gap behind the leader and strip-map spacing from
# their formulas for every case line the test wrote; prints "ok" or the first difference.
import bisect
import sys


def total(t):
    t = max(t, 0)
    return "%d:%02d'%02d" % (t // 3600000, (t // 60000) % 60, (t // 1000) % 60)


def gap(history, d):
    k = bisect.bisect_left(history, d)
    return max(len(history) - k, 0) * 1000 // 60


def spacing(a, c):
    v = min(max((a - c - 20) * 0.0125, 0.0), 1.0)
    return v * 38 + 20


def main(path):
    count = 0
    for line in open(path):
        f = line.split()
        count += 1
        if f[0] == "T":
            if total(int(f[1])) != f[2]:
                return "total %s: %s, not %s" % (f[1], total(int(f[1])), f[2])
        elif f[0] == "G":
            d, got = float(f[1]), int(f[2])
            history = [float(x) for x in f[3:]]
            if gap(history, d) != got:
                return "gap at %s: %d, not %d" % (f[1], gap(history, d), got)
        elif f[0] == "S":
            want = spacing(float(f[1]), float(f[2]))
            if abs(want - float(f[3])) > 1e-3:
                return "spacing %s %s: %f, not %s" % (f[1], f[2], want, f[3])
        else:
            return "unknown line " + line
    return "ok" if count == 1500 else "cases: %d" % count


print(main(sys.argv[1]))
