#!/usr/bin/env python3
"""The texture pool's content key, computed apart from the engine: texture_key_reference.py WORD...

Prints the two 64-bit hashes in hex of the 32-bit pixel words given in hex: FNV-1a 64 over the
words, and a multiply-rotate mix (add word x 0xbf58476d1ce4e5b9, rotate right 33, multiply by
0x94d049bb133111eb), all modulo 2^64."""
import sys

MASK = (1 << 64) - 1


def keys(words):
    h1, h2 = 0xcbf29ce484222325, 0x9e3779b97f4a7c15
    for p in words:
        h1 = ((h1 ^ p) * 0x100000001b3) & MASK
        v = (h2 + p * 0xbf58476d1ce4e5b9) & MASK
        v = ((v >> 33) | (v << 31)) & MASK
        h2 = (v * 0x94d049bb133111eb) & MASK
    return h1, h2


h1, h2 = keys(int(w, 16) for w in sys.argv[1:])
print("%016x %016x" % (h1, h2))
