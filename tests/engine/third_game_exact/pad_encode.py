#!/usr/bin/env python3
"""Codes pad frames (one 16-byte frame in hex a line, argument 1) into a closed recording
with the code of pad_code.py, apart from the C++ recorder, and writes its header and code in
hex to argument 2."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pad_code  # noqa: E402

frames = [bytes.fromhex(line.strip()) for line in open(sys.argv[1]) if line.strip()]
assert frames and all(len(f) == 16 for f in frames)
with open(sys.argv[2], "w") as out:
    out.write(pad_code.encode(frames).hex() + "\n")
