/*
 * Checks the layout of menu text and two readers of binary data, for font spacing and button
 * colours. Layout cases set up a Fonts object, whose style points at its own fonts, run
 * layout_menu_text and check the resulting LaidText against positions worked out by hand. The
 * oracle namespace holds a second layout that first collects lines, glyphs and marks and then
 * places everything in finish. The last test feeds random fonts, styles and texts to both and
 * compares the results bit by bit, so a change in layout rules has to be made in both places.
 */
#include "game/formats/menu_text.h"

#include "engine/base/bytes.h"
#include "tests/support/format_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

using kelv::menu::KanjiFace;
using kelv::menu::LaidText;
using kelv::menu::TextColor;
using kelv::menu::TextStyle;
using torv::text::FontGlyph;
using torv::text::LatinFont;

using Bytes = std::vector<std::uint8_t>;

// Codes 0 to 767: glyphs 8 x 10 with bearing 1 and advance 10; the space advances 4.
LatinFont test_font() {
    LatinFont f;
    f.first = 0;
    // 767 is 0x2FF, the last code that layout treats as Latin; from 0x300 on it asks the kanji
    // face.
    f.last = 767;
    f.cell_width = 16; // default width
    f.line_height = 20;
    f.ascent = 15;
    f.kanji_advance = 12;
    f.kanji_height = 14;
    f.kanji_x_offset = 2;
    f.kanji_y_offset = -12;
    f.glyphs.resize(768);
    for (std::size_t c = 0; c < f.glyphs.size(); ++c) {
        FontGlyph& g = f.glyphs[c];
        g.x_offset = 1;
        g.y_offset = -10;
        g.width = 8;
        g.height = 10;
        g.advance = 10;
        // The picture position carries the code, so a laid glyph can be traced back to the table
        // entry it came from.
        g.picture_x = static_cast<std::uint16_t>(c);
        g.picture_y = 3;
    }
    // The space has an advance but no size, so it draws nothing. The two -1 are the profiles,
    // which means that it takes no part in kerning.
    f.glyphs[32] = FontGlyph{0, 0, 0, 0, 4, 0, 0, -1, -1};
    return f;
}

// Every code from 0x300 up shares cell 0. No pixels are needed, as layout only asks whether a code
// has a cell and how large the face is.
KanjiFace every_cell() {
    KanjiFace face;
    face.first_code = 0x300;
    face.last_code = 0xFFFF;
    face.width = 16;
    face.height = 15;
    face.cell_count = 1;
    face.index.assign(0x10000 - 0x300, 0);
    return face;
}

std::vector<std::uint32_t> codes(const LaidText& t) {
    std::vector<std::uint32_t> out;
    for (const auto& g : t.glyphs) out.push_back(g.code);
    return out;
}

// style.font points into the same object, and cases add pointers to buttons and kanji. A copy of a
// Fonts would therefore still point at the members of the one it was copied from.
struct Fonts {
    LatinFont font = test_font();
    LatinFont buttons = test_font();
    KanjiFace kanji = every_cell();
    TextStyle style;
    Fonts() {
        style.font = &font;
        // With vertical alignment 0 the given y is the baseline of the first line.
        style.v_align = 0;
    }
};

struct LayoutCase {
    // Used as the test's name, so it must be unique and made of letters, digits or underscores.
    const char* label;
    std::string text;
    // May be null when the default fonts and style will do.
    std::function<void(Fonts&)> prepare;
    std::function<void(const LaidText&, const Fonts&)> check;
};

class MenuTextLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(MenuTextLayout, Lays) {
    Fonts s;
    // Must run before the layout call, because it changes the fonts and style that the layout
    // reads. The check gets the same object, so it can compare font pointers.
    if (GetParam().prepare) GetParam().prepare(s);
    const LaidText t = kelv::menu::layout_menu_text(GetParam().text, s.style, 0, 0);
    GetParam().check(t, s);
}

// "A"'s right profile at 0 and "B"'s left one at 19, 19 rows of 60 each, in bearing mode.
void long_profiles(Fonts& s) {
    s.style.bearing_mode = true;
    s.font.profile_length = 19;
    // Each row sums to 60 + 60 = 120. That is below 127, so it passes through saturation and the
    // 7-bit mask unchanged, and only the rows that a case alters can give something smaller.
    s.font.profiles.assign(38, 60);
    s.font.glyphs['A'].right_profile = 0;
    // B's rows are bytes 19 to 37, ending exactly at the end of the table. One byte further and
    // the pair would get no kerning.
    s.font.glyphs['B'].left_profile = 19;
}

