# A seed for the sound players harness: the bytes stand both at the dump's start and at the
# player table, so record 0 (started, two layers) points at a layer table and a voice record
# further on in the same bytes.
import struct
import sys

seed = bytearray(0x300)
def put(fmt, at, *values):
    struct.pack_into("<" + fmt, seed, at, *values)

put("I", 0, 0x200)              # slot 0's voice record
put("ii", 4, 0, 0)              # slot 0's layer and its copy
put("hh", 12, 4000, 4000)       # slot 0's sides
put("i", 16, 4096)              # slot 0's pitch
put("I", 24, 0)                 # slot 1: no voice
put("ii", 28, 1, 1)
put("hh", 36, 1000, 1000)
put("i", 40, 2048)
put("Ii", 48, 0x100, 2)         # the layer table and its count
put("i", 64, 4096)              # Doppler
put("ihh", 72, 3000, 8000, 8000) # revs and side inputs
put("i", 84, 2)                 # started
for k, (base, low, high, level, pitch) in enumerate([(2000, 500, 3500, 16384, 4096), (5000, 3000, 8000, 16384, 4096)]):
    put("Hhhhii", 0x100 + 16 * k, base, low, high, level, pitch, 0x1000 * k)
put("I", 0x200, 1)              # a stereo voice
put("hh", 0x200 + 100, 4000, 4000)
put("i", 0x200 + 116, 4096)
put("H", 0x200 + 144, 4096)
put("hh", 0x200 + 150, 3000, 3000)
open(sys.argv[1], "wb").write(seed)
