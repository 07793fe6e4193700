#!/usr/bin/env python3
"""Writes the seeds of the file-loader harnesses into <seeds>: the short edition's rules as
lines of words (ombrel_rules), config.ini texts (config_file), paint files over a colour table
(custom_paints_load) and data the photo check scrambles first (photo_rescramble)."""
import json
import os
import struct
import subprocess
import sys
import tempfile

WRITER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support", "carcolor_writer.py")


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def id_hash(label):
    """The database's label hash: the byte sum modulo 65,536, then h = rotl64(h, 7) + byte."""
    data = label.encode()
    if not data:
        return 0
    h = sum(data) & 0xFFFF
    for b in data:
        h = (((h << 7) | (h >> 57)) & 0xFFFFFFFFFFFFFFFF) + b
        h &= 0xFFFFFFFFFFFFFFFF
    return h


def carcolor(cars, base=200):
    """A colour table of cars as (label, [rgb, ...]), written by the tests' table writer."""
    entries, ids, colours, at = [], [], [], 0
    for label, rgbs in cars:
        entries.append([id_hash(label), len(rgbs), at])
        for rgb in rgbs:
            ids.append(len(ids) + 1)
            colours.append([len(ids), rgb])
        at += 4 * len(rgbs)
    recipe = {"base": base, "cars": entries, "words": [[base, ids]], "table": base + 4 * len(ids), "colors": colours}
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "recipe.json")
        with open(path, "w") as f:
            json.dump(recipe, f)
        subprocess.run([sys.executable, WRITER, path, os.path.join(scratch, "carcolor.db")], check=True)
        with open(os.path.join(scratch, "carcolor.db"), "rb") as f:
            return f.read()


def main():
    seeds = sys.argv[1]

    rules = os.path.join(seeds, "ombrel_rules")
    write(rules, "career.txt",
          "course sr0\ncourse sr1\ncourse sr2\nlicense LC00\nlicense LC01\n"
          "car CLASS_C R_road_0001\ncar CLASS_C D_rally_0001\ncar CLASS_A R_turbo_0001\n"
          "set C00N0 CLASS_C 1\nset C00H0 CLASS_C 2\nset C01L1 CLASS_A 0\nset C01L0 CLASS_C 0\n"
          "set C02N0\nset C02H3_S CLASS_C 1\nset NOTAKEY CLASS_C 0\n"
          "medal 0 0 30.5\nmedal 1 1 41.25\nplace 0 0 1\nplace 1 0 1\nplace 2 1 3\npresent C00N0\n"
          "ask PODRACE\nask MOVIE0\nask MOVIE1\nask TRANSFER\nask C01L1\nask C00H0\nask C02H3_S\nask C1\n"
          "run R_road_0001 sr0\nrun R_road_0002 sr0\nrun R_road_0003 sr1\nrun LC00 sr0\nrun LC1 sr0\nrun x4 sr0\n")
    write(rules, "all_won.txt",
          "uk\ncourse a\ncourse b\ncar CLASS_C_UK c0\ncar CLASS_C c0\nlicense LC00\n"
          "set C00N0 CLASS_C 0\nset C01N0 CLASS_C 0\nset C00L0 CLASS_C 0\nset C00L1 CLASS_C 0\n"
          "medal 0 0 10\nmedal 1 0 10\nplace 0 0 1\nplace 0 1 1\nplace 1 0 1\nplace 2 1 1\n"
          "run r1 a\nrun r2 b\nrun LC00 a\nrun LC01 b\nask PODRACE\n")

    config = os.path.join(seeds, "config_file")
    write(config, "whole.ini",
          "[video]\nfullscreen = on\nrender_scale = 0.75\n[audio]\ndevice = Speakers\nmusic_volume = 0.5\n"
          "[music]\nfolder = /home/me/music\nsource = both\n[game]\nrecent1 = /discs/full.iso\n")
    write(config, "damaged.ini",
          "[video]\nfullscreen = on\nthis line has no equals sign\n[audio\nmusic_volume = 0.25\n=\n[game]\nspeed = mph\n")
    write(config, "binary.ini", b"[video]\x00\ngamma = 1.2\r\n\xff\xfe[x]\nk = v\n")

    paints = os.path.join(seeds, "custom_paints_load")
    table = carcolor([("mycar", [0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF]), ("tie", [0x10, 0x30])])

    def livery(kind, text):
        text = text.encode()
        return bytes([kind]) + struct.pack("<H", len(text)) + text

    write(paints, "four_paints.bin", bytes([4]) +
          livery(0, "[livery]\nmodel = mycar\ncolor = #112233\npaint = 2\n") +
          livery(0, "[livery]\nmodel = MyCar\ncolor = #445566\nname = Dark\n") +
          livery(3, "[livery]\nmodel = mycar\nname = Stripes\n") +
          livery(4, "[livery]\nmodel = tie\ncolor = #200000\n") + table)
    write(paints, "refused.bin", bytes([0x0D]) +
          livery(0, "[livery]\nmodel = mycar\ncolor = #000000\npaint = 4\n") +
          livery(0, "[livery]\nmodel = mod:ghost\ncolor = #000000\n") +
          livery(1, "[livery]\nmodel = mycar\n") +
          livery(0, "[livery]\nmodel = nsx\ncolor = blue\n") +
          livery(2, "not a paint file") + table)
    write(paints, "no_table.bin", bytes([1]) + livery(0, "[livery]\nmodel = mycar\ncolor = #123456\n"))

    scramble = os.path.join(seeds, "photo_rescramble")
    for kind in range(5):
        data = bytes((i * 37 + kind) & 0xFF for i in range(56 + 64 * kind))
        write(scramble, "kind%d.bin" % kind, bytes([8 | kind]) + struct.pack("<I", 0x12345678 + kind) + data)
    write(scramble, "short.bin", bytes([8]) + struct.pack("<I", 1) + bytes(3))
    write(scramble, "raw.bin", bytes([2]) + bytes(range(256)) * 2)


main()