const std::vector<LayoutCase> kLayoutCases = {
    {"Empty", "", nullptr,
     [](const LaidText& t, const Fonts&) {
         EXPECT_TRUE(t.glyphs.empty());
         EXPECT_EQ(t.lines, 1);
         // The pen is at 0 and the trim for the last gap is 2, which makes -2; the width never
         // drops below 0.
         EXPECT_EQ(t.width, 0);
         EXPECT_EQ(t.height, 20);
     }},
    {"LineFeed", "A\nB", nullptr,
     [](const LaidText& t, const Fonts&) {
         EXPECT_EQ(t.lines, 2);
         ASSERT_EQ(t.glyphs.size(), 2u);
         // The first glyph of a line ignores its bearing of 1 outside bearing mode, so B stands at
         // 0.
         EXPECT_EQ(t.glyphs[1].x, 0);
         EXPECT_EQ(t.glyphs[1].y, t.glyphs[0].y + 20);
         EXPECT_EQ(t.height, 40);
     }},
    {"LineFeedSingleLine", "A\nB", [](Fonts& s) { s.style.single_line = true; },
     [](const LaidText& t, const Fonts&) {
         // The line feed is dropped and leaves no space behind. Only the vertical tab, in the next
         // case, still breaks a single-line text.
         EXPECT_EQ(t.lines, 1);
         EXPECT_EQ(codes(t), (std::vector<std::uint32_t>{'A', 'B'}));
     }},
    {"SoftBreakSingleLine", "A\vB", [](Fonts& s) { s.style.single_line = true; },
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(t.lines, 2); }},
    {"TrailingBreakCounts", "A\n", nullptr, [](const LaidText& t, const Fonts&) { EXPECT_EQ(t.lines, 2); }},
    {"ColourEscape", "A%C0F0B", [](Fonts& s) { s.style.color = {9, 9, 9, 77}; },
     [](const LaidText& t, const Fonts&) {
         ASSERT_EQ(t.glyphs.size(), 2u);
         EXPECT_EQ(t.glyphs[0].color, (TextColor{9, 9, 9, 77}));
         // Each hex digit is multiplied by 17, so F gives 255. The alpha isn't part of the escape
         // and stays that of the style.
         EXPECT_EQ(t.glyphs[1].color, (TextColor{0, 255, 0, 77}));
     }},
    {"ColourEscapeForeignDigit", "%CZ12A", [](Fonts& s) { s.style.color = {9, 9, 9, 77}; },
     [](const LaidText& t, const Fonts&) {
         ASSERT_EQ(t.glyphs.size(), 1u);
         // A character that is no hex digit counts as F, so Z gives 255, and 1 and 2 give 17 and
         // 34.
         EXPECT_EQ(t.glyphs[0].color, (TextColor{255, 17, 34, 77}));
     }},
    {"ColourEscapeCutShort", "A%CZ", nullptr,
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(codes(t), (std::vector<std::uint32_t>{'A'})); }},
    {"SkipEscape", "%F12 x", nullptr,
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(codes(t), (std::vector<std::uint32_t>{'x'})); }},
    {"PercentSigns", "%%a%", nullptr,
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(codes(t), (std::vector<std::uint32_t>{'%', 'a', '%'})); }},
    {"ButtonEscape", "%Bc%Bz",
     [](Fonts& s) {
         s.style.button_font = &s.buttons;
         s.style.scale_x = 2;
         s.style.color.a = 50;
         // The first button colour belongs to the letter c. Its alpha of 4 must not show up in the
         // result, because a button takes the alpha of the text.
         s.style.button_colors[0] = {1, 2, 3, 4};
     },
     [](const LaidText& t, const Fonts& s) {
         ASSERT_EQ(t.glyphs.size(), 2u);
         EXPECT_EQ(t.glyphs[0].font, &s.buttons);
         EXPECT_EQ(t.glyphs[0].width, 8); // not scaled
         EXPECT_EQ(t.glyphs[0].color, (TextColor{1, 2, 3, 50}));
         // z has no colour of its own among c to f and falls back to grey 100.
         EXPECT_EQ(t.glyphs[1].color, (TextColor{100, 100, 100, 50}));
         EXPECT_EQ(t.glyphs[1].x, 10); // no previous glyph: at the pen
     }},
    {"ButtonEscapeWithoutFont", "%BcA", nullptr,
     [](const LaidText& t, const Fonts&) {
         EXPECT_EQ(codes(t), (std::vector<std::uint32_t>{'A'}));
         // The escape is still consumed, code letter included, but it moves the pen by nothing.
         EXPECT_EQ(t.glyphs[0].x, 0);
     }},
    {"ButtonEscapeCutEndsLayout", "A%B", nullptr,
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(codes(t), (std::vector<std::uint32_t>{'A'})); }},
    {"DigitsGetNoSpacing", "12AB", [](Fonts& s) { s.style.letter_spacing = 3; },
     [](const LaidText& t, const Fonts&) {
         ASSERT_EQ(t.glyphs.size(), 4u);
         EXPECT_EQ(t.glyphs[0].x, 0);
         // The pen is at 10 after the first digit, which had no bearing, and the bearing of 1
         // makes 11. The glyph's own code decides about the spacing, so the A after a digit gets
         // it.
         EXPECT_EQ(t.glyphs[1].x, 11);      // bearing only
         EXPECT_EQ(t.glyphs[2].x, 21 + 4);  // bearing and spacing
         EXPECT_EQ(t.glyphs[3].x, 35 + 4);
     }},
    {"BearingModeKeepsFirstBearing", "A", [](Fonts& s) { s.style.bearing_mode = true; },
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(t.glyphs.at(0).x, 1); }},
    {"FullWidthWithoutCell", "\xEF\xBC\xA1", nullptr,
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(codes(t), (std::vector<std::uint32_t>{65})); }},
    {"KanjiCell", "A\xE3\x81\x82", [](Fonts& s) { s.style.kanji_face = &s.kanji; s.style.kanji_pitch = 13; },
     [](const LaidText& t, const Fonts&) {
         ASSERT_EQ(t.glyphs.size(), 2u);
         const auto& k = t.glyphs[1];
         EXPECT_EQ(k.font, nullptr);
         EXPECT_EQ(k.code, 0x3042u);
         // The extra 1 moves the picture only and isn't added to the pen.
         EXPECT_EQ(k.x, 10 + 2 + 1); // pen, kanji offset, spaced after a Latin glyph
         // The drawn size comes from the Latin font's kanji fields, the picture size further down
         // from the face itself.
         EXPECT_EQ(k.width, 12);
         EXPECT_EQ(k.height, 14);
         EXPECT_EQ(k.picture_width, 16);
         EXPECT_EQ(k.picture_height, 15);
         // The pen moves on by the pitch of 13, not by the drawn width of 12, and 2 are trimmed at
         // the end.
         EXPECT_EQ(t.width, 10 + 13 - 2);
     }},
    {"Justify", "A B\vC",
     [](Fonts& s) {
         for (auto c : {'A', 'B'}) s.font.glyphs[c] = FontGlyph{0, 0, 8, 10, 24, 0, 0, -1, -1};
         s.style.justify_width = 200;
     },
     [](const LaidText& t, const Fonts&) {
         ASSERT_EQ(t.glyphs.size(), 3u);
         // Filling the line would take (200 - 4 - 50) / 1 = 146, but a space widens by at most one
         // and a half times its advance, 1.5 * 4 = 6.
         EXPECT_EQ(t.glyphs[1].x, 28 + 6); // width 52 - 2 = 50, one space of 4 widens by 6
         EXPECT_EQ(t.glyphs[2].x, 0);      // the last line has no soft break
     }},
    {"KerningProfileLengthZero", "AB",
     [](Fonts& s) {
         s.style.bearing_mode = true;
         s.font.profiles = {0};
         s.font.glyphs['A'].right_profile = 0;
         s.font.glyphs['B'].left_profile = 0;
     },
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(t.glyphs.at(1).x, 11 + 1 - 127); }},
    {"KerningRows", "AB",
     [](Fonts& s) {
         s.style.bearing_mode = true;
         s.font.profile_length = 2;
         s.font.profiles = {5, 3, -100, -30};
         s.font.glyphs['A'].right_profile = 0;
         s.font.glyphs['B'].left_profile = 2;
     },
     // rows: -95 & 0x7F = 33, -27 & 0xFF = 229; smallest 33
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(t.glyphs.at(1).x, 11 + 1 - 33); }},
    // 19 rows: sixteen taken together and three after them; every row sums to 120 unless set.
    {"KerningLongProfilesSaturate", "AB",
     [](Fonts& s) {
         long_profiles(s);
         // Without saturation -140 would wrap to 116 and the glyph would stand at -104 instead of
         // 12.
         s.font.profiles[2] = -70; // -140 saturates to -128: low seven bits 0
         s.font.profiles[19 + 2] = -70;
     },
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(t.glyphs.at(1).x, 11 + 1 - 0); }},
    {"KerningLongProfilesKeepOddRowsWhole", "AB",
     [](Fonts& s) {
         long_profiles(s);
         // Row 3 is odd and keeps all eight bits, so 236 loses against the 120 of the other rows.
         s.font.profiles[3] = -10; // -20 is 236 on an odd row, 108 if masked
         s.font.profiles[19 + 3] = -10;
     },
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(t.glyphs.at(1).x, 11 + 1 - 120); }},
    {"KerningLongProfilesReadTheTail", "AB",
     [](Fonts& s) {
         long_profiles(s);
         s.font.profiles[7] = 20; // 40 on an odd row
         s.font.profiles[19 + 7] = 20;
         // Row 18 is one of the three after the block of sixteen. If those were left out, the 40
         // of row 7 would win.
         s.font.profiles[18] = -100; // -105: 151 & 0x7F = 23
         s.font.profiles[19 + 18] = -5;
     },
     [](const LaidText& t, const Fonts&) { EXPECT_EQ(t.glyphs.at(1).x, 11 + 1 - 23); }},
    {"CodeOutsideFontIsSpace", "\xC8\x80" "A", [](Fonts& s) { s.font.last = 0x100; s.font.glyphs.resize(0x80); },
     [](const LaidText& t, const Fonts&) {
         EXPECT_EQ(codes(t), (std::vector<std::uint32_t>{'A'}));
         // The two bytes decode to 0x200, which is past both the range and the shortened table. It
         // is still below 0x300, so it becomes a space of advance 4.
         EXPECT_EQ(t.glyphs[0].x, 4);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, MenuTextLayout, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.label); });

