/*
 * Builds small FT01 files in memory, hands them to read_fonts and checks either the fonts that
 * come back or the exact text of the error. Builders from the test support code lay out the bytes
 * and report where they put records, glyph tables and texture sets. Most failure tests then
 * overwrite one field at such a position, so that a single rule is broken. The positions and sizes
 * written here repeat the layout that the reader expects, so a change to the format has to be made
 * on both sides. The last tests point many fonts at the same data, to check that a small file
 * cannot demand huge output.
 */
#include "game/formats/read_fonts.h"

#include "engine/base/bytes.h"
#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"
#include "tests/support/font_files.h"
#include "tests/support/format_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using kelv::menu::read_fonts;
using kelv::test::error_of;
using kelv::test::Ft01V1Font;
using kelv::test::ft01_v1_file;
using Bytes = std::vector<std::uint8_t>;

// Gives each texel a value that tells its texture, column and row apart, so a swapped axis or
// picture shows up in a comparison. Texture 1 at x 5, y 1 gives 0x80010502: y in the third byte, x
// in the second, k + 1 in the lowest.
std::uint32_t texel(int k, std::uint32_t x, std::uint32_t y) { return 0x80000000u | (x << 8) | (y << 16) | (k + 1); }

// The sizes are powers of two: 3 and 2 give 8 x 4 texels. With textures set to 1, both pictures of
// the font come from the same texture.
Ft01V1Font font_with_texture(int textures = 2) {
    Ft01V1Font f;
    f.texture = kelv::test::font_texture(3, 2, textures, texel);
    return f;
}

TEST(ReadFonts, ShortFileOrWrongMagicIsNotAFontFile) {
    Bytes b = ft01_v1_file({}).bytes;
    // A file without fonts is just the 32-byte header, so the 31 bytes tried next are one short of
    // the smallest file.
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(error_of([&] { read_fonts(std::span(b).first(31), nullptr); }), "not an FT01 font file");
    b[3] = '2';
    EXPECT_EQ(error_of([&] { read_fonts(b, nullptr); }), "not an FT01 font file");
}

TEST(ReadFonts, NoFontsGiveAnEmptyList) {
    const Bytes b = ft01_v1_file({}).bytes;
    EXPECT_TRUE(read_fonts(b, nullptr).fonts.empty());
}

TEST(ReadFonts, BadHeaders) {
    Bytes version2 = ft01_v1_file({font_with_texture()}).bytes;
    // The version is the 16-bit value at offset 18; versions 0 and 1 are the ones read elsewhere
    // in these tests.
    kelv::test::poke_u16(version2, 18, 2);
    EXPECT_EQ(error_of([&] { read_fonts(version2, nullptr); }), "FT01: bad header");
    Bytes many = ft01_v1_file({font_with_texture()}).bytes;
    // Adds room for two tables of 257 four-byte offsets, so that the count of 257 is what gets
    // refused and not a table running past the end. A count of 256 gets through the header check
    // in the shared-data tests below.
    many.resize(many.size() + 257 * 8, 0);
    kelv::test::poke_u16(many, 16, 257);
    EXPECT_EQ(error_of([&] { read_fonts(many, nullptr); }), "FT01: bad header");
    Bytes table = ft01_v1_file({font_with_texture()}).bytes;
    // The table of texture offsets needs four bytes for one font, but only two are left from here
    // to the end.
    kelv::test::poke_u32(table, 24, static_cast<std::uint32_t>(table.size() - 2));
    EXPECT_EQ(error_of([&] { read_fonts(table, nullptr); }), "FT01: bad header");
    Bytes wrap = ft01_v1_file({font_with_texture()}).bytes;
    // Adding the four bytes of the one-entry table to 0xFFFFFFFC gives 0 in 32 bits, so an end
    // computed in that width would seem to lie inside the file.
    kelv::test::poke_u32(wrap, 20, 0xFFFFFFFCu);
    EXPECT_EQ(error_of([&] { read_fonts(wrap, nullptr); }), "FT01: bad header");
}

