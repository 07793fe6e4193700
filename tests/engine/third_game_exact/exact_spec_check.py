#!/usr/bin/env python3
"""Recomputes the integer-factor bytes of a third-game exact spec from the car's record
bytes, apart from the C++ builder: torque gains, rev limit and point speeds, weight and
inertia, the level interpolations and the tyre header. Input: the dump the spec test writes
(record lines, the equipment's parts by table and settings words, the spec). Exit 0 when
every byte agrees."""

import sys

records = {}
parts = []
words = []
spec = b""
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "record":
        key = (int(f[1]), int(f[2]))
        if key not in records:
            records[key] = b"" if f[3] == "-" else bytes.fromhex(f[3])
    elif f[0] == "parts":
        parts = [int(x) for x in f[1:]]
    elif f[0] == "settings":
        words = [int(x) for x in f[1:]]
    elif f[0] == "spec":
        spec = bytes.fromhex(f[1])

assert len(parts) == 30 and len(words) == 55 and len(spec) == 994


def rec(table, ident=None):
    ident = parts[table] if ident is None else ident
    if ident == 0:
        return None
    return records.get((table, ident), b"")


def b(r, k):
    return r[k] if r is not None and k < len(r) else 0


def u16(r, k):
    return b(r, k) | b(r, k + 1) << 8


def u64(r, k):
    return sum(b(r, k + i) << (8 * i) for i in range(8))


def s16_of(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def trunc_div(a, d):
    q = abs(a) // abs(d)
    return q if (a >= 0) == (d > 0) else -q


def fitted(table):
    return parts[table] != 0


def interp(word, r, c, l, h):
    count, low, high = b(r, c), b(r, l), b(r, h)
    if count < 2:
        return low & 0xFF
    level = words[word] - (1 << 32) if words[word] >= 1 << 31 else words[word]
    span = (level - 1) * (high - low)
    span = (span + (1 << 31)) % (1 << 32) - (1 << 31)
    return (low + trunc_div(span, count - 1)) & 0xFF


expected = {}


def put8(k, v):
    expected[k] = v & 0xFF


def put16(k, v):
    expected[k] = v & 0xFF
    expected[k + 1] = (v >> 8) & 0xFF


# Torque gains at the top (u16, per mille) and the lowest speed (u8, percent).
top, low = 1000, 100


def gain(r, kt, kl, wide_top=False):
    global top, low
    top = (top * (u16(r, kt) if wide_top else b(r, kt)) // 100) & 0xFFFF
    low = (low * b(r, kl) // 100) & 0xFF


engine = rec(6)
rev = b(engine, 69)
speeds = [b(engine, 71 + i) for i in range(16)]
order = [7, 8, 9, 10, 11, 12, 7, 20, 19]
for t in order:
    if not fitted(t):
        continue
    r = rec(t)
    if t in (8, 11):
        speeds = [(v + b(r, 17)) & 0xFF for v in speeds]
        rev = (rev + b(r, 18)) & 0xFF
        gain(r, 19, 20)
    elif t == 12:
        gain(r, 28, 27, wide_top=True)
        rev = (rev + b(r, 24)) & 0xFF
    else:
        gain(r, 17, 18)
put16(164, top)
put8(166, low)
put8(111, rev)
count = b(engine, 87)
for i in range(16):
    put8(114 + i, speeds[i] if i < count else 255)

# Weight and the yaw inertia byte.
chassis, light, modify = rec(3), rec(4), rec(5)
weight = s16_of(u16(chassis, 26))
inertia = b(chassis, 28)
if fitted(4):
    weight = s16_of(trunc_div(weight * u16(light, 18), 1000))
    inertia = inertia * b(light, 17) // 100 & 0xFF
weight = s16_of(trunc_div(weight * u16(modify, 48), 1000))
inertia = inertia * b(modify, 56) // 100 & 0xFF
put16(42, weight)
put8(46, inertia)
put8(47, inertia)
put8(48, inertia // 2)

# Level interpolations.
susp, ctrl, ascc, tcsc = rec(18), rec(1), rec(23), rec(22)
for k, w, c, l, h in [(59, 39, 71, 72, 73), (63, 31, 43, 44, 45), (65, 32, 43, 47, 48), (67, 33, 50, 51, 52),
                      (69, 34, 50, 54, 55), (75, 40, 75, 76, 77), (79, 35, 57, 58, 59), (81, 36, 57, 61, 62),
                      (83, 37, 64, 65, 66), (85, 38, 64, 68, 69)]:
    put8(k, interp(w, susp, c, l, h))
put8(266, interp(11, ctrl, 17, 18, 19))
put8(267, interp(12, ctrl, 21, 22, 23))
if fitted(23):
    put8(268, interp(51, ascc, 17, 20, 21))
    put8(273, interp(52, ascc, 24, 25, 26))
    put8(276, interp(53, ascc, 30, 31, 32))
    put8(278, interp(54, ascc, 35, 36, 37))
if fitted(22):
    put8(279, interp(48, tcsc, 18, 21, 22))

# Tyre header: width, rim and profile of each axle, the camber point counts.
for axle, table in ((0, 28), (1, 29)):
    tyre = rec(table)
    size = rec(25, u64(tyre, 24)) if tyre is not None else None
    put8(282 + axle, b(size, 10))
    put8(284 + axle, b(size, 8))
    put8(286 + axle, b(size, 9))
put8(288, 4)
put8(289, 4)

bad = [(k, v, spec[k]) for k, v in sorted(expected.items()) if spec[k] != v]
for k, v, got in bad:
    print(f"byte {k}: expected {v}, the builder wrote {got}")
if bad:
    sys.exit(1)
print(f"{len(expected)} bytes agree")
