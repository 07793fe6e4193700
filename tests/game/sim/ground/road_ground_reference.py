#!/usr/bin/env python3
"""Works out, in plain double precision, what the road ground should answer for the mesh and
points that road_ground_reference_test writes: the height of the plane of the triangle under
each point, and each point's distance along a ring of gates (the nearest-centre-line pair of
gate lines that holds it, the lap added across the lap end).

Input lines: "tri x y z x y z x y z", "point x z", "gate lx lz cx cz rx rz distance",
"lap L", "ring x z". Output: one line per point ("h <height>" or "none"), then one per ring
point ("d <distance> <gate>" or "none")."""
import math
import sys


def inside(p, a, b, c):
    def side(o, u, v):
        return (u[0] - o[0]) * (v[1] - o[1]) - (u[1] - o[1]) * (v[0] - o[0])
    s1, s2, s3 = side(a, b, p), side(b, c, p), side(c, a, p)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def plane_height(x, z, a, b, c):
    ux, uy, uz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
    vx, vy, vz = c[0] - a[0], c[1] - a[1], c[2] - a[2]
    nx, ny, nz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
    return a[1] - (nx * (x - a[0]) + nz * (z - a[2])) / ny


def main():
    tris, points, gates, ring = [], [], [], []
    lap = 0.0
    for line in open(sys.argv[1]):
        f = line.split()
        if not f:
            continue
        if f[0] == "tri":
            v = list(map(float, f[1:]))
            tris.append((v[0:3], v[3:6], v[6:9]))
        elif f[0] == "point":
            points.append((float(f[1]), float(f[2])))
        elif f[0] == "gate":
            gates.append(list(map(float, f[1:])))
        elif f[0] == "lap":
            lap = float(f[1])
        elif f[0] == "ring":
            ring.append((float(f[1]), float(f[2])))
    out = []
    for x, z in points:
        h = None
        for a, b, c in tris:
            if inside((x, z), (a[0], a[2]), (b[0], b[2]), (c[0], c[2])):
                h = plane_height(x, z, a, b, c)
                break
        out.append("none" if h is None else "h %.9g" % h)
    n = len(gates)
    for px, pz in ring:
        best, found = None, None
        for i in range(n):
            g0, g1 = gates[i], gates[(i + 1) % n]

            def frame(g):
                dx, dz = g[4] - g[0], g[5] - g[1]
                length = math.hypot(dx, dz)
                ux, uz = dx / length, dz / length
                ex, ez = px - g[2], pz - g[3]
                return ex * ux + ez * uz, ex * uz - ez * ux  # across, along
            a0, s0 = frame(g0)
            a1, s1 = frame(g1)
            if s0 < 0 or s1 >= 0:
                continue
            k = s0 / (s0 - s1)
            lateral = abs(a0 + (a1 - a0) * k)
            if best is not None and lateral >= best:
                continue
            d0, d1 = g0[6], g1[6]
            if d1 < d0:
                d1 += lap
            best, found = lateral, (d0 + (d1 - d0) * k, i)
        out.append("none" if found is None else "d %.9g %d" % found)
    open(sys.argv[2], "w").write("\n".join(out) + "\n")


main()