// Without a font the position isn't taken over either: x stays 0 though 5 was asked for.
TEST(MenuTextLayout, WithoutFontNothing) {
    TextStyle style;
    const LaidText t = kelv::menu::layout_menu_text("abc", style, 5, 6);
    EXPECT_TRUE(t.glyphs.empty());
    EXPECT_EQ(t.lines, 1);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.width, 0);
}

TEST(MenuTextLayout, InABox) {
    Fonts s;
    // "AB": pen 21, trim 2, width 19; height 20, baseline 15.
    const LaidText centre = kelv::menu::layout_menu_text_in("AB", s.style, 0, 0, 100, 50, 4);
    EXPECT_FLOAT_EQ(centre.x, 50 - 9.5f);
    // The block of height 20 is centred in 50: (50 - 20) / 2 = 15. Its baseline is 15 further down
    // at 30, and the glyph starts 10 above that.
    EXPECT_FLOAT_EQ(centre.y, 15);
    EXPECT_FLOAT_EQ(centre.glyphs.at(0).x, 40.5f);
    EXPECT_FLOAT_EQ(centre.glyphs.at(0).y, 30 - 10);
    // 12 and 8 both align to the right and bottom edges: 100 - 19 = 81 and 50 - 20 = 30.
    const LaidText corner = kelv::menu::layout_menu_text_in("AB", s.style, 0, 0, 100, 50, 12);
    const LaidText eight = kelv::menu::layout_menu_text_in("AB", s.style, 0, 0, 100, 50, 8);
    EXPECT_FLOAT_EQ(corner.x, 81);
    EXPECT_FLOAT_EQ(corner.y, 30);
    EXPECT_EQ(codes(corner), codes(eight));
    EXPECT_FLOAT_EQ(corner.glyphs.at(1).x, eight.glyphs.at(1).x);
}

TEST(MenuTextLayout, BrokenTextsStayInside) {
    Fonts s;
    s.style.kanji_face = &s.kanji;
    s.font.line_height = 0;
    s.font.cell_width = 0;
    // Codes 10 to 767 are inside the declared range but have no entry, the space at 32 among them.
    // Lookups have to go by the size of the table, and the space has to take its advance from
    // elsewhere.
    s.font.glyphs.resize(10); // shorter than its range
    for (const std::string& text : {std::string("\xF0\x9F"), std::string("\x80\x80\xBF"), std::string("%"),
                                   std::string("%C1"), std::string("%F"), std::string("\xE3\x81")}) {
        const LaidText t = kelv::menu::layout_menu_text(text, s.style, 0, 0);
        EXPECT_EQ(t.lines, 1) << text;
    }
}

