#!/usr/bin/env python3
"""Mod row ids computed independently: 32-bit FNV-1a over owner, a zero byte, table, a zero
byte and n as four little-endian bytes; the id is 0x40000000 | (hash & 0x3FFFFFFF).
Reads lines "owner<TAB>table<TAB>n" on standard input, prints one id a line in hex."""
import struct
import sys


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h ^= b
        h = (h * 16777619) % (1 << 32)
    return h


def row_id(owner, table, n):
    data = owner.encode() + b'\0' + table.encode() + b'\0' + struct.pack('<I', n)
    return 0x40000000 | (fnv1a(data) & 0x3FFFFFFF)


for line in sys.stdin.read().splitlines():
    owner, table, n = line.split('\t')
    print('%08X' % row_id(owner, table, int(n)))
