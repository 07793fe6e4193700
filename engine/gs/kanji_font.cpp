/*
 * Turns either font form into one KanjiFont and draws its glyphs as RGBA cells. KanjiFont::parse
 * picks the reader by the four-byte magic, which fills blocks, glyph_data and any palettes; parse
 * then derives the glyph count, the placeholder and, if needed, a default palette. Lookup goes
 * from a code through a block to a font-wide glyph number, and render and codes both rely on
 * index_of for it.
 */
#include "engine/gs/kanji_font.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <cstring>

namespace torv::text {
namespace {

// Both bytes must be in range, not just the whole code: 0x2180 lies between 0x2121 and 0x7E7E but
// is off the grid, as its low byte is 0x80.
bool on_grid(std::uint16_t code) {
    const unsigned hi = code >> 8, lo = code & 0xFF;
    return hi >= 0x21 && hi <= 0x7E && lo >= 0x21 && lo <= 0x7E;
}

void parse_knji(const ByteView& v, KanjiFont& font) {
    const KnjiHeader header = read_knji_header(v);
    const std::uint16_t blocks = header.block_count;
    const std::uint16_t palettes = header.palette_count;
    const std::uint64_t block_table = header.block_table;
    const std::uint64_t palette_table = header.palette_table;
    v.need(palette_table, std::uint64_t{palettes} * kKnjiPaletteBytes);
    for (std::uint64_t p = 0; p < palettes; ++p) {
        std::array<std::uint32_t, 16> palette{};
        for (std::uint64_t i = 0; i < 16; ++i) {
            const std::uint32_t c = read_knji_colour(v, palette_table + kKnjiPaletteBytes * p, i);
            const std::uint32_t a = c >> 24;
            // Stretches the stored alpha to 0-255: 0x40 becomes 0x80, 0x7F becomes 0xFE, and 0x80
            // or more becomes 0xFF, because doubling 0x80 would no longer fit in the top byte.
            palette[i] = (c & 0x00FFFFFF) | ((a >= 0x80 ? 0xFFu : 2 * a) << 24);
        }
        font.palettes.push_back(palette);
    }
    // Blocks may share records, tables and data; what they copy is bounded by the file.
    const std::uint64_t budget = kKnjiHeldPerFileByte * v.size();
    // Running total over all blocks of index bytes and glyph bytes, checked before each copy. A
    // 1,000-byte file may have 8,000 bytes copied.
    std::uint64_t held = 0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const KnjiBlock stored = read_knji_block(v, v.u32(block_table + 4 * b));
        const std::uint16_t first = stored.first;
        const std::uint16_t last = stored.last;
        const std::uint64_t data_at = stored.data;
        const std::uint32_t glyph_bytes = stored.glyph_bytes;
        const std::uint16_t width = stored.width;
        const std::uint16_t height = stored.height;
        const std::uint64_t index_at = stored.index;
        const std::uint64_t name_at = stored.name;
        // A reversed code range would wrap the count below, and a zero glyph size would divide by
        // zero when the base is worked out.
        if (last < first || glyph_bytes == 0 || width == 0 || height == 0) throw FormatError("bad KNJI block");
        if (b == 0) {
            font.cell_width = width;
            font.cell_height = height;
            font.glyph_bytes = glyph_bytes;
            if (name_at != 0) {
                if (name_at >= v.size()) throw FormatError("font name offset out of range");
                font.name = v.text(name_at, v.size() - name_at);
            }
        } else if (width != font.cell_width || height != font.cell_height || glyph_bytes != font.glyph_bytes) {
            throw FormatError("KNJI blocks with differing cell sizes are not supported");
        }
        // Glyphs already joined from earlier blocks; this block's numbers are shifted by it. If
        // the first block's largest number is 99, it adds 100 glyphs, and glyph 5 of the second
        // block becomes 105. The division is exact because the blocks share one glyph size.
        const std::uint64_t base = font.glyph_data.size() / glyph_bytes;
        const std::uint64_t count = std::uint64_t{last} - first + 1;
        // Checked before the reserve, so the memory asked for stays in proportion to bytes that
        // the file really has.
        v.need(index_at, 2 * count);
        held += 2 * count;
        if (held > budget) throw FormatError("KNJI glyph data out of range");
        KanjiFont::Block block{first, last, {}};
        block.glyphs.reserve(count);
        std::uint64_t largest = 0;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t g = v.u16(index_at + 2 * k);
            // A number past 16 bits would wrap onto another glyph.
            if (base + g > 0xFFFF) throw FormatError("KNJI glyph data out of range");
            block.glyphs.push_back(static_cast<std::uint16_t>(base + g));
            largest = std::max(largest, g);
        }
        // The record gives no glyph count, so the highest number used decides how many glyphs are
        // copied.
        const std::uint64_t data_bytes = (largest + 1) * glyph_bytes;
        held += data_bytes;
        if (!v.has(data_at, data_bytes) || held > budget) throw FormatError("KNJI glyph data out of range");
        const auto data = v.sub(data_at, data_bytes);
        font.glyph_data.insert(font.glyph_data.end(), data.begin(), data.end());
        font.blocks.push_back(std::move(block));
    }
}

