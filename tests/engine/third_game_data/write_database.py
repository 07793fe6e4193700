#!/usr/bin/env python3
"""Writes a small third-game car database from the file layouts alone.

write_database.py ID_HASH_PY OUT_DIR: writes paramdb_us.db (a VXAR archive of 36 VXDT tables),
paramstr_us.db and paramunistr_us.db (STDB pools), .id_db_idx_us.db (IDDB) and .id_db_str_us.db
(STDB) into OUT_DIR, and prints what they hold, one line each:
  car LABEL NAME ID_HEX / variant LABEL CAR / event LABEL OPPONENTS_JOINED_BY_COMMA
"""
import os
import struct
import sys


def load_hash(path):
    source = open(path).read()
    source = source[: source.rindex("main()")]  # the module runs main() at its end
    scope = {}
    exec(source, scope)
    return lambda text: scope["id_hash"](text.encode())


id_hash = load_hash(sys.argv[1])
out = sys.argv[2]


def stdb(strings):
    head = b"STDB" + struct.pack("<I", len(strings)) + b"\0" * 8
    offsets, body = [], b""
    at = 16 + 4 * len(strings)
    for s in strings:
        raw = s.encode() + b"\0\0"  # trailing zeros are dropped by the reader
        offsets.append(at + len(body))
        body += struct.pack("<H", len(raw)) + raw
    return head + b"".join(struct.pack("<I", o) for o in offsets) + body


def iddb(pairs):
    return b"IDDB" + struct.pack("<I", len(pairs)) + b"".join(struct.pack("<QII", i, v, 0) for i, v in pairs)


def vxdt(size, records):
    head = b"VXDT" + struct.pack("<HHHH", 1, 0, len(records), size) + b"\0" * 4
    return head + b"".join(r.ljust(size, b"\0")[:size] for r in records)


def vxar(tables):
    base = 16 + 4 * (len(tables) + 1)
    bounds, at = [0], 0
    for t in tables:
        at += len(t)
        bounds.append(at)
    head = b"TAGS" + struct.pack("<III", len(tables), base, 0) + b"".join(struct.pack("<I", b) for b in bounds)
    return head + b"".join(tables)


strings, unistrings, labels = [""], [""], []


def pool(lst, text):
    if text not in lst:
        lst.append(text)
    return lst.index(text)


def label(text):
    if text not in labels:
        labels.append(text)
    return id_hash(text)


tables = {i: [] for i in range(36)}
sizes = {i: 24 for i in range(36)}
sizes.update({30: 264, 31: 272, 32: 504, 33: 264, 34: 16, 35: 272})

cars = [("roadster", "Roadster"), ("coupe_gt", "Coupe-GT"), ("wagon", "Wagon")]
for n, (car, name) in enumerate(cars):
    chassis = struct.pack("<QQB", label(car + "_chassis"), id_hash(car), 50).ljust(30, b"\0")
    tables[3].append(chassis)
    parts = [0] * 27
    parts[3] = id_hash(car + "_chassis")
    rec = struct.pack("<Q", label(car)) + b"".join(struct.pack("<Q", p) for p in parts)
    rec += struct.pack("<HH", n, 0)  # maker at 224
    rec += struct.pack("<HH", pool(unistrings, name), pool(unistrings, name + " II"))  # 228, 230
    rec += struct.pack("<HHI", pool(strings, car), 1990 + n, 1000 * (n + 1))  # 232, 234, 236
    tables[30].append(rec.ljust(264, b"\0"))
    print("car", car, name, format(id_hash(car), "x"))

variants = [("roadster_r", "roadster"), ("coupe_gt_r", "coupe_gt")]
for v, car in variants:
    tables[31].append(struct.pack("<QQ", label(v), id_hash(car)).ljust(272, b"\0"))
    print("variant", v, car)

label("-")
event = struct.pack("<QQ", label("ev_cup"), label("reg_cup"))
slots = ["roadster_r", "-", "coupe_gt_r"] + ["-"] * 29
event += b"".join(struct.pack("<Q", label(s) if s != "-" else id_hash("-")) for s in slots)
event = event.ljust(400, b"\0") + struct.pack("<Q", id_hash("-"))
tables[32].append(event.ljust(504, b"\0"))
print("event", "ev_cup", "roadster_r,coupe_gt_r")

tables[33].append(struct.pack("<QQQ", id_hash("reg_cup"), id_hash("roadster"), id_hash("wagon")).ljust(264, b"\0"))
tables[34].append(struct.pack("<QBBHH", label("track"), 0, 0, pool(strings, "track"), pool(unistrings, "Track")).ljust(16, b"\0"))

archive = vxar([vxdt(sizes[i], tables[i]) for i in range(36)])
files = {
    "paramdb_us.db": archive,
    "paramstr_us.db": stdb(strings),
    "paramunistr_us.db": stdb(unistrings),
    ".id_db_idx_us.db": iddb([(id_hash(l), i) for i, l in enumerate(labels)]),
    ".id_db_str_us.db": stdb(labels),
}
for name, data in files.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
