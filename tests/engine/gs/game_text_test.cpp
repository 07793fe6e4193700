/*
 * Checks the conversions between the game's one- and two-byte text, Unicode, UTF-8 and Big5, and
 * the JIS table that some of them need. small_table() builds a three-character JisTable; decoding
 * and encoding take it as an optional pointer and fall back to a replacement when it is absent or
 * lacks a code. Further tests give the UTBL parser odd and damaged tables. The last one compares
 * the built-in ISO 8859 and Windows-1252 tables with Python's codecs.
 */
#include "engine/gs/game_text.h"

#include "tests/support/case_name.h"
#include "tests/support/font_files.h"
#include "tests/support/format_error.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using namespace torv::text;
using kelv::test::UtblRow;

// Takes ints so that byte values from 0x80 up and character literals can share one list without a
// narrowing error.
std::vector<std::uint8_t> b(std::initializer_list<int> bytes) {
    std::vector<std::uint8_t> out;
    for (int x : bytes) out.push_back(static_cast<std::uint8_t>(x));
    return out;
}

// JIS 0x3021 -> U+4E9C, 0x3022 -> U+5516; 0x3121 -> U+611B.
JisTable small_table() {
    // A row is given as first cell, row byte and start index into the values. Row 0x31 starts at
    // index 2 and so gets U+611B.
    return JisTable::parse(kelv::test::utbl_file({{0x21, 0x30, 0}, {0x21, 0x31, 2}}, {0x4E9C, 0x5516, 0x611B}, 3));
}

struct DecodeCase {
    const char* note;
    std::vector<std::uint8_t> bytes;
    std::u32string want;
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheCharacters) {
    const JisTable table = small_table();
    EXPECT_EQ(decode_game_text(GetParam().bytes, &table), GetParam().want);
}

// The lead byte picks the meaning of the byte after it. Lead 0x80 takes a font code, 0x80 + n
// takes part n of ISO 8859, so 0x86 is part 6, and 0xB0 is a JIS row. JIS drops the high bits:
// 0xB0 0xA1 becomes 0x3021, the same as 0xB0 0x21. A reserved lead uses up its second byte too, so
// only B follows the replacement. A 0 ends the text, even as a second byte, where the lead still
// leaves one U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    GameText, Decode,
    testing::Values(DecodeCase{"euro through lead 80", b({0x41, 0x80, 0x80}), U"A\u20AC"},
                    DecodeCase{"latin 1", b({0x81, 0xE9}), U"\u00E9"},
                    DecodeCase{"undefined 1252 byte", b({0x80, 0x81}), U"\uFFFD"},
                    DecodeCase{"arabic digit of part 6", b({0x86, 0x31}), U"\u0661"},
                    DecodeCase{"part 7 difference", b({0x87, 0xA1}), U"\u02BD"},
                    DecodeCase{"part 15 euro through font code 80", b({0x8F, 0xA4}), U"\u20AC"},
                    DecodeCase{"reserved lead takes both bytes", b({0x95, 0x41, 0x42}), U"\uFFFDB"},
                    DecodeCase{"lone lead byte", b({0x41, 0xB0}), U"A\uFFFD"},
                    DecodeCase{"lead before 0", b({0x41, 0x81, 0x00, 0x42}), U"A\uFFFD"},
                    DecodeCase{"jis without high bit", b({0xB0, 0x21}), U"\u4E9C"},
                    DecodeCase{"jis with high bit", b({0xB0, 0xA1}), U"\u4E9C"},
                    DecodeCase{"jis the table lacks", b({0xB0, 0x30}), U"\uFFFD"},
                    DecodeCase{"ends at 0", b({0x41, 0x00, 0x42}), U"A"}),
    kelv::test::NoteName());

TEST(GameText, JisWithoutATableIsReplaced) {
    // The pair is taken whole even without a table, so 0xA1 is not read again and A comes out as
    // itself.
    EXPECT_EQ(decode_game_text(b({0xB0, 0xA1, 0x41})), U"\uFFFDA");
}

