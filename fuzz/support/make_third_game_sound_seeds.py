#!/usr/bin/env python3
"""Writes the seeds of the third game's race-sound harnesses into <seeds>/race_sfx,
<seeds>/third_game_voices and <seeds>/race_engine_sounds: effect indexes with their banks,
engine and instrument banks followed by a few steps of controls, and the field's engine and
wind banks with a variant byte."""
import os
import struct
import sys


def frame(flags, nibble):
    return bytes([0, flags]) + bytes([nibble | nibble << 4] * 14)


# Looping sample: the first frame starts the loop, the last ends and repeats it.
SAMPLE = frame(4, 3) + frame(0, 5) + frame(3, 7)
ONE_SHOT = frame(0, 2) + frame(1, 4)


def inst(regions, samples):
    table = 40
    data = table + 24 * len(regions)
    b = b"INST" + bytes(12) + struct.pack("<6I", len(samples), data, len(regions), table, 0, table)
    for address, volume, pan, flags, key in regions:
        b += struct.pack("<IHhHHBBBBBBBBHH", address, 0, volume, 60 * 256, 0, 0, pan, flags, 0, key, key, 2, 2,
                         0x000F, 0x0003)
    return b + samples


def vxse(entries):
    text_at = 16 + 8 * len(entries)
    head, texts = b"VXSE" + struct.pack("<3I", 0, 0, len(entries)), b""
    for name, bank, first, last in entries:
        head += struct.pack("<II", text_at + len(texts), bank << 24 | first << 12 | last)
        texts += name.encode() + b"\0"
    return head + texts


def engn(layers, samples):
    b = b"ENGN" + bytes(12) + struct.pack("<8I", len(samples), 48, len(layers), 48 + len(samples), 0, 0,
                                          0xAABBCCDD, 7)
    b += samples
    for base, low, high, volume, pitch, offset in layers:
        b += struct.pack("<HhhhII", base, low, high, volume, pitch, offset)
    return b


def files(*blobs):
    out = b""
    for blob in blobs:
        out += struct.pack("<H", 0xFFFF) if blob is None else struct.pack("<H", len(blob)) + blob
    return out


def controls(steps):
    out = b""
    for mode, rpm, throttle, a, b, c in steps:
        out += bytes([mode]) + struct.pack("<5f", rpm, throttle, a, b, c)
    return out


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    seeds = sys.argv[1]
    sfx = os.path.join(seeds, "race_sfx")
    bank0 = inst([(0, 0x4000, 64, 1, 60), (2, -0x2000, 10, 0, 72), (4, 0x3000, 120, 0, 48)], SAMPLE + ONE_SHOT)
    bank1 = inst([(0, 0x4000, 64, 0, 60)], SAMPLE)
    index = vxse([("on_skill", 0, 0, 0), ("crash", 0, 1, 2), ("crash", 1, 0, 0), ("far", 2, 0, 0),
                  ("rumble", 1, 0, 0), ("wide", 0, 0, 2), ("past", 0, 2, 5)])
    tail = struct.pack("<3f", 1.0, 1.5, -0.5)
    write(sfx, "four_banks.bin", files(index, bank0, bank1, None, bank1) + tail)
    write(sfx, "broken_bank.bin", files(index, bank0, b"INST" + bytes(8), None, None) + tail)
    write(sfx, "no_index.bin", files(None, bank0, bank1, bank1, bank1))

    voices = os.path.join(seeds, "third_game_voices")
    layers = [(1000, 500, 3000, 0x4000, 4096, 0), (5000, 4000, 6000, 0x3000, 8192, 16),
              (8000, 7000, 9000, 0x4000, 4096, 32)]
    steps = [(16, 800, 0.2, 1.0, 0.5, 1.0), (2, 3500, 1.0, -3.0, -2.0, 0.6), (8, 6500, 0.8, 0.5, 0.5, 1.0),
             (33, 9500, 0.0, 0.0, 0.0, 0.0), (64, 4500, 1.0, 2.0, -5.0, 1.0), (130, 2000, 0.5, 1.0, 1.0, 1.0)]
    write(voices, "three_layers.bin", files(engn(layers, SAMPLE), bank0) + controls(steps))
    write(voices, "one_layer.bin", files(engn(layers[:1], SAMPLE), bank1) + controls(steps[:3]))

    engines = os.path.join(seeds, "race_engine_sounds")
    engine = engn(layers[:2], SAMPLE)
    write(engines, "all_banks.bin", files(engine, engine, engn(layers[:1], SAMPLE), engine) + bytes([5]))
    write(engines, "engine_only.bin", files(None, engine, None, None) + bytes([0]))
    write(engines, "broken_variant.bin", files(engine, engine, b"ENGN" + bytes(8), engine) + bytes([2]))


main()
