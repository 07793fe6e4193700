#!/usr/bin/env python3
"""Writes an 8-bit RGBA PNG of random colours with python3's zlib and struct alone.

Usage: hud_png_write.py <out.png> <width> <height> <seed>
Alphas are even or 255, the values a console picture's alpha can become.
"""
import random
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out, width, height, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(seed)
    alphas = list(range(0, 256, 2)) + [255] * 64
    rows = bytearray()
    for _ in range(height):
        rows.append(0)  # no filter
        for _ in range(width):
            rows += bytes([rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.choice(alphas)])
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
