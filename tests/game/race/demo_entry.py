#!/usr/bin/env python3
"""Builds a 440-byte demonstration entry from a 365-byte run entry and a 392-byte equipment.

usage: demo_entry.py RUN_ENTRY EQUIPMENT OUT
Each output range names where its bytes come from; what no range names stays zero.
"""
import sys

RUN, EQUIPMENT = "run", "equipment"
# (first output byte, last output byte, source, first source byte)
TABLE = [
    (0, 239, RUN, 0),
    (240, 271, EQUIPMENT, 240),
    (272, 287, RUN, 248),
    (288, 295, EQUIPMENT, 288),
    (296, 346, RUN, 264),
    (347, 391, EQUIPMENT, 347),
    (392, 423, RUN, 320),
    (424, 431, RUN, 352),
    (432, 433, RUN, 360),
    (434, 435, RUN, 363),
]


def main():
    run = open(sys.argv[1], "rb").read()
    equipment = open(sys.argv[2], "rb").read()
    if len(run) != 365 or len(equipment) != 392:
        sys.exit("bad input sizes")
    out = bytearray(440)
    for first, last, source, at in TABLE:
        data = run if source == RUN else equipment
        n = last - first + 1
        out[first:last + 1] = data[at:at + n]
    open(sys.argv[3], "wb").write(bytes(out))


main()
