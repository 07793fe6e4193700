# For each shape of the file (a polygon count, then one line a polygon: its point count and
# the points' x y), the first polygon's area less the others', by the shoelace formula.
import sys

def area(points):
    s = 0.0
    for i in range(len(points)):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % len(points)]
        s += x0 * y1 - x1 * y0
    return abs(s) / 2

words = open(sys.argv[1]).read().split()
at = 0
while at < len(words):
    count = int(words[at]); at += 1
    total = 0.0
    for p in range(count):
        n = int(words[at]); at += 1
        points = [(float(words[at + 2 * k]), float(words[at + 2 * k + 1])) for k in range(n)]
        at += 2 * n
        total += area(points) if p == 0 else -area(points)
    print(repr(total))
