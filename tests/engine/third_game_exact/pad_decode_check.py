#!/usr/bin/env python3
"""Decodes the pad recordings the recorder test dumps ("recording <name> <hex>" then a
"frame <hex>" line per frame written) with the code of pad_code.py, apart from the C++
reader. A recording of N frames must read back as its first N - 1 frames, then zero frames.
Exit 0 when every frame agrees."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pad_code  # noqa: E402

recordings = []
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "recording":
        recordings.append((f[1], bytes.fromhex(f[2]), []))
    elif f[0] == "frame":
        recordings[-1][2].append(bytes.fromhex(f[1]))

bad = 0
for name, recording, frames in recordings:
    got = pad_code.decode(recording, len(frames) + 3)
    want = frames[:-1] + [bytes(16)] * 4
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            print(f"{name}: frame {i}: decoded {g.hex()}, written {w.hex()}")
            bad += 1
            break
    if len(frames) < 1:
        print(f"{name}: no frames")
        bad += 1
sys.exit(1 if bad or not recordings else 0)
