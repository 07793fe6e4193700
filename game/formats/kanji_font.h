#pragma once

// KNJI bitmap fonts: the menus' Japanese, Chinese and Korean text. A font holds up to 16
// faces (one per pixel size), each a range of character codes mapped through an index to
// cells of 4-bit pixels, and up to 16 palettes of 16 colours.
//
// File (little-endian, at least 32 bytes):
//   0 "KNJI"; 4 eight bytes not read; 12 u32 index flag (0: index value 0xFFFF means no
//   cell, else 0 means no cell); 16 u16 face count; 18 u16 palette count; 20 u32 offset of
//   the face table (one u32 face offset a face); 24 u32 offset of the palettes (64 bytes
//   each: 16 colours of red, green, blue and alpha, alpha 128 meaning opaque); 28 not read.
// Face record (24 bytes): u16 first code, u16 last code, u32 offset of the first cell, u32
//   bytes per cell, u16 cell width, u16 cell height, u32 offset of the index
//   (last - first + 1 u16 cell numbers), u32 offset of the name (up to a zero byte or the
//   end; at or past the end the name is empty).
// A cell holds `height` rows of (width + 1) / 2 bytes, the left pixel in a byte's low four
// bits.
//
// Colours are red | green << 8 | blue << 16 | alpha << 24 with alpha on the 0 to 255 scale.
//
// The header, face records and colours are read as stored by torv::text's KNJI records
// (engine/gs/kanji_font.h), whose own reader joins the faces into one grid of one cell size
// for the engine's text; the menus keep each face (one a pixel size) apart, with the limits
// and messages here.
//
// KanjiFont::parse throws torv::FormatError: "KNJI: wrong magic", "KNJI: bad face table",
// "KNJI: bad palettes", "KNJI: a face starts past the end", "KNJI: a face's codes run
// backwards", "KNJI: an index runs past the end", "KNJI: bad cell size", "KNJI: the cells
// run past the end", "read past end of buffer". The lookups never fail.
//
// A parsed font is immutable and may be read from any thread; its faces share one copy of
// the file's bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

inline constexpr std::size_t kKanjiMaxFaces = 16;
inline constexpr std::size_t kKanjiMaxPalettes = 16;
// draw_text's picture is at most this many pixels a side; text beyond is not drawn.
inline constexpr int kKanjiMaxTextSide = 16384;

struct KanjiFace {
    std::string name;
    std::uint16_t first_code = 0;
    std::uint16_t last_code = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t cell_bytes = 0;
    std::vector<std::uint16_t> index;
    std::uint16_t empty = 0xFFFF;
    std::uint64_t cell_count = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::uint32_t cells_offset = 0;

    // The cell number of a character, or -1 when it has none.
    int cell(unsigned code) const;
    // The colour number (0 to 15) at a pixel of a cell; 0 outside the cell or the font.
    int pixel(int cell, int x, int y) const;
};

struct KanjiFont {
    std::vector<KanjiFace> faces;
    std::vector<std::array<std::uint32_t, 16>> palettes;

    static KanjiFont parse(std::span<const std::uint8_t> file);

    // The first face with this name, or null.
    const KanjiFace* face(std::string_view name) const;
    // The face whose height is nearest (the earlier one on a tie), or null without faces.
    const KanjiFace* face_for_height(int height) const;
};

// width x height colours of a cell: transparent for a negative cell or a palette the font
// lacks, palette colour 0 for a cell past the face's cells.
std::vector<std::uint32_t> cell_rgba(const KanjiFont& font, const KanjiFace& face, int cell, std::size_t palette);

// The font files for a two-letter menu language ("JP", "TW", "KR"), in the order to try.
std::vector<std::string> kanji_font_paths(std::string_view language);

// UTF-8 to code points; a broken sequence gives U+FFFD and decoding goes on at its next
// byte. Overlong forms and surrogates pass through.
std::u32string decode_utf8(std::string_view text);

struct KanjiText {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The text in one picture: line 10 starts a new line, a character without a cell advances
// half a cell. A palette the font lacks draws with a grey ramp (colour k is grey 17 x k).
KanjiText draw_text(const KanjiFont& font, const KanjiFace& face, std::string_view utf8, std::size_t palette,
                    std::uint32_t background);

} // namespace kelv::menu
