/*
 * Checks the reading of two kanji font formats, KNJI and KFT0, into one KanjiFont, and the drawing
 * of its glyphs. Parsing gathers the blocks' glyphs under one running number; index_of turns a
 * character code into that number or -1, and render paints the glyph's 4-bit texels through a
 * chosen palette. Helpers build font files whose texel values are easy to predict, and the error
 * tests then overwrite fields at offsets reported by the builder.
 */
#include "engine/gs/kanji_font.h"

#include "tests/support/font_files.h"
#include "tests/support/format_error.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::text;
using kelv::test::error_of;
using kelv::test::KanjiBlock;
using kelv::test::kft0_file;
using kelv::test::knji_file;
using kelv::test::poke_u16;
using kelv::test::poke_u32;

// Texels count up from first and keep their low four bits: a 4 x 3 cell starting at 1 holds 1 to
// 12, so its first texel uses palette entry 1 and its last entry 12.
std::vector<std::uint8_t> cell(std::uint16_t w, std::uint16_t h, std::uint8_t first) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < std::uint32_t{w} * h; ++i) out.push_back(static_cast<std::uint8_t>((first + i) & 0x0F));
    return out;
}

// The index has one glyph number per code from first to last, counted within this block. Glyph g
// starts with texel value g + 1, which lets a test tell from the first pixel which glyph was
// drawn.
KanjiBlock block(std::uint16_t first, std::uint16_t last, std::vector<std::uint16_t> index, int glyphs, std::uint16_t w = 4,
                 std::uint16_t h = 3) {
    KanjiBlock b;
    b.first = first;
    b.last = last;
    b.width = w;
    b.height = h;
    b.index = std::move(index);
    for (int g = 0; g < glyphs; ++g) b.glyphs.push_back(cell(w, h, static_cast<std::uint8_t>(g + 1)));
    return b;
}

std::vector<std::uint32_t> grey_palette(std::uint32_t alpha_step) {
    std::vector<std::uint32_t> p;
    // Alpha keeps just its low eight bits after the shift: at step 0x40, entry 2 has 0x80 but
    // entry 4 wraps to 0. The tests with that step look at entries 1 and 2.
    for (std::uint32_t i = 0; i < 16; ++i) p.push_back(i | (i << 8) | (i << 16) | ((i * alpha_step) << 24));
    return p;
}

TEST(KanjiFont, WithoutBlocksThereAreNoGlyphs) {
    const KanjiFont f = KanjiFont::parse(knji_file({}).bytes);
    EXPECT_EQ(f.glyph_count, 0u);
    EXPECT_EQ(f.cell_width, 0u);
    EXPECT_EQ(f.cell_height, 0u);
    EXPECT_EQ(f.index_of(0x3021), -1);
    ASSERT_EQ(f.palettes.size(), 1u);
    // With no palette passed in, the font still ends up with one: white, with alpha rising by 0x11
    // an entry from 0 to 0xFF.
    EXPECT_EQ(f.palettes[0][0], 0x00FFFFFFu);
    EXPECT_EQ(f.palettes[0][1], 0x11FFFFFFu);
    EXPECT_EQ(f.palettes[0][15], 0xFFFFFFFFu);
    EXPECT_TRUE(f.codes().empty());
}

TEST(KanjiFont, BlocksNumberingFromZeroStayApart) {
    KanjiBlock a = block(0x3021, 0x3022, {0, 1}, 2);
    a.name = "kanji";
    const KanjiBlock b = block(0x4021, 0x4022, {1, 0}, 2);
    const KanjiFont f = KanjiFont::parse(knji_file({a, b}).bytes);
    EXPECT_EQ(f.name, "kanji");
    EXPECT_EQ(f.glyph_count, 4u);
    EXPECT_EQ(f.index_of(0x3021), 0);
    EXPECT_EQ(f.index_of(0x3022), 1);
    // The second block's numbers follow the two glyphs of the first, so its index {1, 0} becomes 3
    // and 2. Without that base, 0x4021 would draw a glyph of the first block.
    EXPECT_EQ(f.index_of(0x4021), 3);
    EXPECT_EQ(f.index_of(0x4022), 2);
    EXPECT_EQ(f.index_of(0x3023), -1);
    EXPECT_EQ(f.codes(), (std::vector<std::uint16_t>{0x3021, 0x3022, 0x4021, 0x4022}));
}

