/*
 * Checks how FontFile::parse turns the bytes of an FT01 file into LatinFont values: glyphs, shared
 * kerning profiles and pictures decoded from a Tex1 set. base_font() describes a small font,
 * ft01_file() turns it into bytes and reports where its parts landed, and a test then parses these
 * bytes or first pokes fields in them to provoke an error. error_of() gives the message of a
 * failure, or an empty string when nothing failed. The kerning tests go past the parser and fill a
 * LatinFont by hand.
 */
#include "engine/gs/font_file.h"

#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"
#include "tests/support/font_files.h"
#include "tests/support/format_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::text;
using kelv::test::error_of;
using kelv::test::Ft01Font;
using kelv::test::Ft01Glyph;
using kelv::test::ft01_file;
using kelv::test::font_texture;
using kelv::test::poke_u16;
using kelv::test::poke_u32;

// Texture k: texel (x, y) has red x, green y, blue k and console alpha 0x40 (half).
std::uint32_t pattern(int k, std::uint32_t x, std::uint32_t y) {
    return x | (y << 8) | (static_cast<std::uint32_t>(k) << 16) | (0x40u << 24);
}

// Three glyphs cover the codes 0x41 to 0x43. The last two numbers of a glyph index the profiles
// list, with -1 for none: the first two glyphs share left profile 0 and right profile 1, while the
// third has neither profile and no picture.
Ft01Font base_font(int textures = 1) {
    Ft01Font f;
    f.name = "sw_16";
    f.first = 0x41;
    f.last = 0x43;
    f.cell_width = 9;
    f.line_height = 18;
    f.ascent = -3;
    f.profile_length = 3;
    f.kanji_advance = 20;
    f.kanji_height = 19;
    f.kanji_x_offset = -1;
    f.kanji_y_offset = -2;
    f.profiles = {{1, 2, 3}, {10, -1, 4}};
    // The rows in use follow from picture y plus height: 0 + 6 for the first glyph and 2 + 3 for
    // the second, so 6 of the texture's 16 rows.
    f.glyphs = {{1, -2, 5, 6, 7, 0, 0, 0, 1}, {0, 0, 4, 3, 5, 8, 2, 0, 1}, {0, 0, 0, 0, 4, 0, 0, -1, -1}};
    f.texture = font_texture(4, 4, textures, pattern);
    return f;
}

TEST(FontFile, ReadsRecordGlyphsAndPictures) {
    const FontFile file = FontFile::parse(ft01_file({base_font(2)}).bytes, nullptr);
    ASSERT_EQ(file.fonts.size(), 1u);
    const LatinFont& f = file.fonts[0];
    EXPECT_EQ(f.name, "sw_16");
    EXPECT_EQ(f.first, 0x41);
    EXPECT_EQ(f.last, 0x43);
    EXPECT_EQ(f.cell_width, 9);
    EXPECT_EQ(f.line_height, 18);
    EXPECT_EQ(f.ascent, -3);
    EXPECT_EQ(f.profile_length, 3);
    EXPECT_EQ(f.kanji_advance, 20);
    EXPECT_EQ(f.kanji_height, 19);
    EXPECT_EQ(f.kanji_x_offset, -1);
    EXPECT_EQ(f.kanji_y_offset, -2);
    ASSERT_EQ(f.glyphs.size(), 3u);
    EXPECT_EQ(f.glyphs[0].x_offset, 1);
    EXPECT_EQ(f.glyphs[0].y_offset, -2);
    EXPECT_EQ(f.glyphs[1].picture_x, 8);
    EXPECT_EQ(f.glyphs[1].picture_y, 2);
    // Pictures are 16 wide and cut to the rows glyphs use (6).
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(f.pictures[k].width, 16u);
        EXPECT_EQ(f.pictures[k].height, 6u);
        // 16 * 6 texels. This has to hold before the next check, which reads texel 5 * 16 + 3 =
        // 83.
        ASSERT_EQ(f.pictures[k].texels.size(), 96u);
        // Console alpha 0x40 doubles to 0x80.
        EXPECT_EQ(f.pictures[k].texels[5 * 16 + 3], pattern(k, 3, 5) + (0x40u << 24));
        // No pack was passed, so the replacement stays empty, with width 0.
        EXPECT_EQ(f.replacements[k].width, 0u);
    }
}

