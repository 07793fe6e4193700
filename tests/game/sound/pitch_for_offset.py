#!/usr/bin/env python3
"""The sound driver's pitch of a pitch offset, in plain double precision: one line
"offset pitch" for every offset from -20 x 192 to 13 x 192."""
import math
import struct

FACTOR = struct.unpack('<d', (0x416D666666666666).to_bytes(8, 'little'))[0]  # 3,763.2 x 4,096

def pitch(offset):
    octave = offset // 192  # floor division
    rest = offset - 192 * octave
    if octave > 12:
        return 0x3FFF
    if octave < -19:
        return 0
    scaled = int(math.floor(2.0 ** (rest / 192.0) * FACTOR)) & 0xFFFFFFFF
    return min(0x3FFF, scaled >> (12 - octave))

for o in range(-20 * 192, 13 * 192 + 1):
    print(o, pitch(o))