TEST(KanjiFont, PalettesAlphaAndVariants) {
    const KanjiFont f = KanjiFont::parse(knji_file({block(0x3021, 0x3021, {0}, 1)}, {grey_palette(8), grey_palette(0x40)}).bytes);
    ASSERT_EQ(f.palettes.size(), 2u);
    // Entry 8 at step 8 is stored as 0x40 and doubled to 0x80; entry 15 goes from 0x78 to 0xF0.
    EXPECT_EQ(f.palettes[0][8] >> 24, 0x80u); // 0x40 doubles
    EXPECT_EQ(f.palettes[0][15] >> 24, 0xF0u);
    EXPECT_EQ(f.palettes[1][2] >> 24, 0xFFu); // 0x80 and above are opaque
    EXPECT_EQ(f.palettes[1][1] >> 24, 0x80u);
    // Variant 3 uses the last palette.
    std::vector<std::uint32_t> out(12, 0xDEADBEEF);
    ASSERT_TRUE(f.render(0x3021, 3, out.data()));
    EXPECT_EQ(out[0], f.palettes[1][1]);
    ASSERT_TRUE(f.render(0x3021, 0, out.data()));
    EXPECT_EQ(out[0], f.palettes[0][1]);
    EXPECT_EQ(out[11], f.palettes[0][12]);
    // A code outside the blocks makes render return false.
    EXPECT_FALSE(f.render(0x3022, 0, out.data()));
}

TEST(KanjiFont, OddCellWidthsUseAWholeByteForTheLastTexel) {
    // Width 5: 3 bytes a row; the high nibble of each row's last byte is not drawn.
    KanjiBlock b = block(0x3021, 0x3021, {0}, 1, 5, 2);
    auto file = knji_file({b}, {grey_palette(8)});
    file.bytes[file.data_at[0] + 2] = 0xF3; // row 0: texel 4 = 3, hidden nibble 15
    file.bytes[file.data_at[0] + 3] = 0x21; // row 1 starts on the next byte
    const KanjiFont f = KanjiFont::parse(file.bytes);
    // Five texels round up to 3 bytes, so two rows take 6. If rows were packed without padding,
    // texel 5 would be the hidden nibble 15 and not the 1 expected below.
    EXPECT_EQ(f.glyph_bytes, 6u);
    std::vector<std::uint32_t> out(10);
    ASSERT_TRUE(f.render(0x3021, 0, out.data()));
    EXPECT_EQ(out[4], f.palettes[0][3]);
    EXPECT_EQ(out[5], f.palettes[0][1]);
    EXPECT_EQ(out[6], f.palettes[0][2]);
}

TEST(KanjiFont, ShortGlyphsPaintOnlyTheirBytes) {
    // 4 x 4 cells need 8 bytes; the block gives 3.
    KanjiBlock b = block(0x3021, 0x3022, {0, 1}, 2, 4, 4);
    b.glyph_bytes = 3;
    const KanjiFont f = KanjiFont::parse(knji_file({b}, {grey_palette(8)}).bytes);
    std::vector<std::uint32_t> out(16, 0xDEADBEEF);
    ASSERT_TRUE(f.render(0x3022, 0, out.data()));
    // Three bytes carry six texels. The other ten must be set to 0 and not left as they were,
    // which the filler value would reveal.
    for (int i = 0; i < 6; ++i) EXPECT_NE(out[i], 0u) << i;
    for (int i = 6; i < 16; ++i) EXPECT_EQ(out[i], 0u) << i;
}

