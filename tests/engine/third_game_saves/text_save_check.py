#!/usr/bin/env python3
"""Checks text saves against the line table of the format, written apart from the C++ code.

Every line's keyword and token count, the order of the table's rows, the form of integers,
hexadecimal ids, owned-part digits, option bytes and texts, and every float token against
python3's own '%.12g'. Prints "checked N lines" when all files pass; exits 1 otherwise.
"""
import re
import sys

INT = re.compile(r"^-?(0|[1-9][0-9]*)$")
HEX = re.compile(r"^(0|[1-9a-f][0-9a-f]*)$")
TEXT = re.compile(r"^(?:[^\x00-\x20%\x80-\xff]|[\x00-\x08\x0e-\x1f]|%[0-9A-F]{2})+$")

# keyword: (table row, token kinds); i integer, f float, t text, h hex id
TOP = {
    "credits": (2, "i"), "day": (3, "i"), "races": (4, "i"), "wins": (5, "i"),
    "prize_money": (6, "i"), "distance": (7, "f"), "next_serial": (8, "i"),
    "trophies": (9, "i"), "prize_cars": (10, "i"), "rng": (11, "i"), "ride": (12, "i"),
    "car": (13, "itiTT"), "wheel": (14, "t"), "setfile": (15, "tii"),
    "mtest": (16, "wft"), "rank": (19, "tftitit"), "trophyflags": (20, "i"),
    "player": (21, "t"), "fcomment": (22, "t"), "ps2opt": (23, "b"), "arcade": (24, "iii"),
    "abest": (25, "ii"), "atrank": (26, "ii"), "endings": (27, "ii"), "ombreltransfer": (28, "1"),
    "license": (29, "iiif"), "race": (30, "ti"), "prize": (31, "t"), "champ": (32, None),
    "clicense": (33, "iif"), "cplace": (34, "iii"), "cpresent": (35, "t"),
}
CAR_BLOCK = [("parts", "h" * 27), ("owned", "o"), ("settings", "i" * 52), ("ref_final", "i"), ("cond", "ffff")]
FILE_BLOCK = [("sparts", "h" * 27), ("ssettings", "i" * 52), ("sinfo", "iit")]
MTEST_ROWS = {"400": 16, "1000": 17, "max": 18}


def fail(name, number, line, why):
    print(f"{name}:{number}: {why}: {line!r}")
    sys.exit(1)


def check_token(kind, token):
    if kind == "i":
        return INT.match(token) is not None
    if kind == "f":
        try:
            return "%.12g" % float(token) == token
        except ValueError:
            return False
    if kind in "tT":
        return TEXT.match(token) is not None and (token == "-" or token != "")
    if kind == "h":
        return HEX.match(token) is not None and int(token, 16) < 2 ** 64
    if kind == "o":
        return re.match(r"^[0-9a-f]{22}$", token) is not None
    if kind == "b":
        return re.match(r"^([0-9a-f]{2})+$", token) is not None
    if kind == "1":
        return token == "1"
    if kind == "w":
        return token in MTEST_ROWS
    return False


def champ_kinds(tokens):
    # series, round, count, events, count, opponents, points (one more), paints (none or one each)
    if len(tokens) < 3 or not INT.match(tokens[2]):
        return None
    n = int(tokens[2])
    if len(tokens) < 4 + n or not INT.match(tokens[3 + n]):
        return None
    m = int(tokens[3 + n])
    kinds = "tii" + "t" * n + "i" + "t" * m + "i" * (m + 1)
    if len(tokens) == len(kinds) + m and m > 0:
        kinds += "i" * m
    return kinds


def check(name, data):
    if not data.endswith(b"\n") or b"\r" in data:
        fail(name, 0, "", "lines must end in a bare line feed")
    lines = data[:-1].split(b"\n")
    if lines[0] != b"TORV-VXMODE 1":
        fail(name, 1, lines[0], "header")
    if lines[-1] != b"end":
        fail(name, len(lines), lines[-1], "last line")
    row = 1
    block = []
    for number, raw in enumerate(lines[1:-1], start=2):
        line = raw.decode("latin-1")
        if "  " in line or line.endswith(" ") and not line.startswith(" "):
            fail(name, number, line, "tokens are separated by one space")
        if line.startswith(" "):
            tokens = line[1:].split(" ")
            if not block or tokens[0] != block[0][0]:
                fail(name, number, line, "continuation out of place")
            kinds = block.pop(0)[1]
        else:
            if block:
                fail(name, number, line, "block cut short")
            tokens = line.split(" ")
            if tokens[0] not in TOP:
                fail(name, number, line, "unknown keyword")
            next_row, kinds = TOP[tokens[0]]
            if tokens[0] == "mtest" and len(tokens) > 1:
                next_row = MTEST_ROWS.get(tokens[1], 0)
            if next_row < row:
                fail(name, number, line, "row out of the table's order")
            row = next_row
            if tokens[0] == "car":
                block = list(CAR_BLOCK)
            elif tokens[0] == "setfile":
                block = list(FILE_BLOCK)
            elif tokens[0] == "champ":
                kinds = champ_kinds(tokens[1:])
                if kinds is None:
                    fail(name, number, line, "championship counts")
        values = tokens[1:]
        if len(values) != len(kinds):
            fail(name, number, line, f"{len(values)} tokens, the table has {len(kinds)}")
        for kind, token in zip(kinds, values):
            if not check_token(kind, token):
                fail(name, number, line, f"token {token!r} is not of kind {kind}")
    if block:
        fail(name, len(lines), "", "block cut short")
    return len(lines)


def main():
    total = 0
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            total += check(path, f.read())
    print(f"checked {total} lines")


if __name__ == "__main__":
    main()
