# Formats race times with plain integer divisions, for the menu time text's outside check.
# Reads one time a line: "ms <integer>" or "s <float as hex>"; writes the text's bytes in hex.
import math
import sys

BLANK = b"\x7f\x7f'\x7f\x7f.\x7f\x7f\x7f"


def from_ms(t):
    if t == 359999999:
        return BLANK
    if t >= 3600000:
        text = "%u:%02u'%02u.%03u" % (t // 3600000, (t // 60000) % 60, (t // 1000) % 60, t % 1000)
    else:
        text = "%u'%02u.%03u" % (t // 60000, (t // 1000) % 60, t % 1000)
    return text.encode()


def from_s(x):
    if not (x >= 0):
        return BLANK
    v = x * 1000
    if v >= 4294967295:
        return from_ms(4294967295)
    r = math.floor(v)
    if v - r >= 0.5:
        r += 1
    return from_ms(min(r, 4294967295))


for line in sys.stdin:
    kind, value = line.split()
    out = from_ms(int(value)) if kind == "ms" else from_s(float.fromhex(value))
    print(out.hex())
