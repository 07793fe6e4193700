#!/usr/bin/env python3
# Reads a dump of Forelap drive runs and checks each step's records against the model's
# bounds. Each record: car index (u8), rumble level (u8), dirt (f32), then four wheels of
# brake heat, slip ratio and smoke emission (f32 each), little-endian. Prints the number of
# records read, or the first record out of bounds and exits 1.
import struct
import sys

RECORD = struct.Struct("<BBf" + "fff" * 4)
DIRT_TOP = struct.unpack("<f", struct.pack("<I", 0x3F4CCCCC))[0]

data = open(sys.argv[1], "rb").read()
if len(data) % RECORD.size:
    print("torn dump")
    sys.exit(1)
n = 0
for at in range(0, len(data), RECORD.size):
    car, rumble, dirt, *wheels = RECORD.unpack_from(data, at)
    bad = []
    if rumble > 127:
        bad.append("rumble %d" % rumble)
    if dirt > DIRT_TOP:
        bad.append("dirt %r" % dirt)
    for w in range(4):
        heat, ratio, smoke = wheels[3 * w : 3 * w + 3]
        if not 0.0 <= heat <= 1.0:
            bad.append("wheel %d brake heat %r" % (w, heat))
        if not -1.0 <= ratio <= 1.0:
            bad.append("wheel %d slip ratio %r" % (w, ratio))
        if not smoke <= 1.0:
            bad.append("wheel %d smoke %r" % (w, smoke))
    if bad:
        print("record %d (car %d): %s" % (at // RECORD.size, car, ", ".join(bad)))
        sys.exit(1)
    n += 1
print(n)
