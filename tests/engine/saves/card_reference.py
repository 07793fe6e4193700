#!/usr/bin/env python3
# An outside model of the 8 MB memory-card image, written with struct alone from the card's
# layout, for the reader and the builder to be checked against.
#   card_reference.py build <folder>   writes bare.mcd and spare.mcd (the same card) and prints
#                                      what they hold: "folder <name> <unix time>" and
#                                      "file <name> <hex bytes>" lines
#   card_reference.py check <image>    reads a built card (superblock, FAT chains, files, every
#                                      spare area's ECC) and prints the same lines, then "ok"
#   card_reference.py psu <path>       writes a .psu of two files and prints the same lines
#   card_reference.py ico <path>       writes a compressed icon and prints "pixel <i> <rgba>"
#                                      for a few pixels of its 64 x 64 picture
import struct
import sys

PAGE = 512
CLUSTER = 1024
OFFSET = 41
ZONE = 9 * 3600


def days(y, m, d):
    # Days since 1970-01-01 by counting years and months.
    n = 0
    for year in range(1970, y):
        n += 366 if (year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)) else 365
    lengths = [31, 29 if (y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)) else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    return n + sum(lengths[: m - 1]) + d - 1


def stamp(y, mo, d, h, mi, s):
    return struct.pack("<BBBBBBH", 0, s, mi, h, d, mo, y)


