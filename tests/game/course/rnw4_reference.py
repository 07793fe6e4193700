#!/usr/bin/env python3
"""Writes a random RNW4 road section with clusters, a tree and walls, and the road height at
points well inside its triangles worked out by a plain barycentric pass in double precision.

rnw4_reference.py <seed> <section file> <expectation file>

The expectation file's first line holds the vertex, triangle, cluster, wall vertex counts and
the tree depth; each further line a point's x, z, a ceiling, 1 when a height is expected there
(else 0), and the height."""
import random
import struct
import sys


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def main():
    seed, section_path, expect_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rng = random.Random(seed)

    # A jittered grid of quads, two triangles each, so no two triangles overlap.
    nx, nz, size = rng.randint(6, 30), rng.randint(6, 30), rng.uniform(2.0, 15.0)
    x0, z0 = rng.uniform(-500, 500), rng.uniform(-500, 500)
    vertices = []
    for j in range(nz + 1):
        for i in range(nx + 1):
            jx = rng.uniform(-0.25, 0.25) * size if 0 < i < nx else 0.0
            jz = rng.uniform(-0.25, 0.25) * size if 0 < j < nz else 0.0
            vertices.append((f32(x0 + i * size + jx), f32(rng.uniform(-20, 60)), f32(z0 + j * size + jz)))
    triangles = []
    for j in range(nz):
        for i in range(nx):
            a, b = j * (nx + 1) + i, j * (nx + 1) + i + 1
            c, d = a + nx + 1, b + nx + 1
            if rng.random() < 0.5:
                triangles += [(a, b, c), (b, d, c)]
            else:
                triangles += [(a, d, c), (a, b, d)]
    rng.shuffle(triangles)

    lo = [min(v[k] for v in vertices) for k in range(3)]
    hi = [max(v[k] for v in vertices) for k in range(3)]

    # The tree: random splits on x and z, some y splits far from the middle, some nodes that
    # do not split. Leaves are found by the walk's own rule; each cluster lists the triangles
    # near its box.
    depth = rng.randint(2, 6)
    tree = [0] * (2 ** depth - 1)
    boxes = {}

    def build(position, r, box, bits, level):
        if level == depth:
            boxes[bits] = box
            return
        kind = rng.random()
        if kind < 0.1:
            code = rng.randint(192, 255)
        elif kind < 0.2:
            code = 64 + rng.choice([rng.randint(0, 20), rng.randint(44, 63)])
        else:
            code = rng.choice([0, 128]) + rng.randint(4, 59)
        tree[position] = code
        if code >= 192:
            build(position + 1, r - 1, box, bits * 2, level + 1)
            return
        axis = code // 64
        split = box[0][axis] + (code % 64 + 0.5) * (box[1][axis] - box[0][axis]) / 64.0
        left = ([*box[0]], [*box[1]])
        right = ([*box[0]], [*box[1]])
        left[1][axis] = split
        right[0][axis] = split
        if axis == 1:
            mid = (lo[1] + hi[1]) * 0.5
            if mid >= split:
                build(position + 2 ** r, r - 1, right, bits * 2 + 1, level + 1)
            else:
                build(position + 1, r - 1, left, bits * 2, level + 1)
            return
        build(position + 1, r - 1, left, bits * 2, level + 1)
        build(position + 2 ** r, r - 1, right, bits * 2 + 1, level + 1)

    build(0, depth - 1, (list(lo), list(hi)), 0, 0)
    margin = 0.5
    clusters = []
    for leaf in range(2 ** depth):
        members = []
        if leaf in boxes:
            blo, bhi = boxes[leaf]
            for t, tri in enumerate(triangles):
                xs = [vertices[k][0] for k in tri]
                zs = [vertices[k][2] for k in tri]
                if min(xs) <= bhi[0] + margin and max(xs) >= blo[0] - margin and \
                        min(zs) <= bhi[2] + margin and max(zs) >= blo[2] - margin:
                    members.append(t)
        clusters.append(members)

    walls = []
    for i in range(rng.randint(3, 40)):
        walls.append((rng.uniform(-100, 100), 0.0, rng.uniform(-100, 100), rng.choice([-1, 0, 0, 0, -3, -2, 5])))

    # Layout: header, vertices, triangles, clusters and their lists, tree, walls.
    out = bytearray(160)
    out[0:4] = b"RNW4"
    struct.pack_into("<5I", out, 12, 1, 2, 3, 4, 5)
    struct.pack_into("<3f", out, 32, *lo)
    struct.pack_into("<3f", out, 44, *hi)

    def here():
        while len(out) % 4:
            out.append(0)
        return len(out)

    struct.pack_into("<H", out, 70, len(vertices))
    struct.pack_into("<H", out, 72, len(triangles))
    struct.pack_into("<H", out, 74, len(clusters))
    struct.pack_into("<H", out, 76, depth)
    struct.pack_into("<H", out, 78, len(walls))
    for field in (92, 96, 100, 104, 108, 140, 144):
        struct.pack_into("<I", out, field, 160)
    struct.pack_into("<I", out, 116, here())
    for x, y, z in vertices:
        out += struct.pack("<3fhBB", x, y, z, -1, rng.randint(0, 255), rng.randint(0, 255))
    struct.pack_into("<I", out, 120, here())
    for a, b, c in triangles:
        out += struct.pack("<3HBBI", a, b, c, rng.randint(0, 9), rng.randint(0, 255), 0)
    table = here()
    struct.pack_into("<I", out, 124, table)
    out += bytes(16 * len(clusters))
    for k, members in enumerate(clusters):
        struct.pack_into("<HHHHI", out, table + 16 * k, len(members), k, 2 * k, 0, here())
        out += struct.pack("<%dH" % len(members), *members)
    struct.pack_into("<I", out, 128, here())
    out += bytes(tree)
    struct.pack_into("<I", out, 132, here())
    for x, y, z, link in walls:
        out += struct.pack("<3fhH", x, y, z, link, 0)

    lines = ["%d %d %d %d %d" % (len(vertices), len(triangles), len(clusters), len(walls), depth)]
    for _ in range(300):
        tri = triangles[rng.randrange(len(triangles))]
        p, q, r = (vertices[k] for k in tri)
        wa = rng.uniform(0.1, 0.8)
        wb = rng.uniform(0.1, 0.9 - wa)
        x = f32(wa * p[0] + wb * q[0] + (1 - wa - wb) * r[0])
        z = f32(wa * p[2] + wb * q[2] + (1 - wa - wb) * r[2])
        # The weights again, for the point as written.
        det = (q[2] - r[2]) * (p[0] - r[0]) + (r[0] - q[0]) * (p[2] - r[2])
        ua = ((q[2] - r[2]) * (x - r[0]) + (r[0] - q[0]) * (z - r[2])) / det
        ub = ((r[2] - p[2]) * (x - r[0]) + (p[0] - r[0]) * (z - r[2])) / det
        height = ua * p[1] + ub * q[1] + (1 - ua - ub) * r[1]
        if rng.random() < 0.2:
            lines.append("%.9g %.9g %.9g 0 0" % (x, z, height - 1.0))
        else:
            lines.append("%.9g %.9g 1e6 1 %.9g" % (x, z, height))

    with open(section_path, "wb") as f:
        f.write(out)
    with open(expect_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
