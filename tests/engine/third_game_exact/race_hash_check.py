"""64-bit FNV-1a from the race hash's basis over a file of bytes, computed apart from the C++
code. Usage: race_hash_check.py <bytes file> <expected hash in hexadecimal>. Exits 1 when
they differ, after printing both."""

import sys

BASIS = 0x14650FB0739D0383
PRIME = 0x100000001B3


def fnv(data):
    h = BASIS
    for b in data:
        h = ((h ^ b) * PRIME) % (1 << 64)
    return h


with open(sys.argv[1], "rb") as f:
    got = fnv(f.read())
want = int(sys.argv[2], 16)
if got != want:
    print("python %016x, C++ %016x" % (got, want))
    sys.exit(1)
