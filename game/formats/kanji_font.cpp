/*
 * Parses KNJI fonts and draws their glyphs into 32-bit pixels. Parsing copies the file once, and
 * the faces share that copy, so a font does not depend on the caller's bytes. A character code
 * goes through a face's index to a cell number, and the cell number to rows of 4-bit colour
 * indices that a palette turns into pixels. Bad files are refused while parsing; lookups and
 * drawing answer bad arguments with -1, 0, null or blank pixels instead of throwing.
 */
#include "game/formats/kanji_font.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/gs/game_text.h"
#include "engine/gs/kanji_font.h"

#include <algorithm>
#include <cstring>

namespace kelv::menu {
namespace {

constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kFaceBytes = torv::text::kKnjiBlockBytes;
constexpr std::size_t kPaletteBytes = torv::text::kKnjiPaletteBytes;

[[noreturn]] void fail(const char* message) { throw torv::FormatError(message); }

// The grey ramp for palettes a font lacks: colour 0 transparent, colour k grey 17 x k.
constexpr std::array<std::uint32_t, 16> kGray = [] {
    std::array<std::uint32_t, 16> ramp{};
    for (std::uint32_t k = 1; k < 16; ++k) ramp[k] = 0xFF000000u | (17 * k) * 0x010101u;
    return ramp;
}();

// Two pixels to a byte, with an odd last pixel taking a whole byte: a width of 13 needs 7 bytes.
std::uint64_t row_bytes(std::int32_t width) { return (static_cast<std::uint64_t>(width) + 1) / 2; }

// The colour over the pixel by its alpha: each channel (colour x A + pixel x (255 - A)) / 255.
inline void blend(std::uint32_t& pixel, std::uint32_t colour) {
    const std::uint32_t a = colour >> 24;
    if (a == 0) return;
    // The shortcut gives what the formula below would give for full alpha.
    if (a == 255) {
        pixel = colour;
        return;
    }
    // The result is opaque whatever alpha the pixel had. Colour 200 at alpha 128 over 100 gives
    // (25600 + 12700) / 255 = 150.
    std::uint32_t blended = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t top = (colour >> shift) & 0xFF;
        const std::uint32_t bottom = (pixel >> shift) & 0xFF;
        blended |= ((top * a + bottom * (255 - a)) / 255) << shift;
    }
    pixel = blended;
}

// Reads one face whose record starts at the given offset. The view must cover the same bytes as
// data, because the offsets checked here are later used on data.
KanjiFace read_face(const torv::ByteView& view, std::uint64_t at, std::uint16_t empty,
                    const std::shared_ptr<const std::vector<std::uint8_t>>& data) {
    const std::uint64_t size = view.size();
    if (!view.has(at, kFaceBytes)) fail("KNJI: a face starts past the end");
    const torv::text::KnjiBlock stored = torv::text::read_knji_block(view, at);
    KanjiFace face;
    face.first_code = stored.first;
    face.last_code = stored.last;
    face.cells_offset = stored.data;
    face.cell_bytes = stored.glyph_bytes;
    face.width = stored.width;
    face.height = stored.height;
    const std::uint64_t index_offset = stored.index;
    const std::uint64_t name_offset = stored.name;
    // A name offset outside the file is not an error; the face just has no name. A name without a
    // zero byte runs to the end of the file.
    if (name_offset < size) {
        const auto rest = view.from(name_offset);
        const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        face.name.assign(rest.begin(), end);
    }
    face.empty = empty;
    // Checked before the subtraction below, which would wrap; from here on there is at least one
    // index entry.
    if (face.last_code < face.first_code) fail("KNJI: a face's codes run backwards");
    const std::uint64_t entries = std::uint64_t{face.last_code} - face.first_code + 1;
    if (!view.has(index_offset, 2 * entries)) fail("KNJI: an index runs past the end");
    const std::uint64_t cell_rows = static_cast<std::uint64_t>(face.height) * row_bytes(face.width);
    // A cell larger than the whole file could never be stored in it; refusing it keeps
    // a face without cells from asking for gigabytes of pixels.
    if (face.width == 0 || face.height == 0 || face.cell_bytes < cell_rows || cell_rows > size)
        fail("KNJI: bad cell size");
    face.index.resize(static_cast<std::size_t>(entries));
    std::memcpy(face.index.data(), view.data() + index_offset, static_cast<std::size_t>(2 * entries));
    // The index is stored little-endian and was copied raw.
    if constexpr (std::endian::native == std::endian::big)
        for (std::uint16_t& e : face.index) e = torv::byte_swap(e);
    // The file gives no number of cells, so it is taken from the greatest index entry: 3, 0xFFFF
    // and 7 make 8 cells. 0xFFFF is left out even in fonts whose empty mark is 0.
    std::uint32_t greatest = 0;
    bool any = false;
    for (std::uint16_t e : face.index)
        if (e != 0xFFFF) {
            any = true;
            greatest = std::max<std::uint32_t>(greatest, e);
        }
    face.cell_count = any ? std::uint64_t{greatest} + 1 : 0;
    // Dividing avoids a product that could overflow, and the cell size check above has ruled out a
    // divisor of 0.
    if (face.cells_offset > size || (size - face.cells_offset) / face.cell_bytes < face.cell_count)
        fail("KNJI: the cells run past the end");
    face.data = data;
    return face;
}

} // namespace

