#!/usr/bin/env python3
# Writes earlier games' data files with struct alone, from their layouts:
#   earlier_files.py <folder>  writes vx3.bin (a US third-game file: complemented credits,
#                              counts, name and licence bytes), forelap52.bin and forelap84.bin
#   earlier_files.py finders <folder> <third-game folder name> <Forelap folder name>
#                              lays out what the finders search: torv/saves/ with two text saves
#                              (current.txt naming the second), card/<third-game name>/ with a
#                              data file, card/<Forelap name>/ with a Forelap file and
#                              card/Old.MCD, a card image holding a third-game save folder; it
#                              prints "<path> <name> <unix time>" for each save
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "saves"))
import card_reference  # noqa: E402


def vx3(path, name=b"PYRACER"):
    a, b = 3, 5
    data = bytearray(516 * a + 68 * b + 5808)
    struct.pack_into("<IHH", data, 0, 64, 0, 0)
    struct.pack_into("<HH", data, 8, 1, 7)
    struct.pack_into("<Q", data, 80, 987654321 ^ 0xFFFFFFFFFFFFFFFF)
    struct.pack_into("<II", data, 112, a ^ 0xFFFFFFFF, b ^ 0xFFFFFFFF)
    for i in range(16):
        data[176 + i] = (name[i] ^ 0xFF) if i < len(name) else 0xFF
    results = [0, 1, 2, 3, 4, 5, 6, 7, -1, -1, 0, 0, 1, 1, 2, 2]
    for i, r in enumerate(results):
        data[368 + 516 * a + 68 * b + 340 * i] = (r & 0xFF) ^ 0xFF
    open(path, "wb").write(data)


def forelap(path, medals_at, name=b"PYFORE"):
    data = bytearray(medals_at + 18400)
    struct.pack_into("<I", data, 0, 0xFF60BAD0)
    data[32 : 32 + len(name)] = name
    for i in range(25):
        struct.pack_into("<b", data, medals_at + 736 * i, i % 3 - 1)
    open(path, "wb").write(data)


def card_image(path, folder, data, when):
    # Superblock, FAT and root as the card model lays them; the folder's directory, then the file.
    cluster = card_reference.CLUSTER
    area = bytearray(b"\xff" * (8192 * cluster))
    fat = [0x7FFFFFFF] * 8192
    clusters = (len(data) + cluster - 1) // cluster

    def lay(first, blob):
        n = max(1, (len(blob) + cluster - 1) // cluster)
        for i in range(n):
            fat[first + i] = (first + i + 1) | 0x80000000 if i + 1 < n else 0xFFFFFFFF
            at = (first + i + card_reference.OFFSET) * cluster
            area[at : at + cluster] = blob[i * cluster : (i + 1) * cluster].ljust(cluster, b"\0")

    stamp = card_reference.stamp(*when)
    name = folder.encode()
    root = card_reference.entry(0x8427, 3, 0, b".", stamp) + card_reference.entry(0xA426, 0, 0, b"..", stamp)
    root += card_reference.entry(0x8427, 3, 2, name, stamp)
    lay(0, root + b"\0" * 512)
    inner = card_reference.entry(0x8427, 0, 0, b".", stamp, 2) + card_reference.entry(0xA426, 0, 0, b"..", stamp)
    inner += card_reference.entry(0x8497, len(data), 10, name, stamp)
    lay(2, inner + b"\0" * 512)
    lay(10, data)
    assert 10 + clusters < 8135
    super_ = b"Sony PS2 Memory Card Format " + b"1.2.0.0".ljust(12, b"\0")
    super_ += struct.pack("<HHHHIIIIII", 512, 2, 16, 0xFF00, 8192, card_reference.OFFSET, 8135, 0, 1023, 1022)
    super_ += b"\0" * 8 + struct.pack("<32I", *([8] + [0] * 31)) + struct.pack("<32I", *([0xFFFFFFFF] * 32))
    area[0 : len(super_)] = super_
    area[8 * cluster : 8 * cluster + 128] = struct.pack("<32I", *range(9, 41))
    for k, c in enumerate(range(9, 41)):
        area[c * cluster : (c + 1) * cluster] = struct.pack("<256I", *fat[k * 256 : (k + 1) * 256])
    open(path, "wb").write(area)


def torv_save(path, comment, when):
    text = "TORV-VXMODE 1\ncredits 4321\n" + ("fcomment %s\n" % comment if comment else "") + "end\n"
    open(path, "w").write(text)
    os.utime(path, (when, when))


def finders(folder, vx3_name, forelap_name):
    saves = os.path.join(folder, "torv", "saves")
    os.makedirs(saves)
    torv_save(os.path.join(saves, "Race Day.SAV"), None, 1500000000)
    torv_save(os.path.join(saves, "second.sav"), "Second", 1400000000)
    open(os.path.join(saves, "current.txt"), "w").write("second.sav\n")
    print("%s Second 1400000000" % os.path.join(saves, "second.sav"))
    print("%s Race%%20Day 1500000000" % os.path.join(saves, "Race Day.SAV"))
    card = os.path.join(folder, "card")
    for name, write, when in ((forelap_name, forelap, 1300000000), (vx3_name, vx3, 1200000000)):
        os.makedirs(os.path.join(card, name))
        path = os.path.join(card, name, name)
        write(path, **({"medals_at": 52} if write is forelap else {}))
        os.utime(path, (when, when))
        print("%s %s %d" % (os.path.join(card, name), "PYFORE" if write is forelap else "PYRACER", when))
    data = bytearray()
    vx3(os.path.join(folder, "inner.bin"), b"PYCARD")
    data = open(os.path.join(folder, "inner.bin"), "rb").read()
    os.remove(os.path.join(folder, "inner.bin"))
    when = (2007, 6, 5, 4, 3, 2)
    card_image(os.path.join(card, "Old.MCD"), vx3_name, data, when)
    print("%s PYCARD %d" % (os.path.join(card, "Old.MCD"), card_reference.unix_of(*when)))


if sys.argv[1] == "finders":
    finders(sys.argv[2], sys.argv[3], sys.argv[4])
else:
    folder = sys.argv[1]
    vx3(os.path.join(folder, "vx3.bin"))
    forelap(os.path.join(folder, "forelap52.bin"), 52)
    forelap(os.path.join(folder, "forelap84.bin"), 84)