// Python's encoder serves as an independent source of valid UTF-8. The test ends early when
// python3 can't be had.
TEST(MenuTextLayout, AgreesWithPythonOnUtf8) {
    if (!kelv::test::require_program("python3")) return;
    const kelv::test::TempDir dir;
    // The seed is fixed, so each run sees the same texts. The four upper limits yield sequences of
    // one to four bytes. Left out are 10, 11, 13, 32 and 37, which layout takes as breaks, spaces
    // or the start of an escape and which would not come back as glyphs, and the surrogates, which
    // Python refuses to encode.
    const std::string script = R"PY(
import random, sys
random.seed(7)
texts = []; lines = []
for n in range(300):
    cs = []
    for _ in range(random.randint(1, 12)):
        plane = random.choice([0x7F, 0x7FF, 0xFFFF, 0x10FFFF])
        while True:
            c = random.randint(0, plane)
            if c in (10, 11, 13, 32, 37) or 0xD800 <= c <= 0xDFFF:
                continue
            break
        cs.append(c)
    texts.append("".join(map(chr, cs)).encode("utf-8"))
    lines.append(" ".join(str(c) for c in cs))
open(sys.argv[1] + "/texts.bin", "wb").write(b"".join(len(t).to_bytes(2, "little") + t for t in texts))
open(sys.argv[1] + "/codes.txt", "w").write("\n".join(lines) + "\n")
)PY";
    kelv::test::write_file(dir / "gen.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "gen.py").string() + "' '" + dir.path().string() + "'"), 0);
    const Bytes texts = kelv::test::read_bytes(dir / "texts.bin");
    std::istringstream expected(kelv::test::read_file(dir / "codes.txt"));
    Fonts s;
    // With a cell for every code from 0x300 up, fullwidth letters keep their own code instead of
    // turning into Latin ones, so the output can be compared with the input directly.
    s.style.kanji_face = &s.kanji;
    std::size_t at = 0;
    int checked = 0;
    for (std::string line; std::getline(expected, line); ++checked) {
        // Guards the read of the two length bytes should the files not match in length.
        ASSERT_LE(at + 2, texts.size());
        const std::size_t length = texts[at] | texts[at + 1] << 8;
        const std::string text(reinterpret_cast<const char*>(texts.data() + at + 2), length);
        at += 2 + length;
        // Codes above U+FFFF have no kanji cell and lay out as spaces.
        std::vector<std::uint32_t> want;
        std::istringstream in(line);
        for (std::uint32_t c; in >> c;)
            if (c <= 0xFFFF) want.push_back(c);
        EXPECT_EQ(codes(kelv::menu::layout_menu_text(text, s.style, 0, 0)), want) << line;
    }
    // Without this count an empty code file would pass, since the loop would then compare nothing.
    EXPECT_EQ(checked, 300);
}

// ---- font spacing

// An FT01 file of fonts with 24-byte records: name, then bytes 20 and 21.
struct SpacingFont {
    std::string name;
    std::uint8_t pitch = 0;
    std::uint8_t spacing = 0;
};

// Lays out a 32-byte header, a table of 32-bit record offsets, the records and then the
// zero-terminated names. With two fonts the records start at 40 and the names at 88.
Bytes spacing_file(std::uint16_t version, const std::vector<SpacingFont>& fonts) {
    Bytes out = {'F', 'T', '0', '1'};
    out.resize(16, 0);
    torv::put_u16(out, static_cast<std::uint16_t>(fonts.size()));
    torv::put_u16(out, version);
    // At byte 20 of the header: where the table of record offsets starts, here right behind the
    // header.
    torv::put_u32(out, 32);
    out.resize(32, 0);
    const std::size_t records = 32 + 4 * fonts.size();
    const std::size_t names = records + 24 * fonts.size();
    // The whole area has to exist before the loop pokes offsets and bytes into it.
    out.resize(names, 0);
    std::size_t name_at = names;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        kelv::test::poke_u32(out, 32 + 4 * i, static_cast<std::uint32_t>(records + 24 * i));
        kelv::test::poke_u32(out, records + 24 * i, static_cast<std::uint32_t>(name_at));
        out[records + 24 * i + 20] = fonts[i].pitch;
        out[records + 24 * i + 21] = fonts[i].spacing;
        // Runs ahead of the names that the second loop appends. Both loops must keep the same
        // order and count the closing zero, or the offsets will point into the wrong names.
        name_at += fonts[i].name.size() + 1;
    }
    for (const auto& f : fonts) {
        out.insert(out.end(), f.name.begin(), f.name.end());
        out.push_back(0);
    }
    return out;
}

TEST(FontSpacing, ReadsEachFont) {
    const auto v1 = kelv::menu::read_font_spacing(spacing_file(1, {{"a", 14, 1}, {"b", 3, 2}, {"a", 9, 5}}));
    ASSERT_EQ(v1.size(), 2u);
    EXPECT_EQ(v1.at("a").kanji_pitch, 9); // the later font of a name
    EXPECT_EQ(v1.at("a").letter_spacing, 5);
    EXPECT_EQ(v1.at("b").kanji_pitch, 3);
    EXPECT_FALSE(v1.at("b").bearing_mode);

    const auto one = kelv::menu::read_font_spacing(spacing_file(1, {{"sw_16", 14, 1}}));
    EXPECT_EQ(one.at("sw_16").kanji_pitch, 14);
    EXPECT_EQ(one.at("sw_16").letter_spacing, 1);

    const auto v0 = kelv::menu::read_font_spacing(spacing_file(0, {{"a", 14, 1}}));
    EXPECT_EQ(v0.at("a").kanji_pitch, 14);
    // In version 0 byte 21 isn't taken as spacing, so its 1 is ignored and bearing mode is on
    // instead.
    EXPECT_EQ(v0.at("a").letter_spacing, 0);
    EXPECT_TRUE(v0.at("a").bearing_mode);
}