// Gives the cell of a code, or -1 when the face has no glyph for it. draw_text relies on -1 both
// for measuring and for drawing.
int KanjiFace::cell(unsigned code) const {
    if (code < first_code || code > last_code) return -1;
    const std::size_t at = code - first_code;
    // Parsing gives the index one entry per code, but the fields are open and a face filled in
    // otherwise may have fewer.
    if (at >= index.size()) return -1;
    const std::uint16_t entry = index[at];
    // An entry of 0xFFFF fails here even when the empty mark is 0, since cell_count is at most
    // 65535.
    if (entry == empty || entry >= cell_count) return -1;
    return entry;
}

// Returns a colour index from 0 to 15, not a colour; anything outside the cell or the data reads
// as 0.
int KanjiFace::pixel(int cell, int x, int y) const {
    if (cell < 0 || x < 0 || y < 0 || static_cast<std::uint64_t>(cell) >= cell_count || x >= width || y >= height || !data)
        return 0;
    // Cells lie cell_bytes apart, which may exceed their rows' total. In a cell 13 wide, pixel (5,
    // 2) is 2 x 7 + 2 = 16 bytes in.
    const std::uint64_t at = cells_offset + static_cast<std::uint64_t>(cell) * cell_bytes +
                             static_cast<std::uint64_t>(y) * row_bytes(width) + static_cast<std::uint64_t>(x) / 2;
    if (at >= data->size()) return 0;
    const std::uint8_t byte = (*data)[static_cast<std::size_t>(at)];
    // The left pixel of a pair is the low half: byte 0xA3 holds 3 and then 10.
    return (x & 1) != 0 ? byte >> 4 : byte & 15;
}

