/*
 * Assembles game text tables and fonts in a growing byte vector whose current size is the file
 * offset of whatever is written next. Tables that point forward are first reserved as zeros and
 * poked once the target's offset is known, and the offsets are noted in the returned structs on
 * the way. Both FT01 versions run through one template, which reaches their differences by
 * overloads on the font and glyph types. Picture sets from font_texture can serve as a font's
 * texture, and knji_file packs its cells with knji_glyph_bytes.
 */
#include "tests/support/font_files.h"

#include "engine/base/bytes.h"
#include "tests/support/tex1_builder.h"

#include <algorithm>
#include <array>

namespace kelv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint16_t v) { torv::put_u16(out, v); }
void put32(Bytes& out, std::uint32_t v) { torv::put_u32(out, v); }
void put_text(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
// Offset at which the next byte will land; take it before appending, since an append moves it on.
std::uint32_t here(const Bytes& out) { return static_cast<std::uint32_t>(out.size()); }
void align4(Bytes& out) {
    while (out.size() % 4) out.push_back(0);
}

} // namespace

// A 16-byte header, 4 bytes per row, then the 16-bit values: two rows put the values at 16 + 4 * 2
// = 24. Starts and total go out as given, without a check against the number of values.
std::vector<std::uint8_t> utbl_file(const std::vector<UtblRow>& rows, const std::vector<std::uint16_t>& values,
                                    std::uint16_t total) {
    Bytes out = {'U', 'T', 'B', 'L'};
    put16(out, static_cast<std::uint16_t>(rows.size()));
    put16(out, total);
    put32(out, 16);
    put32(out, static_cast<std::uint32_t>(16 + 4 * rows.size()));
    for (const UtblRow& r : rows) {
        out.push_back(r.first_cell);
        out.push_back(r.row);
        put16(out, r.start);
    }
    for (std::uint16_t v : values) put16(out, v);
    return out;
}

// Works out the pool layout before writing, because the header and the entry table need the pool
// size and string offsets. The file is then a 20-byte header, 8 bytes per entry, the keys and one
// block per pool.
MltxFile mltx_file(const std::vector<std::string>& keys, const std::vector<std::vector<std::string>>& pools) {
    MltxFile f;
    std::uint32_t offset = 0;
    for (std::size_t e = 0; e < keys.size(); ++e) {
        f.string_offsets.push_back(offset);
        // Starts at 1 so that an entry missing from every pool still has its closing 0. With pools
        // {ab, c} and {abcd}, entry 0 takes 5 bytes, entry 1 starts at 5 and takes 2, and the pool
        // size is 7.
        std::size_t room = 1;
        for (const auto& pool : pools)
            if (e < pool.size()) room = std::max(room, pool[e].size() + 1);
        offset += static_cast<std::uint32_t>(room);
    }
    f.pool_size = std::max<std::uint32_t>(offset, 1);
    Bytes out = {'M', 'L', 'T', 'X'};
    put32(out, 2);
    put32(out, 0); // data offset, patched below
    put32(out, static_cast<std::uint32_t>(keys.size()));
    put32(out, f.pool_size);
    const std::size_t entries_at = out.size();
    out.resize(out.size() + 8 * keys.size());
    for (std::size_t e = 0; e < keys.size(); ++e) {
        // The key is appended just below, so the present end of the file is its offset. The string
        // offset beside it counts from the start of a pool, not of the file.
        poke_u32(out, entries_at + 8 * e, here(out));
        poke_u32(out, entries_at + 8 * e + 4, f.string_offsets[e]);
        put_text(out, keys[e]);
    }
    f.data = here(out);
    poke_u32(out, 8, f.data);
    for (const auto& pool : pools) {
        // The zero fill supplies the closing bytes and leaves empty strings where a pool is
        // shorter than the key list. Strings beyond the last key have no offset and are left out.
        Bytes block(f.pool_size, 0);
        for (std::size_t e = 0; e < keys.size() && e < pool.size(); ++e)
            std::copy(pool[e].begin(), pool[e].end(), block.begin() + f.string_offsets[e]);
        out.insert(out.end(), block.begin(), block.end());
    }
    f.bytes = std::move(out);
    return f;
}

