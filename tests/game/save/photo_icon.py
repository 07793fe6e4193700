#!/usr/bin/env python3
"""Reads a console save icon the way its layout is described, independently of the C++
reader: header, vertices, animation header, frames, then the 128 x 128 texture (raw, or when
bit 3 of the texture type is set a byte count and run-length codes). Checks that the texture's
top-left 64 x 64 texels equal the picture file (4,096 little-endian u16) and that every other
texel has bit 15 set. Prints "packed" or "raw" and exits 0 on success."""
import struct
import sys


def texture(icon):
    ident, shapes, kind, _, vertices = struct.unpack_from("<5I", icon, 0)
    if ident != 0x00010000 or not 1 <= shapes <= 64:
        raise ValueError("not an icon")
    at = 20 + vertices * (shapes * 8 + 16)
    frames = struct.unpack_from("<I", icon, at + 16)[0]
    at += 20
    for _ in range(frames):
        keys = struct.unpack_from("<I", icon, at + 4)[0]
        at += 8 + 8 * keys
    if not kind & 8:
        return "raw", list(struct.unpack_from("<16384H", icon, at))
    count = struct.unpack_from("<I", icon, at)[0]
    at += 4
    end = at + count
    if end != len(icon):
        raise ValueError("the byte count %d does not reach the end" % count)
    out = []
    while at < end:
        code = struct.unpack_from("<H", icon, at)[0]
        at += 2
        if code & 0x8000:
            n = 0x10000 - code
            out.extend(struct.unpack_from("<%dH" % n, icon, at))
            at += 2 * n
        else:
            out.extend([struct.unpack_from("<H", icon, at)[0]] * code)
            at += 2
    if len(out) != 16384:
        raise ValueError("%d texels" % len(out))
    return "packed", out


def main():
    icon = open(sys.argv[1], "rb").read()
    picture = struct.unpack("<4096H", open(sys.argv[2], "rb").read())
    form, texels = texture(icon)
    for y in range(128):
        for x in range(128):
            t = texels[y * 128 + x]
            if x < 64 and y < 64:
                if t != picture[y * 64 + x]:
                    print("texel %d,%d is %04x, the picture's %04x" % (x, y, t, picture[y * 64 + x]))
                    return 1
            elif not t & 0x8000:
                print("texel %d,%d lacks bit 15" % (x, y))
                return 1
    print(form)
    return 0


if __name__ == "__main__":
    sys.exit(main())
