#!/usr/bin/env python3
# Writes a VXRW road block of three segments (the third a bridge over part of the second)
# with links, walls and checkpoints, and an AI lines section, from the formats' layouts; then
# prints what a reader must find: the counts, the highest surface under points that lie well
# inside or well outside every triangle (a plain barycentric pass in double precision), and
# the Catmull-Rom samples of the first line.
#   vxrw_reference.py <seed> <road out> <lines out> <expectations out>
import math
import random
import struct
import sys

seed = int(sys.argv[1])
rnd = random.Random(seed)


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


# Segments: (x0, z0, columns, rows, size, base height)
shapes = [(0.0, 0.0, 6, 4, 5.0, 0.0), (30.0, 0.0, 5, 4, 5.0, 2.0), (35.0, 5.0, 2, 2, 4.0, 12.0)]
segments = []
for (x0, z0, cols, rows, size, base) in shapes:
    verts = []
    for r in range(rows + 1):
        for c in range(cols + 1):
            verts.append((f32(x0 + c * size), f32(base + rnd.uniform(0.0, 4.0)), f32(z0 + r * size), rnd.getrandbits(32)))
    tris = []
    for r in range(rows):
        for c in range(cols):
            a, b = r * (cols + 1) + c, r * (cols + 1) + c + 1
            d, e = a + cols + 1, b + cols + 1
            tris.append((a, d, b, rnd.getrandbits(32), rnd.getrandbits(32)))
            tris.append((b, d, e, rnd.getrandbits(32), rnd.getrandbits(32)))
    segments.append((verts, tris))
links = [[1], [0, 2, 2], [1]]
walls = [(0.0, 1.0, 0.0, 3), (10.0, 1.0, 0.0, 0), (20.0, 1.0, 0.0, 0), (0.0, 1.0, 20.0, 0), (50.0, 1.0, 20.0, 0)]
checkpoints = []
for i in range(6):
    x = 2.0 + 9.0 * i
    checkpoints.append((x, 0.0, x, 20.0, 10.0 * (5 - i), 1.0, 0.0, -x))

out = bytearray(96)
out[0:4] = b'VXRW'
struct.pack_into('<I', out, 48, len(segments))
S = len(out)
struct.pack_into('<I', out, 52, S)
out += bytes(64 * len(segments))
for k, (verts, tris) in enumerate(segments):
    rec = S + 64 * k
    struct.pack_into('<HH', out, rec, len(verts), len(tris))
    struct.pack_into('<H', out, rec + 22, len(links[k]))
    for j, link in enumerate(links[k]):
        struct.pack_into('<H', out, rec + 24 + 2 * j, link)
    struct.pack_into('<I', out, rec + 4, len(out))
    for (x, y, z, w) in verts:
        out += struct.pack('<fffI', x, y, z, w)
    struct.pack_into('<I', out, rec + 8, len(out))
    for (a, b, c, surface, flags) in tris:
        out += struct.pack('<HHHHII', a, b, c, 0, surface, flags)
struct.pack_into('<II', out, 56, len(walls), len(out))
for (x, y, z, run) in walls:
    out += struct.pack('<fffI', x, y, z, run)
struct.pack_into('<II', out, 64, len(checkpoints), len(out))
for c in checkpoints:
    out += struct.pack('<8f', *c)
open(sys.argv[2], 'wb').write(bytes(out))

# AI lines, version 7: line 0 of nine points, line 3 of two.
line = [(rnd.randint(-200000, 200000), rnd.randint(-200000, 200000)) for _ in range(9)]
sec = bytearray(40)
struct.pack_into('<I', sec, 4, 7)
for index, points in ((0, line), (3, line[:2])):
    struct.pack_into('<I', sec, 12 + 4 * index, len(sec))
    sec += struct.pack('<I', len(points))
    for (xi, zi) in points:
        rec = bytearray(40)
        struct.pack_into('<ii', rec, 4, xi, zi)
        sec += rec
struct.pack_into('<I', sec, 0, len(sec))
open(sys.argv[3], 'wb').write(bytes(sec))

lines = []
polylines = 0
i = 0
while i < len(walls):
    n = walls[i][3] & 0xFFFF
    if n == 0 or i + n > len(walls):
        n = len(walls) - i
    polylines += 1
    i += n
lines.append('counts %d %d %d %d' % (len(segments), polylines, len(checkpoints), sum(len(t) for _, t in segments)))


def weights(p0, p1, p2, x, z):
    det = (p1[2] - p2[2]) * (p0[0] - p2[0]) + (p2[0] - p1[0]) * (p0[2] - p2[2])
    a = ((p1[2] - p2[2]) * (x - p2[0]) + (z - p2[2]) * (p2[0] - p1[0])) / det
    b = ((p2[2] - p0[2]) * (x - p2[0]) + (z - p2[2]) * (p0[0] - p2[0])) / det
    return a, b, 1.0 - a - b


heights = 0
while heights < 300:
    x, z = rnd.uniform(-2.0, 58.0), rnd.uniform(-2.0, 22.0)
    best, clear = None, True
    for verts, tris in segments:
        for (a, b, c, _, _) in tris:
            p0, p1, p2 = verts[a], verts[b], verts[c]
            w = weights(p0, p1, p2, x, z)
            if min(w) > 0.01:
                h = w[0] * p0[1] + w[1] * p1[1] + w[2] * p2[1]
                best = h if best is None or h > best else best
            elif min(w) > -0.01:
                clear = False
    if not clear:
        continue
    heights += 1
    lines.append('h %.9g %.9g %s' % (x, z, 'none' if best is None else '%.9g' % best))

pts = [(-xi / 4096.0, zi / 4096.0) for (xi, zi) in line]
closed = len(pts) > 3 and math.hypot(pts[0][0] - pts[-1][0], pts[0][1] - pts[-1][1]) < 250
step = 3.37
n = len(pts)


def ctl(i):
    return pts[i % n] if closed else pts[max(0, min(n - 1, i))]


samples = []
for i in range(n if closed else n - 1):
    P0, P1, P2, P3 = ctl(i - 1), ctl(i), ctl(i + 1), ctl(i + 2)
    m = int(math.hypot(P2[0] - P1[0], P2[1] - P1[1]) / step)
    if m < 2:
        m = 1
    for j in range(m):
        t = j / m
        samples.append(tuple(0.5 * ((-P0[k] + 3 * P1[k] - 3 * P2[k] + P3[k]) * t ** 3 + (2 * P0[k] - 5 * P1[k] + 4 * P2[k] - P3[k]) * t * t +
                                    (P2[k] - P0[k]) * t + 2 * P1[k]) for k in (0, 1)))
if not closed:
    samples.append(pts[-1])
lines.append('line %d %d' % (1 if closed else 0, len(samples)))
for (x, z) in samples:
    lines.append('s %.9g %.9g' % (x, z))
open(sys.argv[4], 'w').write('\n'.join(lines) + '\n')