TEST(ReadFonts, VersionZeroGoesToTheGameFontReader) {
    kelv::test::Ft01Font old;
    old.name = "sw_12";
    old.texture = kelv::test::font_texture(2, 2, 1, texel);
    const Bytes b = kelv::test::ft01_file({old}).bytes;
    // The expected values come from the game font reader itself, so this checks that read_fonts
    // passes the file on and not how version 0 is laid out.
    const auto expected = torv::text::FontFile::parse(b, nullptr);
    const auto got = read_fonts(b, nullptr);
    ASSERT_EQ(got.fonts.size(), 1u);
    EXPECT_EQ(got.fonts[0].name, expected.fonts[0].name);
    EXPECT_EQ(got.fonts[0].pictures[0].texels, expected.fonts[0].pictures[0].texels);
}

// A version 0 file's glyph pictures are replaced from the pack read_fonts is handed.
TEST(ReadFonts, VersionZeroTakesThePackItIsHanded) {
    kelv::test::Ft01Font old;
    old.name = "sw_12";
    old.texture = kelv::test::font_texture(2, 2, 1, texel);
    const auto file = kelv::test::ft01_file({old});
    // The pack finds a replacement by a key computed from the texture set's own bytes, hence the
    // span that starts at the set. The set holds one texture, so there is one key.
    const auto keys = torv::texture_pack::keys_of_set(std::span(file.bytes).subspan(file.texture_at[0]), 0);
    ASSERT_EQ(keys.size(), 1u);
    kelv::test::TempDir dir;
    const auto png = torv::encode_png(8, 8, std::vector<std::uint32_t>(8 * 8, 0xFF00FF00u));
    kelv::test::write_file(dir.path() / "green.png", std::string(png.begin(), png.end()));
    torv::texture_pack::Pack pack;
    pack.add_file(keys[0], (dir.path() / "green.png").string(), "mod");
    const auto font = read_fonts(file.bytes, &pack).fonts.at(0);
    // One texture serves both pictures, so the single pack entry has to replace both.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(font.replacements[k].width, 8u);
        // Without this check an empty picture would pass the next line, since a count of 0 equals
        // a size of 0.
        ASSERT_FALSE(font.replacements[k].texels.empty());
        EXPECT_EQ(std::count(font.replacements[k].texels.begin(), font.replacements[k].texels.end(), 0xFF00FF00u),
                  static_cast<std::ptrdiff_t>(font.replacements[k].texels.size()));
    }
    // Without a pack the replacement stays empty, which a width of 0 shows.
    EXPECT_EQ(read_fonts(file.bytes, nullptr).fonts.at(0).replacements[0].width, 0u);
}

