#!/usr/bin/env python3
"""Paint assignment for a race field, one single-precision operation a line.

Reads json: {"colors": [[id, packed], ...], "lists": [[key, [id, ...]], ...],
"entries": [[key, color], ...], "draws": [u, ...]} and writes json
{"result": [...], "used": draws consumed}.
"""
import json
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


SQRT3 = f32(1.7320508)


def cand(rgb_of, cid, weight):
    rgb = rgb_of.get(cid, 0)
    r = f32((rgb & 0xFF) / 255.0)
    g = f32(((rgb >> 8) & 0xFF) / 255.0)
    b = f32(((rgb >> 16) & 0xFF) / 255.0)
    rr = f32(r * r)
    gg = f32(g * g)
    bb = f32(b * b)
    s = f32(rr + gg)
    s = f32(s + bb)
    length = f32(math.sqrt(s))
    if not length > 0:
        length = 1.0
    return {"id": cid, "w": weight, "r": r, "g": g, "b": b, "len": length,
            "ur": f32(r / length), "ug": f32(g / length), "ub": f32(b / length)}


def similarity(c, d):
    if c["len"] == d["len"] and c["ur"] == d["ur"] and c["ug"] == d["ug"] and c["ub"] == d["ub"]:
        return 1.0
    dr = f32(c["r"] - d["r"])
    dg = f32(c["g"] - d["g"])
    db = f32(c["b"] - d["b"])
    s = f32(dr * dr)
    s = f32(s + f32(dg * dg))
    s = f32(s + f32(db * db))
    dist = f32(math.sqrt(s))
    dot = f32(c["ur"] * d["ur"])
    dot = f32(dot + f32(c["ug"] * d["ug"]))
    dot = f32(dot + f32(c["ub"] * d["ub"]))
    near = f32(f32(SQRT3 - dist) / SQRT3)
    return min(max(f32(near * dot), 0.0), 1.0)


def power64(s):
    for _ in range(6):
        s = f32(s * s)
    return s


def main():
    job = json.load(open(sys.argv[1]))
    rgb_of = {cid: packed for cid, packed in job["colors"]}
    lists_of = {key: ids for key, ids in job["lists"]}
    entries = [[key, color] for key, color in job["entries"]]
    draws = job["draws"]
    used = 0

    def lists():
        out = []
        for key, color in entries:
            if color != -1:
                out.append([cand(rgb_of, color & 0xFFFFFFFF, 1.0)])
                continue
            ids = lists_of.get(key, [])
            row = []
            w = 1.0
            total = 0.0
            for cid in ids:
                row.append(cand(rgb_of, cid, w))
                total = f32(total + w)
                w = f32(w * 0.984375)
            for c in row:
                c["w"] = f32(c["w"] / total)
            out.append(row)
        return out

    for e, (key, color) in enumerate(entries):
        if color != -1 or not lists_of.get(key):
            continue
        all_lists = lists()
        own = all_lists[e]
        for k, c in enumerate(own):
            p = 1.0
            for v, row in enumerate(all_lists):
                for j, d in enumerate(row):
                    if v == e and j == k:
                        continue
                    s = similarity(c, d)
                    if len(row) == 1:
                        p = f32(p + f32(10000.0 * power64(s)))
                    else:
                        p = f32(p + s)
            c["w"] = f32(c["w"] / p)
        total = 0.0
        for c in own:
            total = f32(total + c["w"])
        if total > 0:
            for c in own:
                c["w"] = f32(c["w"] / total)
        own.sort(key=lambda c: c["w"])  # stable
        chosen = len(own) - 1
        for k in range(len(own) - 1):
            u = draws[used]
            used += 1
            if u < own[k]["w"]:
                chosen = k
                break
        entries[e][1] = own[chosen]["id"]

    result = []
    for key, color in entries:
        ids = lists_of.get(key)
        cid = color & 0xFFFFFFFF
        result.append(-1 if color == -1 or ids is None or cid not in ids else ids.index(cid))
    json.dump({"result": result, "used": used}, open(sys.argv[2], "w"))


if __name__ == "__main__":
    main()