def unix_of(y, mo, d, h, mi, s):
    return days(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - ZONE


def entry(mode, length, cluster, name, when, index=0):
    e = struct.pack("<HHI", mode, 0, length) + when + struct.pack("<II", cluster, index) + when
    e += b"\0" * (64 - len(e)) + name.ljust(32, b"\0") + b"\0" * 416
    assert len(e) == 512
    return e


def build(folder):
    area = bytearray(b"\xff" * (8192 * CLUSTER))
    fat = [0x7FFFFFFF] * 8192

    def put(relative, data):
        at = (relative + OFFSET) * CLUSTER
        area[at : at + len(data)] = data

    def chain(clusters):
        for i, c in enumerate(clusters):
            fat[c] = (clusters[i + 1] | 0x80000000) if i + 1 < len(clusters) else 0xFFFFFFFF

    def lay(clusters, data):
        chain(clusters)
        for i, c in enumerate(clusters):
            put(c, data[i * CLUSTER : (i + 1) * CLUSTER])

    t1 = (2006, 11, 3, 22, 15, 9)
    t2 = (2011, 2, 28, 1, 2, 3)
    big = bytes((i * 7 + 1) & 0xFF for i in range(2500))
    small = b"PS2D" + bytes(range(60))
    # Root: ".", "..", two folders, a deleted folder and a file in the root (both skipped).
    root = entry(0x8427, 6, 0, b".", stamp(*t1))
    root += entry(0xA426, 0, 0, b"..", stamp(*t1))
    root += entry(0x8427, 5, 20, b"BASLUS-21000SAVE", stamp(*t1))
    root += entry(0x8427, 2, 300, b"EMPTY FOLDER", stamp(*t2))
    root += entry(0x0427, 2, 40, b"DELETED", stamp(*t2))
    root += entry(0x8497, 10, 41, b"ROOTFILE", stamp(*t2))
    # The root's chain jumps: relative 0, then 7, then 3.
    lay([0, 7, 3], root)
    # The first folder: three entries after "." and "..", its directory over 20 and 500 (the
    # second FAT cluster holds 500's entry, and the indirect cluster's second entry names a
    # FAT cluster moved to absolute 6000).
    d = entry(0x8427, 0, 0, b".", stamp(*t1), 2) + entry(0xA426, 0, 0, b"..", stamp(*t1))
    d += entry(0x8497, len(big), 600, b"BASLUS-21000SAVE", stamp(*t1))
    d += entry(0x8497, 0, 0, b"empty", stamp(*t1))
    d += entry(0x8497, len(small), 9, b"icon.sys", stamp(*t1))
    lay([20, 500, 21], d)
    # The big file jumps backwards and across FAT clusters: 600, 8, 260.
    lay([600, 8, 260], big)
    lay([9], small)
    # The empty folder's directory.
    lay([300], entry(0x8427, 0, 0, b".", stamp(*t2), 3) + entry(0xA426, 0, 0, b"..", stamp(*t2)))

    super_ = b"Sony PS2 Memory Card Format " + b"1.2.0.0".ljust(12, b"\0")
    super_ += struct.pack("<HHHHIIIIII", 512, 2, 16, 0xFF00, 8192, OFFSET, 8135, 0, 1023, 1022) + b"\0" * 8
    indirect = [8] + [0] * 31
    super_ += struct.pack("<32I", *indirect) + struct.pack("<32I", *([0xFFFFFFFF] * 32))
    area[0 : len(super_)] = super_
    fat_clusters = list(range(9, 41))
    fat_clusters[1] = 6000
    area[8 * CLUSTER : 8 * CLUSTER + 128] = struct.pack("<32I", *fat_clusters)
    for k, c in enumerate(fat_clusters):
        area[c * CLUSTER : (c + 1) * CLUSTER] = struct.pack("<256I", *fat[k * 256 : (k + 1) * 256])
    with open(folder + "/bare.mcd", "wb") as f:
        f.write(area)
    with open(folder + "/spare.mcd", "wb") as f:
        for p in range(16384):
            f.write(area[p * PAGE : (p + 1) * PAGE] + bytes(range(16)))
    print("folder BASLUS-21000SAVE %d" % unix_of(*t1))
    print("file BASLUS-21000SAVE %s" % big.hex())
    print("file empty -")
    print("file icon.sys %s" % small.hex())
    print("folder EMPTY FOLDER %d" % unix_of(*t2))


def parity(x):
    return bin(x).count("1") & 1


def ecc(page):
    out = b""
    for q in range(4):
        col, l0, l1 = 0x77, 0x7F, 0x7F
        for i in range(128):
            b = page[128 * q + i]
            mask = parity(b & 0x55) | parity(b & 0x33) << 1 | parity(b & 0x0F) << 2
            mask |= parity(b & 0xAA) << 4 | parity(b & 0xCC) << 5 | parity(b & 0xF0) << 6
            col ^= mask
            if parity(b):
                l0 ^= ~i & 0xFF
                l1 ^= i
        out += bytes([col, l0 & 0x7F, l1])
    return out


def check(path):
    image = open(path, "rb").read()
    assert len(image) == 8650752, "size"
    pages = [image[p * 528 : p * 528 + 512] for p in range(16384)]
    spares = [image[p * 528 + 512 : p * 528 + 528] for p in range(16384)]
    area = b"".join(pages)
    assert area[0:28] == b"Sony PS2 Memory Card Format ", "magic"
    assert area[28:40] == b"1.2.0.0" + b"\0" * 5, "version"
    fields = struct.unpack_from("<HHHHIIIIII", area, 40)
    assert fields == (512, 2, 16, 0xFF00, 8192, 41, 8135, 0, 1023, 1022), fields
    indirect = struct.unpack_from("<32I", area, 80)
    assert indirect == tuple([8] + [0] * 31), "indirect list"
    assert struct.unpack_from("<32I", area, 208) == tuple([0xFFFFFFFF] * 32), "bad blocks"
    assert area[336:338] == b"\x02\x2b" and struct.unpack_from("<IIII", area, 340) == (1024, 256, 8, 0xFFFFFFFF)
    assert struct.unpack_from("<I", area, 368)[0] == 8001 and area[380:1024] == b"\xff" * 644, "superblock tail"
    fat_clusters = struct.unpack_from("<32I", area, 8 * CLUSTER)
    assert fat_clusters == tuple(range(9, 41)) and area[8 * CLUSTER + 128 : 9 * CLUSTER] == b"\xff" * 896
    fat = []
    for c in fat_clusters:
        fat += struct.unpack_from("<256I", area, c * CLUSTER)
    assert all(v == 0xFFFFFFFF for v in fat[8135:]), "table end"

    def read(r, n, whole=True):
        out = b""
        seen = set()
        while len(out) < n:
            assert r not in seen, "loop"
            seen.add(r)
            out += area[(r + 41) * CLUSTER : (r + 42) * CLUSTER]
            if len(out) >= n:
                break
            v = fat[r]
            assert v & 0x80000000 and v != 0xFFFFFFFF, "chain"
            r = v & 0x7FFFFFFF
        assert not whole or n == 0 or fat[r] == 0xFFFFFFFF, "chain end"
        return out[:n]

    def name_of(e):
        return e[64:96].split(b"\0")[0].decode("latin-1")

    def time_of(e):
        _, s, mi, h, d, mo, y = struct.unpack_from("<BBBBBBH", e, 24)
        return unix_of(y, mo, d, h, mi, s)

    head = read(0, 512, False)
    n = struct.unpack_from("<I", head, 4)[0]
    root = read(0, n * 512)
    used = 0
    for i in range(2, n):
        e = root[i * 512 : (i + 1) * 512]
        mode, length, cluster = struct.unpack_from("<H", e, 0)[0], struct.unpack_from("<I", e, 4)[0], struct.unpack_from("<I", e, 16)[0]
        assert mode == 0x8427
        print("folder %s %d" % (name_of(e), time_of(e)))
        d = read(cluster, length * 512)
        for j in range(2, length):
            f = d[j * 512 : (j + 1) * 512]
            size, first = struct.unpack_from("<I", f, 4)[0], struct.unpack_from("<I", f, 16)[0]
            data = read(first, size)
            print("file %s %s" % (name_of(f), data.hex() if data else "-"))
    used = max([r for r in range(8135) if fat[r] != 0x7FFFFFFF] + [0]) + 1
    last_block = (used + 40) // 8
    for p in range(16384):
        if p < (last_block + 1) * 16:
            assert spares[p] == ecc(pages[p]) + b"\0" * 4, "ecc of page %d" % p
        else:
            assert spares[p] == b"\xff" * 16 and pages[p] == b"\xff" * 512, "unused page %d" % p
    print("ok blocks %d" % (last_block + 1))


def psu(path):
    when = stamp(2004, 12, 24, 18, 0, 30)
    a = bytes((i * 3) & 0xFF for i in range(1000))
    b = bytes((i * 5 + 2) & 0xFF for i in range(1025))
    out = entry(0x8427, 4, 0, b"BESLES-50000SAVE", when)
    out += entry(0x8427, 0, 0, b".", when) + entry(0xA426, 0, 0, b"..", when)
    out += entry(0x8497, len(a), 0, b"first", when) + a + b"\xab" * 24
    out += entry(0x8497, len(b), 0, b"second", when) + b + b"\xcd" * 1023
    open(path, "wb").write(out)
    print("folder BESLES-50000SAVE %d" % unix_of(2004, 12, 24, 18, 0, 30))
    print("file first %s" % a.hex())
    print("file second %s" % b.hex())


def ico(path):
    header = struct.pack("<IIIII", 0x00010000, 1, 0x0F, 0, 3)
    vertices = b"\x00" * (3 * (1 * 8 + 16))
    anim = struct.pack("<IIIII", 1, 0, 0, 0, 2)
    frames = struct.pack("<II", 0, 1) + b"\x00" * 8 + struct.pack("<II", 0, 0)
    # Row 0: 64 red pixels as literals, then the rest of the texture one repeated grey-blue.
    code = struct.pack("<H", 0x10000 - 64) + struct.pack("<64H", *([0x001F] * 64))
    rest = 16384 - 64
    while rest:
        n = min(rest, 0x7FFF)
        code += struct.pack("<HH", n, 0x5A53)
        rest -= n
    open(path, "wb").write(header + vertices + anim + frames + struct.pack("<I", len(code)) + code)

    def rgba(p):
        ch = [(p >> s) & 31 for s in (0, 5, 10)]
        ch = [(c << 3) | (c >> 2) for c in ch]
        return ch[0] | ch[1] << 8 | ch[2] << 16 | 0xFF << 24

    for i in (0, 63, 64, 4095):
        print("pixel %d %d" % (i, rgba(0x001F if i < 64 else 0x5A53)))


if __name__ == "__main__":
    {"build": build, "check": check, "psu": psu, "ico": ico}[sys.argv[1]](sys.argv[2])
