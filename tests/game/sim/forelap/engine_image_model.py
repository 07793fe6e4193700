#!/usr/bin/env python3
"""An outside model of the Forelap image packing: reads lines of "base hex-image" (3,804
bytes) and writes the 3,760 packed bytes of each as hex, integers only."""

import struct
import sys

IMAGE = 3804
PACKED = 3760


def block_offset(j):
    if j < 920:
        return j
    if j >= 3536:
        return j + 24 if j < 3692 else j + 44
    d = (j - 920) & 0xFFFF
    return 920 + (d // 436) * 440 + d % 436


INVERSE = {}
for j in range(PACKED):
    INVERSE.setdefault(block_offset(j), j)


def pointer_words():
    words = [316, 320]
    for r in (92, 152, 212, 832, 844):
        words += [r + 4, r + 8]
    for b in range(6):
        for t in (72, 152, 212, 332, 392):
            words += [920 + 436 * b + t + 4, 920 + 436 * b + t + 8]
    return words


def pack(image, base):
    out = bytearray(block_offset(j) < IMAGE and image[block_offset(j)] or 0 for j in range(PACKED))
    for at in pointer_words():
        (v,) = struct.unpack_from("<I", out, at)
        if base <= v < base + IMAGE:
            o = v - base
            struct.pack_into("<I", out, at, (base + INVERSE.get(o, o)) & 0xFFFFFFFF)
    return bytes(out)


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    base_text, image_text = line.split()
    image = bytes.fromhex(image_text)
    assert len(image) == IMAGE
    print(pack(image, int(base_text)).hex())
