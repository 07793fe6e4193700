#!/usr/bin/env python3
"""Reads the program's PNG pictures with zlib alone (the outside check of its pictures).

race_program_png.py A.png [B.png ...] [--box x0 y0 x1 y1]
prints, for each picture, "<width> <height> <pixels not black>", then for each picture after
the first "diff <pixels that differ from the one before>" and, with --box, "box <pixels that
differ inside the box>" (the box in pixels, x1 and y1 excluded).
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(path + ": not a PNG")
    at = 8
    idat = b""
    width = height = depth = kind = None
    while at + 8 <= len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            break
    if depth != 8 or kind not in (2, 6):
        raise SystemExit(path + ": not 8-bit RGB or RGBA")
    channels = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind_byte = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind_byte == 1:
                line[i] = (line[i] + left) & 255
            elif kind_byte == 2:
                line[i] = (line[i] + up) & 255
            elif kind_byte == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind_byte == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        previous = line
    pixels = [[row[x * channels:x * channels + 3] for x in range(width)] for row in rows]
    return width, height, pixels


def main(args):
    box = None
    if "--box" in args:
        at = args.index("--box")
        box = [int(v) for v in args[at + 1:at + 5]]
        args = args[:at] + args[at + 5:]
    last = None
    for path in args:
        width, height, pixels = read_png(path)
        lit = sum(1 for row in pixels for p in row if p != b"\x00\x00\x00")
        print(width, height, lit)
        if last is not None and last[0] == width and last[1] == height:
            print("diff", sum(1 for y in range(height) for x in range(width) if pixels[y][x] != last[2][y][x]))
            if box:
                x0, y0, x1, y1 = box
                print("box", sum(1 for y in range(max(y0, 0), min(y1, height)) for x in range(max(x0, 0), min(x1, width))
                                 if pixels[y][x] != last[2][y][x]))
        last = (width, height, pixels)


if __name__ == "__main__":
    main(sys.argv[1:])