// The code range includes both ends, so the glyph count is last - first + 1. It comes from the
// record and not from the three glyphs that f still lists.
TEST(FontFile, EqualFirstAndLastGiveOneGlyphAndALowerLastFails) {
    Ft01Font f = base_font();
    f.last = f.first;
    EXPECT_EQ(FontFile::parse(ft01_file({f}).bytes, nullptr).fonts[0].glyphs.size(), 1u);
    auto bytes = ft01_file({f}).bytes;
    const auto at = ft01_file({f}).record_at[0];
    // A record holds the first code at offset 8 and the last at offset 10. A last code of 0x40
    // below a first code of 0x41 would give a count of 0, which is refused.
    poke_u16(bytes, at + 10, static_cast<std::uint16_t>(f.first - 1));
    EXPECT_EQ(error_of([&] { FontFile::parse(bytes, nullptr); }), "font has an empty code range");
}

// Parsed profile fields are start positions in one flat array, not list indexes: with a profile
// length of 3, right profile 1 starts at 1 * 3 = 3. Both glyphs point at the same entries, so the
// array holds 6 values and not 12.
TEST(FontFile, SharedProfilesAreStoredOnce) {
    const LatinFont f = FontFile::parse(ft01_file({base_font()}).bytes, nullptr).fonts[0];
    EXPECT_EQ(f.glyphs[0].left_profile, 0);
    EXPECT_EQ(f.glyphs[1].left_profile, 0);
    EXPECT_EQ(f.glyphs[0].right_profile, 3);
    EXPECT_EQ(f.glyphs[1].right_profile, 3);
    EXPECT_EQ(f.glyphs[2].left_profile, -1);
    EXPECT_EQ(f.profiles, (std::vector<std::int8_t>{1, 2, 3, 10, -1, 4}));
    // Kerning is 0 when the left glyph has no right profile or the right glyph has no left one.
    // The -1 that marks this must not be used as a position.
    EXPECT_EQ(f.kerning(f.glyphs[0], f.glyphs[2]), 0);
    EXPECT_EQ(f.kerning(f.glyphs[2], f.glyphs[0]), 0);
    // Right profile {10, -1, 4} against left profile {1, 2, 3}: sums 11, 1, 7.
    EXPECT_EQ(f.kerning(f.glyphs[0], f.glyphs[1]), 1);
}

// Each sum is clamped to -128..127 and cut to its low seven bits before the smallest is taken. The
// third case pins this order: -5 + 3 = -2 becomes 126, so 20 + 30 = 50 wins. Taking the minimum
// first would pick -2 and end at 126.
TEST(FontFile, KerningSaturatesAndWrapsNegativeSums) {
    struct Case {
        std::vector<std::int8_t> left, right;
        int want;
    };
    for (const Case& c : {Case{{100, 127, 64}, {27, 127, 64}, 127}, Case{{-1, 100}, {0, 100}, 127},
                          Case{{-5, 20}, {3, 30}, 50}, Case{{-128, 0}, {-128, 0}, 0}, Case{{0, 0}, {0, 0}, 0}}) {
        LatinFont f;
        f.profile_length = static_cast<std::uint8_t>(c.left.size());
        f.profiles = c.left;
        f.profiles.insert(f.profiles.end(), c.right.begin(), c.right.end());
        FontGlyph left, right;
        // The facing sides meet: the left glyph's right profile is added to the right glyph's left
        // profile. c.left fills the front of the array and c.right follows it.
        left.right_profile = 0;
        right.left_profile = static_cast<std::int32_t>(c.left.size());
        EXPECT_EQ(f.kerning(left, right), c.want);
    }
}

