#!/usr/bin/env python3
"""Checks colours at the centres of canvas rectangles in a PNG picture.

usage: bar_colours.py picture.png canvas_width x,y,w,h,RRGGBB ...
The picture is decoded here with zlib and struct alone; rectangles are in canvas units and
scaled by the picture's width over the canvas width. Exits 1 naming each mismatch.
"""
import struct
import sys
import zlib


def decode(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG")
    pos, idat = 8, b""
    width = height = depth = kind = None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        name = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
        elif name == b"IDAT":
            idat += body
        elif name == b"IEND":
            break
    if depth != 8 or kind not in (2, 6):
        raise SystemExit("unexpected PNG format %s/%s" % (depth, kind))
    bpp = 4 if kind == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        f = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def main():
    width, height, bpp, rows = decode(sys.argv[1])
    scale = width / float(sys.argv[2])
    bad = 0
    for spec in sys.argv[3:]:
        x, y, w, h, colour = spec.split(",")
        cx = int((float(x) + float(w) / 2) * scale)
        cy = int((float(y) + float(h) / 2) * scale)
        px = rows[cy][cx * bpp:cx * bpp + 3]
        want = bytes.fromhex(colour)
        if bytes(px) != want:
            print("at %d,%d: %s, not %s" % (cx, cy, bytes(px).hex(), colour))
            bad += 1
    print("%dx%d, %d rectangles checked" % (width, height, len(sys.argv) - 3))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
