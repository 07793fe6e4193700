/*
 * Checks how KNJI font files are parsed, looked up and drawn. Files are built in memory by
 * knji_font from face specs and palettes and go through KanjiFont::parse; the tests then read the
 * faces, cells and palettes back or expect an exact error text. two_cells is the base face that
 * tests take over or alter, and the KanjiFontDamage cases build a new file each time and break one
 * in place. Parsed fonts also go on to cell_rgba and draw_text, while the path lists and the UTF-8
 * decoder are tested without a font.
 */
#include "game/formats/kanji_font.h"

#include "tests/support/format_error.h"
#include "tests/support/knji_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using kelv::menu::KanjiFace;
using kelv::menu::KanjiFont;
using kelv::test::error_of;
using kelv::test::KnjiFaceSpec;
using kelv::test::KnjiFile;
using kelv::test::KnjiPalette;
using kelv::test::knji_font;
using kelv::test::put_u16_at;
using kelv::test::put_u32_at;
using Bytes = std::vector<std::uint8_t>;

// Colour 0 transparent, colour k red 10k, green 20k (capped), blue k, alpha as given.
KnjiPalette palette_with_alpha(std::uint32_t alpha) {
    KnjiPalette p{};
    // Colour 0 keeps the zeros of the initialiser because k starts at 1. Green reaches its cap at
    // colour 13, where 20 * 13 is 260, and without the cap it would spill into the blue byte.
    for (std::uint32_t k = 1; k < 16; ++k) p[k] = 10 * k | std::min(20 * k, 255u) << 8 | k << 16 | alpha << 24;
    return p;
}

// Codes 0x41 to 0x43 with cells 0, 1 and none. Pixels are palette indices in row order, 3 to a
// row, and cell 1 alternates 15 and 0 so that drawn and transparent pixels sit side by side. Tests
// below count on these values and on the 4 bytes a cell takes.
KnjiFaceSpec two_cells() {
    KnjiFaceSpec face;
    face.name = "small";
    face.first_code = 0x41;
    face.width = 3;
    face.height = 2;
    face.index = {0, 1, 0xFFFF};
    face.cells = {{1, 2, 3, 4, 5, 6}, {15, 0, 15, 0, 15, 0}};
    return face;
}

Bytes sample_font() { return knji_font({two_cells()}, {palette_with_alpha(0x80)}).bytes; }

TEST(KanjiFont, ReadsFacesCellsAndPalettes) {
    const KanjiFont font = KanjiFont::parse(sample_font());
    ASSERT_EQ(font.faces.size(), 1u);
    const KanjiFace& face = font.faces[0];
    EXPECT_EQ(face.name, "small");
    EXPECT_EQ(face.first_code, 0x41);
    EXPECT_EQ(face.last_code, 0x43);
    EXPECT_EQ(face.width, 3);
    EXPECT_EQ(face.height, 2);
    EXPECT_EQ(face.cell_bytes, 4u) << "a cell width of 3 uses 2 bytes a row";
    EXPECT_EQ(face.cell_count, 2u);
    EXPECT_EQ(face.cell(0x41), 0);
    EXPECT_EQ(face.cell(0x42), 1);
    EXPECT_EQ(face.cell(0x43), -1);
    EXPECT_EQ(face.cell(0x40), -1);
    // 0x10041 cut to 16 bits would be 0x41 and find cell 0, so the range check has to come before
    // any narrowing.
    EXPECT_EQ(face.cell(0x10041), -1);
    EXPECT_EQ(face.pixel(0, 0, 0), 1);
    EXPECT_EQ(face.pixel(0, 1, 0), 2);
    EXPECT_EQ(face.pixel(0, 2, 1), 6);
    // With 4 bits a pixel, a row of 3 leaves half a byte of padding. Column 3 lies in that
    // padding, and it must read as 0 by the width check and not by what the file holds there.
    EXPECT_EQ(face.pixel(0, 3, 0), 0);
    EXPECT_EQ(face.pixel(0, -1, 0), 0);
    // Cell 2 is the first one past a count of 2.
    EXPECT_EQ(face.pixel(2, 0, 0), 0);
    EXPECT_EQ(font.face("small"), &face);
    // Names have to match whole; a prefix finds nothing.
    EXPECT_EQ(font.face("smal"), nullptr);
    ASSERT_EQ(font.palettes.size(), 1u);
    // Colour 1 is red 10, green 20 and blue 1, lowest byte first, and the stored alpha 0x80 has
    // become 0xFF.
    EXPECT_EQ(font.palettes[0][1], 0xFF01140Au);
    EXPECT_EQ(kelv::menu::cell_rgba(font, face, 0, 0),
              (std::vector<std::uint32_t>{font.palettes[0][1], font.palettes[0][2], font.palettes[0][3],
                                          font.palettes[0][4], font.palettes[0][5], font.palettes[0][6]}));
}