TEST(FontSpacing, SkipsAndStops) {
    // A record that does not hold 24 bytes is skipped; the others still count.
    Bytes file = spacing_file(1, {{"a", 1, 1}, {"b", 2, 2}});
    // Byte 36 is the table entry of the second font. The new offset leaves 23 bytes to the end,
    // one fewer than a record.
    kelv::test::poke_u32(file, 36, static_cast<std::uint32_t>(file.size() - 23));
    const auto skipped = kelv::menu::read_font_spacing(file);
    EXPECT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped.count("a"), 1u);

    // A record table past the end gives nothing.
    Bytes far = spacing_file(1, {{"a", 1, 1}});
    // The table now starts where the file ends, so not even its first entry can be read.
    kelv::test::poke_u32(far, 20, static_cast<std::uint32_t>(far.size()));
    EXPECT_TRUE(kelv::menu::read_font_spacing(far).empty());

    Bytes foreign = spacing_file(1, {{"a", 1, 1}});
    foreign[3] = '2';
    EXPECT_TRUE(kelv::menu::read_font_spacing(foreign).empty());
    // The magic alone is right, but the rest of the header is absent. The reader must check the
    // length before it takes the count or the table offset.
    EXPECT_TRUE(kelv::menu::read_font_spacing(Bytes{'F', 'T', '0', '1'}).empty());
}

// ---- button colours

Bytes program_with_table(std::size_t at, std::array<std::array<std::uint8_t, 4>, 4> colors) {
    // The filler 0x11 can't pass for a table, because the fourth byte of a colour has to be 0.
    Bytes image(at + 64, 0x11);
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t c = 0; c < 4; ++c) image[at + 4 * k + c] = colors[k][c];
    const char name[] = "Gaiji";
    // Copies six bytes, closing zero included, directly behind the 16 bytes of colours.
    std::copy(name, name + 6, image.begin() + static_cast<std::ptrdiff_t>(at + 16));
    return image;
}

TEST(ButtonColors, FindsTheTable) {
    const std::array<std::array<std::uint8_t, 4>, 4> good = {{{200, 0, 0, 0}, {0, 200, 0, 0}, {0, 0, 200, 0}, {9, 9, 9, 0}}};
    const auto found = kelv::menu::find_button_colors(program_with_table(64, good));
    ASSERT_TRUE(found);
    // The stored fourth byte is 0, but the colours come back opaque.
    EXPECT_EQ((*found)[0], (TextColor{200, 0, 0, 255}));
    EXPECT_EQ((*found)[3], (TextColor{9, 9, 9, 255}));

    // The same table at 68 isn't found while 64 and 0 work, so its position matters and not just
    // its content.
    EXPECT_FALSE(kelv::menu::find_button_colors(program_with_table(68, good)));
    auto alpha = good;
    alpha[2][3] = 1;
    EXPECT_FALSE(kelv::menu::find_button_colors(program_with_table(64, alpha)));
    auto black = good;
    // A single colour that is black throughout is enough to reject the table.
    black[1] = {0, 0, 0, 0};
    EXPECT_FALSE(kelv::menu::find_button_colors(program_with_table(64, black)));

    // The table at the very end of a 22-byte image still counts; shorter images have none.
    Bytes exact = program_with_table(0, good);
    // 16 bytes of colours and 6 of the name make 22. One byte fewer cuts off the name's closing
    // zero.
    exact.resize(22);
    EXPECT_TRUE(kelv::menu::find_button_colors(exact));
    exact.resize(21);
    EXPECT_FALSE(kelv::menu::find_button_colors(exact));
    EXPECT_FALSE(kelv::menu::find_button_colors({}));
}

} // namespace

namespace oracle {

// The first, plain form of the layout, kept to check the faster one against: every glyph
// carries its line and the spaces before it, and kerning sums one row at a time.
using kelv::menu::LaidGlyph;

// A glyph without width, advance and bearing counts as absent and is laid out as a space. One with
// only an advance is present though it draws nothing.
bool present(const FontGlyph& g) { return g.width != 0 || g.advance != 0 || g.x_offset != 0; }

const FontGlyph* present_glyph(const LatinFont& font, std::uint32_t code) {
    // Comes before the cast to 16 bits, which would otherwise map a large code onto some other
    // glyph.
    if (code > 0xFFFF) return nullptr;
    const FontGlyph* g = font.glyph(static_cast<std::uint16_t>(code));
    return g && present(*g) ? g : nullptr;
}

// Adds the two facing profiles row by row and returns the smallest sum, by which place pulls the
// glyph back towards the previous one. A missing profile, or one that runs past the table, means
// no kerning for the pair.
int kerning(const LatinFont& font, const FontGlyph& previous, const FontGlyph& glyph) {
    if (previous.right_profile < 0 || glyph.left_profile < 0) return 0;
    const std::uint64_t n = font.profile_length;
    const auto left = static_cast<std::uint64_t>(glyph.left_profile);
    const auto right = static_cast<std::uint64_t>(previous.right_profile);
    if (left + n > font.profiles.size() || right + n > font.profiles.size()) return 0;
    int best = 255;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Saturates as signed bytes do, so two deep negatives end at -128 and don't wrap into a
        // positive value.
        const int sum = std::clamp(font.profiles[left + i] + font.profiles[right + i], -128, 127);
        // Even rows lose their top bit and odd rows keep it. The same sum of -20 counts as 108 on
        // row 2 but as 236 on row 3.
        const int value = static_cast<std::uint8_t>(sum) & ((i & 1) ? 0xFF : 0x7F);
        best = std::min(best, value);
    }
    // Row 0 is already limited to 127, so this mask only changes the result when there are no
    // rows: 255 then becomes 127.
    return best & 0x7F;
}

// Reads one code and moves i past it; i must be inside the text. The first byte alone decides the
// length, and the bytes after it are taken without a check, so C3 followed by A swallows the A and
// gives 193.
std::uint32_t decode(std::string_view text, std::size_t& i) {
    const auto b = static_cast<std::uint8_t>(text[i++]);
    const std::size_t need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A sequence cut off by the end of the text is read as a shorter one with that length's mask.
    // E3 81 becomes 3 << 6 | 1 = 193, and nothing past the end is touched.
    const std::size_t n = std::min(need, text.size() - i);
    std::uint32_t code = n == 3 ? (b & 0x07u) : n == 2 ? (b & 0x0Fu) : n == 1 ? (b & 0x1Fu) : b;
    for (std::size_t k = 0; k < n; ++k) code = code << 6 | (static_cast<std::uint8_t>(text[i++]) & 0x3Fu);
    return code;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 15;
}

