#!/usr/bin/python3
"""Writes small TrueType seeds for the font harness into the folder given as argument:
a plain font with kerning, and one with a composite glyph and a quadratic outline."""

import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._g_l_y_f import GlyphComponent


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def round_glyph():
    pen = TTGlyphPen(None)
    pen.moveTo((300, 0))
    pen.qCurveTo((550, 0), (550, 350))
    pen.qCurveTo((550, 700), (300, 700))
    pen.qCurveTo((50, 700), (50, 350))
    pen.qCurveTo((50, 0), (300, 0))
    pen.closePath()
    return pen.glyph()


def font(path, composite):
    names = [".notdef", "space", "H", "O", "question", "A"]
    glyphs = {".notdef": box(50, 0, 450, 700), "space": TTGlyphPen(None).glyph(), "H": box(50, 0, 550, 700),
              "O": round_glyph(), "question": box(50, 0, 450, 700), "A": box(20, 0, 580, 650)}
    metrics = {n: (600, 50) for n in names}
    metrics["space"] = (250, 0)
    cmap = {0x20: "space", 0x48: "H", 0x4F: "O", 0x3F: "question", 0x41: "A"}
    if composite:
        names.append("HO")
        metrics["HO"] = (1200, 50)
        cmap[0x42] = "HO"
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    if composite:
        pen = TTGlyphPen(None)
        glyphs["HO"] = pen.glyph()
    fb.setupGlyf(glyphs)
    if composite:
        glyf = fb.font["glyf"]
        g = glyf["HO"]
        g.numberOfContours = -1
        parts = []
        for name, dx in (("H", 0), ("O", 600)):
            c = GlyphComponent()
            c.glyphName = name
            c.x, c.y = dx, 0
            c.flags = 0
            parts.append(c)
        parts[1].transform = [[0.5, 0], [0, 0.5]]
        g.components = parts
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.setupMaxp()
    kern = newTable("kern")
    kern.version = 0
    from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0
    sub = KernTable_format_0()
    sub.version, sub.length, sub.coverage, sub.format = 0, None, 1, 0
    sub.kernTable = {("A", "H"): -40, ("H", "O"): 20}
    kern.kernTables = [sub]
    fb.font["kern"] = kern
    fb.save(path)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
font(os.path.join(out, "plain.ttf"), False)
font(os.path.join(out, "composite.ttf"), True)
