#!/usr/bin/env python3
"""Independent model of the HUD's program-image tables and time texts.

hud_tables.py tables SEED IMAGE EXPECT: writes a program image (base 0x6A0800) of random place
and dial face tables, some of them damaged, and the layouts and faces a reader must give.
hud_tables.py times SEED COUNT: prints random times with both time texts (hex bytes).
"""
import random
import struct
import sys

BASE = 0x6A0800
SIZE = 0x4000
# address, most rows before the end row that fit before the next table
PLACES = {"single": (0x6A0838, 4), "total": (0x6A08F0, 4), "common": (0x6A09A8, 13),
          "mode1": (0x6A0BA0, 15), "stacked": (0x6A0DE0, 13), "side": (0x6A0FD8, 20)}
LAYOUTS = [("single", ["common", "single"], [5016, 4864, 4360]),
           ("total", ["common", "total"], [4864, 5176, 5288, 5512]),
           ("mode1", ["mode1"], [5016, 5176, 5288]),
           ("stacked", ["stacked"], [5016, 4360, 5624, 4864]),
           ("side", ["side"], [5016, 4360, 5624, 4864])]
FACES = [("rev", 0x6A3D38, 16, True), ("kmh", 0x6A3C88, 14, False), ("mph", 0x6A3C50, 4, False)]
NAMES = 0x6A3F00
NAME_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def tables(seed, image_path, expect_path):
    rnd = random.Random(seed)
    image = bytearray(SIZE)

    def put(address, fmt, *values):
        struct.pack_into(fmt, image, address - BASE, *values)

    read = {}
    for name, (address, most) in PLACES.items():
        count = rnd.randint(3 if rnd.random() < 0.1 else 4, most)
        wanted = {"common": [5016, 4864, 4360, 5176, 5288, 5512], "mode1": [5016, 5176, 5288],
                  "stacked": [5016, 4360, 5624, 4864], "side": [5016, 4360, 5624, 4864]}.get(name, [])
        if rnd.random() < 0.15 and wanted:
            wanted = wanted[1:]
        ids = (wanted + [rnd.randint(0, 65535) for _ in range(count)])[:count]
        rnd.shuffle(ids)
        places, ok = [], count >= 4
        for i, ident in enumerate(ids):
            row = [ident + 1, 0, rnd.randint(-2000, 2000), rnd.randint(-2000, 2000), rnd.randint(0, 2000),
                   rnd.randint(0, 2000), rnd.randint(0, 15), rnd.randint(0, 3), 0]
            if rnd.random() < 0.03:
                which = rnd.choice(["x", "reserved", "flags", "size"])
                if which == "x":
                    row[2] = rnd.choice([2001, -2001])
                elif which == "reserved":
                    row[rnd.choice([1, 8])] = rnd.randint(1, 2**32 - 1)
                elif which == "flags":
                    row[6] = 16
                else:
                    row[4] = 2001
                ok = False
            put(address + 36 * i, "<IIiiIIIII", *row)
            places.append((row[0] - 1, row[2], row[3], row[4], row[5], row[6], row[7]))
        read[name] = (ok, places)
    lines = []
    for name, parts, required in LAYOUTS:
        places, ok = [], True
        for part in parts:
            ok = ok and read[part][0]
            places += read[part][1]
        if not ok or any(r not in [p[0] for p in places] for r in required):
            places = []
        lines.append("layout %s %d" % (name, len(places)))
        lines += ["%d %d %d %d %d %d %d" % p for p in places]

    name_at = NAMES
    for name, address, most, rev in FACES:
        count = rnd.randint(1, most)
        marked = not (rev and count == most and rnd.random() < 0.5)
        faces, ok = [], True
        row_bytes = 16 if rev else 12
        for i in range(count):
            last = marked and i == count - 1
            up_to = 1.0e30 if last else float(rnd.randint(1, 20000))
            low = 0.0 if not rev else float(rnd.randint(0, 3000))
            high = low + float(rnd.randint(1, 20000))
            text = "".join(rnd.choice(NAME_CHARS) for _ in range(rnd.randint(1, 40)))
            if not rev:
                text = "speed_" + text
                if rnd.random() < 0.05:
                    text = "sped_" + text[6:]
                    ok = False
            if rnd.random() < 0.03:
                text = text[:3] + "-" + text[4:]
                ok = False
            if rnd.random() < 0.03:
                high = low
                ok = False
            up_bits = 0x7FFFFFFF if last else f32_bits(up_to)
            if rev:
                put(address + row_bytes * i, "<IffI", up_bits, high, low, name_at)
            else:
                put(address + row_bytes * i, "<IfI", up_bits, high, name_at)
            put(name_at, "%ds" % (len(text) + 1), text.encode() + b"\0")
            name_at += len(text) + 1
            picture = ("rev_" + text[:32]) if rev else text[:32]
            faces.append((f32_bits(up_to), f32_bits(low), f32_bits(high), picture))
        if not marked:
            ok = False
        if not ok:
            faces = []
        lines.append("faces %s %d" % (name, len(faces)))
        lines += ["%08x %08x %08x %s" % f for f in faces]
    with open(image_path, "wb") as out:
        out.write(image)
    with open(expect_path, "w") as out:
        out.write("\n".join(lines) + "\n")


def times(seed, count):
    rnd = random.Random(seed)
    for i in range(count):
        ms = rnd.choice([rnd.randint(0, 3_600_000), rnd.randint(0, 400_000_000), rnd.randint(-5, 5)])
        if ms < 0 or ms >= 359_999_999:
            lap = bytes([0x7F, 0x27, 0x7F, 0x7F, 0x2E, 0x7F, 0x7F, 0x7F])
        else:
            t = min(ms, 59_999_999)
            lap = ("%d'%02d.%03d" % (t // 60000, (t // 1000) % 60, t % 1000)).encode()
        if ms < 0 or ms >= 360_000_000:
            total = bytes([0x7F, 0x3A, 0x7F, 0x7F, 0x27, 0x7F, 0x7F, 0x2E, 0x7F, 0x7F, 0x7F])
        else:
            total = ("%d:%02d'%02d.%03d" % (ms // 3_600_000, (ms // 60000) % 60, (ms // 1000) % 60, ms % 1000)).encode()
        print(ms, lap.hex(), total.hex())


if __name__ == "__main__":
    if sys.argv[1] == "tables":
        tables(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        times(int(sys.argv[2]), int(sys.argv[3]))