// What is known of a line before alignment. The pen starts at 0 on each line, and soft records
// that a vertical tab ended it, which is what allows justification.
struct Line {
    float pen = 0;
    std::int32_t spaces = 0;
    bool soft = false;
};

// Belongs to the glyph with the same index. It keeps the line and the number of spaces before the
// glyph, because finish can only work out the shift once the whole line is known.
struct Mark {
    std::size_t line = 0;
    std::int32_t spaces = 0;
};

// Lays out a single text: run collects lines and glyphs relative to each line's start, and finish
// moves them into place and gives them away, so an object serves for one call. It keeps
// references, so the style and its font have to outlive it, and the font must not be null.
class Layout {
public:
    // Starting with one line means that an empty text counts as a line and that line() always has
    // something to return.
    explicit Layout(const TextStyle& style) : style_(style), font_(*style.font), color_(style.color), lines_(1) {
        space_glyph_ = font_.glyph(32);
        // Half the cell width stands in when the font has no entry for 32.
        space_advance_ = space_glyph_ ? space_glyph_->advance : font_.cell_width / 2;
    }

    LaidText run(std::string_view text, float x, float y) {
        std::size_t i = 0;
        while (i < text.size()) {
            const std::uint32_t code = decode(text, i);
            if (code == 10) {
                // In single-line mode the feed leaves the previous glyph in place, so the next one
                // is still spaced and kerned against it.
                if (!style_.single_line) new_line(false);
            } else if (code == 11) {
                new_line(true);
            } else if (code == 13 || code == 32) {
                // A carriage return is laid out like a space and counts as one for justification.
                space();
            } else if (code == 37 && i < text.size()) {
                if (!escape(text, i)) break;
            } else if (code > 0x2FF) {
                wide(code);
            } else {
                latin(code);
            }
        }
        return finish(x, y);
    }

private:
    void space() {
        line().pen += static_cast<float>(space_advance_) * style_.scale_x;
        ++line().spaces;
        // Forgetting the previous glyph keeps kerning and letter spacing from reaching across the
        // gap.
        previous_ = nullptr;
    }

    void new_line(bool soft) {
        // Has to be set before the new line is added, as it describes the line that is ending.
        line().soft = soft;
        lines_.emplace_back();
        previous_ = nullptr;
    }

    Line& line() { return lines_.back(); }

    // On entry i is at the character after the percent sign. False means that the button's code is
    // cut off, and it ends the whole text; other cut escapes make do with what is there.
    bool escape(std::string_view text, std::size_t& i) {
        const char kind = text[i];
        if (kind == '%') {
            ++i;
            latin(37);
        } else if (kind == 'B') {
            if (i + 1 >= text.size()) return false;
            const auto code = static_cast<std::uint8_t>(text[i + 1]);
            i += 2;
            button(code);
        } else if (kind == 'C') {
            ++i;
            // Digits that the text no longer holds stay at 15, so a cut colour escape still sets a
            // colour.
            int digits[3] = {15, 15, 15};
            for (int& d : digits)
                if (i < text.size()) d = hex_digit(text[i++]);
            color_.r = static_cast<std::uint8_t>(digits[0] * 17);
            color_.g = static_cast<std::uint8_t>(digits[1] * 17);
            color_.b = static_cast<std::uint8_t>(digits[2] * 17);
        } else if (kind == 'F') {
            const std::size_t space_at = text.find(' ', i + 1);
            // The space that ends the skipped part is consumed with it. Without one the rest of
            // the text is dropped.
            i = space_at == std::string_view::npos ? text.size() : space_at + 1;
        } else {
            // For an unknown kind i stays where it is, so the run loop lays out that character
            // next: %q shows both signs.
            latin(37);
        }
        return true;
    }

    void button(std::uint8_t code) {
        const LatinFont* font = style_.button_font;
        const FontGlyph* g = font ? font->glyph(code) : nullptr;
        if (!g) return;
        TextColor color{100, 100, 100, color_.a};
        if (code >= 'c' && code <= 'f') {
            color = style_.button_colors[code - 'c'];
            color.a = color_.a;
        }
        // Cleared before and after the button, because profile offsets only have meaning within
        // one font and a button must not be kerned against text.
        previous_ = nullptr;
        // Buttons ignore the style's scale and letter spacing.
        place(*font, code, *g, 1, 1, 0, color);
        previous_ = nullptr;
    }

    // Tries a kanji cell first, then the Latin counterpart of a fullwidth form, and leaves a space
    // if neither fits. The order matters: a face that has a cell for a fullwidth letter draws that
    // one.
    void wide(std::uint32_t code) {
        const KanjiFace* face = style_.kanji_face;
        if (face && face->cell(code) >= 0) {
            const float sx = style_.scale_x;
            const float sy = style_.scale_y;
            // One unit of room after a Latin glyph. It moves the picture but not the pen.
            const int nudge = !style_.bearing_mode && previous_ ? 1 : 0;
            LaidGlyph g;
            g.code = code;
            g.x = line().pen + sx * static_cast<float>(font_.kanji_x_offset + nudge);
            g.y = sy * static_cast<float>(font_.kanji_y_offset);
            g.width = sx * static_cast<float>(font_.kanji_advance);
            g.height = sy * static_cast<float>(font_.kanji_height);
            g.picture_width = static_cast<std::uint16_t>(std::clamp(face->width, 0, 0xFFFF));
            g.picture_height = static_cast<std::uint16_t>(std::clamp(face->height, 0, 0xFFFF));
            g.color = color_;
            emit(g);
            line().pen += static_cast<float>(style_.kanji_pitch) * sx;
            previous_ = nullptr;
            return;
        }
        if (code >= 0xFF01 && code <= 0xFF5E) {
            // The fullwidth forms stand in ASCII order at a fixed distance: 0xFF21 - 0xFEE0 is
            // 0x41, the letter A.
            latin(code - 0xFEE0);
            return;
        }
        space();
    }

