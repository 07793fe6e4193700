#pragma once

// Game text tables and fonts built in code: UTBL JIS tables, MLTX string tables, FT01 Latin
// fonts (their pictures as CT32 Tex1 sets through Tex1Builder), KNJI and KFT0 kanji fonts.
// Each builder keeps the offsets of its parts so tests can damage single fields.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelv::test {

// ---- UTBL
struct UtblRow {
    std::uint8_t first_cell = 0x21;
    std::uint8_t row = 0x30;
    std::uint16_t start = 0;
};
// Header, row table, then the values; `total` is the end index of the last row.
std::vector<std::uint8_t> utbl_file(const std::vector<UtblRow>& rows, const std::vector<std::uint16_t>& values,
                                    std::uint16_t total);

// ---- MLTX
struct MltxFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t data = 0;      // where the pools begin
    std::uint32_t pool_size = 0;
    std::vector<std::uint32_t> string_offsets;
};
// Keys and per pool one string per entry; each entry's strings sit at one offset in every
// pool (the longest of them decides the room), each ending with a 0 byte.
MltxFile mltx_file(const std::vector<std::string>& keys, const std::vector<std::vector<std::string>>& pools);

// ---- FT01
struct Ft01Glyph {
    std::int8_t x_offset = 0;
    std::int8_t y_offset = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t advance = 0;
    std::uint8_t picture_x = 0;
    std::uint16_t picture_y = 0;
    int left_profile = -1; // index into the font's profiles, -1 for none
    int right_profile = -1;
};
struct Ft01Font {
    std::string name = "sw_16";
    std::uint16_t first = 0x20;
    std::uint16_t last = 0x20;
    std::uint8_t cell_width = 0; // the font byte before the line height
    std::uint8_t line_height = 16;
    std::int8_t ascent = 12;
    std::uint8_t profile_length = 0;
    std::uint8_t kanji_advance = 0;
    std::uint8_t kanji_height = 0;
    std::int8_t kanji_x_offset = 0;
    std::int8_t kanji_y_offset = 0;
    std::vector<Ft01Glyph> glyphs; // missing glyphs up to last - first + 1 are zero
    std::vector<std::vector<std::int8_t>> profiles;
    std::vector<std::uint8_t> texture; // a Tex1 set; empty for none (offset past the file)
};
struct Ft01File {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> record_at, glyphs_at, name_at, texture_at;
    std::vector<std::vector<std::uint32_t>> profile_at;
};
Ft01File ft01_file(const std::vector<Ft01Font>& fonts);

// ---- FT01 version 1 (menu fonts): a 32-byte header, 20-byte font headers and glyphs.
struct Ft01V1Glyph {
    std::uint8_t bytes[5] = {0, 0, 0, 0, 0};
    std::int16_t first_value = 0;
    std::int16_t second_value = 0;
    int left_profile = -1; // index into the font's profiles, -1 for none
    int right_profile = -1;
};
struct Ft01V1Font {
    std::string name = "menu_16";
    bool name_terminated = true;
    std::uint16_t first = 0x41;
    std::uint16_t last = 0x41;
    std::uint8_t metrics[8] = {0, 16, 12, 0, 0, 0, 0, 0}; // header bytes 12 to 19; 15 is the profile length
    std::vector<Ft01V1Glyph> glyphs;                       // missing glyphs up to last - first + 1 are zero
    std::vector<std::vector<std::int8_t>> profiles;
    std::vector<std::uint8_t> texture;                     // a Tex1 set; empty: offset past the file
    int shared_texture = -1;                               // >= 0: use that earlier font's set instead
};
// Header, font table, texture table, then per font its header, name, profiles and glyphs,
// then the texture sets on a 16-byte grid. `record_at` holds the font headers.
Ft01File ft01_v1_file(const std::vector<Ft01V1Font>& fonts, std::uint16_t version = 1);

// A Tex1 set of `textures` CT32 textures of 2^tw x 2^th texels, texture k holding
// texel(k, x, y) (RGBA with console alpha: 0x80 opaque), each in its own buffer.
std::vector<std::uint8_t> font_texture(std::uint32_t tw, std::uint32_t th, int textures,
                                       const std::function<std::uint32_t(int, std::uint32_t, std::uint32_t)>& texel);

// ---- KNJI and KFT0
struct KanjiBlock {
    std::uint16_t first = 0x3021;
    std::uint16_t last = 0x3021;
    std::uint32_t glyph_bytes = 0; // 0: height x ((width + 1) / 2)
    std::uint16_t width = 4;
    std::uint16_t height = 4;
    std::vector<std::uint16_t> index;             // one per code; missing ones are 0
    std::vector<std::vector<std::uint8_t>> glyphs; // nibble values, width x height each
    std::string name;                              // written only for a non-empty name
};
struct KanjiFontFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t block_table = 0;
    std::uint32_t palette_table = 0;
    std::vector<std::uint32_t> block_at, index_at, data_at;
};
// Palette colours as stored: red | green << 8 | blue << 16 | console alpha << 24.
KanjiFontFile knji_file(const std::vector<KanjiBlock>& blocks, const std::vector<std::vector<std::uint32_t>>& palettes = {});

// Glyph bytes of a cell from nibble values (width x height, row by row).
std::vector<std::uint8_t> knji_glyph_bytes(std::uint16_t width, std::uint16_t height, std::uint32_t glyph_bytes,
                                           const std::vector<std::uint8_t>& nibbles);

// A KFT0 font: the index (entry per grid position, 8836 of them, 0xFFFF-free) and raw glyph data.
std::vector<std::uint8_t> kft0_file(std::uint16_t glyph_bytes, const std::vector<std::uint16_t>& index,
                                    const std::vector<std::uint8_t>& glyph_data);

} // namespace kelv::test
