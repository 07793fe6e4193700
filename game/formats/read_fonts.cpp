/*
 * Reads an FT01 file into fonts with glyphs, kerning profiles and decoded pictures. Version 0 goes
 * to the engine's own parser, while version 1 is read here, font by font: header, glyph table,
 * profiles, then the texture set with the same table position. Offsets are checked before use, and
 * one budget shared by all fonts is charged as data is read, decoded and copied. A broken file
 * ends in a `FormatError`, with no partial result.
 */
#include "game/formats/read_fonts.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"

#include <map>
#include <memory>

namespace kelv::menu {

namespace {

using torv::ByteView;
using torv::FormatError;
using torv::text::FontGlyph;
using torv::text::FontPicture;
using torv::text::LatinFont;

constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint64_t kFontHeaderSize = 20;
constexpr std::uint64_t kGlyphSize = 20;
constexpr std::uint64_t kMaxFonts = 256;

// Fonts may share glyph tables and texture sets, so a small file could ask for gigabytes.
struct Budget {
    std::uint64_t left = 0;
    // Comparing before subtracting keeps the unsigned `left` from wrapping round. A refused charge
    // leaves it unchanged.
    void spend(std::uint64_t bytes, const char* message) {
        if (bytes > left) throw FormatError(message);
        left -= bytes;
    }
};

struct Pictures {
    FontPicture picture[2];
};

// `set_bytes` runs from the set's start to the end of the file, so the first charge is that whole
// tail, not the set's own size.
Pictures decode_set(std::span<const std::uint8_t> set_bytes, Budget& budget) {
    if (!torv::Tex1::is_tex1(set_bytes)) throw FormatError("FT01: no texture set");
    budget.spend(set_bytes.size(), "FT01: texture set outside the file");
    const torv::Tex1 set = torv::Tex1::parse(set_bytes);
    Pictures out;
    const std::size_t count = std::min<std::size_t>(set.textures.size(), 2);
    if (count == 0) return out;
    auto memory = std::make_unique<torv::GsMemory>();
    // The upload must come before any `decode`, which reads the texture back from this memory.
    set.upload(set_bytes, *memory);
    for (std::size_t k = 0; k < count; ++k) {
        const auto region = set.region(k);
        // Charged before the pixels are produced. The 64-bit factor keeps the product from
        // overflowing: a 256 x 128 texture costs 131072 bytes.
        budget.spend(std::uint64_t{region.width} * region.height * 4, "FT01: texture set outside the file");
        auto image = set.decode(*memory, k);
        out.picture[k] = FontPicture{image.width, image.height, std::move(image.pixels)};
    }
    // A set with one texture serves as both pictures. A set with none leaves both empty.
    if (count == 1) out.picture[1] = out.picture[0];
    return out;
}

// Copies a profile into the font's shared array once and returns its start there. With length 24
// the first profile gets 0 and the next new one 24, while a repeated offset returns the earlier
// index. An offset of 0 means no profile and gives -1, which the layout's kerning tests for.
std::int32_t profile_index(const ByteView& v, std::uint64_t offset, std::uint8_t length,
                           std::map<std::uint64_t, std::int32_t>& seen, LatinFont& font, Budget& budget) {
    if (offset == 0) return -1;
    if (const auto it = seen.find(offset); it != seen.end()) return it->second;
    if (!v.has(offset, length)) throw FormatError("FT01: profile outside the file");
    budget.spend(length, "FT01: glyph outside the file");
    const auto index = static_cast<std::int32_t>(font.profiles.size());
    for (std::uint64_t k = 0; k < length; ++k) font.profiles.push_back(static_cast<std::int8_t>(v.u8(offset + k)));
    seen.emplace(offset, index);
    return index;
}

} // namespace

torv::text::FontFile read_fonts(std::span<const std::uint8_t> bytes, const torv::texture_pack::Pack* pack) {
    if (bytes.size() < kHeaderSize || !torv::has_magic(bytes, "FT01")) throw FormatError("not an FT01 font file");
    const ByteView v(bytes);
    const std::uint64_t size = bytes.size();
    const std::uint64_t count = v.u16(16);
    const std::uint16_t version = v.u16(18);
    if (version == 0) return torv::text::FontFile::parse(bytes, pack);
    const std::uint64_t font_table = v.u32(20);
    const std::uint64_t texture_table = v.u32(24);
    if (version != 1 || count > kMaxFonts || !v.has(font_table, count * 4) || !v.has(texture_table, count * 4))
        throw FormatError("FT01: bad header");

    // Grows with the file's size, so a larger file may expand to more data.
    Budget budget{kFontBytesPerFileByte * size};
    std::map<std::uint64_t, Pictures> sets; // decoded once per offset
    torv::text::FontFile file;
    file.fonts.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t header = v.u32(font_table + 4 * i);
        if (!v.has(header, kFontHeaderSize)) throw FormatError("FT01: font outside the file");
        const std::uint64_t name_at = v.u32(header);
        if (name_at >= size) throw FormatError("FT01: name outside the file");
        LatinFont font;
        font.name = v.text(name_at, size - name_at);
        budget.spend(font.name.size(), "FT01: name outside the file");
        const std::uint64_t glyph_table = v.u32(header + 4);
        font.first = v.u16(header + 8);
        font.last = v.u16(header + 10);
        // The game font's order: bytes 14 and 15 change places.
        font.cell_width = v.u8(header + 12);
        font.line_height = v.u8(header + 13);
        font.ascent = static_cast<std::int8_t>(v.u8(header + 14));
        font.profile_length = v.u8(header + 15);
        font.kanji_advance = v.u8(header + 16);
        font.kanji_height = v.u8(header + 17);
        font.kanji_x_offset = static_cast<std::int8_t>(v.u8(header + 18));
        font.kanji_y_offset = static_cast<std::int8_t>(v.u8(header + 19));
        if (font.last < font.first) throw FormatError("FT01: empty code range");

        // Both ends are included, so equal codes mean one glyph and the full range 0 to 65535
        // means 65536.
        const std::uint64_t glyph_count = std::uint64_t{font.last} - font.first + 1;
        // The whole table is checked here, which covers the fixed-offset reads in the loop and
        // comes before the memory is reserved.
        if (!v.has(glyph_table, glyph_count * kGlyphSize)) throw FormatError("FT01: glyph outside the file");
        budget.spend(glyph_count * sizeof(FontGlyph), "FT01: glyph outside the file");
        font.glyphs.reserve(glyph_count);
        // Made anew for each font, because the indexes refer to that font's own profile array and
        // its profile length.
        std::map<std::uint64_t, std::int32_t> seen;
        for (std::uint64_t g = 0; g < glyph_count; ++g) {
            const std::uint64_t at = glyph_table + g * kGlyphSize;
            FontGlyph glyph;
            glyph.x_offset = static_cast<std::int8_t>(v.u8(at));
            glyph.y_offset = static_cast<std::int8_t>(v.u8(at + 1));
            glyph.width = v.u8(at + 2);
            glyph.height = v.u8(at + 3);
            // A size of 255 by 255 stands for no picture. The advance and offsets are kept, so
            // such a glyph can still move the pen.
            if (glyph.width == 255 && glyph.height == 255) glyph.width = glyph.height = 0;
            glyph.advance = v.u8(at + 4);
            glyph.picture_x = v.u16(at + 8);
            glyph.picture_y = v.u16(at + 10);
            glyph.left_profile = profile_index(v, v.u32(at + 12), font.profile_length, seen, font, budget);
            glyph.right_profile = profile_index(v, v.u32(at + 16), font.profile_length, seen, font, budget);
            font.glyphs.push_back(glyph);
        }

        const std::uint64_t set_at = v.u32(texture_table + 4 * i);
        if (set_at >= size) throw FormatError("FT01: texture set outside the file");
        // Fonts naming the same offset share one decoding, so `decode_set` and its charges run
        // once for each distinct set.
        auto it = sets.find(set_at);
        if (it == sets.end())
            it = sets.emplace(set_at, decode_set(bytes.subspan(static_cast<std::size_t>(set_at)), budget)).first;
        for (int k = 0; k < 2; ++k) {
            const FontPicture& picture = it->second.picture[k];
            // The cache holds the decoded pictures; every font's copy is charged too.
            budget.spend(picture.texels.size() * 4, "FT01: texture set outside the file");
            font.pictures[k] = picture;
        }
        file.fonts.push_back(std::move(font));
    }
    return file;
}

} // namespace kelv::menu
