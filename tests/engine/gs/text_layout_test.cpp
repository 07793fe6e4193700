/*
 * Checks how text becomes glyph references and how these become placed quads, with a tiny
 * hand-made Latin font and a kanji font of one glyph. map_unicode and map_game_text turn
 * characters or bytes into references; layout_text walks these with a pen, applies kerning,
 * spacing and scale, and aligns the finished block to the given point. Expected positions are
 * worked out from the numbers in font().
 */
#include "engine/gs/text_layout.h"

#include "tests/support/font_files.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::text;

// Codes 0x20-0x42: space (advance 4, no picture), A (x offset 1, 6 x 8, advance 7) and
// B (5 x 8, advance 6); A's right profile against B's left profile kerns by 2, and the
// space's right profile against B's left by 1.
LatinFont font() {
    LatinFont f;
    f.name = "sw_16";
    f.first = 0x20;
    f.last = 0x42;
    f.line_height = 16;
    f.ascent = 12;
    f.kanji_advance = 20;
    f.kanji_height = 18;
    f.kanji_x_offset = 1;
    f.kanji_y_offset = -3;
    f.profile_length = 2;
    // Three profiles of two rows in one list. The last two numbers of a glyph are the offsets of
    // its left and right profile in this list, with -1 for none: B's 2 points at {1, 3}, the
    // space's 4 at {0, 9}. Kerning is the smallest row sum, so A before B gives min(1 + 1, 5 + 3)
    // = 2.
    f.profiles = {1, 5, 1, 3, 0, 9};
    f.glyphs.resize(0x23);
    f.glyphs[0] = FontGlyph{0, 0, 0, 0, 4, 0, 0, -1, 4};
    f.glyphs[0x21] = FontGlyph{1, -10, 6, 8, 7, 0, 0, -1, 0};
    f.glyphs[0x22] = FontGlyph{0, -10, 5, 8, 6, 8, 0, 2, -1};
    return f;
}

std::vector<GlyphRef> latin(std::u32string_view text) {
    std::vector<GlyphRef> out;
    for (char32_t c : text) out.push_back({kGlyphLatin, static_cast<std::uint16_t>(c)});
    return out;
}

// One glyph, for 0x3021, in 16 x 15 cells.
KanjiFont kanji() {
    kelv::test::KanjiBlock b;
    b.first = 0x3021;
    b.last = 0x3021;
    b.width = 16;
    b.height = 15;
    b.index = {0};
    b.glyphs = {std::vector<std::uint8_t>(240, 1)};
    return KanjiFont::parse(kelv::test::knji_file({b}).bytes);
}

TEST(TextLayout, NothingGivesOneEmptyLine) {
    const LatinFont f = font();
    const TextLayout l = layout_text({}, f, nullptr, 10, 20, LayoutOptions{2, 3});
    EXPECT_TRUE(l.quads.empty());
    EXPECT_EQ(l.width, 0);
    EXPECT_EQ(l.height, 48);
    EXPECT_EQ(l.lines, 1);
    EXPECT_EQ(l.x, 10);
    // By default the given y is the baseline: the block's top lies one scaled ascent above it, 12
    // * 3 = 36.
    EXPECT_EQ(l.y, 20 - 36);
}

TEST(TextLayout, PlacesGlyphsWithKerningAndSpacing) {
    const LatinFont f = font();
    const TextLayout l = layout_text(latin(U"AB B"), f, nullptr, 100, 50, LayoutOptions{1, 1, 0.5f});
    ASSERT_EQ(l.quads.size(), 3u);
    // A at 0 + 1; pen 8.5. B kerned by min(1+1, 5+3)=2... A's right profile is {1, 5}, B's left {1, 3}.
    EXPECT_EQ(l.quads[0].x, 101);
    EXPECT_EQ(l.quads[0].y, 40);
    EXPECT_EQ(l.quads[0].width, 6);
    EXPECT_EQ(l.quads[1].x, 100 + 8.5f - 2);
    EXPECT_EQ(l.quads[1].source_x, 8);
    EXPECT_EQ(l.quads[1].source_width, 5);
    // The space draws nothing but kerns against the next B: {0, 9} + {1, 3} gives 1.
    const float after_b = 8.5f - 2 + 6 + 0.5f;
    const float after_space = after_b + 4 + 0.5f;
    EXPECT_EQ(l.quads[2].x, 100 + after_space - 1);
    // The pen moves by x offset, advance and spacing, and the spacing after the last glyph counts
    // too: 17.5 - 1 + 6.5 = 23.
    EXPECT_EQ(l.width, after_space - 1 + 6.5f);
}

TEST(TextLayout, LineFeedAndCarriageReturn) {
    const LatinFont f = font();
    const TextLayout two = layout_text(latin(U"A\nB"), f, nullptr, 0, 0, LayoutOptions{1, 1, 0, 4});
    EXPECT_EQ(two.lines, 2);
    ASSERT_EQ(two.quads.size(), 2u);
    // A line feed also ends kerning; against the A of the line above, B would stand at -2.
    EXPECT_EQ(two.quads[1].x, 0);
    EXPECT_EQ(two.quads[1].y, 20 - 10);
    // The line gap of 4 counts between lines, not after the last: 16 + 4 + 16 = 36.
    EXPECT_EQ(two.height, 16 + 20);
    EXPECT_EQ(two.width, 8);
    const TextLayout one = layout_text(latin(U"AA\rB"), f, nullptr, 0, 0, {});
    EXPECT_EQ(one.lines, 1);
    EXPECT_EQ(one.quads[2].x, 0);
    EXPECT_EQ(one.quads[2].y, -10);
    EXPECT_EQ(one.width, 16); // the wider run
}

