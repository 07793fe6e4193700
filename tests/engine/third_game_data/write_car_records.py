#!/usr/bin/env python3
"""Writes a car records file ("VX3RCAR1") of an exported car with struct alone.

write_car_records.py OUT LABEL CHASSIS_HEX [ARC_NORMAL_HEX [second]]: the car record (240 bytes)
of LABEL, its own chassis (32 bytes of the given hex, ids set here), body (72, the id of a text
of kind 2 "exp_model" at 24), engine (96, with a layout text of kind 1 at 16 and a displacement
text of kind 0 at 56), drivetrain (34), gearbox (50) and front tyre (88, naming the compound
"normal" at 32); a tyre-size record "exp_size" of table 25 the disc lacks, a compound record
"normal" of table 27 whose byte 8 is 120, the compound "arc_normal" with the given bytes, and
with "second" a second car record. The label hash is the database's, written out again here.
"""
import struct
import sys

MASK = (1 << 64) - 1


def id_hash(data):
    if not data:
        return 0
    h = sum(data) % 65536
    for b in data:
        h = (((h << 7) | (h >> 57)) & MASK) + b
        h &= MASK
    return h


def record(table, label, data, texts=()):
    out = struct.pack("<BH", table, len(label)) + label
    out += struct.pack("<H", len(data)) + bytes(data)
    out += struct.pack("<B", len(texts))
    for field, kind, text in texts:
        out += struct.pack("<HBH", field, kind, len(text)) + text
    return out


def main():
    path, label = sys.argv[1], sys.argv[2].encode()
    chassis = bytearray.fromhex(sys.argv[3])
    car_id = id_hash(label)
    records = []

    def part(table, name, size, texts=(), base=None):
        data = bytearray(base if base is not None else bytes((i * 7 + table) % 251 + 1 for i in range(size)))
        struct.pack_into("<QQ", data, 0, id_hash(name), car_id)
        records.append(record(table, name, data, texts))
        return id_hash(name)

    slots = [0] * 27
    slots[3] = part(3, label + b"_chassis", 32, base=chassis)
    slots[5] = part(5, label + b"_body", 72, texts=((24, 2, b"exp_model"),))
    slots[6] = part(6, label + b"_engine", 96, texts=((16, 1, b"Flat-6"), (56, 0, b"2994cc")))
    slots[13] = part(13, label + b"_drive", 34)
    slots[18] = part(17, label + b"_gear", 50)
    tyre = bytearray(88)
    struct.pack_into("<Q", tyre, 32, id_hash(b"normal"))
    slots[22] = part(28, label + b"_front", 88, base=tyre)
    car = bytearray(240)
    struct.pack_into("<Q", car, 0, car_id)
    for k, slot in enumerate(slots):
        struct.pack_into("<Q", car, 8 + 8 * k, slot)
    struct.pack_into("<H", car, 234, 1987)
    records.insert(0, record(30, label, car))
    size = bytearray(16)
    struct.pack_into("<Q", size, 0, id_hash(b"exp_size"))
    size[8:11] = bytes((18, 8, 49))
    records.append(record(25, b"exp_size", size))
    compound = bytearray(84)
    struct.pack_into("<Q", compound, 0, id_hash(b"normal"))
    compound[8] = 120
    records.append(record(27, b"normal", compound))
    if len(sys.argv) > 4:
        records.append(record(27, b"arc_normal", bytes.fromhex(sys.argv[4])))
    if len(sys.argv) > 5:
        records.append(record(30, label, car))
    with open(path, "wb") as f:
        f.write(b"VX3RCAR1" + struct.pack("<I", len(records)) + b"".join(records))


main()
