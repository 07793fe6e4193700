#!/usr/bin/env python3
"""Writes a Mot1 motion and prints what evaluating it gives, worked out in double precision
from the format's description alone.

usage: mot1_reference.py <motion file to write>

Output lines:
  channel <clip> <channel> <time> <value>
  node <time> <name> <16 matrix elements, column-major>
  pose <clip> <next clip> <blend> <clip time>
  posenode <name> <16 matrix elements>
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


# Two clips of three channels; each channel a start point and pieces (c1, c2, time, value).
CLIPS = [
    [
        (0.0, 0.5, [(0.9, 1.4, 1.0, 2.0), (2.5, 1.0, 2.5, -0.5), (-1.0, 0.0, 4.0, 0.25)]),
        (0.0, 0.0, [(0.2, 0.7, 0.75, 1.1), (1.3, 1.5, 3.0, 1.6)]),
        (0.5, -1.0, [(-0.5, 0.5, 1.5, 1.0), (1.5, 1.8, 2.0, 2.0), (2.1, 1.9, 2.75, 1.2), (0.8, 0.3, 3.5, 0.0)]),
    ],
    [
        (0.0, 1.5, [(1.0, 0.2, 2.0, -1.0), (-1.5, -0.5, 4.0, 0.5)]),
        (0.0, -0.25, [(0.5, 0.75, 1.25, 1.0), (1.25, 0.5, 3.75, -0.75)]),
        (0.0, 3.0, [(2.0, 1.0, 3.0, -2.0)]),
    ],
]
CLIPS = [[(f32(t), f32(v), [tuple(f32(x) for x in p) for p in ps]) for t, v, ps in clip] for clip in CLIPS]

C = lambda v: ('c', f32(v))
K = lambda n: ('k', n)
# (code, values, name) of every evaluated operation.
PROGRAM = [
    (5, [C(0.5), K(0), C(-1.0)], None),
    (4, [], 'root'),
    (2, [], None),
    (6, [K(1)], None),
    (7, [C(0.3)], None),
    (4, [], 'arm'),
    (8, [K(2)], None),
    (9, [C(1.5), K(0), C(0.75)], None),
    (4, [], 'hand'),
    (3, [], None),
    (19, [K(1), C(0.4), K(2)], None),
    (5, [K(2), K(1), C(2.0)], None),
    (4, [], 'head'),
    (19, [C(-0.2), K(0), C(1.1)], None),
    (4, [], 'head'),
]


def write(path):
    out = bytearray(32)
    out[0:4] = b'Mot1'

    def here():
        while len(out) % 4:
            out.append(0)
        return len(out)

    def text(s):
        at = len(out)
        out.extend(s.encode() + b'\0')
        return at

    objects = here()
    out.extend(bytes(16))
    struct.pack_into('<IHH', out, 16, objects, 1, 0)
    clip_table = here()
    out.extend(bytes(32 * len(CLIPS)))
    sequence_table = here()
    out.extend(bytes(32))
    for i, clip in enumerate(CLIPS):
        name = text('clip%d' % i)
        table = here()
        out.extend(bytes(4 * len(clip)))
        for k, (t, v, pieces) in enumerate(clip):
            header = here()
            out.extend(bytes(16))
            struct.pack_into('<I', out, table + 4 * k, header)
            curve = here()
            struct.pack_into('<I', out, header + 12, curve)
            out.extend(struct.pack('<IIff', 2 + 4 * len(pieces), 0, t, v))
            for p in pieces:
                out.extend(struct.pack('<ffff', *p))
        struct.pack_into('<ffII', out, clip_table + 32 * i, 4.0, 1.0, 0, 0)
        struct.pack_into('<IHHII', out, clip_table + 32 * i + 16, name, len(clip), 0, table, 0)
    entries = here()
    out.extend(bytes(32))
    clips = here()
    out.extend(struct.pack('<HH', 0, 1))
    struct.pack_into('<IfffHBBB', out, entries, clips, 0.0, 0.5, 10.0, 2, 0, 0, 0)
    struct.pack_into('<HHIf', out, sequence_table, 1, 0, entries, 10.0)
    program = here()
    for code, values, name in PROGRAM:
        out.append(code)
        if code == 4:
            out.extend(name.encode() + b'\0')
            continue
        if not values:
            continue
        mask = sum(1 << i for i, (kind, _) in enumerate(values) if kind == 'k')
        out.append(mask)
        for kind, v in values:
            out.extend(struct.pack('<H', v) if kind == 'k' else struct.pack('<f', v))
    out.append(0)
    struct.pack_into('<HHIII', out, objects, len(CLIPS), 1, clip_table, sequence_table, program)
    with open(path, 'wb') as f:
        f.write(out)


def channel_at(channel, t):
    start_time, start_value, pieces = channel
    if not pieces:
        return start_value
    if t <= pieces[0][2]:
        a, p0, end = start_time, start_value, pieces[0]
    else:
        for i in range(1, len(pieces)):
            if pieces[i][2] >= t:
                a, p0, end = pieces[i - 1][2], pieces[i - 1][3], pieces[i]
                break
        else:
            return pieces[-1][3]
    span = end[2] - a
    u = min(max((t - a) / span, 0.0), 1.0) if span > 0 else 1.0
    f = 1.0 - u
    return f ** 3 * p0 + 3 * u * f * f * end[0] + 3 * u * u * f * end[1] + u ** 3 * end[3]


def identity():
    return [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]


def mul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def translate(x, y, z):
    m = identity()
    m[0][3], m[1][3], m[2][3] = x, y, z
    return m


def scale(x, y, z):
    m = identity()
    m[0][0], m[1][1], m[2][2] = x, y, z
    return m


def rot(axis, a):
    c, s = math.cos(a), math.sin(a)
    m = identity()
    i, j = {'x': (1, 2), 'y': (2, 0), 'z': (0, 1)}[axis]
    m[i][i], m[j][j], m[j][i], m[i][j] = c, c, s, -s
    return m


def quat(a, b, c):
    cx, sx = math.cos(a / 2), math.sin(a / 2)
    cy, sy = math.cos(b / 2), math.sin(b / 2)
    cz, sz = math.cos(c / 2), math.sin(c / 2)
    return (cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz,
            cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz)


def slerp(p, q, t):
    dot = sum(x * y for x, y in zip(p, q))
    if dot < 0:
        q, dot = tuple(-x for x in q), -dot
    if dot < 0.9995:
        theta = math.acos(dot)
        wp, wq = math.sin((1 - t) * theta) / math.sin(theta), math.sin(t * theta) / math.sin(theta)
    else:
        wp, wq = 1 - t, t
    r = [wp * x + wq * y for x, y in zip(p, q)]
    n = math.sqrt(sum(x * x for x in r))
    return tuple(x / n for x in r)


def quat_matrix(q):
    w, x, y, z = q
    m = identity()
    m[0][0], m[1][0], m[2][0] = 1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)
    m[0][1], m[1][1], m[2][1] = 2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)
    m[0][2], m[1][2], m[2][2] = 2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)
    return m


def run(value, turn):
    nodes, stack, cur = {}, [], identity()
    for code, values, name in PROGRAM:
        v = [value(x) for x in values]
        if code == 2:
            stack.append(cur)
        elif code == 3:
            if stack:
                cur = stack.pop()
        elif code == 4:
            nodes[name] = cur
        elif code == 5:
            cur = mul(cur, translate(*v))
        elif code in (6, 7, 8):
            cur = mul(cur, rot('xyz'[code - 6], v[0]))
        elif code == 9:
            cur = mul(cur, scale(*v))
        elif code == 19:
            cur = turn(values, cur)
    return nodes


def clip_value(clip, x, t):
    kind, v = x
    return v if kind == 'c' else channel_at(CLIPS[clip][v], t)


def flat(m):
    return ' '.join(repr(m[r][c]) for c in range(4) for r in range(4))


def main():
    write(sys.argv[1])
    for ci, clip in enumerate(CLIPS):
        for k, channel in enumerate(clip):
            for i in range(110):
                t = f32(-0.5 + i * 0.0457)
                print('channel', ci, k, repr(t), repr(channel_at(channel, t)))
    for t in (f32(0.3), f32(1.7), f32(3.2)):
        def turn(values, cur):
            a, b, c = (clip_value(0, x, t) for x in values)
            return mul(mul(mul(cur, rot('z', c)), rot('y', b)), rot('x', a))
        for name, m in sorted(run(lambda x: clip_value(0, x, t), turn).items()):
            print('node', repr(t), name, flat(m))
    # Sequence 0 at time 1.25, position 0.3: clips 0 and 1, clip time (1.25 - 0) + 0.5.
    blend, t = f32(0.3), f32(1.75)
    print('pose', 0, 1, repr(blend), repr(t))

    def value(x):
        return clip_value(0, x, t) * (1 - blend) + blend * clip_value(1, x, t)

    def turn(values, cur):
        q0 = quat(*(clip_value(0, x, t) for x in values))
        q1 = quat(*(clip_value(1, x, t) for x in values))
        return mul(cur, quat_matrix(slerp(q0, q1, blend)))
    for name, m in sorted(run(value, turn).items()):
        print('posenode', name, flat(m))


main()