namespace {

// What the two FT01 versions write differently: the font header's metric bytes, the glyph's
// bytes before its profile pointers, the name's end and a texture set shared with an earlier font.
std::array<std::uint8_t, 8> metrics_of(const Ft01Font& font) {
    // The order is the file layout, since ft01_bytes copies these to bytes 12 to 19 of the font
    // header. Signed values keep their bit pattern, so -1 is stored as 0xFF.
    return {font.cell_width,
            font.line_height,
            static_cast<std::uint8_t>(font.ascent),
            font.profile_length,
            font.kanji_advance,
            font.kanji_height,
            static_cast<std::uint8_t>(font.kanji_x_offset),
            static_cast<std::uint8_t>(font.kanji_y_offset)};
}
std::array<std::uint8_t, 8> metrics_of(const Ft01V1Font& font) {
    std::array<std::uint8_t, 8> m{};
    std::copy(std::begin(font.metrics), std::end(font.metrics), m.begin());
    return m;
}
// Eight bytes; the two profile pointers that ft01_bytes appends make the glyph 16 bytes long.
void put_glyph(Bytes& out, const Ft01Glyph& glyph) {
    out.push_back(static_cast<std::uint8_t>(glyph.x_offset));
    out.push_back(static_cast<std::uint8_t>(glyph.y_offset));
    out.push_back(glyph.width);
    out.push_back(glyph.height);
    out.push_back(glyph.advance);
    out.push_back(glyph.picture_x);
    put16(out, glyph.picture_y);
}
// Twelve bytes, the three zeros included, so a glyph is 20 bytes long with its two profile
// pointers.
void put_glyph(Bytes& out, const Ft01V1Glyph& glyph) {
    out.insert(out.end(), std::begin(glyph.bytes), std::end(glyph.bytes));
    out.resize(out.size() + 3, 0);
    put16(out, static_cast<std::uint16_t>(glyph.first_value));
    put16(out, static_cast<std::uint16_t>(glyph.second_value));
}
bool name_terminated(const Ft01Font&) { return true; }
bool name_terminated(const Ft01V1Font& font) { return font.name_terminated; }
int shared_texture(const Ft01Font&) { return -1; }
int shared_texture(const Ft01V1Font& font) { return font.shared_texture; }

// Header (font table at `table`), font table, texture table, then per font its header, name,
// profiles and glyphs, then the texture sets on a 16-byte grid.
template <class Font>
Ft01File ft01_bytes(const std::vector<Font>& fonts, std::uint16_t version, std::uint32_t table) {
    using Glyph = typename decltype(Font::glyphs)::value_type;
    // Two passes: the first writes the font records and their data, the second the textures, so no
    // picture set sits between two fonts.
    Ft01File f;
    Bytes out = {'F', 'T', '0', '1'};
    // Bytes 4 to 15 stay zero and the counts begin at 16. The header fields end at 28, so a table
    // at 32 leaves four zero bytes before it.
    out.resize(16, 0);
    const auto n = static_cast<std::uint32_t>(fonts.size());
    put16(out, static_cast<std::uint16_t>(n));
    put16(out, version);
    put32(out, table);
    put32(out, table + 4 * n);
    // Reserves four bytes per font in both tables. Two fonts with the table at 28 put the texture
    // table at 36 and the first font header at 44.
    out.resize(table + 8 * std::size_t{n}, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Font& font = fonts[i];
        align4(out);
        const std::uint32_t record = here(out);
        f.record_at.push_back(record);
        poke_u32(out, table + 4 * i, record);
        // Font header: name offset at 0, glyph offset at 4, first and last code at 8 and 10,
        // metrics from 12.
        out.resize(out.size() + 20, 0);
        poke_u16(out, record + 8, font.first);
        poke_u16(out, record + 10, font.last);
        const std::array<std::uint8_t, 8> metrics = metrics_of(font);
        std::copy(metrics.begin(), metrics.end(), out.begin() + record + 12);
        f.name_at.push_back(here(out));
        poke_u32(out, record, here(out));
        out.insert(out.end(), font.name.begin(), font.name.end());
        if (name_terminated(font)) out.push_back(0);
        // Profiles go out before the glyphs so that a glyph's profile index can be turned into a
        // file offset here.
        std::vector<std::uint32_t> profiles;
        for (const auto& profile : font.profiles) {
            profiles.push_back(here(out));
            for (std::int8_t b : profile) out.push_back(static_cast<std::uint8_t>(b));
        }
        f.profile_at.push_back(profiles);
        align4(out);
        const std::uint32_t glyphs = here(out);
        f.glyphs_at.push_back(glyphs);
        poke_u32(out, record + 4, glyphs);
        // The range includes both ends: 0x41 to 0x43 gives 3 glyphs. A reversed range gives none
        // instead of a huge unsigned count.
        const std::size_t count = font.last >= font.first ? std::size_t{font.last} - font.first + 1 : 0;
        for (std::size_t g = 0; g < count; ++g) {
            const Glyph glyph = g < font.glyphs.size() ? font.glyphs[g] : Glyph{};
            put_glyph(out, glyph);
            // A negative index writes offset 0; at() throws for an index past the font's profiles.
            put32(out, glyph.left_profile >= 0 ? profiles.at(static_cast<std::size_t>(glyph.left_profile)) : 0);
            put32(out, glyph.right_profile >= 0 ? profiles.at(static_cast<std::size_t>(glyph.right_profile)) : 0);
        }
        f.texture_at.push_back(0);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        while (out.size() % 16) out.push_back(0);
        const int shared = shared_texture(fonts[i]);
        // An earlier font's offset is already settled, while a later one still holds the 0
        // placeholder, so an index of this font or a later one falls through to the font's own
        // texture. Sharing with a font that has no texture copies its past-the-file offset.
        if (shared >= 0 && static_cast<std::uint32_t>(shared) < i) {
            f.texture_at[i] = f.texture_at[static_cast<std::size_t>(shared)];
        } else if (fonts[i].texture.empty()) {
            f.texture_at[i] = 0xFFFFFF00u;
        } else {
            f.texture_at[i] = here(out);
            out.insert(out.end(), fonts[i].texture.begin(), fonts[i].texture.end());
        }
        poke_u32(out, table + 4 * n + 4 * i, f.texture_at[i]);
    }
    f.bytes = std::move(out);
    return f;
}

} // namespace

