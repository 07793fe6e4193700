#!/usr/bin/env python3
"""Walks converted model sets as VXM1 files, independently of the converter: the header's counts
and offsets, the program, bounds and shape tables, and for each shape whose record lies at or
past the source set's size (a rewritten one) every packet's UNPACK code words, whose data must
add up to the packet's quadword count. Arguments: pairs of <file> <source set size>."""
import struct
import sys

ALLOWED = {
    # (vector size, width, address): mask
    (2, 0, 192): False,  # header words
    (2, 0, 0): False, (2, 0, 32): False,  # positions
    (0, 2, 64): True,  # per-vertex bytes
    (2, 0, 128): False, (2, 0, 160): False,  # vectors at 128
    (3, 2, 128): False, (3, 2, 160): False,  # colours
    (1, 0, 64): True, (1, 0, 96): True,  # texture coordinates
    (2, 0, 64): True, (2, 0, 96): True,  # vectors at 64
}
WIDTH_BYTES = {0: 4, 1: 2, 2: 1}


def fail(name, why):
    print(f"{name}: {why}")
    sys.exit(1)


def walk_packet(name, data):
    at = 0
    unpacks = 0
    while at + 4 <= len(data):
        (code,) = struct.unpack_from("<I", data, at)
        at += 4
        if code == 0:
            continue
        if (code >> 29) & 3 != 3:
            fail(name, f"code word {code:#010x} is not an UNPACK")
        vn, vl = (code >> 26) & 3, (code >> 24) & 3
        num = (code >> 16) & 0xFF or 256
        addr, mask = code & 0x3FF, bool(code & (1 << 28))
        if not (code & (1 << 14)) or not (code & (1 << 15)):
            fail(name, "UNPACK without the unsigned and double-buffer bits")
        if ALLOWED.get((vn, vl, addr)) != mask:
            fail(name, f"unexpected UNPACK V{vn + 1}-{32 >> vl} at {addr} mask {mask}")
        size = num * (vn + 1) * WIDTH_BYTES[vl]
        at += (size + 3) // 4 * 4
        if at > len(data):
            fail(name, "UNPACK data past the packet")
        unpacks += 1
    if at != len(data):
        fail(name, "packet does not end on a code word")
    return unpacks


def walk(name, blob, source_size):
    if blob[:4] != b"VXM1":
        fail(name, "no VXM1 magic")
    models, shapes, materials, _sets, lists, variations = struct.unpack_from("<6H", blob, 16)
    programs, shape_table, material_table, first_list, bounds, list_table, variation_table = struct.unpack_from(
        "<7I", blob, 32)
    size = len(blob)
    for offset, count, record in ((programs, models, 4), (bounds, models, 16), (shape_table, shapes, 4),
                                  (material_table, materials, 80)):
        if offset + count * record > size:
            fail(name, f"table at {offset} of {count} records runs past the file")
    if programs < source_size or shape_table < source_size or bounds < source_size:
        fail(name, "appended tables are not appended")
    if (lists == 0) != (list_table == 0) or (lists == 0 and first_list != 0):
        fail(name, "texture list offsets disagree with the count")
    if variations == 0 and variation_table != 0:
        fail(name, "variation offset without variations")
    for m in range(models):
        (program,) = struct.unpack_from("<I", blob, programs + 4 * m)
        if program >= size:
            fail(name, f"model {m} program past the file")
        if program >= source_size and program % 16:
            fail(name, f"model {m} appended program not 16-aligned")
    rewritten = 0
    for s in range(shapes):
        (record,) = struct.unpack_from("<I", blob, shape_table + 4 * s)
        if record + 16 > size:
            fail(name, f"shape {s} past the file")
        scale, flags, count = struct.unpack_from("<fHH", blob, record + 4)
        if flags & 0xE0 & ~0x40:
            fail(name, f"shape {s} keeps flag bits 5 or 7")
        if record < source_size:
            continue
        rewritten += 1
        if scale != 0.0 or record % 16:
            fail(name, f"rewritten shape {s} has a scale or is unaligned")
        if flags & 0xE000:
            fail(name, f"rewritten shape {s} keeps skin bits")
        second = False
        for k in range(count):
            offset, quadwords, _material = struct.unpack_from("<IHH", blob, record + 16 + 8 * k)
            start = record + offset
            if offset < 16 + 8 * count or start + 16 * quadwords > size:
                fail(name, f"shape {s} packet {k} out of place")
            data = blob[start:start + 16 * quadwords]
            walk_packet(f"{name} shape {s} packet {k}", data)
            at = 0
            while at + 4 <= len(data):
                (code,) = struct.unpack_from("<I", data, at)
                at += 4
                if code == 0:
                    continue
                if code & 0x3FF in (32, 96, 160):
                    second = True
                vn, vl = (code >> 26) & 3, (code >> 24) & 3
                num = (code >> 16) & 0xFF or 256
                at += (num * (vn + 1) * WIDTH_BYTES[vl] + 3) // 4 * 4
        if second != bool(flags & 0x40):
            fail(name, f"shape {s} second-set bit disagrees with its packets")
    return rewritten


def main():
    if struct.pack("<f", 1 / 127) != struct.pack("<I", 0x3C010204):
        fail("K", "the float nearest 1/127 is not 0x3C010204")
    args = sys.argv[1:]
    total = 0
    for i in range(0, len(args), 2):
        with open(args[i], "rb") as f:
            total += walk(args[i], f.read(), int(args[i + 1]))
    print(f"walked {len(args) // 2} sets, {total} rewritten shapes")


main()
