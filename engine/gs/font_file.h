#pragma once

// FT01 Latin game fonts: one file holds fonts, each with a name, a range of font codes, eight
// metric bytes, a glyph table, kerning profiles and a Tex1 set whose one or two textures hold
// the glyph pictures. Parsing decodes the pictures once (and asks the texture pack it is
// handed for replacements), so drawing never touches the console formats.
//
// File (little-endian): "FT01", 12 bytes, u16 font count N, u16 layout word, u32 font table
// offset (N u32 record offsets), u32 texture table offset (N u32 Tex1 set offsets).
// Record: u32 name offset, u32 glyph table offset, u16 first code, u16 last code, then the
// bytes: unused, line height, ascent (signed), profile length, kanji advance, kanji height,
// kanji x offset (signed), kanji y offset (signed).
// Glyph (16 bytes): x offset, y offset (signed), width, height, advance, picture x (u8),
// picture y (u16), u32 left and u32 right kerning profile offsets (0 = none).
//
// Errors: "not an FT01 font file", "read past end of buffer", "font name offset out of
// range", "font has an empty code range", "glyph table out of range", "font profile out of
// range", "font texture is not a Tex1 set", "font textures too large for the file", or the
// Tex1 reader's. Parsed fonts are plain
// data; const reads may run on any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::texture_pack {
class Pack;
}

namespace torv::text {

using FontVariant = std::uint8_t;

inline constexpr std::size_t kFontHeaderSize = 28;
inline constexpr std::size_t kFontRecordSize = 20;
inline constexpr std::size_t kGlyphRecordSize = 16;
// Fonts may share records and texture sets: the texels decoded plus the set bytes read for
// all fonts of a file stay below this many per file byte, plus a free allowance, else
// "font textures too large for the file".
inline constexpr std::uint64_t kTexelsPerFileByte = 64;
inline constexpr std::uint64_t kFreeTexels = std::uint64_t{1} << 21;

struct FontGlyph {
    std::int8_t x_offset = 0;
    std::int8_t y_offset = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t advance = 0;
    std::uint16_t picture_x = 0;
    std::uint16_t picture_y = 0;
    std::int32_t left_profile = -1; // byte index in the profile bytes, -1 for none
    std::int32_t right_profile = -1;
};

struct FontPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> texels; // RGBA, R in the low byte
};

struct LatinFont {
    std::string name;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint8_t cell_width = 0; // the font byte before the line height
    std::uint8_t line_height = 0;
    std::uint8_t profile_length = 0;
    std::int8_t ascent = 0;
    std::uint8_t kanji_advance = 0;
    std::uint8_t kanji_height = 0;
    std::int8_t kanji_x_offset = 0;
    std::int8_t kanji_y_offset = 0;
    std::vector<FontGlyph> glyphs; // index = code - first
    std::vector<std::int8_t> profiles;
    FontPicture pictures[2];
    FontPicture replacements[2]; // width 0 when the texture pack has none

    // How far the right glyph moves towards the left one, 0-127.
    int kerning(const FontGlyph& left, const FontGlyph& right) const;
    // The glyph of a code, or null outside the range.
    const FontGlyph* glyph(std::uint16_t code) const {
        return code >= first && code <= last && code - first < static_cast<int>(glyphs.size()) ? &glyphs[code - first] : nullptr;
    }
};

struct FontFile {
    std::vector<LatinFont> fonts;

    // `pack`: the pictures that replace the glyph textures, or none.
    static FontFile parse(std::span<const std::uint8_t> bytes, const texture_pack::Pack* pack);
};

} // namespace torv::text