TEST(ReadFonts, ReadsAVersionOneFont) {
    Ft01V1Font f = font_with_texture(2);
    f.name = "menu_20";
    f.first = 0x41;
    f.last = 0x43;
    // These become bytes 12 to 19 of the font record. 0xFE checks that the offset is read as
    // signed: it must come back as -2.
    const std::uint8_t metrics[8] = {12, 13, 14, 2, 16, 17, 0xFE, 19};
    std::copy(std::begin(metrics), std::end(metrics), f.metrics);
    f.profiles = {{5, -6}, {7, 8}};
    f.glyphs.resize(3);
    // The five bytes are x offset, y offset, width, height and advance, then come the picture
    // position and the indices of the left and right profiles. 0xFF as y offset reads as -1.
    f.glyphs[0] = {{1, 0xFF, 255, 255, 9}, -2, 300, 0, 1};
    f.glyphs[1] = {{3, 4, 255, 254, 10}, 7, 8, 1, 0};
    f.glyphs[2].left_profile = 1;
    const auto file = read_fonts(ft01_v1_file({f}).bytes, nullptr);
    ASSERT_EQ(file.fonts.size(), 1u);
    const auto& font = file.fonts[0];
    EXPECT_EQ(font.name, "menu_20");
    EXPECT_EQ(font.first, 0x41);
    EXPECT_EQ(font.last, 0x43);
    // Header bytes 12, 13, 15, 14, 16 to 19.
    EXPECT_EQ(font.cell_width, 12);
    EXPECT_EQ(font.line_height, 13);
    EXPECT_EQ(font.profile_length, 2);
    EXPECT_EQ(font.ascent, 14);
    EXPECT_EQ(font.kanji_advance, 16);
    EXPECT_EQ(font.kanji_height, 17);
    EXPECT_EQ(font.kanji_x_offset, -2);
    EXPECT_EQ(font.kanji_y_offset, 19);
    ASSERT_EQ(font.glyphs.size(), 3u);
    const auto& g0 = font.glyphs[0];
    EXPECT_EQ(g0.x_offset, 1);
    EXPECT_EQ(g0.y_offset, -1);
    EXPECT_EQ(g0.width, 0); // 255 and 255 are taken as 0
    EXPECT_EQ(g0.height, 0);
    EXPECT_EQ(g0.advance, 9);
    EXPECT_EQ(static_cast<std::int16_t>(g0.picture_x), -2);
    EXPECT_EQ(g0.picture_y, 300);
    // Width and height become 0 only when both are 255; here the height is 254, so the 255 stays a
    // real width.
    EXPECT_EQ(font.glyphs[1].width, 255);
    EXPECT_EQ(font.glyphs[1].height, 254);
    // Profiles in the order first met, a shared offset once.
    EXPECT_EQ(g0.left_profile, 0);
    // Profile fields are positions in the flat profiles list, not profile numbers. With a length
    // of 2, the second profile starts at 2, and -1 stands for no profile.
    EXPECT_EQ(g0.right_profile, 2);
    EXPECT_EQ(font.glyphs[1].left_profile, 2);
    EXPECT_EQ(font.glyphs[1].right_profile, 0);
    EXPECT_EQ(font.glyphs[2].left_profile, 2);
    EXPECT_EQ(font.glyphs[2].right_profile, -1);
    EXPECT_EQ(font.profiles, (std::vector<std::int8_t>{5, -6, 7, 8}));
    // Two textures of 8 x 4 texels.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(font.pictures[k].width, 8u);
        EXPECT_EQ(font.pictures[k].height, 4u);
        ASSERT_EQ(font.pictures[k].texels.size(), 32u);
        // Texel (5, 1) lies at index 13 of the 8-wide picture. The mask leaves the top byte out of
        // the comparison.
        EXPECT_EQ(font.pictures[k].texels[1 * 8 + 5] & 0x00FFFFFFu, (5u << 8) | (1u << 16) | (k + 1u));
    }
}

TEST(ReadFonts, EqualCodesGiveOneGlyphAndOneTextureTwoEqualPictures) {
    Ft01V1Font f = font_with_texture(1);
    // The range includes both ends, so equal codes mean one glyph and not an empty font.
    f.first = f.last = 0x7F;
    const auto font = read_fonts(ft01_v1_file({f}).bytes, nullptr).fonts.at(0);
    EXPECT_EQ(font.glyphs.size(), 1u);
    EXPECT_FALSE(font.pictures[0].texels.empty());
    EXPECT_EQ(font.pictures[0].texels, font.pictures[1].texels);
    EXPECT_EQ(font.pictures[1].width, 8u);
}

TEST(ReadFonts, NameWithoutZeroRunsToTheEnd) {
    // The texture sits before the name so that the name can end the file.
    Ft01V1Font f = font_with_texture(1);
    auto built = ft01_v1_file({f});
    Bytes& b = built.bytes;
    const std::string name = "tail_name";
    // The name offset is the first field of the font record. It has to be set before the insert,
    // while the size is still the place where the name will start.
    kelv::test::poke_u32(b, built.record_at[0], static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), name.begin(), name.end());
    EXPECT_EQ(read_fonts(b, nullptr).fonts.at(0).name, "tail_name");
}