void parse_kft0(const ByteView& v, KanjiFont& font) {
    const std::uint32_t glyph_bytes = v.u16(4);
    // The header size takes in the whole number table, so the lookups below stay inside the file.
    // The smallest glyph size is a full cell: 22 rows of 11 bytes are 242.
    if (v.size() < kKft0HeaderSize || glyph_bytes < kKft0MinGlyphBytes) throw FormatError("bad KFT0 header");
    font.name = "KFT0";
    font.cell_width = kKft0Cell;
    font.cell_height = kKft0Cell;
    font.glyph_bytes = glyph_bytes;
    // Rounds down, so a partial glyph at the end of the file is left out.
    const std::uint64_t count = (v.size() - kKft0HeaderSize) / glyph_bytes;
    KanjiFont::Block block{0x2121, 0x7E7E, {}};
    block.glyphs.reserve(0x7E7E - 0x2121 + 1);
    // One block spans the whole range, off-grid codes included, so that a code minus the first
    // code is its position in glyphs. Codes without a usable number keep 0xFFFF.
    for (unsigned code = 0x2121; code <= 0x7E7E; ++code) {
        std::uint16_t number = 0xFFFF;
        const unsigned lo = code & 0xFF, hi = code >> 8;
        if (lo >= 0x21 && lo <= 0x7E) {
            // The table holds 94 numbers a row: code 0x2221 is entry 94, at byte 8 + 188 = 196.
            // The last code, 0x7E7E, is entry 8835, at byte 17678, the final two bytes before the
            // glyph data.
            const std::uint16_t entry = v.u16(8 + 2ull * ((hi - 0x21) * 94 + (lo - 0x21)));
            if (entry < count) number = entry;
        }
        block.glyphs.push_back(number);
    }
    font.blocks.push_back(std::move(block));
    const auto data = v.sub(kKft0HeaderSize, count * glyph_bytes);
    font.glyph_data.assign(data.begin(), data.end());
}

} // namespace

KnjiHeader read_knji_header(const ByteView& view) {
    view.need(0, kKnjiHeaderBytes);
    // The values fill KnjiHeader by position, so they must stay in the order of its fields;
    // read_knji_block depends on the same match.
    return {view.u32(12), view.u16(16), view.u16(18), view.u32(20), view.u32(24)};
}

KnjiBlock read_knji_block(const ByteView& view, std::uint64_t at) {
    view.need(at, kKnjiBlockBytes);
    return {view.u16(at),      view.u16(at + 2),  view.u32(at + 4),  view.u32(at + 8),
            view.u16(at + 12), view.u16(at + 14), view.u32(at + 16), view.u32(at + 20)};
}

std::uint32_t read_knji_colour(const ByteView& view, std::uint64_t at, std::uint64_t k) { return view.u32(at + 4 * k); }

