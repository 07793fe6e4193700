#!/usr/bin/env python3
# Writes a demonstration replay with its own bit writer and prints the frames it stands for
# (worked out by hand: a steering prediction, a clamped one, a change set with mask 0 and a
# last change set closed by its run code), then FNV-1a digests from the race's start value and
# the course cache keys of three courses.
import struct
import sys


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, n, value):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def gamma(self, value):
        n = value.bit_length() - 1
        self.bits += [1] * n + [0]
        self.put(n, value - (1 << n))

    def delta(self, d):
        base = [0, 2, 10, 42, 170, 682, 2730, 10922]
        m = abs(d)
        c = max(i for i in range(8) if base[i] <= m)
        self.put(3, c)
        self.put(1, 1 if d < 0 else 0)
        self.put(2 * c + 1, m - base[c])

    def data(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            chunk = self.bits[i:i + 8] + [0] * (8 - len(self.bits[i:i + 8]))
            out.append(int("".join(map(str, chunk)), 2))
        return bytes(out)


b = Bits()
# step 1: kind +2 (mask 128), shift -1 (16), steer +2000 (2), accel +3000 (4); run 1
b.gamma(128 + 16 + 2 + 4 + 1)
b.delta(2)
b.delta(-1)
b.delta(2000)
b.delta(3000)
b.gamma(1)
# step 2: flags +5 (256); the predicted 4000 steering -1000; run 2 (step 3 is predicted)
b.gamma(256 + 2 + 1)
b.delta(5)
b.delta(-1000)
b.gamma(2)
# step 4: mask 0, run 1; the prediction 5000 clamps to 4096
b.gamma(1)
b.gamma(1)
# step 5: unused word +43689 (wraps), brake -500, reverse +7; run 1
b.gamma(1 + 8 + 64 + 1)
b.delta(43689)
b.delta(-500)
b.delta(7)
b.gamma(1)
stream = b.data()

body = bytearray(6440 + ((len(stream) + 3) // 4) * 4)
body[4:8] = b"VX2K"
struct.pack_into("<H", body, 10, 3)
struct.pack_into("<I", body, 1804, 3)
struct.pack_into("<III", body, 6428, 0, 6, 8 + len(stream))
body[6440:6440 + len(stream)] = stream
stored = bytes((~x) & 0xFF for x in body)
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<II8x", 16, len(stored)) + stored)

frames = [
    (0, 2, -1, 2000, 0, 3000, 0, 0, 0),
    (5, 2, -1, 3000, 0, 3000, 0, 0, 0),
    (5, 2, -1, 4000, 0, 3000, 0, 0, 0),
    (5, 2, -1, 4096, 0, 3000, 0, 0, 0),
    (5, 2, -1, 4096, 43689 - 65536, 3000, -500, 7, 0),
]
for fr in frames:
    print("frame", *fr)


def fnv(data, h=0x14650FB0739D0383):
    for x in data:
        h = ((h ^ x) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


for data in (b"", b"a", bytes(i % 251 for i in range(1024))):
    print("fnv %016x" % fnv(data))


M64 = 0xFFFFFFFFFFFFFFFF


def rotl(x, n):
    return ((x << n) | (x >> (64 - n))) & M64


def course_key(data, name):
    h = (len(data) ^ 0x9E3779B97F4A7C15) & M64
    words = [int.from_bytes(data[i:i + 8], "little") for i in range(0, len(data) - len(data) % 8, 8)]
    rest = data[len(data) - len(data) % 8:]
    words.append(int.from_bytes(rest + bytes(8 - len(rest)), "little"))
    for w in words:
        k = (rotl((w * 0x87C37B91114253D5) & M64, 31) * 0x4CF5AD432745937F) & M64
        h ^= k
        h = (rotl(h, 27) * 5 + 0x52DCE729) & M64
    return fnv(name.encode()) ^ h


courses = [
    (b"", ""),
    (bytes(range(1, 8)), "road"),
    (bytes((i * 37 + 11) % 256 for i in range(1000)), "fx_strip"),
]
for data, name in courses:
    print("key %016x" % course_key(data, name))