    void latin(std::uint32_t code) {
        const FontGlyph* g = present_glyph(font_, code);
        if (!g) {
            space();
            return;
        }
        place(font_, code, *g, style_.scale_x, style_.scale_y, style_.letter_spacing, color_);
    }

    // Draws at the pen plus an offset and then moves the pen by offset and advance together, so
    // kerning also shifts what follows. In bearing mode the bearing always counts and letter
    // spacing never does. Otherwise the first glyph after a start, space or kanji sits right at
    // the pen.
    void place(const LatinFont& font, std::uint32_t code, const FontGlyph& g, float sx, float sy,
               std::int64_t spacing, TextColor color) {
        std::int64_t offset = 0;
        if (style_.bearing_mode) {
            offset = g.x_offset - (previous_ ? kerning(font, *previous_, g) : 0);
        } else if (previous_) {
            offset = g.x_offset;
            // Digits and code 127 take their bearing but neither spacing nor kerning, which keeps
            // columns of figures even.
            if (!((code >= '0' && code <= '9') || code == 127)) offset += spacing - kerning(font, *previous_, g);
        }
        // A glyph without area still moves the pen and still becomes the previous glyph; it just
        // adds nothing to the output.
        if (g.width != 0 && g.height != 0) {
            LaidGlyph out;
            out.font = &font;
            out.code = code;
            out.x = line().pen + static_cast<float>(offset) * sx;
            out.y = static_cast<float>(g.y_offset) * sy;
            out.width = static_cast<float>(g.width) * sx;
            out.height = static_cast<float>(g.height) * sy;
            out.picture_x = g.picture_x;
            out.picture_y = g.picture_y;
            out.picture_width = g.width;
            out.picture_height = g.height;
            out.color = color;
            emit(out);
        }
        line().pen += static_cast<float>(offset + g.advance) * sx;
        previous_ = &g;
    }

    // Both lists grow together, since finish pairs them by index. Spaces are counted as of now, so
    // later ones don't move this glyph.
    void emit(const LaidGlyph& g) {
        glyphs_.push_back(g);
        marks_.push_back({lines_.size() - 1, line().spaces});
    }

    // Turns positions relative to a line into final ones: it measures the block, finds the first
    // baseline, widens the spaces of soft lines and shifts each glyph by its line's start.
    LaidText finish(float x, float y) {
        const float sx = style_.scale_x;
        const float sy = style_.scale_y;
        float trim = 0;
        if (!style_.single_line) {
            // With the test font this is 4 / 2 = 2, or 16 / 4 = 4 in bearing mode. Single-line
            // text isn't trimmed.
            const int fraction = style_.bearing_mode || !space_glyph_ ? font_.cell_width / 4 : space_glyph_->advance / 2;
            trim = sx * static_cast<float>(fraction);
        }
        LaidText out;
        out.lines = static_cast<std::int32_t>(std::min<std::size_t>(lines_.size(), INT32_MAX));
        const float pitch = sy * static_cast<float>(font_.line_height);
        out.height = pitch * static_cast<float>(lines_.size());
        // Uses the widths before justification, so widened lines don't enlarge the reported block.
        for (const Line& l : lines_) out.width = std::max(out.width, l.pen - trim);
        const float base = sy * static_cast<float>(font_.ascent);
        // For alignment 0, y is the baseline itself; 1, 2 and 3 put the block's top, middle or
        // bottom at y. With ascent 15, height 20 and y 25, alignment 2 gives a baseline of 30 and
        // a top of 15.
        float first = y;
        if (style_.v_align == 1) first = y + base;
        if (style_.v_align == 2) first = y + base - out.height / 2;
        if (style_.v_align == 3) first = y + base - out.height;
        out.y = first - base;
        out.x = style_.h_align == 1 ? x - out.width / 2 : style_.h_align == 2 ? x - out.width : x;

        std::vector<float> starts(lines_.size());
        std::vector<float> widen(lines_.size(), 0.0f);
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const Line& l = lines_[i];
            float w = l.pen - trim;
            if (style_.justify_width > 0 && l.soft && l.spaces > 0) {
                const float k = sx * static_cast<float>(space_advance_);
                const float extra = (style_.justify_width - k - w) / static_cast<float>(l.spaces);
                // Only the upper side is limited. A line that is already too long gives a negative
                // value and its spaces shrink.
                widen[i] = std::min(1.5f * k, extra);
                w += widen[i] * static_cast<float>(l.spaces);
            }
            // Lines are aligned one by one, with their justified width, so a short line is centred
            // on its own.
            starts[i] = style_.h_align == 1 ? x - w / 2 : style_.h_align == 2 ? x - w : x;
        }
        for (std::size_t g = 0; g < glyphs_.size(); ++g) {
            const Mark& m = marks_[g];
            // A glyph moves by the widening of all spaces before it on its line.
            glyphs_[g].x += starts[m.line] + static_cast<float>(m.spaces) * widen[m.line];
            glyphs_[g].y += first + static_cast<float>(m.line) * pitch;
        }
        out.glyphs = std::move(glyphs_);
        return out;
    }

    const TextStyle& style_;
    const LatinFont& font_;
    TextColor color_;
    const FontGlyph* space_glyph_ = nullptr;
    int space_advance_ = 0;
    const FontGlyph* previous_ = nullptr;
    std::vector<Line> lines_;
    std::vector<LaidGlyph> glyphs_;
    std::vector<Mark> marks_;
};

LaidText layout(std::string_view text, const TextStyle& style, float x, float y) {
    // Has to come first, because the constructor dereferences the font.
    if (!style.font) return LaidText{};
    return Layout(style).run(text, x, y);
}

} // namespace oracle

