#!/usr/bin/python3
"""Writes small TrueType seeds for the font harness into the folder given as first argument:
a plain font with kerning, and one with a composite glyph and a quadratic outline. With a
second folder, also writes there the shapes the font checker must refuse before
stb_truetype sees them: a last contour of one off-curve point, glyph boxes that do not hold
their points, and a composite whose transform leaves 16 bits."""

import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent, GlyphCoordinates
from fontTools.ttLib.tables.ttProgram import Program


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


def font(path, composite, damage=None):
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
    if damage:
        damage(fb.font)
        fb.font.recalcBBoxes = False
    fb.save(path)


def lone_off_curve_contour(ttf):
    g = Glyph()
    g.numberOfContours = 2
    g.coordinates = GlyphCoordinates([(50, 0), (50, 700), (550, 700), (550, 0), (300, 350)])
    g.endPtsOfContours = [3, 4]
    g.flags = bytearray([1, 1, 1, 1, 0])
    g.program = Program()
    g.program.fromBytecode(b"")
    g.recalcBounds(ttf["glyf"])
    ttf["glyf"]["H"] = g


def inverted_box(ttf):
    g = ttf["glyf"]["H"]
    g.recalcBounds(ttf["glyf"])
    g.xMin, g.xMax = g.xMax, g.xMin


def points_outside_box(ttf):
    g = ttf["glyf"]["H"]
    g.recalcBounds(ttf["glyf"])
    g.yMax = 100


def composite_overflow(ttf):
    g = ttf["glyf"]["HO"]
    g.components[1].x, g.components[1].y = 30000, 30000
    g.components[1].transform = [[1.99, 1.99], [1.99, 1.99]]
    g.xMin, g.yMin, g.xMax, g.yMax = -32768, -32768, 32767, 32767
    for name in ("H", "O"):
        ttf["glyf"][name].recalcBounds(ttf["glyf"])


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
font(os.path.join(out, "plain.ttf"), False)
font(os.path.join(out, "composite.ttf"), True)
if len(sys.argv) > 2:
    refused = sys.argv[2]
    os.makedirs(refused, exist_ok=True)
    font(os.path.join(refused, "lone_off_curve_contour.ttf"), False, lone_off_curve_contour)
    font(os.path.join(refused, "inverted_box.ttf"), False, inverted_box)
    font(os.path.join(refused, "points_outside_box.ttf"), False, points_outside_box)
    font(os.path.join(refused, "composite_overflow.ttf"), True, composite_overflow)