KanjiFont KanjiFont::parse(std::span<const std::uint8_t> file) {
    const torv::ByteView view(file);
    const std::uint64_t size = file.size();
    if (size < kHeaderBytes || std::memcmp(file.data(), "KNJI", 4) != 0) fail("KNJI: wrong magic");
    const torv::text::KnjiHeader header = torv::text::read_knji_header(view);
    // The header's flag picks which index value means no glyph. When that value is 0, cell 0
    // cannot be reached through a code.
    const std::uint16_t empty = header.index_flag == 0 ? 0xFFFF : 0;
    const std::uint64_t face_count = header.block_count;
    const std::uint64_t palette_count = header.palette_count;
    const std::uint64_t face_table = header.block_table;
    const std::uint64_t palette_table = header.palette_table;
    // The limits on both counts come before the loops, so a header cannot ask for more faces or
    // palettes than the caps allow.
    if (face_count > kKanjiMaxFaces || !view.has(face_table, 4 * face_count)) fail("KNJI: bad face table");
    if (palette_count > kKanjiMaxPalettes || !view.has(palette_table, kPaletteBytes * palette_count))
        fail("KNJI: bad palettes");
    // Faces hold this by shared pointer, so a copied face keeps the bytes alive after the font is
    // gone.
    const auto data = std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end());
    const torv::ByteView copy(*data);
    KanjiFont font;
    for (std::uint64_t f = 0; f < face_count; ++f)
        font.faces.push_back(read_face(copy, copy.u32(face_table + 4 * f), empty, data));
    for (std::uint64_t p = 0; p < palette_count; ++p) {
        std::array<std::uint32_t, 16> palette{};
        for (std::uint64_t k = 0; k < 16; ++k) {
            const std::uint32_t stored = torv::text::read_knji_colour(copy, palette_table + kPaletteBytes * p, k);
            const std::uint32_t alpha = stored >> 24;
            // Stored alpha counts 128 as opaque. It is stretched to 0 to 255, so 64 becomes 127,
            // and values above 128 are held at 255.
            const std::uint32_t full = alpha >= 128 ? 255 : (alpha * 255) >> 7;
            palette[k] = (stored & 0x00FFFFFFu) | full << 24;
        }
        font.palettes.push_back(palette);
    }
    return font;
}

// The first face with the name wins. The pointer goes into faces and is good only while that
// vector is unchanged.
const KanjiFace* KanjiFont::face(std::string_view name) const {
    for (const KanjiFace& f : faces)
        if (f.name == name) return &f;
    return nullptr;
}

const KanjiFace* KanjiFont::face_for_height(int height) const {
    const KanjiFace* best = nullptr;
    std::int64_t best_gap = 0;
    for (const KanjiFace& f : faces) {
        // Taken in 64 bits so that extreme heights cannot overflow the difference. On a tie the
        // earlier face stays: asked for 20, a font with 16 and then 24 gives 16. Without faces the
        // result is null.
        const std::int64_t gap = std::abs(std::int64_t{f.height} - height);
        if (best == nullptr || gap < best_gap) {
            best = &f;
            best_gap = gap;
        }
    }
    return best;
}

