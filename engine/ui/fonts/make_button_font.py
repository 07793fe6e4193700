#!/usr/bin/python3
"""Builds TorvButtons.ttf, the kit's controller-button and key-cap glyph font.

Shapes are plain polygons; the letters inside them are Barlow Condensed SemiBold outlines
from this folder (SIL Open Font License), so the result is under the same licence.
Run from anywhere: python3 make_button_font.py [output.ttf]
"""

import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.recordingPen import DecomposingRecordingPen, RecordingPen
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
LETTERS = TTFont(os.path.join(HERE, "BarlowCondensed-SemiBold.ttf"))
LETTER_SET = LETTERS.getGlyphSet()
LETTER_CMAP = LETTERS.getBestCmap()
UPEM = 1000
ADVANCE = 1000
CAP = 700.0  # cap height of the letter font


class Glyph:
    def __init__(self):
        self.rec = RecordingPen()

    def poly(self, points, hole=False):
        area = 0.0
        for i, (x0, y0) in enumerate(points):
            x1, y1 = points[(i + 1) % len(points)]
            area += x0 * y1 - x1 * y0
        # TrueType fills clockwise contours; holes run the other way.
        if (area > 0) != hole:
            points = list(reversed(points))
        self.rec.moveTo((round(points[0][0]), round(points[0][1])))
        for p in points[1:]:
            self.rec.lineTo((round(p[0]), round(p[1])))
        self.rec.closePath()

    def text(self, s, cx, cy, cap, max_width=None, hole=False):
        names = [LETTER_CMAP[ord(c)] for c in s]
        width = sum(LETTERS["hmtx"][n][0] for n in names)
        scale = cap / CAP
        if max_width is not None and width * scale > max_width:
            scale = max_width / width
        x = cx - width * scale / 2
        y = cy - CAP * scale / 2
        for n in names:
            pen = TransformPen(ReverseContourPen(self.rec) if hole else self.rec, (scale, 0, 0, scale, x, y))
            outline = DecomposingRecordingPen(LETTER_SET)
            LETTER_SET[n].draw(outline)
            outline.replay(pen)
            x += LETTERS["hmtx"][n][0] * scale


def circle(cx, cy, r, n=48):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def round_rect(x0, y0, x1, y1, r, n=6):
    r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
    pts = []
    for cx, cy, a0 in ((x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180), (x1 - r, y0 + r, 270)):
        for i in range(n + 1):
            a = math.radians(a0 + 90 * i / n)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def ring(g, outer, inner):
    g.poly(outer)
    g.poly(inner, hole=True)


def rotate(points, cx, cy, degrees):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in points]


def triangle(cx, cy, size, direction):
    """A filled arrow head pointing up, right, down or left."""
    pts = [(cx, cy + size), (cx + size, cy - size * 0.6), (cx - size, cy - size * 0.6)]
    return rotate(pts, cx, cy, {"up": 0, "left": 90, "down": 180, "right": 270}[direction])


CX, CY = 500.0, 300.0  # centre of every glyph
glyphs = {}


def face_button(code, symbol):
    g = Glyph()
    g.poly(circle(CX, CY, 400))
    if symbol not in ("cross", "circle", "square", "triangle"):
        g.text(symbol, CX, CY, 380, hole=True)
    elif symbol == "cross":
        plus = [(-60, -230), (60, -230), (60, -60), (230, -60), (230, 60), (60, 60), (60, 230), (-60, 230),
                (-60, 60), (-230, 60), (-230, -60), (-60, -60)]
        g.poly(rotate([(CX + x, CY + y) for x, y in plus], CX, CY, 45), hole=True)
    elif symbol == "circle":
        g.poly(circle(CX, CY, 210), hole=True)
        g.poly(circle(CX, CY, 140))
    elif symbol == "square":
        g.poly([(CX - 190, CY - 190), (CX + 190, CY - 190), (CX + 190, CY + 190), (CX - 190, CY + 190)], hole=True)
        g.poly([(CX - 125, CY - 125), (CX + 125, CY - 125), (CX + 125, CY + 125), (CX - 125, CY + 125)])
    elif symbol == "triangle":
        outer = [(CX, CY + 240), (CX + 230, CY - 160), (CX - 230, CY - 160)]
        inner = [(CX, CY + 130), (CX + 135, CY - 105), (CX - 135, CY - 105)]
        g.poly(outer, hole=True)
        g.poly(inner)
    glyphs[code] = g


def position_button(code, which):
    g = Glyph()
    for name, (dx, dy) in (("south", (0, -240)), ("east", (240, 0)), ("west", (-240, 0)), ("north", (0, 240))):
        if name == which:
            g.poly(circle(CX + dx, CY + dy, 150))
        else:
            ring(g, circle(CX + dx, CY + dy, 150), circle(CX + dx, CY + dy, 95))
    glyphs[code] = g