Ft01File ft01_file(const std::vector<Ft01Font>& fonts) { return ft01_bytes(fonts, 0, 28); }

Ft01File ft01_v1_file(const std::vector<Ft01V1Font>& fonts, std::uint16_t version) {
    return ft01_bytes(fonts, version, 32);
}

std::vector<std::uint8_t> font_texture(std::uint32_t tw, std::uint32_t th, int textures,
                                       const std::function<std::uint32_t(int, std::uint32_t, std::uint32_t)>& texel) {
    const std::uint32_t w = 1u << tw, h = 1u << th;
    // Buffer width counts in units of 64 texels and is at least 1, so a 32-texel texture still
    // gets a full unit.
    const std::uint32_t bw = std::max<std::uint32_t>(1, w / 64);
    // Each texture's buffer starts on its own page run (CT32 pages are 64 x 32 texels, 32 blocks).
    const std::uint32_t pages = bw * std::max<std::uint32_t>(1, (h + 31) / 32);
    Tex1Builder builder;
    for (int k = 0; k < textures; ++k) {
        Bytes data;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) put32(data, texel(k, x, y));
        // A 128 x 64 texture has bw 2 and 2 * 2 = 4 pages, so texture 1 starts at block 128 and
        // texture 2 at 256. The product must stay below 65536 to fit the field.
        const auto bp = static_cast<std::uint16_t>(k * pages * 32);
        Tex0Fields f;
        f.tbp0 = bp;
        f.tbw = bw;
        f.psm = 0;
        f.tw = tw;
        f.th = th;
        // The texture entry and its buffer carry the same block and width, which ties texture k to
        // its own texels.
        builder.texture(f);
        builder.buffer(bp, static_cast<std::uint8_t>(bw), 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                       std::move(data));
    }
    return builder.build();
}

