#!/usr/bin/env python3
"""Writes a car colour table file from a json recipe, little-endian throughout.

Recipe fields:
  count   car count N written in the header (default: the number of cars)
  base    list base B (default 0)
  table   colour table offset T (default: right after everything else)
  cars    [[key, K, L], ...]: the 64-bit key, colour count and list offset of each entry
  words   [[offset, [u32, ...]], ...]: u32 runs written at absolute offsets (colour lists)
  colors  [[id, packed], ...]: the colour table's entries
  colors_count  M written at T (default: the number of colours)
  table_field   T written in the header instead, the colour table then left out
  cut     keep only this many bytes (default: all)
"""
import json
import struct
import sys


def main():
    recipe = json.load(open(sys.argv[1]))
    cars = recipe.get("cars", [])
    words = recipe.get("words", [])
    colors = recipe.get("colors", [])
    out = bytearray(24 + 16 * len(cars))
    for i, (key, k, l) in enumerate(cars):
        struct.pack_into("<QII", out, 24 + 16 * i, key, k, l)

    def put(offset, data):
        if len(out) < offset + len(data):
            out.extend(bytes(offset + len(data) - len(out)))
        out[offset:offset + len(data)] = data

    for offset, run in words:
        put(offset, struct.pack("<%dI" % len(run), *run))
    table = recipe.get("table", len(out))
    block = struct.pack("<I", recipe.get("colors_count", len(colors)))
    for cid, packed in colors:
        block += struct.pack("<IIII", cid, 0, 0, packed)
    if "table_field" in recipe:
        table = recipe["table_field"]
    else:
        put(table, block)
    struct.pack_into("<III", out, 8, recipe.get("count", len(cars)), recipe.get("base", 0), table)
    if "cut" in recipe:
        del out[recipe["cut"]:]
    open(sys.argv[2], "wb").write(bytes(out))


if __name__ == "__main__":
    main()