// Gives width x height pixels, row by row, with the palette's own alpha and no blending. A
// negative cell or an unknown palette gives zero pixels, while a cell past the face's count is
// filled with the palette's colour 0.
std::vector<std::uint32_t> cell_rgba(const KanjiFont& font, const KanjiFace& face, int cell, std::size_t palette) {
    const std::size_t w = static_cast<std::size_t>(std::max(face.width, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(face.height, 0));
    std::vector<std::uint32_t> out(w * h, 0);
    if (cell < 0 || palette >= font.palettes.size()) return out;
    const std::array<std::uint32_t, 16>& colours = font.palettes[palette];
    if (static_cast<std::uint64_t>(cell) >= face.cell_count || !face.data) {
        std::fill(out.begin(), out.end(), colours[0]);
        return out;
    }
    const std::uint64_t stride = row_bytes(face.width);
    const std::uint64_t start = face.cells_offset + static_cast<std::uint64_t>(cell) * face.cell_bytes;
    // parse checked that every cell up to cell_count lies in the file.
    if (start + stride * h > face.data->size()) return out;
    const std::uint8_t* bytes = face.data->data() + start;
    std::uint32_t* px = out.data();
    // Rows follow one another at the stride; spare bytes at the end of a cell are not read.
    for (std::size_t y = 0; y < h; ++y, bytes += stride) {
        for (std::size_t x = 0; x + 1 < w; x += 2) {
            const std::uint8_t b = bytes[x / 2];
            *px++ = colours[b & 15];
            *px++ = colours[b >> 4];
        }
        // The last column of an odd width has a byte to itself and uses its low half.
        if ((w & 1) != 0) *px++ = colours[bytes[w / 2] & 15];
    }
    return out;
}

std::vector<std::string> kanji_font_paths(std::string_view language) {
    if (language == "JP") return {"font/jp_menu.kf", "font/unicode.kf"};
    if (language == "TW") return {"font/tw_menu.kf", "font/big5.kf"};
    if (language == "KR") return {"font/kr_menu.kf"};
    // Other languages have no kanji fonts, so the list is empty.
    return {};
}

std::u32string decode_utf8(std::string_view text) { return torv::text::utf8_decode(text); }

// Walks the text twice, first to measure and then to draw. Both passes must advance by the same
// amounts, or glyphs would run out of the measured picture.
KanjiText draw_text(const KanjiFont& font, const KanjiFace& face, std::string_view utf8, std::size_t palette,
                    std::uint32_t background) {
    const std::u32string codes = decode_utf8(utf8);
    const std::int64_t cell_w = std::max(face.width, 0);
    const std::int64_t cell_h = std::max(face.height, 0);
    std::int64_t widest = 0;
    std::int64_t line = 0;
    std::int64_t lines = 1;
    for (char32_t c : codes) {
        if (c == 10) {
            ++lines;
            line = 0;
            continue;
        }
        // A character without a glyph takes half a cell. Two known characters and one unknown at a
        // cell width of 16 measure 40.
        line += face.cell(c) >= 0 ? cell_w : cell_w / 2;
        widest = std::max(widest, line);
    }
    KanjiText picture;
    // At least one column wide even for empty text. Both sides are capped, and what lies beyond
    // the cap is cut off while drawing.
    picture.width = static_cast<int>(std::clamp<std::int64_t>(widest, 1, kKanjiMaxTextSide));
    picture.height = static_cast<int>(std::min<std::int64_t>(cell_h * lines, kKanjiMaxTextSide));
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height), background);
    // An unknown palette number falls back to the grey ramp, unlike in cell_rgba.
    const std::array<std::uint32_t, 16>& colours = palette < font.palettes.size() ? font.palettes[palette] : kGray;

    std::int64_t x = 0;
    std::int64_t y = 0;
    for (char32_t c : codes) {
        if (y >= picture.height) break;
        if (c == 10) {
            y += cell_h;
            x = 0;
            continue;
        }
        const int cell = face.cell(c);
        if (cell < 0) {
            x += cell_w / 2;
            continue;
        }
        const std::uint64_t stride = row_bytes(face.width);
        const std::uint64_t start = face.cells_offset + static_cast<std::uint64_t>(cell) * face.cell_bytes;
        // parse leaves every cell inside the file; a face put together by hand may not.
        const bool inside = face.data && start + stride * static_cast<std::uint64_t>(cell_h) <= face.data->size();
        if (x < picture.width && inside) {
            // Glyphs that cross the right or lower edge are clipped to what fits.
            const std::int64_t w = std::min<std::int64_t>(cell_w, picture.width - x);
            const std::int64_t h = std::min<std::int64_t>(cell_h, picture.height - y);
            const std::uint8_t* bytes = face.data->data() + start;
            for (std::int64_t cy = 0; cy < h; ++cy, bytes += stride) {
                std::uint32_t* row = picture.pixels.data() + (y + cy) * picture.width + x;
                std::int64_t cx = 0;
                for (; cx + 1 < w; cx += 2) {
                    const std::uint8_t byte = bytes[cx / 2];
                    blend(row[cx], colours[byte & 15]);
                    blend(row[cx + 1], colours[byte >> 4]);
                }
                // One column is left over when the cell's width is odd or the clipping leaves an
                // odd number.
                if (cx < w) blend(row[cx], colours[bytes[cx / 2] & 15]);
            }
        }
        // Advances even when nothing was drawn, in step with the measuring pass.
        x += cell_w;
    }
    return picture;
}

} // namespace kelv::menu
