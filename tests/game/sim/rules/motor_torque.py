# The hybrid drive motor's two torque curves in double precision: reads motor speeds
# (rad/s) one a line, writes the kind-3 torque and the other kinds' torque for each.
import math
import sys


def rpm(speed):
    return abs(speed * 60.0 / (2.0 * math.pi))


def kind3(r):
    if r < 1200.0:
        return 399.83994
    if r < 1500.0:
        return 477275.56 / r
    if r < 5900.0:
        return (68.0 - (r - 1500.0) * 0.0015454552) * 716.19995 * 9.7999992 / r
    if r < 6500.0:
        return (6500.0 - r) / 600.0 * 72.80474
    return 0.0


def other(r):
    if r < 400.0:
        return 349.85992
    if r <= 1039.9999:
        return 349.85992 - (r - 400.0) * 0.072121821
    if r <= 5599.9995:
        return 315844.12 / r
    if r < 6000.0:
        return (6000.0 - r) / 400.0 * 56.400734
    return 0.0


with open(sys.argv[1]) as f, open(sys.argv[2], "w") as out:
    for line in f:
        line = line.strip()
        if not line:
            continue
        r = rpm(float(line))
        out.write("%.17g %.17g\n" % (kind3(r), other(r)))
