#pragma once

// Kanji fonts: 4-bit bitmap fonts over the 94 x 94 JIS grid, one fixed-size cell a glyph,
// drawn through 16-colour palettes. Two forms:
//
// KNJI (little-endian): "KNJI", 12 bytes, u16 block count B, u16 palette count P, u32 block
// table offset (B u32 record offsets), u32 palette table offset (P x 16 u32 colours, alpha
// 0-0x80). Block record: u16 first code, u16 last code, u32 glyph data offset, u32 bytes per
// glyph, u16 cell width, u16 cell height, u32 index table offset (u16 glyph number per
// code), u32 name offset (first block only; 0 = none).
// KFT0: "KFT0", u16 bytes per glyph (>= 242), 2 bytes, 8836 u16 glyph numbers (row by row
// over 0x21-0x7E), glyph data from byte 17680; 22 x 22 cells, no palette.
// Glyph bitmap: cell height rows of (cell width + 1) / 2 bytes, low nibble first.
//
// The KNJI header, block records and palette colours are read here once, as stored, for this
// reader and for the menus' KNJI reader (kelv::menu::KanjiFont), which keeps the faces
// apart (a face a pixel size, up to 16, any cell sizes) where this one joins the blocks into
// one glyph grid of one cell size for the engine's text; each checks its own bounds and
// limits with its own messages before reading a record, and scales the palette's alpha its
// own way (here 2 x alpha, there alpha x 255 / 128).
//
// Errors: "not a kanji font", "read past end of buffer", "bad KNJI block", "KNJI blocks with
// differing cell sizes are not supported", "KNJI glyph data out of range", "bad KFT0 header",
// "font name offset out of range". A parsed font is plain data; const calls may run on any
// thread.

#include "engine/base/bytes.h"
#include "engine/base/language.h"
#include "engine/gs/font_file.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::text {

inline constexpr std::size_t kKft0HeaderSize = 17680;
inline constexpr std::uint32_t kKft0MinGlyphBytes = 242;
inline constexpr std::uint32_t kKft0Cell = 22;
// A glyph shared by more codes than this is the font's placeholder for codes it lacks.
inline constexpr std::uint32_t kPlaceholderUses = 64;
inline constexpr std::uint32_t kNoPlaceholder = 0xFFFFFFFF;
// KNJI blocks may share their tables and data: the index entries and glyph bytes copied for
// all blocks stay within this many times the file's size ("KNJI glyph data out of range").
inline constexpr std::uint64_t kKnjiHeldPerFileByte = 8;

inline constexpr std::uint64_t kKnjiHeaderBytes = 28;
inline constexpr std::uint64_t kKnjiBlockBytes = 24;
inline constexpr std::uint64_t kKnjiPaletteBytes = 64;

// The KNJI header as stored.
struct KnjiHeader {
    std::uint32_t index_flag = 0;                     // 12
    std::uint16_t block_count = 0, palette_count = 0; // 16, 18
    std::uint32_t block_table = 0, palette_table = 0; // 20, 24
};
// A KNJI block record as stored.
struct KnjiBlock {
    std::uint16_t first = 0, last = 0;       // 0, 2: the codes
    std::uint32_t data = 0, glyph_bytes = 0; // 4, 8: the glyphs
    std::uint16_t width = 0, height = 0;     // 12, 14: the cell
    std::uint32_t index = 0, name = 0;       // 16, 20: offsets
};
// Each throws "read past end of buffer" unless the record lies in the bytes.
KnjiHeader read_knji_header(const ByteView& view);
KnjiBlock read_knji_block(const ByteView& view, std::uint64_t at);
// Colour k of the palette at `at` as stored: red in the low byte, alpha (0 to 0x80) high.
std::uint32_t read_knji_colour(const ByteView& view, std::uint64_t at, std::uint64_t k);

struct KanjiFont {
    struct Block {
        std::uint16_t first = 0;
        std::uint16_t last = 0;
        std::vector<std::uint16_t> glyphs; // one per code, offset to the whole font
    };

    std::string name;
    std::uint32_t cell_width = 0;
    std::uint32_t cell_height = 0;
    std::uint32_t glyph_bytes = 0;
    std::uint64_t glyph_count = 0;
    std::uint32_t placeholder = kNoPlaceholder;
    std::vector<Block> blocks;
    std::vector<std::uint8_t> glyph_data;
    std::vector<std::array<std::uint32_t, 16>> palettes; // RGBA, R in the low byte

    static KanjiFont parse(std::span<const std::uint8_t> bytes);

    // The glyph number of a code, or -1.
    std::int64_t index_of(std::uint16_t code) const;
    // Writes cell width x cell height RGBA texels into out (which must hold them); texels
    // whose nibble lies past the glyph's bytes stay transparent. False without a glyph.
    bool render(std::uint16_t code, FontVariant variant, std::uint32_t* out) const;
    std::vector<std::uint16_t> codes() const;
};

// "font/system.hf" for KR, "font/system.tf" for CN and TW, else "font/system.kf".
const char* kanji_font_path(Language language);

} // namespace torv::text
