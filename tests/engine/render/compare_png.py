#!/usr/bin/env python3
"""Decodes two 8-bit RGBA PNG files with zlib alone and compares them channel by channel.

Usage: compare_png.py <picture> <golden> <tolerance>
Prints the largest channel difference; exits 0 when it is within the tolerance, 1 when not,
2 when a file cannot be read.
"""
import struct
import sys
import zlib


def decode(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos = 8
    width = height = None
    idat = b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise ValueError(f"{path}: not 8-bit RGBA")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + predictor) & 255
        rows.append(line)
        previous = line
    return width, height, b"".join(bytes(r) for r in rows)


def main():
    try:
        w1, h1, p1 = decode(sys.argv[1])
        w2, h2, p2 = decode(sys.argv[2])
    except (OSError, ValueError, zlib.error) as error:
        print(error)
        return 2
    if (w1, h1) != (w2, h2):
        print(f"size {w1}x{h1} against {w2}x{h2}")
        return 1
    largest = max((abs(a - b) for a, b in zip(p1, p2)), default=0)
    print(largest)
    return 0 if largest <= int(sys.argv[3]) else 1


if __name__ == "__main__":
    sys.exit(main())
