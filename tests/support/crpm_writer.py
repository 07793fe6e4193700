#!/usr/bin/env python3
"""Writes a photo location (CRPM) block from a JSON recipe, with struct alone.

Recipe fields (all optional):
  magic: 4-character text ("CRPM")
  drag_min, drag_max, camera_start, car_at, map_min, map_max: [x, y]; car_heading: number
  shapes: list of shapes, each a list of rings, each a list of [x, y]
  cells: list of {flags, shape, targets: [[x, y]...], car_shapes: [i...], look: [x, y],
         extra, eye_min, eye_max}
  cell_count, shape_count: counts written instead of the lists' lengths
  map_model: bytes of map model appended at the end (its offset goes to 0x14)
  patch: list of [offset, struct format ("<I", "<H", "<f", ...), value] written last
  size: the block cut (or padded with zeros) to this many bytes
Usage: crpm_writer.py recipe.json out.bin
"""
import json
import struct
import sys


def main():
    recipe = json.load(open(sys.argv[1]))
    shapes = recipe.get("shapes", [])
    cells = recipe.get("cells", [])
    head = bytearray(96)
    head[0:4] = recipe.get("magic", "CRPM").encode("latin-1")[:4].ljust(4, b"\0")
    body = bytearray()

    def at():
        return 96 + len(body)

    cell_table = at()
    body += bytearray(64 * len(cells))
    shape_table = at()
    body += bytearray(16 * len(shapes))
    for i, shape in enumerate(shapes):
        ring_offsets = []
        for ring in shape:
            ring_offsets.append(at())
            body += struct.pack("<I", len(ring))
            for x, y in ring:
                body += struct.pack("<ff", x, y)
        ring_table = at()
        for o in ring_offsets:
            body += struct.pack("<I", o)
        struct.pack_into("<HHI8x", body, shape_table - 96 + 16 * i, 0, len(shape), ring_table)
    for i, cell in enumerate(cells):
        targets = cell.get("targets", [])
        target_at = at()
        for x, y in targets:
            body += struct.pack("<ff", x, y)
        cars = cell.get("car_shapes", [])
        car_at = at()
        for s in cars:
            body += struct.pack("<H", s)
        while len(body) % 4:
            body += b"\0"
        look = cell.get("look", [0, 0])
        struct.pack_into("<B3xHHH6xIIfffff20x", body, cell_table - 96 + 64 * i, cell.get("flags", 0),
                         cell.get("shape", 0), len(targets), len(cars), target_at, car_at, look[0], look[1],
                         cell.get("extra", 0), cell.get("eye_min", 0), cell.get("eye_max", 100))
    map_offset = 0
    if "map_model" in recipe:
        map_offset = at()
        body += bytes(recipe["map_model"])

    def pair(name):
        v = recipe.get(name, [0, 0])
        return v[0], v[1]

    struct.pack_into("<IIIII", head, 0x14, map_offset, recipe.get("cell_count", len(cells)), cell_table,
                     recipe.get("shape_count", len(shapes)), shape_table)
    struct.pack_into("<ffffffff", head, 0x28, *pair("drag_min"), *pair("drag_max"), *pair("camera_start"),
                     *pair("car_at"))
    struct.pack_into("<f", head, 0x48, recipe.get("car_heading", 0))
    struct.pack_into("<ffff", head, 0x4C, *pair("map_min"), *pair("map_max"))
    block = head + body
    for offset, form, value in recipe.get("patch", []):
        struct.pack_into(form, block, offset, value)
    if "size" in recipe:
        size = recipe["size"]
        block = block[:size] + bytearray(max(0, size - len(block)))
    open(sys.argv[2], "wb").write(block)


main()