namespace {

// Floats compared by their bits, so that a sign of zero or a NaN counts too.
std::string bits(float f) { return std::to_string(std::bit_cast<std::uint32_t>(f)); }

// One line of text per glyph, so a failed comparison shows which one differs. Fonts are printed as
// pointers, which makes identity count, and colour bytes go through int because a stream would
// print them as characters.
std::string describe(const LaidText& t) {
    std::ostringstream out;
    out << bits(t.x) << ' ' << bits(t.y) << ' ' << bits(t.width) << ' ' << bits(t.height) << ' ' << t.lines << '\n';
    for (const auto& g : t.glyphs)
        out << g.font << ' ' << g.code << ' ' << bits(g.x) << ' ' << bits(g.y) << ' ' << bits(g.width) << ' '
            << bits(g.height) << ' ' << g.picture_x << ' ' << g.picture_y << ' ' << g.picture_width << ' '
            << g.picture_height << ' ' << int(g.color.r) << ' ' << int(g.color.g) << ' ' << int(g.color.b) << ' '
            << int(g.color.a) << '\n';
    return out.str();
}

// Pieces of text that reach every branch: letters, digits, 127, spaces and breaks, escapes
// whole and cut, UTF-8 of every length whole and cut, lone continuation bytes, fullwidth
// letters, codes past the font and past U+FFFF.
const std::vector<std::string> kPieces = {
    "A", "b", "W", "7", "0", "\x7f", " ", "\r", "\n", "\x0b", "%%", "%Bc", "%Bf", "%Bz", "%B", "%C0F0", "%Cz",
    "%C1", "%F12 ", "%F", "%q", "%", "\xc3\xa9", "\xc3", "\x80", "\xbf", "\xe3\x81\x82", "\xe3\x81",
    "\xef\xbc\xa1", "\xef\xbd\x9e", "\xf0\x9f\x98\x80", "\xf0\x9f", "\xcd\xbf", "\xc8\x80", "\t", "\x01", "~",
    "\xff", "\xfe\x80\x80\x80",
};

TEST(MenuTextLayout, AgreesWithThePlainLayout) {
    // A fixed seed gives the same 4000 rounds on each run, so a reported round can be repeated.
    std::mt19937 random(62);
    for (int round = 0; round < 4000; ++round) {
        Fonts s;
        LatinFont& f = s.font;
        // A narrower range, absent glyphs, a glyph table shorter than the range and kerning
        // profiles of many lengths, some reaching past the profile bytes.
        f.first = static_cast<std::uint16_t>(random() % 2 ? 0 : 32);
        f.last = static_cast<std::uint16_t>(random() % 2 ? 767 : 0x7f);
        // The lengths lie around blocks of sixteen: none, less than one, exactly one, one with
        // three left over and two with one left over.
        f.profile_length = static_cast<std::uint8_t>(std::array{0, 1, 5, 16, 19, 33}[random() % 6]);
        f.profiles.resize(random() % 80);
        for (auto& p : f.profiles) p = static_cast<std::int8_t>(random());
        for (auto& g : f.glyphs) {
            if (random() % 9 == 0) g = FontGlyph{};
            // Also applied to glyphs just emptied. These count as absent only when the bearing
            // comes out as 0, so the others test a present glyph without size.
            g.x_offset = static_cast<std::int8_t>(static_cast<int>(random() % 7) - 3);
            // From -5 to 64: negative values mean no profile, and high ones can run past a table
            // of at most 79 bytes.
            g.left_profile = static_cast<std::int32_t>(random() % 70) - 5;
            g.right_profile = static_cast<std::int32_t>(random() % 70) - 5;
        }
        // Can cut the table below 33 entries, which removes the space glyph and brings in the
        // fallback to half the cell width.
        if (random() % 4 == 0) f.glyphs.resize(random() % 100);
        f.cell_width = static_cast<std::uint8_t>(random() % 20);
        s.buttons.profile_length = 16;
        s.buttons.profiles.assign(40, 9);
        TextStyle& style = s.style;
        // Negative and zero scales are included because they turn widths around or produce zeros
        // of either sign, which the bitwise comparison tells apart.
        const float scales[] = {1.0f, 2.0f, 0.5f, -1.0f, 0.0f, 1.37f};
        style.scale_x = scales[random() % 6];
        style.scale_y = scales[random() % 6];
        style.letter_spacing = static_cast<std::int32_t>(random() % 5) - 1;
        style.kanji_pitch = static_cast<std::int32_t>(random() % 20);
        style.bearing_mode = random() % 2 == 0;
        style.single_line = random() % 3 == 0;
        style.h_align = static_cast<std::uint8_t>(random() % 3);
        style.v_align = static_cast<std::uint8_t>(random() % 4);
        // Zero and negative widths switch justification off; small positive ones make the spaces
        // shrink.
        style.justify_width = random() % 2 ? 0.0f : static_cast<float>(random() % 300) - 20.0f;
        style.color = TextColor{1, 2, 3, static_cast<std::uint8_t>(random())};
        style.button_colors = {TextColor{9, 8, 7, 6}, TextColor{5, 4, 3, 2}, TextColor{1, 1, 1, 1}, TextColor{}};
        style.button_font = random() % 2 ? &s.buttons : nullptr;
        style.kanji_face = random() % 2 ? &s.kanji : nullptr;
        std::string text;
        const std::size_t pieces = random() % 40;
        // Pieces are joined without separators, so a cut sequence or escape at the end of one
        // takes in the start of the next.
        for (std::size_t p = 0; p < pieces; ++p) text += kPieces[random() % kPieces.size()];
        const float x = static_cast<float>(random() % 200) - 50.0f;
        const float y = static_cast<float>(random() % 200) - 50.0f;
        // Stops at the first difference, as the round and its text are enough to reproduce it.
        ASSERT_EQ(describe(kelv::menu::layout_menu_text(text, style, x, y)), describe(oracle::layout(text, style, x, y)))
            << "round " << round << " text " << testing::PrintToString(text);
    }
}

} // namespace
