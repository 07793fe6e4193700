#!/usr/bin/env python3
"""The full edition's game save payload, read and built from its byte layout alone.

  check <payload> <name>       checks a new game's payload written by the program
  build <payload> <code>...    writes a payload with three garage cars of the given codes
                               (decimal), a name and a few options
Prints "ok" when done; a failed check exits with status 1 and says what differs.
"""
import struct
import sys
import zlib

SIZE = 237696
MAGIC = 0xFF60BAD3
BLOCK = 231720
GARAGE = 47328
NONE = 0xFFFFFFFFFFFFFFFF


def fail(text):
    print("payload check: " + text)
    sys.exit(1)


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def u64(b, at):
    return struct.unpack_from("<Q", b, at)[0]


def check(path, name):
    b = open(path, "rb").read()
    if len(b) != SIZE:
        fail("size %d" % len(b))
    if b[0:8] != bytes([0xD3, 0xBA, 0x60, 0xFF, 0x90, 0x5F, 0xFC, 0xFF]):
        fail("header " + b[0:8].hex())
    if u32(b, 8) != zlib.crc32(b[16:]) & 0xFFFFFFFF:
        fail("crc %08x, bytes give %08x" % (u32(b, 8), zlib.crc32(b[16:]) & 0xFFFFFFFF))
    if u32(b, 12) != 0:
        fail("word 12")
    field = b[16:48]
    if field.split(b"\0", 1)[0].decode("ascii") != name or any(field[len(name):]):
        fail("name field " + field.hex())
    if u32(b, BLOCK + 8) != 4544:
        fail("options size %d" % u32(b, BLOCK + 8))
    if u16(b, 231864 + 8) != 13141 or u16(b, 233928 + 8) != 13430:
        fail("play list seeds %d %d" % (u16(b, 231864 + 8), u16(b, 233928 + 8)))
    for first in (231864, 233928):
        if b[first + 7] != 1:
            fail("play list byte 7")
        for k in range(128):
            e = first + 16 + 16 * k
            if b[e + 9] != 1 or b[e + 10] != 0xFF or b[e + 11] != 0xFF:
                fail("play list entry %d" % k)
    empty = bytes([0xFF] * 8 + [0] * 16 + [0xFF, 0x03] + [0] * 6)
    for i in range(1000):
        at = GARAGE + 32 * i
        if b[at:at + 32] != empty:
            fail("garage record %d: %s" % (i, b[at:at + 32].hex()))
    if struct.unpack_from("<i", b, 79328)[0] != -1:
        fail("car in use")
    if u32(b, 47316) != 2453462:
        fail("day %d" % u32(b, 47316))
    for at in range(221632, 221632 + 8 * 1024, 8):
        if u64(b, at) != NONE:
            fail("available car at %d" % at)
    if u32(b, 230864) != 30 or u32(b, 230868) != 0:
        fail("favourite cars")
    if u32(b, BLOCK + 4416) != 1018:
        fail("display switches %d" % u32(b, BLOCK + 4416))
    if b[236480:236488] != b"Player1\0":
        fail("machine name")


def build(path, codes):
    b = bytearray(SIZE)
    struct.pack_into("<I", b, BLOCK + 8, 4544)
    b[16:16 + 7] = b"Outside"
    for i in range(1000):
        at = GARAGE + 32 * i
        struct.pack_into("<Q", b, at, NONE)
        b[at + 24] = 0xFF
        b[at + 25] = 0x03
    for i, code in enumerate(codes):
        at = GARAGE + 32 * i
        # In use, colour 9, shown power 300, weight 1100, obtained on day 11 of the game; the
        # car in use (the second) has its car record in the payload.
        flags = 1 | 9 << 2 | 300 << 9 | (2 if i == 1 else 0)
        struct.pack_into("<QIIIIQ", b, at, code, flags, 1100, 10 + i, 7000 + i, 512 + i)
    struct.pack_into("<i", b, 79328, 1)
    b[79356:79356 + 1208] = bytes((k * 5) & 0xFF for k in range(1208))
    for at in range(221632, 230848, 8):
        struct.pack_into("<Q", b, at, NONE)
    for first in (230864, 231136):
        struct.pack_into("<II", b, first, 30, 0)
        for k in range(32):
            struct.pack_into("<Q", b, first + 8 + 8 * k, NONE)
    struct.pack_into("<I", b, 47316, 2453462 + 40)
    struct.pack_into("<Q", b, 72, 31337)
    struct.pack_into("<I", b, BLOCK + 4340, 1)      # view_type BONNET
    struct.pack_into("<I", b, BLOCK + 4288, 5)      # race_laps
    b[BLOCK + 16] = 1                               # unit_velocity MPH
    struct.pack_into("<I", b, BLOCK + 4416, 1 | 8)  # replay display, meter
    struct.pack_into("<I", b, 236272, 2)            # game zone US
    b[236480:236480 + 8] = b"Machine\0"
    struct.pack_into("<iiii", b, BLOCK + 4484, 2, -1, 0, 4)
    struct.pack_into("<I", b, 0, MAGIC)
    struct.pack_into("<i", b, 4, -(SIZE - 16))
    struct.pack_into("<I", b, 8, zlib.crc32(bytes(b[16:])) & 0xFFFFFFFF)
    open(path, "wb").write(bytes(b))


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 3 and sys.argv[1] == "build":
        build(sys.argv[2], [int(c) for c in sys.argv[3:]])
    else:
        fail("usage: check <payload> <name> | build <payload> <code>...")
    print("ok")


main()
