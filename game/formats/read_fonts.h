#pragma once

// The menu font files: every font of an FT01 file with its glyph pictures decoded.
//
// Threads: any; nothing is shared.

#include "engine/gs/font_file.h"

#include <cstdint>
#include <span>

namespace kelv::menu {

inline constexpr std::uint64_t kFontBytesPerFileByte = 64;

// An FT01 menu font file, version 1 (several fonts, each with its own glyph table and Tex1
// set) or version 0 (the game font reader's). Throws torv::FormatError on damage; what a file
// may decode (names, glyphs, profiles, pictures) is bounded by kFontBytesPerFileByte times
// its size, shared tables and texture sets counting once per font that uses them. `pack`: the
// pictures that replace a version 0 file's glyph textures, or none.
torv::text::FontFile read_fonts(std::span<const std::uint8_t> bytes, const torv::texture_pack::Pack* pack);

} // namespace kelv::menu