TEST(GameText, EncodingUsesFontCodesLatinOneAndJis) {
    const JisTable table = small_table();
    EXPECT_EQ(encode_game_text(U"\u0100"), "?");
    EXPECT_EQ(encode_game_text(U"\u20AC"), "\x80\x80");
    EXPECT_EQ(encode_game_text(U"A\u00E9"), "A\x81\xE9");
    EXPECT_EQ(encode_game_text(U"\u0152"), "?"); // 0x100-0x17F need the JIS table
    EXPECT_EQ(encode_game_text(U"\u2122"), "\x80\x99");
    // JIS 0x3022 is written with both high bits set, as 0xB0 0xA2. The other character is not in
    // the table and becomes a question mark.
    EXPECT_EQ(encode_game_text(U"\u5516\u3042", &table), "\xB0\xA2?");
    // Round trip through the table.
    EXPECT_EQ(decode_game_text(text_bytes(encode_game_text(U"x\u611B\u00FC\u20AC", &table)), &table), U"x\u611B\u00FC\u20AC");
}

TEST(GameText, FontCodes) {
    EXPECT_EQ(unicode_to_font_code(0x160), 0x160); // keeps its code point, not its 1252 byte
    EXPECT_EQ(unicode_to_font_code(0x2026), 0x85);
    // Font code 0x85 already stands for U+2026, so the code point U+0085 has no font code of its
    // own.
    EXPECT_EQ(unicode_to_font_code(0x85), kNoFontCode);
    EXPECT_EQ(unicode_to_font_code(0x3042), kNoFontCode);
    EXPECT_EQ(font_code_to_unicode(0x8D), kReplacement);
    EXPECT_EQ(font_code_to_unicode(0x41), U'A');
    EXPECT_EQ(iso8859_to_font_code(16, 0x41), kNoFontCode);
    EXPECT_EQ(iso8859_to_font_code(3, 0x1F), kNoFontCode);
    EXPECT_EQ(iso8859_to_font_code(0, 0x7F), kNoFontCode);
    EXPECT_EQ(iso8859_to_font_code(2, 0x85), kNoFontCode);
    EXPECT_EQ(iso8859_to_font_code(10, 0xE4), 0xE4); // parts without a table give the byte
    EXPECT_EQ(iso8859_to_font_code(5, 0xB0), 0x0410);
}

TEST(GameText, StepsByWholeCharacters) {
    // A lead byte counts only together with a nonzero byte after it. Decoding differs here: {0x41,
    // 0xB0} decodes to two characters, the second U+FFFD, but has length 1.
    EXPECT_EQ(game_text_length(b({0x41, 0x82, 0x00})), 1u);
    EXPECT_EQ(game_text_length(b({0x41, 0xB0, 0xA1, 0x42})), 3u);
    EXPECT_EQ(game_text_length(b({0x41, 0xB0})), 1u);
    const auto text = b({0x41, 0xB0, 0xA1, 0x42});
    EXPECT_EQ(game_text_prefix(text, 0), "");
    // The count is in characters, so two of them take three bytes and a pair is not split. A count
    // beyond the end gives the whole text.
    EXPECT_EQ(game_text_prefix(text, 2), "A\xB0\xA1");
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // \xA1 escape.
    EXPECT_EQ(game_text_prefix(text, 9), "A\xB0\xA1" "B");
}

TEST(GameText, UiFolding) {
    // The long dash U+2014 needs no table because Windows-1252 has it, while the Cyrillic letter
    // at the end is lost in encoding.
    const std::string encoded = encode_game_text(U"\uFF21\u3000-\u2212\u2014x\u0410");
    const auto text = text_bytes(encoded);
    // Without a table the full-width A, the ideographic space and the minus become "?".
    EXPECT_EQ(game_text_for_ui(text), "?\?-?\xE2\x80\x94x?");
    const JisTable table = JisTable::parse(kelv::test::utbl_file({{0x21, 0x23, 0}}, {0xFF21, 0x3000, 0x2212}, 3));
    // With the table the three characters survive encoding, and only then does the folding turn
    // them into plain ASCII.
    EXPECT_EQ(game_text_for_ui(text_bytes(encode_game_text(U"\uFF21\u3000\u2212", &table)), &table), "A -");
    EXPECT_EQ(game_text_to_utf8(b({0x81, 0xE9})), "\xC3\xA9");
}

