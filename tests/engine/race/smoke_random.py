# The tyre smoke's generator, written apart from the code: prints the first N draws of
# seed = seed * 1664525 + 1013904223 (mod 2^32) from 0x12345678 as the integer seed >> 8.
import sys

seed = 0x12345678
for _ in range(int(sys.argv[1])):
    seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
    print(seed >> 8)
