# The placement rotation, written from its formula with python3's math module in double
# precision: prints the nine row-major elements for each (a0, a1, a2) line on stdin.
import math
import sys

for line in sys.stdin:
    a0, a1, a2 = (float(v) for v in line.split())
    sa, ca = math.sin(a0), math.cos(a0)
    sb, cb = math.sin(a1), math.cos(a1)
    sc, cc = math.sin(a2), math.cos(a2)
    rows = [
        cb * cc - sa * sb * sc, cb * sc + sa * sb * cc, -ca * sb,
        -ca * sc, ca * cc, sa,
        sb * cc + cb * sa * sc, sb * sc - sa * cc * cb, ca * cb,
    ]
    print(" ".join(repr(v) for v in rows))