TEST(ReadFonts, SharedTextureSetsAreDecodedForEveryFont) {
    Ft01V1Font a = font_with_texture(2);
    Ft01V1Font b;
    b.name = "second";
    b.shared_texture = 0;
    const auto file = read_fonts(ft01_v1_file({a, b}).bytes, nullptr);
    ASSERT_EQ(file.fonts.size(), 2u);
    EXPECT_EQ(file.fonts[1].name, "second");
    EXPECT_EQ(file.fonts[0].pictures[1].texels, file.fonts[1].pictures[1].texels);
}

// One way to spoil a valid file, with the error it must cause. The change gets the whole built
// file and not just its bytes, because most entries need the recorded positions to find their
// field.
struct Damage {
    const char* name;
    std::function<void(kelv::test::Ft01File&)> apply;
    const char* message;
};

class ReadFontsDamage : public testing::TestWithParam<Damage> {};

// The starting file has two glyphs, a profile length of 4 and a second glyph that uses the
// profile, so each entry of the table has a real field to spoil.
TEST_P(ReadFontsDamage, GivesItsMessage) {
    Ft01V1Font f = font_with_texture(1);
    f.first = 0x41;
    f.last = 0x42;
    f.metrics[3] = 4;
    f.profiles = {{1, 2, 3, 4}};
    f.glyphs.resize(2);
    f.glyphs[1].right_profile = 0;
    auto built = ft01_v1_file({f});
    GetParam().apply(built);
    EXPECT_EQ(error_of([&] { read_fonts(built.bytes, nullptr); }), GetParam().message);
}

using F = kelv::test::Ft01File;
// With one font, offset 32 holds the position of its record and 36 that of its texture set.
// Several entries leave the data one byte short: 19 of a record's 20 bytes, 39 of the 40 for two
// glyphs, 3 of a profile's 4. A first code of 0x43 lies above the last, 0x42. A last code of
// 0xFFFF asks for 65,471 glyphs, or 1,309,420 bytes.
const Damage kDamage[] = {
    {"font_header", [](F& f) { kelv::test::poke_u32(f.bytes, 32, static_cast<std::uint32_t>(f.bytes.size() - 19)); },
     "FT01: font outside the file"},
    {"font_header_far", [](F& f) { kelv::test::poke_u32(f.bytes, 32, 0xFFFFFFF0u); }, "FT01: font outside the file"},
    {"name", [](F& f) { kelv::test::poke_u32(f.bytes, f.record_at[0], static_cast<std::uint32_t>(f.bytes.size())); },
     "FT01: name outside the file"},
    {"code_range", [](F& f) { kelv::test::poke_u16(f.bytes, f.record_at[0] + 8, 0x43); }, "FT01: empty code range"},
    {"glyph", [](F& f) { kelv::test::poke_u32(f.bytes, f.record_at[0] + 4, static_cast<std::uint32_t>(f.bytes.size() - 39)); },
     "FT01: glyph outside the file"},
    {"glyph_count", [](F& f) { kelv::test::poke_u16(f.bytes, f.record_at[0] + 10, 0xFFFF); },
     "FT01: glyph outside the file"},
    {"profile", [](F& f) { kelv::test::poke_u32(f.bytes, f.glyphs_at[0] + 20 + 16, static_cast<std::uint32_t>(f.bytes.size() - 3)); },
     "FT01: profile outside the file"},
    {"texture", [](F& f) { kelv::test::poke_u32(f.bytes, 36, static_cast<std::uint32_t>(f.bytes.size())); },
     "FT01: texture set outside the file"},
    {"no_texture", [](F& f) { kelv::test::poke_u32(f.bytes, 36, f.glyphs_at[0]); }, "FT01: no texture set"},
};