TEST(KanjiFont, FacesShareOneCopyOfTheFile) {
    KnjiFaceSpec second = two_cells();
    second.name = "second";
    Bytes bytes = knji_font({two_cells(), second}).bytes;
    const KanjiFont font = KanjiFont::parse(bytes);
    // Wiping the caller's buffer after parsing shows that the font reads from its own copy: the
    // pixel checked below would otherwise come out as 0 instead of 15.
    bytes.assign(bytes.size(), 0);
    ASSERT_EQ(font.faces.size(), 2u);
    EXPECT_EQ(font.faces[0].data, font.faces[1].data);
    EXPECT_EQ(font.faces[1].pixel(1, 0, 0), 15);
}

// The pairs follow stored * 255 / 128, rounded down and capped at 255. So 64 gives 127 (from
// 127.5), 127 gives 253, 128 is already opaque, and 200 would be 398 without the cap.
TEST(KanjiFont, PaletteAlphaMovesToTheFullScale) {
    for (const auto& [stored, full] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 0}, {1, 1}, {64, 127}, {127, 253}, {128, 255}, {200, 255}, {255, 255}}) {
        const KanjiFont font = KanjiFont::parse(knji_font({}, {palette_with_alpha(stored)}).bytes);
        EXPECT_EQ(font.palettes[0][3] >> 24, full) << "stored alpha " << stored;
    }
}

// 32 bytes is the header alone, the least that parses. With no face to choose from,
// face_for_height answers with null, so its callers have to check.
TEST(KanjiFont, AnEmptyFontOf32BytesParses) {
    const Bytes bytes = knji_font({}).bytes;
    ASSERT_EQ(bytes.size(), 32u);
    const KanjiFont font = KanjiFont::parse(bytes);
    EXPECT_TRUE(font.faces.empty());
    EXPECT_TRUE(font.palettes.empty());
    EXPECT_EQ(font.face_for_height(16), nullptr);
}

struct Damage {
    // Becomes part of the test's name, so it must be unique within the list and use letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    std::function<void(KnjiFile&)> apply;
    // The whole error text, compared exactly. It shows that the intended check refused the file
    // and not an earlier or later one.
    const char* message;
};

class KanjiFontDamage : public testing::TestWithParam<Damage> {};

// The file is built again for each case, so one damage can't carry over into the next.
TEST_P(KanjiFontDamage, IsRefused) {
    KnjiFile file = knji_font({two_cells()}, {palette_with_alpha(0x80)});
    GetParam().apply(file);
    EXPECT_EQ(error_of([&] { (void)KanjiFont::parse(file.bytes); }), GetParam().message);
}

// Offsets in the file are 32 bits wide, so the size is narrowed once here for the cases that
// compute an offset from the end.
std::uint32_t size_of(const KnjiFile& f) { return static_cast<std::uint32_t>(f.bytes.size()); }

