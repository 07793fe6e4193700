#!/usr/bin/env python3
"""Writes a VXM1 container with struct alone, independent of the C++ builder, and prints the
values it put there; also prints rotation matrices of the node program's rotation opcodes
computed in double.  vxm1_reference.py <container path>"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def container(path):
    positions = [(0.0, 0.0, 0.0), (1.5, 0.0, -2.0), (0.0, 3.25, 1.0), (-1.0, -1.0, 0.5), (2.0, 2.0, 2.0)]
    colours = [(128, 64, 0, 128), (0, 0, 0, 0), (32, 96, 128, 64), (1, 2, 3, 4), (128, 128, 128, 128)]
    strip_values = [3, 0]  # strips of 3 and 2 vertices
    vif = b''
    vif += struct.pack('<I', 0x60000000 | 2 << 26 | 0 << 24 | len(positions) << 16 | 0x00)
    vif += b''.join(struct.pack('<3f', *p) for p in positions)
    vif += struct.pack('<I', 0x60000000 | 3 << 26 | 2 << 24 | len(colours) << 16 | 1 << 14 | 0x80)
    vif += bytes(c for colour in colours for c in colour)
    block = bytes([len(strip_values)] + strip_values)
    vif += struct.pack('<I', 0x60000000 | 0 << 26 | 2 << 24 | len(block) << 16 | 1 << 14 | 0x40)
    vif += block + bytes(-len(block) % 4)
    vif += bytes(-len(vif) % 16)
    qwords = len(vif) // 16

    node0 = bytes([0x04, 0x00, 0x00])
    node1 = bytes([0x0C, 0x14]) + struct.pack('<f', 45.0) + bytes([0x04, 0x00, 0x0D, 0x04, 0x00, 0x00])
    node_table = 0x50
    node_at = [0x60, 0x70]
    chunk_table = 0x80
    chunk_at = 0x90
    packet_at = chunk_at + 0x20
    code = 0x0A05
    list_at = packet_at + len(vif)
    size = list_at + 16

    out = bytearray(size)
    out[0:4] = b'VXM1'
    struct.pack_into('<6H', out, 0x10, 2, 1, 0, 0, 0, 0)
    struct.pack_into('<9I', out, 0x20, node_table, chunk_table, 0, list_at, 0, 0, 0, 0, 0)
    struct.pack_into('<2I', out, node_table, *node_at)
    out[node_at[0]:node_at[0] + len(node0)] = node0
    out[node_at[1]:node_at[1] + len(node1)] = node1
    struct.pack_into('<I', out, chunk_table, chunk_at)
    struct.pack_into('<4H', out, chunk_at + 8, 0x11, 1, 7, 9)
    struct.pack_into('<IHH', out, chunk_at + 16, packet_at - chunk_at, qwords, code)
    out[packet_at:packet_at + len(vif)] = vif
    with open(path, 'wb') as f:
        f.write(out)

    print('size', size)
    print('nodes', *node_at)
    print('chunk', chunk_at, 0x11, 7, 9)
    print('packet', packet_at, qwords, code)
    print('strips', *(v // 3 + 2 for v in strip_values))
    for p in positions:
        print('position', *(bits(c) for c in p))
    for r, g, b, a in colours:
        scale = lambda v: min(255, (255 * v + 64) // 128)
        print('colour', scale(r), scale(g), scale(b), scale(a))


def rotation(x, y, z, angle):
    length = math.sqrt(x * x + y * y + z * z)
    if length == 0:
        return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    x, y, z = x / length, y / length, z / length
    c, s = math.cos(angle), math.sin(angle)
    t = 1 - c
    return [c + x * x * t, x * y * t + z * s, x * z * t - y * s, 0,
            x * y * t - z * s, c + y * y * t, y * z * t + x * s, 0,
            x * z * t + y * s, y * z * t - x * s, c + z * z * t, 0,
            0, 0, 0, 1]


def rotations():
    rows = [(0x13, (1.0, 2.0, 3.0), 0.75), (0x13, (0.0, 0.0, -4.0), -2.5), (0x13, (0.3, -0.2, 0.9), 3.0),
            (0x14, (1, 0, 0), 30.0), (0x14, (1, 0, 0), -135.0), (0x15, (0, 1, 0), 45.0),
            (0x15, (0, 1, 0), 270.0), (0x16, (0, 0, 1), 90.0), (0x16, (0, 0, 1), 12.5)]
    for op, axis, value in rows:
        if op == 0x13:
            axis = tuple(f32(a) for a in axis)
            angle = f32(value)
        else:
            angle = f32(f32(f32(value) * f32(3.1415927)) / 180.0)
        print('rotation', op, *(bits(a) for a in axis), bits(f32(value)), *('%.17g' % m for m in rotation(*axis, angle)))


container(sys.argv[1])
rotations()