// Both halves of the array alternate 90 and 100 in step, so sums without a planted entry saturate
// at 127. The planted pair gives 4 + 5 = 9 or -60 - 70 = -130. Position 3 lies in the first block,
// position 37 in the tail, which starts at 32.
TEST(FontFile, LongProfilesKernAsEntryByEntry) {
    // 40 entries: the bulk in blocks of 16 and a tail of 8, with the smallest in either part.
    for (std::size_t smallest : {3u, 37u}) {
        for (int negative : {0, 1}) {
            LatinFont f;
            f.profile_length = 40;
            for (int i = 0; i < 80; ++i) f.profiles.push_back(static_cast<std::int8_t>(i % 2 ? 100 : 90));
            f.profiles[smallest] = negative ? -60 : 4;
            f.profiles[40 + smallest] = negative ? -70 : 5;
            FontGlyph left, right;
            left.right_profile = 40;
            right.left_profile = 0;
            // 90 + 90 saturates at 127; -130 saturates at -128, whose low seven bits are 0.
            EXPECT_EQ(f.kerning(left, right), negative ? 0 : 9) << smallest;
        }
    }
}

// With one texture in the set, variant 1 gets the same texels as variant 0. With two, pattern()
// puts k into blue, so the pictures must differ.
TEST(FontFile, OneTextureServesBothVariants) {
    const LatinFont f = FontFile::parse(ft01_file({base_font(1)}).bytes, nullptr).fonts[0];
    EXPECT_EQ(f.pictures[1].texels, f.pictures[0].texels);
    EXPECT_EQ(f.pictures[1].width, 16u);
    const LatinFont two = FontFile::parse(ft01_file({base_font(2)}).bytes, nullptr).fonts[0];
    EXPECT_NE(two.pictures[1].texels, two.pictures[0].texels);
}

TEST(FontFile, GlyphsWithoutPicturesStillDecodeOneRow) {
    Ft01Font f = base_font();
    // Width 0 takes a glyph out of the row count even where its height is still 6 or 3. No row is
    // then in use, yet the picture keeps one.
    for (auto& g : f.glyphs) g.width = 0;
    const LatinFont font = FontFile::parse(ft01_file({f}).bytes, nullptr).fonts[0];
    EXPECT_EQ(font.pictures[0].height, 1u);
    EXPECT_EQ(font.pictures[0].texels.size(), 16u);
}

TEST(FontFile, TextureSidesAreCappedAt1024) {
    Ft01Font f = base_font();
    // This glyph claims rows 2000 to 2005, so cutting to the rows in use cannot be what brings the
    // height down to 1,024.
    f.glyphs[0].picture_y = 2000;
    auto file = ft01_file({f});
    // Ask for 2^15 x 2^15 texels through the TEX0 word of the set.
    Ft01Font probe = f;
    kelv::test::Tex0Fields t;
    t.tw = 15;
    t.th = 15;
    kelv::test::Tex1Builder builder;
    builder.texture(t);
    // Just 64 bytes of data stand behind the claimed 32,768 x 32,768 texels. The picture's sides
    // follow the TEX0 fields and the cap, not the size of the buffer.
    builder.buffer(0, 1, 0, 4, 4, std::vector<std::uint8_t>(64, 0x11));
    probe.texture = builder.build();
    const LatinFont font = FontFile::parse(ft01_file({probe}).bytes, nullptr).fonts[0];
    EXPECT_EQ(font.pictures[0].width, 1024u);
    EXPECT_EQ(font.pictures[0].height, 1024u);
}