KanjiFont KanjiFont::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) throw FormatError("not a kanji font");
    const ByteView v(bytes);
    KanjiFont font;
    if (std::memcmp(bytes.data(), "KNJI", 4) == 0) parse_knji(v, font);
    else if (std::memcmp(bytes.data(), "KFT0", 4) == 0) parse_kft0(v, font);
    else throw FormatError("not a kanji font");

    font.glyph_count = font.glyph_bytes ? font.glyph_data.size() / font.glyph_bytes : 0;
    // One counter for every 16-bit number, so a glyph number that has no data can still be counted
    // without a range check.
    std::vector<std::uint32_t> uses(65536, 0);
    for (const Block& block : font.blocks)
        for (std::size_t k = 0; k < block.glyphs.size(); ++k)
            if (on_grid(static_cast<std::uint16_t>(block.first + k))) ++uses[block.glyphs[k]];
    // Goes down from the last glyph that has data, so the highest-numbered one with more than 64
    // grid codes wins: 65 uses qualify, 64 do not.
    for (std::uint64_t g = std::min<std::uint64_t>(font.glyph_count, 65536); g-- > 0;)
        if (uses[g] > kPlaceholderUses) {
            font.placeholder = static_cast<std::uint32_t>(g);
            break;
        }
    // Gives render at least one palette to pick from. The default is white with rising alpha:
    // nibble 0 is 0x00, 8 is 0x88 and 15 is 0xFF.
    if (font.palettes.empty()) {
        std::array<std::uint32_t, 16> palette{};
        for (std::uint32_t i = 0; i < 16; ++i) palette[i] = 0x00FFFFFFu | ((i * 0x11u) << 24);
        font.palettes.push_back(palette);
    }
    return font;
}

// The first block that covers the code settles the answer: if its number has no glyph data the
// result is -1, even when a later block covers the code too.
std::int64_t KanjiFont::index_of(std::uint16_t code) const {
    for (const Block& block : blocks) {
        if (code < block.first || code > block.last) continue;
        const std::uint16_t g = block.glyphs[code - block.first];
        return g < glyph_count ? std::int64_t{g} : -1;
    }
    return -1;
}

bool KanjiFont::render(std::uint16_t code, FontVariant variant, std::uint32_t* out) const {
    const std::int64_t glyph = index_of(code);
    if (glyph < 0) return false;
    // A variant beyond the last palette uses the last one; the subtraction needs palettes to be
    // non-empty.
    const auto& palette = palettes[std::min<std::size_t>(variant, palettes.size() - 1)];
    if (cell_width == 0 || cell_height == 0) return true;
    const std::uint64_t row_bytes = (cell_width + 1) / 2;
    const std::uint64_t start = static_cast<std::uint64_t>(glyph) * glyph_bytes;
    for (std::uint32_t r = 0; r < cell_height; ++r)
        for (std::uint32_t c = 0; c < cell_width; ++c) {
            // Two texels share a byte: in a 22-wide cell, row 2 and column 3 give 2 * 11 + 1 =
            // byte 23, and the odd column takes its high nibble.
            const std::uint64_t in_glyph = r * row_bytes + c / 2;
            std::uint32_t texel = 0;
            // A block may give its glyphs fewer bytes than the cells need.
            if (in_glyph < glyph_bytes && start + in_glyph < glyph_data.size()) {
                const std::uint8_t byte = glyph_data[start + in_glyph];
                texel = palette[(c & 1) ? byte >> 4 : byte & 0x0F];
            }
            out[std::uint64_t{r} * cell_width + c] = texel;
        }
    return true;
}

std::vector<std::uint16_t> KanjiFont::codes() const {
    std::vector<std::uint16_t> out;
    // The counter is 32 bits wide because a block may end at 0xFFFF, where a 16-bit one would wrap
    // and never finish. Codes come in block order, and one covered by two blocks is listed twice.
    // With no placeholder, kNoPlaceholder equals no 16-bit glyph number, so nothing is dropped on
    // its account.
    for (const Block& block : blocks)
        for (std::uint32_t code = block.first; code <= block.last; ++code) {
            const std::int64_t g = index_of(static_cast<std::uint16_t>(code));
            if (g >= 0 && static_cast<std::uint64_t>(g) != placeholder && on_grid(static_cast<std::uint16_t>(code)))
                out.push_back(static_cast<std::uint16_t>(code));
        }
    return out;
}

const char* kanji_font_path(Language language) {
    switch (language) {
    case Language::Korean: return "font/system.hf";
    case Language::ChineseSimplified:
    case Language::ChineseTraditional: return "font/system.tf";
    default: return "font/system.kf";
    }
}

} // namespace torv::text
