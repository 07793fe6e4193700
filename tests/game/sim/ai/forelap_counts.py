# Reads lines "x <hex>" or "a <hex>" (bit patterns of single floats) and writes each value's
# count in double precision: x × 4096, or an angle's 1/4096 turns, rounded to the nearest
# integer, halves away from zero.
import math
import struct
import sys

with open(sys.argv[1]) as src, open(sys.argv[2], "w") as out:
    for line in src:
        kind, word = line.split()
        v = struct.unpack("<f", struct.pack("<I", int(word, 16)))[0]
        q = v * 4096.0 if kind == "x" else v * 4096.0 / (2.0 * math.pi)
        whole = math.floor(abs(q))
        if abs(q) - whole >= 0.5:
            whole += 1
        out.write("%d\n" % (whole if q >= 0 else -whole))