// Most offsets miss by a single byte: 63 bytes are left for a palette of 64, 23 for a face record
// of 24, 5 for three index entries of 2, 7 for two cells of 4. The cases near 4G pick offsets
// where adding the length in 32 bits would wrap, as 0xFFFFFFFC + 4 gives 0. The cases with a count
// of 17 enlarge the file to 65536 bytes, so that the count is what fails and not the room for it.
INSTANTIATE_TEST_SUITE_P(
    Fields, KanjiFontDamage,
    testing::Values(
        Damage{"Under32Bytes", [](KnjiFile& f) { f.bytes.resize(31); }, "KNJI: wrong magic"},
        Damage{"WrongMagic", [](KnjiFile& f) { f.bytes[3] = 'J'; }, "KNJI: wrong magic"},
        Damage{"SeventeenFaces", [](KnjiFile& f) { put_u16_at(f.bytes, 16, 17); f.bytes.resize(1 << 16); },
               "KNJI: bad face table"},
        Damage{"FaceTablePastEnd", [](KnjiFile& f) { put_u32_at(f.bytes, 20, size_of(f) + 1); }, "KNJI: bad face table"},
        Damage{"FaceTableCut", [](KnjiFile& f) { put_u32_at(f.bytes, 20, size_of(f) - 3); }, "KNJI: bad face table"},
        Damage{"FaceTableNear4G", [](KnjiFile& f) { put_u32_at(f.bytes, 20, 0xFFFFFFFC); }, "KNJI: bad face table"},
        Damage{"SeventeenPalettes", [](KnjiFile& f) { put_u16_at(f.bytes, 18, 17); f.bytes.resize(1 << 16); },
               "KNJI: bad palettes"},
        Damage{"PalettesCut", [](KnjiFile& f) { put_u32_at(f.bytes, 24, size_of(f) - 63); }, "KNJI: bad palettes"},
        Damage{"FacePastEnd", [](KnjiFile& f) { put_u32_at(f.bytes, f.face_table, size_of(f) - 23); },
               "KNJI: a face starts past the end"},
        Damage{"FaceNear4G", [](KnjiFile& f) { put_u32_at(f.bytes, f.face_table, 0xFFFFFFF0); },
               "KNJI: a face starts past the end"},
        Damage{"CodesBackwards", [](KnjiFile& f) { put_u16_at(f.bytes, f.face_at[0] + 2, 0x40); },
               "KNJI: a face's codes run backwards"},
        Damage{"IndexPastEnd", [](KnjiFile& f) { put_u32_at(f.bytes, f.face_at[0] + 16, size_of(f) - 5); },
               "KNJI: an index runs past the end"},
        Damage{"IndexOfAllCodes", [](KnjiFile& f) { put_u16_at(f.bytes, f.face_at[0] + 2, 0xFFFF); },
               "KNJI: an index runs past the end"},
        Damage{"WidthZero", [](KnjiFile& f) { put_u16_at(f.bytes, f.face_at[0] + 12, 0); }, "KNJI: bad cell size"},
        Damage{"HeightZero", [](KnjiFile& f) { put_u16_at(f.bytes, f.face_at[0] + 14, 0); }, "KNJI: bad cell size"},
        Damage{"CellBytesShort", [](KnjiFile& f) { put_u32_at(f.bytes, f.face_at[0] + 8, 3); }, "KNJI: bad cell size"},
        Damage{"HugeCellWithoutCells",
               [](KnjiFile& f) {
                   // The third index entry is 0xFFFF already, so after these two no code has a
                   // cell and no cell data is needed.
                   put_u16_at(f.bytes, f.index_at[0], 0xFFFF);
                   put_u16_at(f.bytes, f.index_at[0] + 2, 0xFFFF);
                   put_u16_at(f.bytes, f.face_at[0] + 12, 0xFFFF);
                   put_u16_at(f.bytes, f.face_at[0] + 14, 0xFFFF);
                   // The stated size covers the rows: 32768 bytes a row times 65535 rows is
                   // 2147450880, below 0xFFFFFFFF. The face must still be refused for its cell
                   // size, although no cell could run past the end.
                   put_u32_at(f.bytes, f.face_at[0] + 8, 0xFFFFFFFF);
               },
               "KNJI: bad cell size"},
        Damage{"CellsPastEnd", [](KnjiFile& f) { put_u32_at(f.bytes, f.face_at[0] + 4, size_of(f) - 7); },
               "KNJI: the cells run past the end"},
        Damage{"CellsNear4G", [](KnjiFile& f) { put_u32_at(f.bytes, f.face_at[0] + 4, 0xFFFFFFFF); },
               "KNJI: the cells run past the end"},
        Damage{"IndexReachesPastCells", [](KnjiFile& f) { put_u16_at(f.bytes, f.index_at[0] + 4, 2); },
               "KNJI: the cells run past the end"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Every proper prefix must give an error, from the empty file to the one that lacks only its last
// byte. The loop stops before the full length, since the whole file parses.
TEST(KanjiFont, EveryCutOfTheFileIsRefusedOrRead) {
    const Bytes bytes = sample_font();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(error_of([&] { (void)KanjiFont::parse(cut); }), "") << n << " bytes";
    }
}

// Both ends of the code range are included, so the index holds last - first + 1 entries and equal
// ends mean one entry, not none.
TEST(KanjiFont, OneCodeHasOneIndexEntry) {
    KnjiFaceSpec face = two_cells();
    face.index = {0};
    const KanjiFont font = KanjiFont::parse(knji_font({face}).bytes);
    EXPECT_EQ(font.faces[0].first_code, font.faces[0].last_code);
    EXPECT_EQ(font.faces[0].index.size(), 1u);
}

TEST(KanjiFont, AnIndexWithoutCellsAcceptsCellsAtTheEnd) {
    KnjiFaceSpec face = two_cells();
    face.index = {0xFFFF, 0xFFFF};
    face.cells.clear();
    KnjiFile file = knji_font({face});
    // The cells now start exactly at the end of the file. That is valid here because no index
    // entry names a cell and zero bytes are needed; with one cell the same offset would be
    // refused.
    put_u32_at(file.bytes, file.face_at[0] + 4, size_of(file));
    const KanjiFont font = KanjiFont::parse(file.bytes);
    EXPECT_EQ(font.faces[0].cell_count, 0u);
    EXPECT_EQ(font.faces[0].cell(0x41), -1);
}

// The last argument of 1 sets the flag. Entry 0 then means no cell, and 0xFFFF finds none either
// and doesn't raise the count. The count is the highest entry used plus one, here 2 + 1, so it
// includes cells 0 and 1 that no code reaches.
TEST(KanjiFont, WithTheFlagEntryZeroIsNoCellYetCounts) {
    KnjiFaceSpec face = two_cells();
    face.index = {0, 2, 0xFFFF};
    face.cells = {{}, {}, {7, 7, 7, 7, 7, 7}};
    const KanjiFont font = KanjiFont::parse(knji_font({face}, {}, 1).bytes);
    const KanjiFace& f = font.faces[0];
    EXPECT_EQ(f.empty, 0);
    EXPECT_EQ(f.cell(0x41), -1);
    EXPECT_EQ(f.cell(0x42), 2);
    EXPECT_EQ(f.cell(0x43), -1);
    EXPECT_EQ(f.cell_count, 3u);
    // Without the flag 0xFFFF is the empty entry and 0 a cell.
    const KanjiFont plain = KanjiFont::parse(knji_font({face}).bytes);
    EXPECT_EQ(plain.faces[0].cell(0x41), 0);
}

// The stated cell size may not be less than the rows need: 4 passes as the exact minimum and 3 is
// refused.
TEST(KanjiFont, CellBytesOfTheRowsAreEnough) {
    KnjiFaceSpec face = two_cells();
    face.cell_bytes = 4; // 2 bytes a row for width 3, height 2
    EXPECT_NO_THROW((void)KanjiFont::parse(knji_font({face}).bytes));
    face.cell_bytes = 3;
    EXPECT_EQ(error_of([&] { (void)KanjiFont::parse(knji_font({face}).bytes); }), "KNJI: bad cell size");
}

// 20 lies 4 away from both 16 and 24, so the order in the file decides, and the reversed font
// answers with 24. 21 is 5 from 16 but 3 from 24. A negative height is no special case: -5 is 21
// from 16 and 29 from 24.
TEST(KanjiFont, FaceForHeightTakesTheNearestAndTheEarlierOnATie) {
    KnjiFaceSpec sixteen = two_cells();
    sixteen.name = "16";
    sixteen.height = 16;
    sixteen.cells.clear();
    KnjiFaceSpec twenty_four = sixteen;
    twenty_four.name = "24";
    twenty_four.height = 24;
    const KanjiFont font = KanjiFont::parse(knji_font({sixteen, twenty_four}).bytes);
    EXPECT_EQ(font.face_for_height(20)->name, "16");
    EXPECT_EQ(font.face_for_height(21)->name, "24");
    EXPECT_EQ(font.face_for_height(-5)->name, "16");
    const KanjiFont reversed = KanjiFont::parse(knji_font({twenty_four, sixteen}).bytes);
    EXPECT_EQ(reversed.face_for_height(20)->name, "24");
}

TEST(KanjiFont, CellRgbaOfMissingCellsAndPalettes) {
    // 16 is the most palettes a file may have, which makes 16 the first index that is missing.
    std::vector<KnjiPalette> palettes(16, palette_with_alpha(0x80));
    // Colour 0 gets a visible value so that the two results below differ: a missing palette or a
    // negative cell gives zeros, while a cell past the count reads as pixels of colour 0 and takes
    // this colour.
    palettes[0][0] = 0x80010203;
    const KanjiFont font = KanjiFont::parse(knji_font({two_cells()}, palettes).bytes);
    const KanjiFace& face = font.faces[0];
    const std::vector<std::uint32_t> clear(6, 0);
    EXPECT_EQ(kelv::menu::cell_rgba(font, face, 0, 16), clear);
    EXPECT_EQ(kelv::menu::cell_rgba(font, face, -1, 0), clear);
    EXPECT_EQ(kelv::menu::cell_rgba(font, face, 2, 0), std::vector<std::uint32_t>(6, 0xFF010203u));
}

// Languages match exactly, case included. Anything else gives an empty list and no error.
TEST(KanjiFontPaths, ListTheFilesOfEachLanguage) {
    using V = std::vector<std::string>;
    EXPECT_EQ(kelv::menu::kanji_font_paths("JP"), (V{"font/jp_menu.kf", "font/unicode.kf"}));
    EXPECT_EQ(kelv::menu::kanji_font_paths("TW"), (V{"font/tw_menu.kf", "font/big5.kf"}));
    EXPECT_EQ(kelv::menu::kanji_font_paths("KR"), (V{"font/kr_menu.kf"}));
    EXPECT_EQ(kelv::menu::kanji_font_paths("jp"), V{});
    EXPECT_EQ(kelv::menu::kanji_font_paths("EN"), V{});
    EXPECT_EQ(kelv::menu::kanji_font_paths("JPN"), V{});
}

TEST(DecodeUtf8, DecodesAndReplacesBrokenSequences) {
    // A sequence cut short gives one U+FFFD for each of its bytes, and a byte that follows a
    // broken lead is decoded afresh, so the A after C3 survives. Overlong forms and surrogates are
    // not refused: C0 80 gives code 0 and ED A0 80 gives 0xD800. The literal for C3 and A is split
    // because a hex escape would otherwise take in the A as another digit.
    const std::vector<std::pair<std::string, std::u32string>> cases = {
        {"A\n", U"A\n"},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE3\x81", U"\uFFFD\uFFFD"},
        {"\xE3\x81\x82", U"\u3042"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\x80z", U"\uFFFDz"},
        {"\xF8\x80", U"\uFFFD\uFFFD"},
        {"\xC3" "A", U"\uFFFDA"},
        {std::string("\xC0\x80", 2), std::u32string(1, U'\0')},
        {"\xED\xA0\x80", std::u32string(1, char32_t{0xD800})},
    };
    for (const auto& [text, codes] : cases) EXPECT_EQ(kelv::menu::decode_utf8(text), codes) << text;
}

class DrawText : public testing::Test {
protected:
    DrawText() {
        KnjiFaceSpec face = two_cells();
        face.index = {0, 1, 0xFFFF};
        // Alpha 0x40 becomes 127 of 255 when parsed, so that drawing really mixes a colour with
        // the background.
        KnjiPalette half = palette_with_alpha(0x40);
        font = KanjiFont::parse(knji_font({face}, {half}).bytes);
    }
    KanjiFont font;
};

// An empty text still has one line, so its height is the face's 2, and the width is held at 1 so
// that the picture is never without pixels. The background is stored unchanged.
TEST_F(DrawText, TheEmptyTextIsOnePixelWideAndOneFaceHigh) {
    const auto picture = kelv::menu::draw_text(font, font.faces[0], "", 0, 0xFF123456u);
    EXPECT_EQ(picture.width, 1);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(picture.pixels, std::vector<std::uint32_t>(2, 0xFF123456u));
}

TEST_F(DrawText, LinesAndCharactersWithoutCells) {
    // The trailing break opens a second line: 2 lines of height 2 give 4, and two cells of 3 give
    // 6.
    const auto two = kelv::menu::draw_text(font, font.faces[0], "AB\n", 0, 0);
    EXPECT_EQ(two.width, 6);
    EXPECT_EQ(two.height, 4);
    // C has no cell: half a cell of 3 is 1 pixel.
    const auto gaps = kelv::menu::draw_text(font, font.faces[0], "A\nCCCA", 0, 0);
    EXPECT_EQ(gaps.width, 6);
    EXPECT_EQ(gaps.height, 4);
    // Row 2 is the first row of the second line. Its columns 0 to 2 belong to the three Cs, and A
    // begins at column 3.
    EXPECT_EQ(gaps.pixels[2 * 6 + 2], 0u) << "nothing drawn for C";
    EXPECT_NE(gaps.pixels[2 * 6 + 3], 0u) << "A drawn after three half advances";
}

TEST_F(DrawText, BlendsThePaletteOverTheBackground) {
    const std::uint32_t background = 0x80102030u;
    const auto picture = kelv::menu::draw_text(font, font.faces[0], "B", 0, background);
    ASSERT_EQ(picture.width, 3);
    // Colour 15 of alpha 64 (127 on the full scale), colour 0 transparent.
    const std::uint32_t colour = font.palettes[0][15];
    const std::uint32_t a = colour >> 24;
    ASSERT_EQ(a, 127u);
    // A blended pixel comes out opaque even though the background's alpha is 0x80. For red, (150 *
    // 127 + 48 * 128) / 255 gives 98, rounded down.
    std::uint32_t expected = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        expected |= ((((colour >> shift) & 255) * a + ((background >> shift) & 255) * (255 - a)) / 255) << shift;
    EXPECT_EQ(picture.pixels[0], expected);
    // Colour 0 leaves the pixel alone, so the background keeps its own alpha here.
    EXPECT_EQ(picture.pixels[1], background);
}

// Palette 5 of a font with one palette. Colour k turns into an opaque grey of k * 0x11, so cell 0
// with colours 1 to 6 runs from 0x11 to 0x66.
TEST_F(DrawText, APaletteTheFontLacksDrawsTheGreyRamp) {
    const auto picture = kelv::menu::draw_text(font, font.faces[0], "A", 5, 0xFF000000u);
    const std::vector<std::uint32_t> grey = {0xFF111111u, 0xFF222222u, 0xFF333333u,
                                             0xFF444444u, 0xFF555555u, 0xFF666666u};
    EXPECT_EQ(picture.pixels, grey);
}

TEST_F(DrawText, LongTextsStopAtTheSizeLimit) {
    // A million cells of 3 would be 3000000 pixels wide. The picture has to stop at the limit and
    // not fail or ask for that much memory.
    const std::string text(1'000'000, 'A');
    const auto wide = kelv::menu::draw_text(font, font.faces[0], text, 0, 0);
    EXPECT_EQ(wide.width, kelv::menu::kKanjiMaxTextSide);
    EXPECT_EQ(wide.height, 2);
    std::string lines;
    // Each line ends in a break, so there are 10001 lines and 20002 rows before the limit applies.
    for (int i = 0; i < 10'000; ++i) lines += "A\n";
    const auto tall = kelv::menu::draw_text(font, font.faces[0], lines, 0, 0);
    EXPECT_EQ(tall.width, 3);
    EXPECT_EQ(tall.height, kelv::menu::kKanjiMaxTextSide);
}

} // namespace
