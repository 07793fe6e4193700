#!/usr/bin/env python3
"""Writes the seeds of the photo card harness into <seeds>/photo_card: save-icon templates
(raw and run-length coded textures, with shapes, vertices and frames), slide-show lists
(three keys, four hundred, and a count past the limit), which are also replay play lists, and
the starts of a photo's JPEG and of a film."""
import os
import struct
import sys


def icon(shapes, vertices, frame_keys, texture, packed):
    out = struct.pack("<5I", 0x00010000, shapes, 0x0F if packed else 0x07, 0x3F800000, vertices)
    out += b"\x11" * (vertices * (shapes * 8 + 16))
    out += struct.pack("<5I", 1, 0x3F800000, 0x3F800000, 0, len(frame_keys))
    for i, keys in enumerate(frame_keys):
        out += struct.pack("<2I", i, keys) + b"\x22" * (8 * keys)
    if packed:
        out += struct.pack("<I", len(texture))
    return out + texture


def slides(keys, count):
    out = bytearray(3264)
    for i, (ident, kind) in enumerate(keys):
        struct.pack_into("<Q", out, 8 * i, ident | ord(kind) << 56)
    struct.pack_into("<H", out, 3200, count)
    return bytes(out)


def main():
    folder = os.path.join(sys.argv[1], "photo_card")
    os.makedirs(folder, exist_ok=True)
    raw = b"".join(struct.pack("<H", (i * 7919) & 0xFFFF) for i in range(16384))
    runs = struct.pack("<HH", 8192, 0x1234) + struct.pack("<H", 0x10000 - 4) + struct.pack("<4H", 1, 2, 3, 4)
    runs += struct.pack("<HH", 8188, 0x7FFF)
    seeds = {
        "raw_icon": icon(2, 3, [2, 0], raw, False),
        "packed_icon": icon(1, 1, [1], runs, True),
        "short_packed_icon": icon(1, 0, [], struct.pack("<HH", 4096, 5), True),
        "slides_three": slides([(1, "P"), (2 << 32, "P"), (5, "F")], 3),
        "slides_full": slides([(i * 977, "P") for i in range(400)], 400),
        "slides_past": slides([], 401),
        "slides_short": slides([(9, "P")], 1)[:3204],
        "jpeg_start": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(50),
        "film_start": b"PMDI\x09\x00\x00\x00" + bytes(120),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