def shoulder(code, label, trigger):
    g = Glyph()
    if trigger:
        g.poly(round_rect(80, -60, 920, 640, 260))
    else:
        g.poly(round_rect(40, 80, 960, 520, 120))
    g.text(label, CX, CY - (20 if trigger else 0), 300, max_width=620, hole=True)
    glyphs[code] = g


def pill(code, kind):
    g = Glyph()
    g.poly(circle(CX, CY, 400))
    if kind == "select":
        g.poly([(CX - 170, CY - 70), (CX + 170, CY - 70), (CX + 170, CY + 70), (CX - 170, CY + 70)], hole=True)
    elif kind == "start":
        g.poly(triangle(CX + 20, CY, 190, "right"), hole=True)
    elif kind == "home":
        g.poly([(CX, CY + 220), (CX + 220, CY + 10), (CX + 150, CY + 10), (CX + 150, CY - 200), (CX - 150, CY - 200),
                (CX - 150, CY + 10), (CX - 220, CY + 10)], hole=True)
    elif kind == "view":
        g.poly(round_rect(CX - 200, CY - 200, CX + 120, CY + 60, 30), hole=True)
        g.poly(round_rect(CX - 140, CY - 140, CX + 60, CY + 0, 10))
        g.poly([(CX - 60, CY + 90), (CX + 200, CY + 90), (CX + 200, CY + 210), (CX - 60, CY + 210)], hole=True)
    elif kind == "menu":
        for dy in (-130, 0, 130):
            g.poly([(CX - 190, CY + dy - 40), (CX + 190, CY + dy - 40), (CX + 190, CY + dy + 40),
                    (CX - 190, CY + dy + 40)], hole=True)
    elif kind == "minus":
        g.poly([(CX - 200, CY - 60), (CX + 200, CY - 60), (CX + 200, CY + 60), (CX - 200, CY + 60)], hole=True)
    elif kind == "plus":
        g.poly([(CX - 60, CY - 200), (CX + 60, CY - 200), (CX + 60, CY - 60), (CX + 200, CY - 60), (CX + 200, CY + 60),
                (CX + 60, CY + 60), (CX + 60, CY + 200), (CX - 60, CY + 200), (CX - 60, CY + 60), (CX - 200, CY + 60),
                (CX - 200, CY - 60), (CX - 60, CY - 60)], hole=True)
    glyphs[code] = g


def stick(code, label, directions):
    g = Glyph()
    ring(g, circle(CX, CY, 300), circle(CX, CY, 230))
    g.text(label, CX, CY, 230, max_width=360)
    offsets = {"up": (0, 1), "down": (0, -1), "left": (-1, 0), "right": (1, 0)}
    for d in directions:
        dx, dy = offsets[d]
        g.poly(triangle(CX + dx * 390, CY + dy * 390, 80, d))
    glyphs[code] = g


def dpad(code, pressed, rounded):
    g = Glyph()
    arms = {
        "up": (CX - 115, CY + 135, CX + 115, CY + 400),
        "down": (CX - 115, CY - 400, CX + 115, CY - 135),
        "left": (CX - 400, CY - 115, CX - 135, CY + 115),
        "right": (CX + 135, CY - 115, CX + 400, CY + 115),
    }
    r = 60 if rounded else 8
    for name, (x0, y0, x1, y1) in arms.items():
        if name in pressed:
            g.poly(round_rect(x0, y0, x1, y1, r))
        else:
            ring(g, round_rect(x0, y0, x1, y1, r), round_rect(x0 + 45, y0 + 45, x1 - 45, y1 - 45, max(r - 45, 1)))
    glyphs[code] = g


def keycap(code, label=None, draw=None):
    g = Glyph()
    ring(g, round_rect(60, -100, 940, 700, 110), round_rect(120, -40, 880, 640, 60))
    if label is not None:
        g.text(label, CX, CY, 380 if len(label) == 1 else 300, max_width=640)
    if draw is not None:
        draw(g)
    glyphs[code] = g


for code, sym in ((0x21D3, "A"), (0x21D2, "B"), (0x21D0, "X"), (0x21D1, "Y"), (0x21E3, "cross"),
                  (0x21E2, "circle"), (0x21E0, "square"), (0x21E1, "triangle")):
    face_button(code, sym)
for code, which in ((0x21A7, "south"), (0x21A6, "east"), (0x21A4, "west"), (0x21A5, "north")):
    position_button(code, which)
for code, label, trigger in ((0x21B0, "L1", False), (0x21B1, "R1", False), (0x2198, "LB", False),
                             (0x2199, "RB", False), (0x219C, "L", False), (0x219D, "R", False),
                             (0x21B2, "L2", True), (0x21B3, "R2", True), (0x2196, "LT", True), (0x2197, "RT", True),
                             (0x219A, "ZL", True), (0x219B, "ZR", True)):
    shoulder(code, label, trigger)