// The bytes are copied anew from good or tail before a new field is broken, so one case does not
// leak into the message of the next.
TEST(FontFile, Errors) {
    const Ft01Font f = base_font();
    const auto good = ft01_file({f});
    EXPECT_EQ(error_of([] { FontFile::parse(std::vector<std::uint8_t>{'F', 'T', '0'}, nullptr); }), "not an FT01 font file");
    EXPECT_EQ(error_of([] { FontFile::parse(std::vector<std::uint8_t>{'F', 'T', '0', '2', 0, 0}, nullptr); }), "not an FT01 font file");
    auto bytes = good.bytes;
    // A record begins with its name offset. The file size is the first position past the end and
    // so the smallest offset that has to fail.
    poke_u32(bytes, good.record_at[0], static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(error_of([&] { FontFile::parse(bytes, nullptr); }), "font name offset out of range");
    // Without a texture the glyph table ends the file: one more code runs past it.
    Ft01Font bare = f;
    bare.texture.clear();
    const auto tail = ft01_file({bare});
    // Glyph entries take 16 bytes. This makes sure that a fourth entry would cross the end of the
    // file, which the case with last + 1 relies on.
    ASSERT_GT(tail.glyphs_at[0] + 4 * 16, tail.bytes.size());
    EXPECT_EQ(error_of([&] { FontFile::parse(tail.bytes, nullptr); }), "font texture is not a Tex1 set");
    bytes = tail.bytes;
    // The glyph table is checked before the texture: this file lacks a texture as well, yet the
    // message names the table.
    poke_u16(bytes, tail.record_at[0] + 10, static_cast<std::uint16_t>(f.last + 1));
    EXPECT_EQ(error_of([&] { FontFile::parse(bytes, nullptr); }), "glyph table out of range");
    bytes = good.bytes;
    // Offset 8 of a glyph points to a profile. Only two bytes are left there for a profile of
    // three.
    poke_u32(bytes, good.glyphs_at[0] + 8, static_cast<std::uint32_t>(bytes.size() - 2));
    EXPECT_EQ(error_of([&] { FontFile::parse(bytes, nullptr); }), "font profile out of range");
    bytes = good.bytes;
    // The header takes 28 bytes. With one font the record offset sits at 28 and the texture offset
    // at 32. It is first sent past the end, then to the name, which lies inside the file but is no
    // Tex1 set.
    poke_u32(bytes, 28 + 4, static_cast<std::uint32_t>(bytes.size() + 16));
    EXPECT_EQ(error_of([&] { FontFile::parse(bytes, nullptr); }), "font texture is not a Tex1 set");
    bytes = good.bytes;
    poke_u32(bytes, 28 + 4, good.name_at[0]);
    EXPECT_EQ(error_of([&] { FontFile::parse(bytes, nullptr); }), "font texture is not a Tex1 set");
    // A code range of 65,536 glyphs over a small file.
    bytes = tail.bytes;
    // 65,536 entries of 16 bytes need 1 MiB. The count must be worked out in more than 16 bits,
    // where 0xFFFF - 0 + 1 would wrap to 0 and look like an empty range.
    poke_u16(bytes, tail.record_at[0] + 8, 0);
    poke_u16(bytes, tail.record_at[0] + 10, 0xFFFF);
    EXPECT_EQ(error_of([&] { FontFile::parse(bytes, nullptr); }), "glyph table out of range");
    // Every cut of a good file is refused with a message.
    for (std::size_t cut = 0; cut < good.bytes.size(); ++cut) {
        const std::vector<std::uint8_t> part(good.bytes.begin(), good.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_NE(error_of([&] { FontFile::parse(part, nullptr); }), "") << cut;
    }
    // A file with no fonts is valid and gives an empty list.
    EXPECT_EQ(FontFile::parse(ft01_file({}).bytes, nullptr).fonts.size(), 0u);
}

TEST(FontFile, ManyFontsSharingOneSetAreBounded) {
    // 60,000 fonts naming one record and one 1024 x 1024 texture would decode 240 GB.
    kelv::test::Tex0Fields t;
    t.tw = 10;
    t.th = 10;
    kelv::test::Tex1Builder builder;
    builder.texture(t);
    builder.buffer(0, 1, 0, 4, 4, std::vector<std::uint8_t>(64, 0x11));
    const auto set = builder.build();
    const std::uint32_t fonts = 60000;
    // After the header come two tables of 4 bytes per font, record offsets at 28 and texture
    // offsets at 240,028. The one shared record therefore starts at 480,028.
    const std::uint32_t record = 28 + 8 * fonts;
    std::vector<std::uint8_t> bytes = {'F', 'T', '0', '1'};
    bytes.resize(record + 48, 0);
    poke_u16(bytes, 16, static_cast<std::uint16_t>(fonts));
    poke_u32(bytes, 20, 28);
    poke_u32(bytes, 24, 28 + 4 * fonts);
    for (std::uint32_t i = 0; i < fonts; ++i) {
        poke_u32(bytes, 28 + 4 * i, record);
        // Each texture offset names record + 48, the end of the zeroed part. The set must be
        // appended exactly there, with nothing put in before it.
        poke_u32(bytes, 28 + 4 * fonts + 4 * i, record + 48);
    }
    poke_u32(bytes, record, record + 20);     // name "" at the glyph's zero bytes
    poke_u32(bytes, record + 4, record + 24); // one glyph
    poke_u16(bytes, record + 8, 0x41);
    poke_u16(bytes, record + 10, 0x41);
    bytes[record + 24 + 2] = 1;                // width
    bytes[record + 24 + 3] = 4;                // height
    poke_u16(bytes, record + 24 + 6, 1020);    // picture y: all 1,024 rows are used
    bytes.insert(bytes.end(), set.begin(), set.end());
    EXPECT_EQ(error_of([&] { FontFile::parse(bytes, nullptr); }), "font textures too large for the file");
}

TEST(FontFile, TexturePackReplacesTheFontPicture) {
    Ft01Font f = base_font(1);
    const auto file = ft01_file({f});
    // The set runs from its offset to the end of the file. Its one texture gives one key, and the
    // pack finds the replacement by that key.
    const std::span<const std::uint8_t> set(file.bytes.data() + file.texture_at[0], file.bytes.size() - file.texture_at[0]);
    const auto keys = torv::texture_pack::keys_of_set(set, 0);
    ASSERT_EQ(keys.size(), 1u);
    // A 32 x 32 picture for the 16 x 16 texture: the rows used (6 of 16) map to 12 rows.
    std::vector<std::uint32_t> texels(32 * 32);
    // Each texel carries its own index below a full alpha byte. Index 11 * 32 + 5 = 357 then shows
    // that the rows kept their place and that alpha 0xFF was not doubled as console alpha is.
    for (std::uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | i;
    kelv::test::TempDir dir;
    const auto path = dir.path() / "font.png";
    const auto png = torv::encode_png(32, 32, texels);
    kelv::test::write_file(path, std::string(png.begin(), png.end()));
    auto pack = std::make_shared<torv::texture_pack::Pack>();
    pack->add_file(keys[0], path.string(), "mod");
    const LatinFont font = FontFile::parse(file.bytes, pack.get()).fonts[0];
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(font.replacements[k].width, 32u);
        // 6 * 32 / 16 = 12 rows. Both variants get the replacement because one texture serves them
        // both.
        ASSERT_EQ(font.replacements[k].height, 12u);
        EXPECT_EQ(font.replacements[k].texels[11 * 32 + 5], 0xFF000000u | (11 * 32 + 5));
    }
    // The decoded picture stays beside its replacement at its own size.
    EXPECT_EQ(font.pictures[0].width, 16u);
    // Without the pack nothing is replaced.
    EXPECT_EQ(FontFile::parse(file.bytes, nullptr).fonts[0].replacements[0].width, 0u);
}

} // namespace
