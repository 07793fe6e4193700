#!/usr/bin/python3
"""Prints the advance widths, in font units, of the glyphs of the printable ASCII
characters of a font, as fontTools reads them: one line of 95 numbers."""

import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
cmap = font.getBestCmap()
hmtx = font["hmtx"]
fallback = cmap.get(ord("?"), ".notdef")
print(" ".join(str(hmtx[cmap.get(c, fallback)][0]) for c in range(32, 127)))
