#!/usr/bin/python3
"""Synthesises the odd fonts of the UI font tests into the folder given as argument.

blocks.ttf: 2048 square glyphs one em high at U+4E00 onwards (enough to fill a 2048-row
atlas), one glyph 30 ems wide at U+4DFF, and the characters 'H', '?' and space.
"""

import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def blocks(path):
    names = [".notdef", "space", "H", "question", "wide"] + ["b%d" % i for i in range(2048)]
    glyphs = {".notdef": box(50, 0, 450, 700), "space": TTGlyphPen(None).glyph(), "H": box(50, 0, 550, 700),
              "question": box(50, 0, 450, 700), "wide": box(0, 0, 30000, 700)}
    metrics = {".notdef": (500, 50), "space": (250, 0), "H": (600, 50), "question": (500, 50), "wide": (30000, 0)}
    cmap = {0x20: "space", 0x48: "H", 0x3F: "question", 0x4DFF: "wide"}
    for i in range(2048):
        glyphs["b%d" % i] = box(0, -200, 1000, 800)
        metrics["b%d" % i] = (1000, 0)
        cmap[0x4E00 + i] = "b%d" % i
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Blocks", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.setupMaxp()
    fb.save(path)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
blocks(os.path.join(out, "blocks.ttf"))