TEST(GameText, Utf8) {
    // A broken sequence costs one replacement per bad byte, and decoding resumes at the very next
    // byte. That is why 0x28 after a stray 0xC3 still comes out as a bracket.
    EXPECT_EQ(utf8_decode("\xE3\x81"), U"\uFFFD\uFFFD");
    EXPECT_EQ(utf8_decode("\xC3\x28"), U"\uFFFD(");
    EXPECT_EQ(utf8_decode("\x80\xFF" "a"), U"\uFFFD\uFFFDa");
    EXPECT_EQ(utf8_decode("\xF0\x9F\x98\x80\xC3\xA9"), U"\U0001F600\u00E9");
    EXPECT_EQ(utf8_decode("\xC0\x80"), std::u32string(1, U'\0')); // overlong forms pass through
    // The four values are the largest that fit in one, two and three bytes and the last Unicode
    // code point, so each encoded length is tried at its upper limit.
    std::string s;
    utf8_append(s, 0x7F);
    utf8_append(s, 0x7FF);
    utf8_append(s, 0xFFFF);
    utf8_append(s, 0x10FFFF);
    EXPECT_EQ(s, "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF");
    EXPECT_EQ(utf8_decode(s), (std::u32string{0x7F, 0x7FF, 0xFFFF, 0x10FFFF}));
}

// Big5 trail bytes run from 0x40 to 0x7E, which is 63 values, and go on at 0xA1. The 63rd grid
// cell (offset 62) thus gets 0xA17E and the next one 0xA1A1, while 0xA180 lies in the gap. In both
// directions 0 means no mapping.
TEST(GameText, Big5) {
    EXPECT_EQ(tw_code_to_big5(0x2121), 0xA140);
    EXPECT_EQ(big5_to_tw_code(0xA140), 0x2121);
    EXPECT_EQ(tw_code_to_big5(0x2121 + 62), 0xA17E);
    EXPECT_EQ(tw_code_to_big5(0x2121 + 63), 0xA1A1);
    EXPECT_EQ(tw_code_to_big5(0x2120), 0);
    EXPECT_EQ(tw_code_to_big5(0x7F21), 0);
    EXPECT_EQ(big5_to_tw_code(0xA180), 0);
    EXPECT_EQ(big5_to_tw_code(0xFFA1), 0);
    // Every grid code that maps comes back.
    for (unsigned row = 0x21; row <= 0x7E; ++row)
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            const auto code = static_cast<std::uint16_t>(row << 8 | cell);
            const std::uint16_t big5 = tw_code_to_big5(code);
            ASSERT_NE(big5, 0) << std::hex << code;
            ASSERT_EQ(big5_to_tw_code(big5), code) << std::hex << code;
        }
}

TEST(Utbl, RowsRunToTheNextStartAndStopAtCell7E) {
    // Row 0x30 from cell 0x7E spans four indices but holds one value; row 0x31 takes the rest.
    const JisTable table =
        JisTable::parse(kelv::test::utbl_file({{0x7E, 0x30, 0}, {0x21, 0x31, 4}}, {0x4E00, 0x4E01, 0x4E02, 0x4E03, 0x4E04}, 5));
    // The three values in between would belong to cells past 0x7E and are dropped, which leaves
    // one code per row.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.to_unicode(0x307E), 0x4E00u);
    EXPECT_EQ(table.to_unicode(0x307F), 0u);
    EXPECT_EQ(table.to_unicode(0x3121), 0x4E04u);
    EXPECT_EQ(table.from_unicode(0x4E04), 0x3121);
}

TEST(Utbl, FirstCodeOfACharacterWinsBackwards) {
    // Two codes share U+4E00, and the way back gives the lower index, 0x3021.
    const JisTable table = JisTable::parse(kelv::test::utbl_file({{0x21, 0x30, 0}, {0x21, 0x20, 2}}, {0x4E00, 0x4E00, 0x4E01}, 3));
    EXPECT_EQ(table.to_unicode(0x3021), 0x4E00u);
    EXPECT_EQ(table.to_unicode(0x3022), 0x4E00u);
    EXPECT_EQ(table.from_unicode(0x4E00), 0x3021);
    EXPECT_EQ(table.from_unicode(0x4E01), 0); // row 0x20 is off the grid
    EXPECT_TRUE(JisTable::parse(kelv::test::utbl_file({}, {}, 0)).empty());
}

