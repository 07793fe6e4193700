#pragma once

#include <cstdint>
#include <span>

namespace torv {

// Checks that every structure of a TrueType font that stb_truetype reads lies inside the
// data: the table directory, head, hhea, maxp, hmtx, loca, every glyph's outline and
// components (no cycles), the chosen cmap subtable, kern and the pair kerning of GPOS.
// stb_truetype itself trusts the file, so fonts go through this check first. Any thread.
bool check_font(std::span<const std::uint8_t> data);

} // namespace torv