// Packs two nibbles to a byte, the left one in the low half, and starts each row on a fresh byte:
// a 3-wide row of 1, 2, 3 becomes 0x21, 0x03.
std::vector<std::uint8_t> knji_glyph_bytes(std::uint16_t width, std::uint16_t height, std::uint32_t glyph_bytes,
                                           const std::vector<std::uint8_t>& nibbles) {
    const std::uint32_t row = (width + 1u) / 2;
    Bytes out(glyph_bytes, 0);
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c) {
            // The source has no gaps between rows, unlike the target: at width 3, row 1 begins at
            // nibble 3 but at byte 2.
            const std::size_t n = std::size_t{r} * width + c;
            if (n >= nibbles.size()) continue;
            const std::size_t at = std::size_t{r} * row + c / 2;
            // glyph_bytes fixes the size of the cell: pixels past it are dropped, and spare bytes
            // stay zero.
            if (at >= out.size()) continue;
            out[at] |= static_cast<std::uint8_t>((nibbles[n] & 0x0F) << ((c & 1) ? 4 : 0));
        }
    return out;
}

KanjiFontFile knji_file(const std::vector<KanjiBlock>& blocks, const std::vector<std::vector<std::uint32_t>>& palettes) {
    KanjiFontFile f;
    Bytes out = {'K', 'N', 'J', 'I'};
    out.resize(16, 0);
    put16(out, static_cast<std::uint16_t>(blocks.size()));
    put16(out, static_cast<std::uint16_t>(palettes.size()));
    put32(out, 28);
    put32(out, 0);
    f.block_table = 28;
    out.resize(28 + 4 * blocks.size(), 0);
    f.palette_table = here(out);
    // Known once the block table is reserved: two blocks put the palettes at 28 + 8 = 36.
    poke_u32(out, 24, f.palette_table);
    // A palette takes 64 bytes in the file; short ones are filled with 0 and colours after the
    // 16th are left out.
    for (const auto& palette : palettes)
        for (std::size_t i = 0; i < 16; ++i) put32(out, i < palette.size() ? palette[i] : 0);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const KanjiBlock& block = blocks[b];
        // A cell 5 wide and 4 high takes 4 * ((5 + 1) / 2) = 12 bytes.
        const std::uint32_t glyph_bytes = block.glyph_bytes ? block.glyph_bytes : block.height * ((block.width + 1u) / 2);
        const std::uint32_t record = here(out);
        f.block_at.push_back(record);
        poke_u32(out, 28 + 4 * b, record);
        out.resize(out.size() + 24, 0);
        poke_u16(out, record, block.first);
        poke_u16(out, record + 2, block.last);
        poke_u32(out, record + 8, glyph_bytes);
        poke_u16(out, record + 12, block.width);
        poke_u16(out, record + 14, block.height);
        f.index_at.push_back(here(out));
        poke_u32(out, record + 16, here(out));
        const std::size_t count = block.last >= block.first ? std::size_t{block.last} - block.first + 1 : 0;
        std::uint32_t largest = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint16_t g = k < block.index.size() ? block.index[k] : 0;
            largest = std::max<std::uint32_t>(largest, g);
            put16(out, g);
        }
        // Without a name the offset at record + 20 keeps the 0 it got from the resize.
        if (!block.name.empty()) {
            poke_u32(out, record + 20, here(out));
            put_text(out, block.name);
        }
        align4(out);
        f.data_at.push_back(here(out));
        poke_u32(out, record + 4, here(out));
        // Writes enough cells for the highest index value: index {0, 5} with one picture gives 6
        // cells, the last five blank. Pictures that no code refers to are written too.
        const std::size_t glyphs = std::max<std::size_t>(largest + 1u, block.glyphs.size());
        for (std::size_t g = 0; g < glyphs; ++g) {
            const Bytes cell = knji_glyph_bytes(block.width, block.height, glyph_bytes,
                                                g < block.glyphs.size() ? block.glyphs[g] : std::vector<std::uint8_t>{});
            out.insert(out.end(), cell.begin(), cell.end());
        }
    }
    f.bytes = std::move(out);
    return f;
}

std::vector<std::uint8_t> kft0_file(std::uint16_t glyph_bytes, const std::vector<std::uint16_t>& index,
                                    const std::vector<std::uint8_t>& glyph_data) {
    Bytes out = {'K', 'F', 'T', '0'};
    put16(out, glyph_bytes);
    put16(out, 0);
    // The index has a fixed length, so the glyph data starts at 8 + 2 * 8836 = 17680 however many
    // entries are given.
    for (std::size_t i = 0; i < 8836; ++i) put16(out, i < index.size() ? index[i] : 0);
    out.insert(out.end(), glyph_data.begin(), glyph_data.end());
    return out;
}

} // namespace kelv::test
