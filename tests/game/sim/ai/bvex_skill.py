# The B-Vex skill's integer part on its own: for each case line
# "class w0..w7 h0..h23 b49 b51 b53 b55 b57 b59 b61 b63 course" prints "p1 p2 p3",
# the three ramp progresses (offset plus mean).
import sys

for line in sys.stdin:
    v = [int(x) for x in line.split()]
    if not v:
        continue
    c, w, hist, high, course = v[0], v[1:9], v[9:33], v[33:41], v[41]
    s1 = s2 = s3 = W = 0
    for k in range(max(0, c - 4), min(7, c + 4) + 1):
        s1 += min(hist[k], 1024) * w[k]
        s2 += min(hist[8 + k], 1024) * w[k]
        s3 += min(hist[16 + k], 256) * w[k]
        W += w[k]

    def mean(s, top):
        if W == 0:
            return 0
        return min(((700 * s) % 2**32) // ((top * W) % 2**32), 700)

    m1, m2, m3 = mean(s1, 1024), mean(s2, 1024), mean(s3, 256)
    o1 = o2 = 300
    if course:
        j = c // 2
        o1 = high[j] * 300 // 255
        o2 = high[4 + j] * 300 // 255
    print(o1 + m1, o1 + m2, o2 + m3)