TEST(KanjiFont, APlaceholderIsAGlyphOfMoreThan64Codes) {
    for (int codes : {64, 65}) {
        // The block covers codes + 1 characters. With 64, glyph 1 serves 64 codes and stays an
        // ordinary glyph, so codes() lists 65. With 65 it passes the limit, becomes the
        // placeholder, and codes() lists just 0x3021.
        std::vector<std::uint16_t> index(static_cast<std::size_t>(codes), 1);
        index[0] = 0;
        KanjiBlock b = block(0x3021, static_cast<std::uint16_t>(0x3021 + codes), index, 2);
        b.index.push_back(1); // codes + 1 entries: 0x3021 has glyph 0, the rest glyph 1
        const KanjiFont f = KanjiFont::parse(knji_file({b}).bytes);
        EXPECT_EQ(f.placeholder, codes == 64 ? kNoPlaceholder : 1u) << codes;
        EXPECT_EQ(f.codes().size(), codes == 64 ? 65u : 1u) << codes;
    }
}

TEST(KanjiFont, Kft0) {
    // A glyph is 22 x 22 texels at 11 bytes a row, 242 bytes, so 241 is refused.
    EXPECT_EQ(error_of([] { KanjiFont::parse(kft0_file(241, {}, {})); }), "bad KFT0 header");
    auto empty = kft0_file(242, {}, {});
    // The size is 8 header bytes plus 94 * 94 index entries of 2 bytes, 17,672, which makes
    // 17,680. One byte less must fail.
    ASSERT_EQ(empty.size(), 17680u);
    const KanjiFont none = KanjiFont::parse(empty);
    EXPECT_EQ(none.glyph_count, 0u);
    EXPECT_EQ(none.index_of(0x2121), -1);
    EXPECT_EQ(none.blocks[0].glyphs[0], 0xFFFF);
    empty.pop_back();
    EXPECT_EQ(error_of([&] { KanjiFont::parse(empty); }), "bad KFT0 header");
    EXPECT_EQ(error_of([] { KanjiFont::parse(std::vector<std::uint8_t>{'K', 'F', 'T', '0', 1}); }), "read past end of buffer");

    // A code's place in the index is (high byte - 0x21) * 94 + (low byte - 0x21), so 0x2221 is
    // entry 94. The 5 exceeds the two glyphs present, and such codes count as missing instead of
    // making the file invalid.
    std::vector<std::uint16_t> index(8836, 5); // past the glyph count
    index[0] = 1;                              // 0x2121
    index[94] = 0;                             // 0x2221
    std::vector<std::uint8_t> data(2 * 242, 0);
    data[242] = 0x21;
    const KanjiFont f = KanjiFont::parse(kft0_file(242, index, data));
    EXPECT_EQ(f.name, "KFT0");
    EXPECT_EQ(f.cell_width, 22u);
    EXPECT_EQ(f.glyph_count, 2u);
    EXPECT_EQ(f.index_of(0x2121), 1);
    EXPECT_EQ(f.index_of(0x2221), 0);
    EXPECT_EQ(f.index_of(0x2122), -1);
    // The low byte 0x7F is one past the 94 columns. Without a range check it would land on entry
    // 94 and return the glyph of 0x2221.
    EXPECT_EQ(f.index_of(0x217F), -1);
    std::vector<std::uint32_t> out(22 * 22);
    ASSERT_TRUE(f.render(0x2121, 0, out.data()));
    EXPECT_EQ(out[0], f.palettes[0][1]);
    EXPECT_EQ(out[1], f.palettes[0][2]);
    EXPECT_EQ(f.codes(), (std::vector<std::uint16_t>{0x2121, 0x2221}));
}

