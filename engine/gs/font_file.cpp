/*
 * Turns an FT01 font file into plain glyph, profile and picture data, and works out the kerning of
 * a glyph pair. For each font, parse() reads the glyph table before the textures, because the
 * glyphs tell how many picture rows are in use. One budget runs through all fonts of a file, so
 * repeated use of one texture set still adds up. Glyphs hold start positions in their own font's
 * profile list, so kerning() must be called on the font the glyphs came from.
 */
#include "engine/gs/font_file.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/gs/texture_pack.h"

#include <algorithm>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>

namespace torv::text {
namespace {

// Copies a profile into the font's list on first use and returns its start; glyphs that name the
// same offset share the copy. With a length of 8, the third distinct offset starts at 16. The map
// must serve one font only, as the list and the length do.
std::int32_t profile_index(const ByteView& v, std::uint32_t offset, std::uint8_t length,
                           std::map<std::uint32_t, std::int32_t>& seen, std::vector<std::int8_t>& profiles) {
    if (offset == 0) return -1;
    if (auto it = seen.find(offset); it != seen.end()) return it->second;
    if (!v.has(offset, length)) throw FormatError("font profile out of range");
    const auto index = static_cast<std::int32_t>(profiles.size());
    for (std::uint32_t k = 0; k < length; ++k) profiles.push_back(static_cast<std::int8_t>(v.u8(std::uint64_t{offset} + k)));
    seen.emplace(offset, index);
    return index;
}

// Fonts may share one record and one texture set, so a small file could ask for many
// decodes; what a file may decode is bounded by its size.
struct Budget {
    std::uint64_t left = 0;
    void spend(std::uint64_t units) {
        // Tested first because left is unsigned and would wrap to a huge allowance.
        if (units > left) throw FormatError("font textures too large for the file");
        left -= units;
    }
};

void decode_pictures(std::span<const std::uint8_t> set_bytes, std::uint32_t used_height, LatinFont& font, Budget& budget,
                     const texture_pack::Pack* pack) {
    if (!Tex1::is_tex1(set_bytes)) throw FormatError("font texture is not a Tex1 set");
    // The span reaches to the end of the file, so each font pays for all those bytes, and does so
    // before parsing and upload.
    budget.spend(set_bytes.size());
    const Tex1 set = Tex1::parse(set_bytes);
    auto memory = std::make_unique<GsMemory>();
    set.upload(set_bytes, *memory);
    const std::size_t count = std::min<std::size_t>(set.textures.size(), 2);
    for (std::size_t k = 0; k < count; ++k) {
        const Tex0& tex0 = set.textures[k].tex0;
        FontPicture& picture = font.pictures[k];
        picture.width = texture_side(tex0.tw);
        // Rows below the lowest glyph in use are not decoded.
        picture.height = std::min(texture_side(tex0.th), used_height);
        // A lone texture is charged twice because its picture is copied into the second slot
        // below: 256 x 100 costs 51,200 units, not 25,600. The charge comes before the decode, so
        // a refused picture is never allocated.
        budget.spend(std::uint64_t{picture.width} * picture.height * (count == 1 ? 2 : 1));
        picture.texels = memory->decode_rgba(tex0, picture.width, picture.height, 0, 0);
        if (auto image = texture_pack::replacement(pack, set_bytes, k, Tex1::Region{0, 0, picture.width, picture.height}))
            font.replacements[k] = FontPicture{image->width, image->height, std::move(image->texels)};
    }
    // With one texture, both slots hold the same picture, so either index works. A set without
    // textures leaves both empty.
    if (count == 1) {
        font.pictures[1] = font.pictures[0];
        font.replacements[1] = font.replacements[0];
    }
}

} // namespace

FontFile FontFile::parse(std::span<const std::uint8_t> bytes, const texture_pack::Pack* pack) {
    if (bytes.size() < 4 || bytes[0] != 'F' || bytes[1] != 'T' || bytes[2] != '0' || bytes[3] != '1')
        throw FormatError("not an FT01 font file");
    const ByteView v(bytes);
    v.need(0, kFontHeaderSize);
    const std::uint16_t count = v.u16(16);
    // Offsets are held in 64 bits so that adding to one near the 32-bit limit cannot wrap round to
    // the start of the file.
    const std::uint64_t font_table = v.u32(20);
    const std::uint64_t texture_table = v.u32(24);
    FontFile file;
    // Each font needs a 4-byte table entry, so a count above a quarter of the file size can never
    // be filled and must not decide the allocation.
    file.fonts.reserve(std::min<std::uint64_t>(count, bytes.size() / 4));
    // A file of 10,000 bytes gets 640,000 + 2,097,152 = 2,737,152 units.
    Budget budget{kTexelsPerFileByte * bytes.size() + kFreeTexels};
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t record = v.u32(font_table + 4 * i);
        const std::uint64_t name_at = v.u32(record);
        if (name_at >= bytes.size()) throw FormatError("font name offset out of range");
        LatinFont font;
        font.name = v.text(name_at, bytes.size() - name_at);
        const std::uint64_t glyph_table = v.u32(record + 4);
        font.first = v.u16(record + 8);
        font.last = v.u16(record + 10);
        font.cell_width = v.u8(record + 12);
        font.line_height = v.u8(record + 13);
        font.ascent = v.i8(record + 14);
        font.profile_length = v.u8(record + 15);
        font.kanji_advance = v.u8(record + 16);
        font.kanji_height = v.u8(record + 17);
        font.kanji_x_offset = v.i8(record + 18);
        font.kanji_y_offset = v.i8(record + 19);
        // Keeps the glyph count below at 1 or more; codes 32 to 126 give 95.
        if (font.last < font.first) throw FormatError("font has an empty code range");

        const std::uint64_t glyph_count = std::uint64_t{font.last} - font.first + 1;
        // Reserves no more glyphs than the bytes after the table offset can hold. The has() test
        // guards the subtraction, which would wrap for an offset past the end.
        font.glyphs.reserve(v.has(glyph_table, 0) ? std::min<std::uint64_t>(glyph_count, (bytes.size() - glyph_table) / kGlyphRecordSize)
                                                  : 0);
        std::map<std::uint32_t, std::int32_t> seen;
        // Starts at 1 so that a font with no visible glyph still decodes one row.
        std::uint32_t used_height = 1;
        for (std::uint64_t g = 0; g < glyph_count; ++g) {
            const std::uint64_t at = glyph_table + g * kGlyphRecordSize;
            if (!v.has(at, kGlyphRecordSize)) throw FormatError("glyph table out of range");
            FontGlyph glyph;
            glyph.x_offset = v.i8(at);
            glyph.y_offset = v.i8(at + 1);
            glyph.width = v.u8(at + 2);
            glyph.height = v.u8(at + 3);
            glyph.advance = v.u8(at + 4);
            glyph.picture_x = v.u8(at + 5);
            glyph.picture_y = v.u16(at + 6);
            glyph.left_profile = profile_index(v, v.u32(at + 8), font.profile_length, seen, font.profiles);
            glyph.right_profile = profile_index(v, v.u32(at + 12), font.profile_length, seen, font.profiles);
            // A glyph at picture y 100 with height 20 needs 120 rows. Glyphs of width 0 take
            // nothing from the picture, so their position is ignored.
            if (glyph.width != 0) used_height = std::max<std::uint32_t>(used_height, std::uint32_t{glyph.picture_y} + glyph.height);
            font.glyphs.push_back(glyph);
        }

        const std::uint64_t texture_at = v.u32(texture_table + 4 * i);
        // subspan() must not start past the end, so a bad offset becomes an empty span and is left
        // to the Tex1 check in decode_pictures().
        const auto set_bytes = texture_at < bytes.size() ? bytes.subspan(static_cast<std::size_t>(texture_at))
                                                         : std::span<const std::uint8_t>();
        decode_pictures(set_bytes, used_height, font, budget, pack);
        file.fonts.push_back(std::move(font));
    }
    return file;
}

