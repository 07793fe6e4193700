# Reads angles (hex bit patterns of single floats, one a line) and writes each angle's count
# of 1/4096 turns in double precision, rounded to the nearest integer, halves away from zero.
import math
import struct
import sys

with open(sys.argv[1]) as src, open(sys.argv[2], "w") as out:
    for line in src:
        angle = struct.unpack("<f", struct.pack("<I", int(line, 16)))[0]
        q = angle * 4096.0 / (2.0 * math.pi)
        whole = math.floor(abs(q))
        if abs(q) - whole >= 0.5:
            whole += 1
        out.write("%d\n" % (whole if q >= 0 else -whole))