TEST(TextLayout, CodesOutsideTheFontNeitherDrawNorMove) {
    const LatinFont f = font();
    const TextLayout l = layout_text(latin(U"AzB"), f, nullptr, 0, 0, {});
    ASSERT_EQ(l.quads.size(), 2u);
    EXPECT_EQ(l.quads[1].x, 8); // no kerning across the unknown code
    EXPECT_EQ(l.width, 14);
}

TEST(TextLayout, KanjiAdvanceOnlyWithAKanjiFont) {
    const LatinFont f = font();
    const KanjiFont k = kanji();
    const std::vector<GlyphRef> refs = {{kGlyphKanji, 0x3021}, {kGlyphKanji, 0x3050}, {kGlyphLatin, 'A'}};
    const TextLayout with = layout_text(refs, f, &k, 0, 0, {});
    ASSERT_EQ(with.quads.size(), 2u);
    EXPECT_EQ(with.quads[0].kind, kGlyphKanji);
    EXPECT_EQ(with.quads[0].x, 1);
    EXPECT_EQ(with.quads[0].y, -3);
    // The 16 x 15 cell is stretched to the Latin font's kanji_advance and kanji_height, 20 x 18.
    // The pen moves by 21, the advance plus the kanji x offset of 1.
    EXPECT_EQ(with.quads[0].width, 20);
    EXPECT_EQ(with.quads[0].height, 18);
    EXPECT_EQ(with.quads[0].source_width, 16);
    EXPECT_EQ(with.quads[0].source_height, 15);
    // The missing kanji leaves a blank of the kanji advance.
    EXPECT_EQ(with.quads[1].x, 21 + 21 + 1);
    const TextLayout without = layout_text(refs, f, nullptr, 0, 0, {});
    ASSERT_EQ(without.quads.size(), 1u);
    EXPECT_EQ(without.quads[0].x, 1);
}

TEST(TextLayout, Alignment) {
    const LatinFont f = font();
    LayoutOptions o{2, 2};
    o.halign = HAlign::right;
    o.valign = VAlign::top;
    const TextLayout l = layout_text(latin(U"A\nA"), f, nullptr, 100, 50, o);
    EXPECT_EQ(l.width, 16);
    // Each line is (1 + 7) * 2 = 16 wide, so right alignment puts the left edge at 100 - 16 and
    // centring at 100 - 8.
    EXPECT_EQ(l.x, 84);
    EXPECT_EQ(l.y, 50);
    EXPECT_EQ(l.quads[0].y, 50 + 24 - 20); // y offsets count from y + ascent
    o.halign = HAlign::centre;
    o.valign = VAlign::bottom;
    const TextLayout b = layout_text(latin(U"A\nA"), f, nullptr, 100, 50, o);
    EXPECT_EQ(b.x, 92);
    EXPECT_EQ(b.y + b.height, 50);
    o.valign = VAlign::middle;
    const TextLayout m = layout_text(latin(U"A\nA"), f, nullptr, 100, 50, o);
    EXPECT_EQ(m.y + m.height / 2, 50);
}

TEST(GlyphMapping, Unicode) {
    const LatinFont f = font();
    const KanjiFont k = kanji();
    // The table gives row 0x30 two characters from column 0x21 on: U+4E9C becomes 0x3021 and
    // U+5516 becomes 0x3022. Only the first has a glyph in kanji().
    const JisTable jis = JisTable::parse(kelv::test::utbl_file({{0x21, 0x30, 0}}, {0x4E9C, 0x5516}, 2));
    const auto refs = map_unicode(U"A\n\u4E9C\u5516\u00E9\r", f, &k, &jis);
    ASSERT_EQ(refs.size(), 6u);
    EXPECT_EQ(refs[0].code, 'A');
    // Line feed and carriage return pass through although they lie below the font's first code,
    // because layout_text acts on them.
    EXPECT_EQ(refs[1].code, 10);
    EXPECT_EQ(refs[2].kind, kGlyphKanji);
    EXPECT_EQ(refs[2].code, 0x3021);
    EXPECT_EQ(refs[3].kind, kGlyphLatin); // the kanji font lacks 0x3022
    EXPECT_EQ(refs[3].code, '?');
    EXPECT_EQ(refs[4].code, '?'); // outside the Latin range
    EXPECT_EQ(refs[5].code, 13);
    EXPECT_EQ(map_unicode(U"\u4E9C", f, &k, nullptr)[0].code, '?');
}

TEST(GlyphMapping, GameText) {
    // 0x81 makes the next byte a code of its own, here 0xE9. 0x95 takes the 0x41 after it along
    // and gives no reference, or a second 'A' would appear. 0xB0 0x21 is a kanji whose first byte
    // loses its top bit, so 0x3021. The last three bytes together give one reference, without a
    // font code.
    const std::vector<std::uint8_t> text = {'A', 0x81, 0xE9, 0x95, 0x41, 0xB0, 0x21, 0x80, 0x81, 0xB0};
    const auto refs = map_game_text(text);
    ASSERT_EQ(refs.size(), 4u);
    EXPECT_EQ(refs[0].code, 'A');
    EXPECT_EQ(refs[1].code, 0xE9);
    EXPECT_EQ(refs[2].kind, kGlyphKanji);
    EXPECT_EQ(refs[2].code, 0x3021);
    EXPECT_EQ(refs[3].code, kNoFontCode);
}

} // namespace