for code, kind in ((0x21F7, "select"), (0x21F8, "start"), (0x21F9, "home"), (0x21FA, "view"), (0x21FB, "menu"),
                   (0x21FD, "minus"), (0x21FE, "plus")):
    pill(code, kind)
stick(0x21BA, "L3", [])
stick(0x21BB, "R3", [])
for code, label, dirs in ((0x21BC, "L", ["left"]), (0x21BE, "L", ["up"]), (0x21C0, "L", ["right"]),
                          (0x21C2, "L", ["down"]), (0x21C4, "L", ["left", "right"]), (0x21C5, "L", ["up", "down"]),
                          (0x21BD, "R", ["left"]), (0x21BF, "R", ["up"]), (0x21C1, "R", ["right"]),
                          (0x21C3, "R", ["down"]), (0x21C6, "R", ["left", "right"]), (0x21F5, "R", ["up", "down"])):
    stick(code, label, dirs)
for code, pressed, rounded in ((0x219E, ["left"], False), (0x219F, ["up"], False), (0x21A0, ["right"], False),
                               (0x21A1, ["down"], False), (0x21A2, ["left", "right"], False),
                               (0x21A3, ["up", "down"], False), (0x21CE, ["up", "down", "left", "right"], False),
                               (0x227A, ["left"], True), (0x227B, ["up"], True), (0x227C, ["right"], True),
                               (0x227D, ["down"], True), (0x227E, ["left", "right"], True),
                               (0x227F, ["up", "down"], True), (0x2284, ["up", "down", "left", "right"], True)):
    dpad(code, pressed, rounded)


def enter_arrow(g):
    g.poly([(CX + 170, CY + 200), (CX + 240, CY + 200), (CX + 240, CY - 60), (CX - 80, CY - 60),
            (CX - 80, CY - 150), (CX - 250, CY - 20), (CX - 80, CY + 110), (CX - 80, CY + 10), (CX + 170, CY + 10)])


def arrow_cluster(g):
    for d, (dx, dy) in (("up", (0, 150)), ("down", (0, -150)), ("left", (-170, 0)), ("right", (170, 0))):
        g.poly(triangle(CX + dx, CY + dy, 100, d))


keycap(0x242E, draw=enter_arrow)
keycap(0x242F, "Esc")
for i in range(12):
    keycap(0x2460 + i, "F%d" % (i + 1))
for code, d in ((0x23F4, "left"), (0x23F5, "right"), (0x23F6, "up"), (0x23F7, "down")):
    keycap(code, draw=lambda g, d=d: g.poly(triangle(CX, CY, 170, d)))
keycap(0x2424, draw=arrow_cluster)
for c in range(0x21, 0x7F):
    keycap(0xFEE0 + c, chr(c))

order = [".notdef", "question"] + ["uni%04X" % c for c in sorted(glyphs)]
fb = FontBuilder(UPEM, isTTF=True)
fb.setupGlyphOrder(order)
fb.setupCharacterMap({0x3F: "question", **{c: "uni%04X" % c for c in glyphs}})
ttglyphs, metrics = {}, {}
notdef = Glyph()
ring(notdef, [(100, 0), (600, 0), (600, 700), (100, 700)], [(160, 60), (540, 60), (540, 640), (160, 640)])
q = DecomposingRecordingPen(LETTER_SET)
LETTER_SET[LETTER_CMAP[0x3F]].draw(q)
sources = {".notdef": (notdef.rec, 700), "question": (q, LETTERS["hmtx"][LETTER_CMAP[0x3F]][0])}
for c, g in glyphs.items():
    sources["uni%04X" % c] = (g.rec, ADVANCE)
for name in order:
    rec, advance = sources[name]
    pen = TTGlyphPen(None)
    rec.replay(pen)
    glyph = pen.glyph()
    ttglyphs[name] = glyph
for name in order:
    glyph = ttglyphs[name]
    glyph.recalcBounds(None)
    metrics[name] = (sources[name][1], getattr(glyph, "xMin", 0))
fb.setupGlyf(ttglyphs)
fb.setupHorizontalMetrics(metrics)
fb.setupHorizontalHeader(ascent=800, descent=-200)
names = {
    "familyName": "Torv Buttons",
    "styleName": "Regular",
    "uniqueFontIdentifier": "Torv Buttons 1.0",
    "fullName": "Torv Buttons",
    "version": "Version 1.000",
    "psName": "TorvButtons-Regular",
    "copyright": "Letter outlines from Barlow, Copyright 2017 The Barlow Project Authors",
    "licenseDescription": "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
}
fb.setupNameTable(names)
fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, sCapHeight=700)
fb.setupPost()
fb.setupMaxp()
fb.updateHead(created=0x7C259DC0, modified=0x7C259DC0)  # fixed stamps keep the file reproducible
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "TorvButtons.ttf")
fb.save(out)
print("wrote %s with %d glyphs" % (out, len(order)))
