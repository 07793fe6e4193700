"""Reads the head of a console game data file with zlib and struct, written from the layout
alone, and writes a small one for the reader: console_save_check.py <ours> <theirs>."""
import struct
import sys
import zlib


def id_hash(label):
    data = label.encode()
    h = sum(data) & 0xFFFF
    for b in data:
        h = (((h << 7) | (h >> 57)) + b) & 0xFFFFFFFFFFFFFFFF
    return h


def check(path):
    raw = open(path, "rb").read()
    offset, length, kind, version, crc = struct.unpack_from("<IIHHI", raw, 0)
    stored = raw[offset:offset + length]
    print("crc ok" if zlib.crc32(stored) == crc and version == 7 else "crc bad")
    body = bytes(b ^ 0xFF for b in stored)
    day, races = struct.unpack_from("<II", body, 0)
    wins, = struct.unpack_from("<I", body, 12)
    credits, = struct.unpack_from("<q", body, 16)
    ride, = struct.unpack_from("<i", body, 40)
    n, m = struct.unpack_from("<II", body, 48)
    assert len(body) == 516 * n + 68 * m + 70332
    print("day %d races %d wins %d credits %d cars %d wheels %d ride %d" % (day, races, wins, credits, n, m, ride))


def write(path):
    n, m = 1, 2
    body = bytearray(516 * n + 68 * m + 70332)
    struct.pack_into("<II", body, 0, 77, 5)
    struct.pack_into("<q", body, 16, 123456)
    struct.pack_into("<ii", body, 40, 0, 0)
    struct.pack_into("<II", body, 48, n, m)
    body[112:114] = b"PY"
    car = 304
    struct.pack_into("<Q", body, car, id_hash("rally"))
    struct.pack_into("<I", body, car + 512, 99)
    wheels = 304 + 516 * n
    struct.pack_into("<I", body, wheels, 1)
    struct.pack_into("<I", body, wheels + 68, 1)
    body[wheels + 68 + 4:wheels + 68 + 12] = b"py wheel"
    tail = wheels + 68 * m
    struct.pack_into("<I", body, tail + 340, 2)
    struct.pack_into("<I", body, tail + 340 + 100, 61234)
    stored = bytes(b ^ 0xFF for b in body)
    head = struct.pack("<IIHHI", 64, len(stored), 1, 7, zlib.crc32(stored)) + b"Base" + bytes(44)
    open(path, "wb").write(head + stored + bytes(-len(stored) % 64))


check(sys.argv[1])
write(sys.argv[2])
