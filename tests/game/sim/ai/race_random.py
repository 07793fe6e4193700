# The race generator's draws as bit patterns, worked out with Python integers: step, rotate,
# XOR, count the leading zeros, drop the leading one and the bit after it.
import sys

M = 0xFFFFFFFF


def draw(state):
    state = (state * 17 + 17) & M
    r = ((state << 16) | (state >> 16)) & M
    if r == state:
        return state, 0
    x = state ^ r
    n = 32 - x.bit_length()
    mantissa = ((x << (n + 2)) & M) >> 9
    return state, ((126 - n) << 23) | mantissa


out = []
for arg in sys.argv[1:-1]:
    state = int(arg, 0)
    for _ in range(20):
        state, bits = draw(state)
        out.append("%08x" % bits)
open(sys.argv[-1], "w").write("\n".join(out) + "\n")