// The entry's name becomes part of the test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReadFontsDamage, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(ReadFonts, EveryCutFailsWhole) {
    Ft01V1Font a = font_with_texture(2);
    a.last = 0x44;
    a.metrics[3] = 2;
    a.profiles = {{1, 2}};
    a.glyphs.resize(3);
    a.glyphs[2].left_profile = 0;
    Ft01V1Font b;
    b.shared_texture = 0;
    const Bytes full = ft01_v1_file({a, b}).bytes;
    // The whole file must read first; otherwise the failures below would prove nothing about the
    // cuts.
    ASSERT_EQ(read_fonts(full, nullptr).fonts.size(), 2u);
    // Tries each shorter length from 0 up to one byte less than the file. This works only if the
    // last byte of the built file is needed by some font.
    for (std::size_t n = 0; n < full.size(); ++n) {
        const std::string message = error_of([&] { read_fonts(std::span(full).first(n), nullptr); });
        EXPECT_FALSE(message.empty()) << "cut at " << n;
    }
}

TEST(ReadFonts, SharedGlyphTablesCannotAskForUnboundedMemory) {
    // 256 fonts sharing one table of 65,536 glyphs and one texture set.
    Ft01V1Font f = font_with_texture(1);
    f.first = 0;
    f.last = 0xFFFF;
    auto built = ft01_v1_file({f});
    Bytes& b = built.bytes;
    // Taken before the new tables are appended, so it is where the first of them starts. The 256
    // offsets take 1024 bytes, which puts the texture table at fonts_at + 1024.
    const std::uint32_t fonts_at = static_cast<std::uint32_t>(b.size());
    for (int i = 0; i < 256; ++i) torv::put_u32(b, built.record_at[0]);
    for (int i = 0; i < 256; ++i) torv::put_u32(b, built.texture_at[0]);
    kelv::test::poke_u16(b, 16, 256);
    kelv::test::poke_u32(b, 20, fonts_at);
    kelv::test::poke_u32(b, 24, fonts_at + 1024);
    // The shared table would become 16,777,216 glyphs in the result. The reader must refuse this
    // with the same message as for a table that runs past the end.
    EXPECT_EQ(error_of([&] { read_fonts(b, nullptr); }), "FT01: glyph outside the file");
}

TEST(ReadFonts, SharedTextureSetsCannotAskForUnboundedMemory) {
    // 256 one-glyph fonts sharing one set of two 1024 x 1024 textures held in a small file:
    // one buffer transfer, the rest of the memory left as it is.
    kelv::test::Tex1Builder builder;
    for (int k = 0; k < 2; ++k) {
        kelv::test::Tex0Fields t;
        // The buffer width counts in units of 64 texels, so 16 matches the 1024 texels given by
        // the power 10 below.
        t.tbw = 16;
        t.tw = 10;
        t.th = 10;
        builder.texture(t);
    }
    builder.buffer(0, 1, 0, 8, 8, Bytes(8 * 8 * 4, 0x11));
    Ft01V1Font f;
    f.texture = builder.build();
    auto built = ft01_v1_file({f});
    Bytes& b = built.bytes;
    const std::uint32_t fonts_at = static_cast<std::uint32_t>(b.size());
    for (int i = 0; i < 256; ++i) torv::put_u32(b, built.record_at[0]);
    for (int i = 0; i < 256; ++i) torv::put_u32(b, built.texture_at[0]);
    kelv::test::poke_u16(b, 16, 256);
    kelv::test::poke_u32(b, 20, fonts_at);
    kelv::test::poke_u32(b, 24, fonts_at + 1024);
    // Decoding the set for each font would give 256 x 2 x 1,048,576 texels, 2 GiB at four bytes
    // each, from a transfer of just 256 bytes. The refusal has to depend on the decoded total, as
    // one such set alone is a valid shape.
    EXPECT_EQ(error_of([&] { read_fonts(b, nullptr); }), "FT01: texture set outside the file");
}

} // namespace
