#pragma once

// Layout packing of menu pages, in the manner of a box packer: stacks ("RootWindow",
// "OptionMenu", "ScaleBar", "FBox", "SliderBar"), rows ("HBox"), columns ("VBox") and grids
// ("MBox") place their children with pads, spacing, expansion, filling and end-packing.
// Faces are not packed: they keep their place relative to their container and scale with
// it ("pack_pw" and "pack_ph" record the size they were last fitted to).
//
// `pack_page` (object.h) runs a request pass (children first) and a placement pass (from
// the page down). A pass writes only "x", "y", "w" and "h" (together, and only when the
// geometry changes) and the faces' "pack_pw" and "pack_ph", so a settled page costs only
// reads. Widths and heights below 0, and numbers that are not finite, are written as 0.
//
// Grids: a "column" below 1 (or not a number) counts as 1. Counted children fill rows of
// "column" in order; the columns in use are those holding a child in some row (all of them
// once a row is full) and the rows in use every row with a child, a partial last row
// included. "column_spacing" and "row_spacing" lie between successive columns and rows in
// use; the extra size is shared by the expanding columns and rows in use.
//
// A "TextFace" asks the shared text measure (`text_measure`) for its size; the measure
// must not change the tree.
//
// Threads: the Runtime's thread.

#include "game/menu/layout.h"

namespace kelv::menu {

class LiveWidget;

// The widget's "geometry", or (0, 0) with its class's default size.
Rect rect_of(const LiveWidget& widget);
// Sets "x", "y", "w" and "h" when the widget has no geometry or it differs.
void put(LiveWidget& widget, const Rect& rect);

} // namespace kelv::menu