TEST(KanjiFont, Errors) {
    const auto good = knji_file({block(0x3021, 0x3022, {0, 1}, 2), block(0x4021, 0x4021, {0}, 1)}, {grey_palette(8)});
    EXPECT_EQ(error_of([] { KanjiFont::parse(std::vector<std::uint8_t>{'K', 'N', 'J'}); }), "not a kanji font");
    EXPECT_EQ(error_of([] { KanjiFont::parse(std::vector<std::uint8_t>{'K', 'N', 'J', 'X'}); }), "not a kanji font");
    struct Damage {
        std::size_t at;
        std::uint32_t value;
        bool wide;
        const char* want;
    };
    const auto b0 = good.block_at[0], b1 = good.block_at[1];
    // Each case breaks one field: a last code of 0x3020 falls below the first, 0x3021, and index 9
    // points past the single glyph of the second block. Cell size is compared between blocks, so
    // those cases alter the second block and leave the first valid.
    for (const Damage& d : {Damage{b0 + 2, 0x3020, false, "bad KNJI block"}, Damage{b0 + 8, 0, true, "bad KNJI block"},
                            Damage{b0 + 12, 0, false, "bad KNJI block"}, Damage{b1 + 14, 5, false,
                                                                               "KNJI blocks with differing cell sizes are not supported"},
                            Damage{b1 + 8, 7, true, "KNJI blocks with differing cell sizes are not supported"},
                            Damage{good.index_at[1], 9, false, "KNJI glyph data out of range"},
                            Damage{b0 + 20, 0xFFFFF, true, "font name offset out of range"}}) {
        auto bytes = good.bytes;
        // The flag picks the field's width; a 32-bit write to a 16-bit field would also spoil its
        // neighbour and could raise a different error.
        if (d.wide) poke_u32(bytes, d.at, d.value);
        else poke_u16(bytes, d.at, static_cast<std::uint16_t>(d.value));
        EXPECT_EQ(error_of([&] { KanjiFont::parse(bytes); }), d.want) << d.at;
    }
    // Every cut of a good file is refused with a message.
    for (std::size_t cut = 0; cut < good.bytes.size(); ++cut) {
        const std::vector<std::uint8_t> part(good.bytes.begin(), good.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_NE(error_of([&] { KanjiFont::parse(part); }), "") << cut;
    }
}

TEST(KanjiFont, GlyphNumbersPast16BitsFail) {
    // The second block's base (2) plus 65,534 would wrap to glyph 0.
    const auto file = knji_file({block(0x3021, 0x3022, {0, 1}, 2), block(0x4021, 0x4021, {0}, 1)});
    auto bytes = file.bytes;
    poke_u16(bytes, file.index_at[1], 0xFFFE);
    // The number has to be checked before it is cut to 16 bits, since 2 + 65,534 = 65,536 would
    // come out as the valid glyph 0.
    EXPECT_EQ(error_of([&] { KanjiFont::parse(bytes); }), "KNJI glyph data out of range");
}

TEST(KanjiFont, BlocksSharingTablesAreBounded) {
    // 60,000 blocks naming one record of 0x7FFF codes would copy 4 GB of index entries.
    const auto one = knji_file({block(0x0100, 0x80FE, {}, 1)});
    std::vector<std::uint8_t> bytes = one.bytes;
    const std::uint32_t blocks = 60000;
    const std::uint32_t table = static_cast<std::uint32_t>(bytes.size());
    // The block count at byte 16 and the table offset at byte 20 now describe a new table at the
    // end of the file. Its 60,000 offsets name the same record, so 240,000 added bytes stand for a
    // huge total, which must be refused with an error.
    poke_u16(bytes, 16, static_cast<std::uint16_t>(blocks));
    poke_u32(bytes, 20, table);
    for (std::uint32_t i = 0; i < blocks; ++i) {
        bytes.resize(bytes.size() + 4);
        poke_u32(bytes, bytes.size() - 4, one.block_at[0]);
    }
    EXPECT_EQ(error_of([&] { KanjiFont::parse(bytes); }), "KNJI glyph data out of range");
}

TEST(KanjiFont, Paths) {
    // Both Chinese variants share one font file, and French gets the same file as Japanese.
    EXPECT_STREQ(kanji_font_path(torv::text::Language::Korean), "font/system.hf");
    EXPECT_STREQ(kanji_font_path(torv::text::Language::ChineseSimplified), "font/system.tf");
    EXPECT_STREQ(kanji_font_path(torv::text::Language::ChineseTraditional), "font/system.tf");
    EXPECT_STREQ(kanji_font_path(torv::text::Language::Japanese), "font/system.kf");
    EXPECT_STREQ(kanji_font_path(torv::text::Language::French), "font/system.kf");
}

} // namespace