// Adds the left glyph's right profile to the right glyph's left profile entry by entry and returns
// the smallest sum: 3 + 4 and 1 + 2 give 3. A missing profile, or one that does not fit in this
// font's list, gives 0.
int LatinFont::kerning(const FontGlyph& left, const FontGlyph& right) const {
    if (left.right_profile < 0 || right.left_profile < 0 || profile_length == 0) return 0;
    const auto l = static_cast<std::size_t>(left.right_profile);
    const auto r = static_cast<std::size_t>(right.left_profile);
    if (l + profile_length > profiles.size() || r + profile_length > profiles.size()) return 0;
    const std::int8_t* a = profiles.data() + r;
    const std::int8_t* b = profiles.data() + l;
    std::size_t k = 0;
    unsigned best = 127;
#if defined(__SSE2__)
    // Saturating byte sums, their low seven bits, and the smallest, 16 entries at a time.
    if (profile_length >= 16) {
        __m128i low = _mm_set1_epi8(0x7F);
        const __m128i mask = _mm_set1_epi8(0x7F);
        for (; k + 16 <= profile_length; k += 16) {
            const __m128i sum = _mm_adds_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)));
            // Masked bytes lie in 0..127, so the unsigned minimum orders them correctly; SSE2 has
            // no signed byte minimum.
            low = _mm_min_epu8(low, _mm_and_si128(sum, mask));
        }
        // Folds the 16 minima into the lowest byte by halves. The shifts bring in zeros from the
        // top, but these never reach the bytes that the next fold takes into byte 0.
        low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 2));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 1));
        best = static_cast<unsigned>(_mm_cvtsi128_si32(low)) & 0xFF;
    }
#endif
    // Handles what the blocks leave over, such as the last 8 of 40 entries, or the whole profile
    // without SSE2. The clamp and mask match the vector path, so both give the same result; a sum
    // of -3 counts as 125 in either.
    for (; k < profile_length; ++k) {
        const int s = std::clamp(a[k] + b[k], -128, 127);
        best = std::min<unsigned>(best, static_cast<unsigned>(s) & 0x7F);
    }
    return static_cast<int>(best);
}

} // namespace torv::text
