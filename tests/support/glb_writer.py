#!/usr/bin/env python3
"""Writes a binary glTF file from a recipe, with json, struct and zlib alone.

usage: glb_writer.py RECIPE.json OUT.glb

The recipe is a JSON object:
  "gltf":    the JSON chunk's object; "bufferViews" listed there come after the blocks' views
  "blocks":  data laid into the binary chunk, each 4-aligned, each getting a buffer view
             (in block order, from index 0): {"f32": [...]}, {"u32": [...]}, {"u16": [...]},
             {"u8": [...]}, {"i8": [...]}, {"i16": [...]}, {"hex": "..."},
             {"png": {"width": w, "height": h, "pixels": [0xAABBGGRR ...]}} (RGBA, red lowest);
             "view" merges members into the block's view
  "version": the header's version word (default 2)
  "json_text": the JSON chunk's text instead of the dumped "gltf"
  "no_json": true leaves out the JSON chunk; "no_bin": true leaves out the binary chunk
  "cut":     keep only this many bytes of the file
"""
import json
import struct
import sys
import zlib


def png(width, height, pixels):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(struct.pack("<I", p & 0xFFFFFFFF) for p in pixels[y * width:(y + 1) * width])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def block_bytes(block):
    for kind, fmt in (("f32", "<f"), ("u32", "<I"), ("u16", "<H"), ("u8", "<B"), ("i8", "<b"), ("i16", "<h")):
        if kind in block:
            return b"".join(struct.pack(fmt, v) for v in block[kind])
    if "hex" in block:
        return bytes.fromhex(block["hex"])
    if "png" in block:
        p = block["png"]
        return png(p["width"], p["height"], p["pixels"])
    raise SystemExit("glb_writer: unknown block " + json.dumps(block))


def main():
    recipe = json.load(open(sys.argv[1]))
    gltf = recipe.get("gltf", {})
    binary = b""
    views = []
    for block in recipe.get("blocks", []):
        data = block_bytes(block)
        while len(binary) % 4:
            binary += b"\x00"
        view = {"buffer": 0, "byteOffset": len(binary), "byteLength": len(data)}
        view.update(block.get("view", {}))
        views.append(view)
        binary += data
    while len(binary) % 4:
        binary += b"\x00"
    if views or "bufferViews" in gltf:
        gltf["bufferViews"] = views + gltf.get("bufferViews", [])
    if binary and "buffers" not in gltf:
        gltf["buffers"] = [{"byteLength": len(binary)}]
    text = recipe["json_text"] if "json_text" in recipe else json.dumps(gltf, separators=(",", ":"))
    text = text.encode()
    while len(text) % 4:
        text += b" "
    body = b""
    if not recipe.get("no_json"):
        body += struct.pack("<II", len(text), 0x4E4F534A) + text
    if not recipe.get("no_bin") and (binary or recipe.get("no_json")):
        body += struct.pack("<II", len(binary), 0x004E4942) + binary
    out = b"glTF" + struct.pack("<II", recipe.get("version", 2), 12 + len(body)) + body
    if "cut" in recipe:
        out = out[:recipe["cut"]]
    open(sys.argv[2], "wb").write(out)


main()