TEST(Utbl, Errors) {
    using kelv::test::error_of;
    EXPECT_EQ(error_of([] { JisTable::parse(b({'U', 'T', 'B'})); }), "not a UTBL table");
    EXPECT_EQ(error_of([] { JisTable::parse(b({'U', 'T', 'B', 'X', 0, 0, 0, 0})); }), "not a UTBL table");
    const auto good = kelv::test::utbl_file({{0x21, 0x30, 0}, {0x21, 0x31, 2}}, {0x4E9C, 0x5516, 0x611B}, 3);
    // From 4 bytes on the magic is whole, so a cut is reported as a short read and no longer as a
    // foreign file.
    for (std::size_t cut = 4; cut < good.size(); ++cut) {
        const std::vector<std::uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(error_of([&] { JisTable::parse(part); }), "read past end of buffer") << cut;
    }
    // Start indices that run wild read only what the file holds.
    auto wild = good;
    kelv::test::poke_u16(wild, 18, 0xFFF0);
    // A start index far beyond the values is not an error. Raising the field at offset 6 to 0xFFFF
    // is, since the reader then runs past the end of the file.
    EXPECT_EQ(error_of([&] { JisTable::parse(wild); }), "");
    kelv::test::poke_u16(wild, 18, 0x0000);
    kelv::test::poke_u16(wild, 6, 0xFFFF);
    EXPECT_EQ(error_of([&] { JisTable::parse(wild); }), "read past end of buffer");
}

// The tables equal python3's codecs except where the game's fonts differ on purpose.
TEST(IsoTables, MatchPythonCodecsExceptTheListedBytes) {
    // Without python3 the test ends here and compares nothing.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const auto out = dir.path() / "tables.txt";
    // Prints ten lines of 96 numbers for the ISO parts and then 32 for Windows-1252. Bytes without
    // a character print as 0xFFFF in the ISO lines and as 0 in the last, which the built-in tables
    // have to match.
    const std::string script =
        "import codecs\n"
        "def one(name, b, none):\n"
        "    try: return ord(bytes([b]).decode(name))\n"
        "    except UnicodeDecodeError: return none\n"
        "for p in [2,3,4,5,6,7,8,9,14,15]:\n"
        "    print(' '.join(str(one('iso8859_%d' % p, b, 0xFFFF)) for b in range(0xA0, 0x100)))\n"
        "print(' '.join(str(one('cp1252', b, 0)) for b in range(0x80, 0xA0)))\n";
    kelv::test::write_file(dir.path() / "t.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir.path() / "t.py").string() + " > " + out.string()), 0);
    std::istringstream in(kelv::test::read_file(out));
    // The order must equal the list in the script and the rows of kIsoUpper, because the numbers
    // are read back by position alone.
    const int parts[10] = {2, 3, 4, 5, 6, 7, 8, 9, 14, 15};
    const std::set<std::pair<int, int>> differences = {{7, 0xA1}, {7, 0xA2}, {7, 0xA4}, {7, 0xA5}, {7, 0xAA},
                                                       {8, 0xAF}, {8, 0xFD}, {8, 0xFE}, {15, 0xA4}};
    int differing = 0;
    for (int t = 0; t < 10; ++t)
        for (int byte = 0xA0; byte < 0x100; ++byte) {
            unsigned want = 0;
            in >> want;
            const bool listed = differences.count({parts[t], byte}) > 0;
            if (listed) {
                // A listed byte has to differ, so an entry that comes to agree with Python fails
                // here and must leave the list.
                EXPECT_NE(kIsoUpper[t][byte - 0xA0], want) << parts[t] << " " << byte;
                ++differing;
            } else {
                EXPECT_EQ(kIsoUpper[t][byte - 0xA0], want) << parts[t] << " " << byte;
            }
        }
    EXPECT_EQ(differing, 9);
    for (int i = 0; i < 32; ++i) {
        unsigned want = 0;
        in >> want;
        EXPECT_EQ(kCp1252[i], want) << i;
    }
    // The stream is still good only if all 10 * 96 + 32 = 992 numbers could be read.
    ASSERT_TRUE(in);
}

} // namespace
