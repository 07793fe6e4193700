#!/usr/bin/env python3
"""Decodes a car snapshot by its byte table and quantises values by the rounding rule.

usage: snapshot_check.py SNAPSHOT VALUES
VALUES holds lines "<float bits> <scale>". Prints one line per field group.
"""
import math
import struct
import sys


def quantise(bits, scale):
    v = struct.unpack('<f', struct.pack('<I', bits))[0]
    x = v * scale
    if abs(x) < 32767:
        return int(math.copysign(math.floor(abs(x) + 0.5), x))
    return 32767 if x > 0 else -32768


def main():
    data = open(sys.argv[1], 'rb').read()
    car, counter, tick, bits, laps, entry, control = struct.unpack_from('<BIiBBBB', data, 0)
    print('head', car, counter, tick, bits & 1, laps, entry & 7, (entry >> 3) & 7, (entry >> 6) & 1,
          (entry >> 7) & 1, control & 3, (control >> 2) & 15)
    print('words', *struct.unpack_from('<14I', data, 13))
    print('quantised', *struct.unpack_from('<10h', data, 69), *struct.unpack_from('<BB', data, 89))
    count = data[91]
    at = 92
    records = []
    for i in range(count):
        if i > 0 and data[at] == 0xFF:
            records.append(records[-1])
            at += 1
            continue
        buttons, flags = data[at], data[at + 1]
        steer, throttle, brake = struct.unpack_from('<hHH', data, at + 2)
        at += 8
        aux_a = aux_b = 0
        if flags & 0x40:
            aux_a, = struct.unpack_from('<H', data, at)
            at += 2
        if flags & 0x80:
            aux_b, = struct.unpack_from('<H', data, at)
            at += 2
        shift = {0: 0, 1: 1, 2: -2, 3: -1}[(flags >> 4) & 3]
        records.append((buttons, flags & 15, shift, steer, throttle, brake, aux_a, aux_b))
    for i, r in enumerate(records):
        print('input%d' % i, *r)
    print('size', at)
    rule = []
    for line in open(sys.argv[2]):
        bits, scale = (int(v) for v in line.split())
        rule += [bits, scale, quantise(bits, scale)]
    print('rule', *rule)


main()
