/*
 * Checks the parsers for VXDB tables, VXID label lists and VXST string pools against files built
 * in memory. The test helpers write a valid file, a case may then overwrite single bytes or 32-bit
 * words at computed offsets, and the parser must give back the written rows or one exact error
 * text. Two case lists drive parameterised tests, one for files that decode and one for files that
 * are refused, while separate tests cover code lookup, searches by id and row edits. The last test
 * parses files written by a Python script, so the parsers are also checked against a writer other
 * than these helpers.
 */
#include "game/db/spec_files.h"

#include "tests/support/format_error.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace kelv::db {
namespace {

using test::DbBytes;
using test::DbCode;
using test::DbRow;
using test::error_of;
using test::PackedOptions;

// A literal passed here becomes a std::string through its const char* constructor and so ends at
// its first zero byte. Text with zeros inside needs a std::string built with an explicit length.
DbBytes bytes_of(const std::string& text) { return DbBytes(text.begin(), text.end()); }

// Copies the row out with its full stored width, so padding zeros stay in the text and expected
// values must spell them out.
std::string row_text(const Table& table, std::size_t index) {
    auto row = table.at(index);
    return std::string(row.begin(), row.end());
}

std::vector<std::string> all_rows(const Table& table) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < table.size(); ++i) out.push_back(row_text(table, i));
    return out;
}

// The start of the packed file's dictionary part (X) for N rows.
std::size_t x_of(std::size_t rows) { return 16 + 8 * rows; }

// The short-code table entry for an 8-bit value.
void poke_short(DbBytes& file, std::size_t rows, unsigned value, std::uint8_t symbol, std::uint8_t length) {
    // The table follows two 32-bit words at X and has two bytes per value, symbol first. With one
    // row X is 24, so value 5 lands at 24 + 8 + 10 = 42 and its length at 43.
    file[x_of(rows) + 8 + 2 * value] = symbol;
    file[x_of(rows) + 8 + 2 * value + 1] = length;
}

// One file that must parse, with the ids, rows and flags expected from it. The file is held as a
// function, so it is built inside the running test and not while the cases are being registered.
struct DecodeCase {
    const char* name;
    std::function<DbBytes()> file;
    std::vector<std::uint32_t> ids;
    std::vector<std::string> rows;
    std::uint32_t flags;
};

// Prefix-free codes of lengths 1 to 3, read least significant bit first: "0", "11", "100", "101".
const std::vector<DbCode> kTinyCodes = {{0x40, 1, 0b0}, {'x', 2, 0b11}, {'y', 3, 0b001}, {'z', 3, 0b101}};
// Every code long: no short entry matches, the 24 bits are compared on the code's low bits.
const std::vector<DbCode> kLongCodes = {{0x40, 9, 0x0AA}, {'p', 16, 0x1234}, {'q', 24, 0xABCDEF}, {'r', 12, 0x7FF}};

// In the explicit code tables of this and later tests, 0x40 is the symbol that opens a literal row
// and the other symbols are mostly row bytes. Leaving it out would give the writer no code for the
// start of such a row.
std::vector<DecodeCase> decode_cases() {
    return {
        {"LiteralRows", [] { return test::packed_table(4, {{1, bytes_of("abcd")}, {2, bytes_of("\x01\x02\x03\x04")}}); },
         {1, 2}, {"abcd", "\x01\x02\x03\x04"}, 1},
        {"BaseRowsWhole",
         [] {
             // The rows use the base rows in reverse order, so a reader that ignored the stored
             // base row number and went by position would return them swapped.
             PackedOptions o;
             o.base_rows = {bytes_of("WXYZ"), bytes_of("QRST")};
             return test::packed_table(4, {{3, bytes_of("QRST")}, {4, bytes_of("WXYZ")}}, o);
         },
         {3, 4}, {"QRST", "WXYZ"}, 1},
        {"BaseRowWithChanges",
         [] {
             // The row differs from its base row at bytes 4 and 17 only. The two changes lie far
             // apart, so the unchanged bytes between and after them have to come from the right
             // positions.
             PackedOptions o;
             o.base_rows = {bytes_of("0123456789abcdefghij")};
             return test::packed_table(20, {{9, bytes_of("0123X56789abcdefgYij")}}, o);
         },
         {9}, {"0123X56789abcdefgYij"}, 1},
        {"AllThreeKinds",
         [] {
             // The first row equals the base row, the second differs from it at byte 7 and the
             // third shares no byte with it. The first two also share id 1, which shows that
             // duplicates are kept in file order.
             PackedOptions o;
             o.base_rows = {bytes_of("AAAAAAAAAAAAAAAA")};
             return test::packed_table(16, {{1, bytes_of("AAAAAAAAAAAAAAAA")}, {1, bytes_of("AAAAAAABAAAAAAAA")},
                                            {2, bytes_of("0123456789abcdef")}},
                                       o);
         },
         {1, 1, 2}, {"AAAAAAAAAAAAAAAA", "AAAAAAABAAAAAAAA", "0123456789abcdef"}, 1},
        {"ShortCodesOfOneToThreeBits",
         [] {
             // Codes this short put several symbols into one byte. The first row is 0x40, x, y, z,
             // which takes 1 + 2 + 3 + 3 = 9 bits and so crosses a byte boundary.
             PackedOptions o;
             o.codes = kTinyCodes;
             return test::packed_table(3, {{5, bytes_of("xyz")}, {6, bytes_of("zzx")}}, o);
         },
         {5, 6}, {"xyz", "zzx"}, 1},
        {"LongCodesOnTheirLowBits",
         [] {
             PackedOptions o;
             // Lengths of 9, 16, 24 and 12 bits leave most codes starting in the middle of a byte,
             // so the comparison must work on shifted bits.
             o.codes = kLongCodes;
             return test::packed_table(4, {{1, bytes_of("pqrq")}, {2, bytes_of("rrrp")}}, o);
         },
         {1, 2}, {"pqrq", "rrrp"}, 1},
        {"ManySymbolsNeedLongCodes",
         [] {
             // The four rows hold all 256 byte values once. A prefix-free code for 256 symbols
             // fits in 8 bits only if every length is exactly 8, so one shorter code forces others
             // past 8 bits.
             std::vector<DbRow> rows;
             for (unsigned r = 0; r < 4; ++r) {
                 DbBytes b(64);
                 for (unsigned j = 0; j < 64; ++j) b[j] = static_cast<std::uint8_t>(r * 64 + j);
                 rows.push_back({r, b});
             }
             return test::packed_table(64, rows);
         },
         {0, 1, 2, 3},
         [] {
             // This lambda is called on the spot, unlike the file builder above, because the field
             // holds the rows themselves. It must fill them by the same formula, r * 64 + j.
             std::vector<std::string> rows;
             for (unsigned r = 0; r < 4; ++r) {
                 std::string b(64, '\0');
                 for (unsigned j = 0; j < 64; ++j) b[j] = static_cast<char>(r * 64 + j);
                 rows.push_back(b);
             }
             return rows;
         }(),
         1},
        {"FlagsKeptAsStored",
         [] {
             // Bit 0 selects the packed form. The higher bit has no effect on the decoded row but
             // must survive in Table::flags.
             PackedOptions o;
             o.flags = 0x8001;
             return test::packed_table(2, {{1, bytes_of("hi")}}, o);
         },
         {1}, {"hi"}, 0x8001},
        {"PackedWithoutRows",
         [] {
             // Only the 16-byte header is written: magic, flags 1, zero rows and row size 12. With
             // no rows to decode, the parser must accept a packed file that has no dictionary at
             // all.
             DbBytes f = bytes_of("VXDB");
             // Writes each value as a little-endian 32-bit word. Only the two low bytes are taken
             // from it, which is enough for values below 65536.
             for (std::uint32_t v : {1u, 0u, 12u}) f.insert(f.end(), {std::uint8_t(v), std::uint8_t(v >> 8), 0, 0});
             return f;
         },
         {}, {}, 1},
        {"PlainWhenBitZeroIsClear",
         [] { return test::plain_table(3, {{1, bytes_of("abc")}, {1, bytes_of("de")}, {4, bytes_of("fgh")}}, 0x20); },
         {1, 1, 4}, {"abc", std::string("de\0", 3), "fgh"}, 0x20},
    };
}

class TableDecode : public testing::TestWithParam<DecodeCase> {};

// Parses one case and compares everything the table exposes.
TEST_P(TableDecode, GivesTheWrittenRows) {
    const DecodeCase& c = GetParam();
    const Table table = Table::parse(c.file());
    EXPECT_EQ(table.flags, c.flags);
    EXPECT_EQ(table.ids, c.ids);
    EXPECT_EQ(all_rows(table), c.rows);
    // Rows are stored back to back with a fixed stride, so the byte count must be exactly rows
    // times row size. For two rows of 4 bytes that is 8.
    EXPECT_EQ(table.bytes.size(), table.ids.size() * table.row_size);
}

// The case name becomes part of the test name, so names must be unique within the list and use
// only letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, TableDecode, testing::ValuesIn(decode_cases()),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(Table, ShortCodeOfAnyLengthAdvancesByIt) {
    // 'q' is written as a 12-bit long code whose low byte is 0x05; a short entry for 0x05
    // of length 12 must read the same bits, so the long list's symbol is changed to show
    // which one answered.
    PackedOptions o;
    // The 12-bit code is 0x305: low byte 0x05, then the bits 0x3. A reader that advanced by 8
    // instead of the stored 12 would start the next lookup on those four left-over bits and
    // misread 'r'.
    o.codes = {{0x40, 7, 0}, {'q', 12, 0x005 | (0x3 << 8)}, {'r', 7, 1}};
    DbBytes f = test::packed_table(3, {{1, bytes_of("qrq")}}, o);
    poke_short(f, 1, 5, 'S', 12);
    // Skips the two words at X, the 512 bytes of short entries and one 8-byte long record. A long
    // record starts with its length, followed by its symbol.
    const std::size_t long_q = x_of(1) + 8 + 512 + 8 * 1;
    // Confirms that the offset really points at the record for 'q' before its symbol is changed.
    // Otherwise a changed layout would let the test patch some other byte and still pass.
    ASSERT_EQ(f[long_q], 12);
    f[long_q + 1] = 'L';
    // An answer from the long list would read "LrL", so "SrS" shows that the short entry is
    // consulted first.
    EXPECT_EQ(all_rows(Table::parse(f)), std::vector<std::string>{"SrS"});
}

TEST(Table, ShortCodeLongerThanTheBitsAtHand) {
    PackedOptions o;
    // One 'b' moves the reader 60 bits in a single step, seven and a half bytes. The row "bbbba"
    // takes 8 + 4 * 60 + 8 = 256 bits, so the reader has to refill correctly between symbols and
    // at changing bit positions.
    o.codes = {{0x40, 8, 0x00}, {'a', 8, 0x01}, {'b', 60, 0x02}};
    DbBytes f = test::packed_table(5, {{1, bytes_of("abaab")}, {2, bytes_of("bbbba")}}, o);
    // Puts the 60-bit code into the short table under its low byte, so the large advance is taken
    // from a short entry.
    poke_short(f, 2, 0x02, 'b', 60);
    EXPECT_EQ(all_rows(Table::parse(f)), (std::vector<std::string>{"abaab", "bbbba"}));
}

// When two long codes match the same bits, their order in the file decides, not their length.
TEST(Table, FirstLongCodeInFileOrderWins) {
    PackedOptions o;
    // After the last 'a' only zero bits follow, so 'b' (16 bits of 0x0123) matches too.
    o.codes = {{0x40, 9, 0x0AA}, {'a', 12, 0x123}, {'b', 16, 0x0123}};
    DbBytes f = test::packed_table(1, {{1, bytes_of("a")}}, o);
    EXPECT_EQ(all_rows(Table::parse(f)), std::vector<std::string>{"a"});
}

// Ids 1, 3, 3, 7 cover a single row, a run of equal ids, a gap and a value past the end.
TEST(Table, LookupsByIdAndRuns) {
    const Table table =
        Table::parse(test::plain_table(2, {{1, bytes_of("a1")}, {3, bytes_of("b1")}, {3, bytes_of("b2")}, {7, bytes_of("c1")}}));
    // For a repeated id, row() gives the first row of the run; an id that is not present gives an
    // empty view.
    auto row = table.row(3);
    EXPECT_EQ(std::string(row.begin(), row.end()), "b1");
    EXPECT_TRUE(table.row(2).empty());
    EXPECT_TRUE(table.row(8).empty());
    // Starts at a value no lookup here can return, so a call that left it unwritten would be
    // noticed.
    std::size_t first = 99;
    EXPECT_EQ(table.rows(3, first), 2u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(table.rows(5, first), 0u);
    // With no match, first still receives the place where the id would be inserted: id 5 belongs
    // before id 7, at index 3.
    EXPECT_EQ(first, 3u);
}

TEST(Table, AddRowsFollowTheDiscRowsAndKeepGivenOrder) {
    Table table = Table::parse(test::plain_table(3, {{1, bytes_of("aaa")}, {3, bytes_of("ccc")}, {3, bytes_of("ddd")}}));
    // The new rows come unsorted, with a repeated id and with texts shorter and longer than the
    // row size of 3. Short ones are filled with zeros and "longer" is cut to "lon".
    table.add_rows({{3, bytes_of("new")}, {2, bytes_of("x")}, {9, bytes_of("longer")}, {2, bytes_of("yy")}});
    EXPECT_EQ(table.ids, (std::vector<std::uint32_t>{1, 2, 2, 3, 3, 3, 9}));
    EXPECT_EQ(all_rows(table), (std::vector<std::string>{"aaa", std::string("x\0\0", 3), std::string("yy\0", 3),
                                                         "ccc", "ddd", "new", "lon"}));
    // The id list need not be sorted, and an id removes its whole run: all three rows with id 3
    // go, including the one just added.
    table.remove_rows({3, 1});
    EXPECT_EQ(table.ids, (std::vector<std::uint32_t>{2, 2, 9}));
    EXPECT_EQ(all_rows(table), (std::vector<std::string>{std::string("x\0\0", 3), std::string("yy\0", 3), "lon"}));
}

// Trimming applies to stored labels, not to the text being looked up, which is why "CAR" with a
// zero appended finds nothing. A label of zeros only becomes an empty text and keeps its entry.
TEST(Labels, LoseTrailingZerosAndTheFirstOfEqualLabelsWins) {
    const Labels labels = Labels::parse(
        test::label_list({{std::string("CAR\0\0", 5), 4}, {"TWIN", 8}, {"TWIN", 9}, {std::string("\0\0", 2), 11}}, 35));
    EXPECT_EQ(labels.table_id, 35u);
    ASSERT_EQ(labels.entries.size(), 4u);
    EXPECT_EQ(labels.entries[0].first, "CAR");
    EXPECT_EQ(labels.entries[3].first, "");
    EXPECT_EQ(labels.id("CAR"), 4u);
    EXPECT_EQ(labels.id("TWIN"), 8u);
    EXPECT_EQ(labels.id(std::string_view("CAR\0", 4)), std::nullopt);
    // id() never returns 9 for "TWIN", but the lookup from id to label still reaches that second
    // entry.
    ASSERT_NE(labels.label(9), nullptr);
    EXPECT_EQ(*labels.label(9), "TWIN");
    EXPECT_EQ(labels.label(5), nullptr);
}

TEST(Strings, LoseTrailingZerosAndGiveEmptyPastTheEnd) {
    const Strings strings = Strings::parse(test::string_pool({"one", std::string("two\0", 4), ""}));
    EXPECT_EQ(strings.texts, (std::vector<std::string>{"one", "two", ""}));
    EXPECT_EQ(strings.text(1), "two");
    // Index 3 is the first one past the three texts. The largest 64-bit index is tried too, since
    // adding to it or scaling it would wrap round to a small value.
    EXPECT_EQ(strings.text(3), "");
    EXPECT_EQ(strings.text(~0ull), "");
}

// One damaged file and the exact text its parser must report. The function both builds the file
// and parses it, so the cases for all three formats share one list.
struct FailureCase {
    const char* name;
    std::function<std::string()> error;
    const char* text;
};

std::string table_error(const DbBytes& f) {
    return error_of([&] { Table::parse(f); });
}
std::string labels_error(const DbBytes& f) {
    return error_of([&] { Labels::parse(f); });
}
std::string strings_error(const DbBytes& f) {
    return error_of([&] { Strings::parse(f); });
}

// A valid file for the cases to damage. With two rows the index ends at X = 16 + 16 = 32, and the
// second row's offset word is at 16 + 8 + 4 = 28.
DbBytes two_rows() { return test::packed_table(4, {{1, bytes_of("abcd")}, {2, bytes_of("efgh")}}); }
// N, and where the base-row block starts (G), of a written packed file.
std::size_t g_of(const DbBytes& f) { return x_of(test::peek32(f, 8)) + test::peek32(f, x_of(test::peek32(f, 8))); }

std::vector<FailureCase> failure_cases() {
    return {
        {"ShortFile", [] { return table_error(bytes_of("VXDB\x01\0\0\0\0\0\0\0\x01\0\0")); }, "not a VXDB table"},
        {"WrongMagic",
         [] {
             DbBytes f = two_rows();
             f[3] = 'C';
             return table_error(f);
         },
         "not a VXDB table"},
        {"RowSizeZero",
         [] {
             DbBytes f = two_rows();
             test::poke32(f, 12, 0);
             return table_error(f);
         },
         "VXDB: bad header"},
        {"RowSizeAboveLimit",
         [] {
             DbBytes f = test::plain_table(4, {{1, bytes_of("abcd")}});
             // One more than 64 KiB, the row size used in the two shared-offset cases below.
             test::poke32(f, 12, 65537);
             return table_error(f);
         },
         "VXDB: bad header"},
        {"PackedIndexPastTheFile",
         [] {
             DbBytes f = two_rows();
             // Eight times this count is already more than the file size, even before the 16
             // header bytes are added.
             test::poke32(f, 8, static_cast<std::uint32_t>(f.size() / 8 + 1));
             return table_error(f);
         },
         "VXDB: bad header"},
        {"PlainIndexPastTheFile",
         [] {
             DbBytes f = test::plain_table(4, {{1, bytes_of("abcd")}});
             test::poke32(f, 8, 3);
             return table_error(f);
         },
         "VXDB: bad header"},
        {"SharedOffsetsAskingForTooMuch",
         [] {
             // 4,100 rows of 64 KiB all at one offset: 8 x N fits the file, N x S does not fit the cap.
             DbBytes f(16 + 8 * 4100 + 64, 0);
             std::memcpy(f.data(), "VXDB", 4);
             test::poke32(f, 4, 1);
             test::poke32(f, 8, 4100);
             test::poke32(f, 12, 65536);
             return table_error(f);
         },
         "VXDB: bad header"},
        {"PlainSharedOffsetsAskingForTooMuch",
         [] {
             // Starts from small rows and then changes the size and offsets, so the helper does
             // not have to write 4100 full rows.
             std::vector<DbRow> rows(4100, DbRow{1, DbBytes(16)});
             DbBytes f = test::plain_table(16, rows);
             test::poke32(f, 12, 65536);
             for (std::size_t i = 0; i < 4100; ++i) test::poke32(f, 16 + 8 * i + 4, 0);
             // Leaves room for one complete 64 KiB row at the shared offset. Each index entry is
             // then in range by itself, and only the total can be refused.
             f.resize(16 + 8 * 4100 + 65536, 0);
             return table_error(f);
         },
         "VXDB: bad header"},
        {"BaseBlockShorterThanItsHeader",
         [] {
             DbBytes f = two_rows();
             // The block starts with two 32-bit words, its size and its row count, so 7 is one
             // byte too few to hold them.
             test::poke32(f, g_of(f), 7);
             return table_error(f);
         },
         "VXDB: bad plain rows"},
        {"BaseRowsPastTheirBlock",
         [] {
             PackedOptions o;
             o.base_rows = {bytes_of("abcd")};
             DbBytes f = test::packed_table(4, {{1, bytes_of("abcd")}}, o);
             test::poke32(f, g_of(f) + 4, 2);
             return table_error(f);
         },
         "VXDB: bad plain rows"},
        {"BaseRowCountTimesSizeOverflowing32Bits",
         [] {
             PackedOptions o;
             o.base_rows = {bytes_of("abcd")};
             DbBytes f = test::packed_table(4, {{1, bytes_of("abcd")}}, o);
             // 0x40000001 * 4 is 0x100000004, which is 4 when cut to 32 bits. That is exactly the
             // size of the one row present, so the product has to be formed in a wider type.
             test::poke32(f, g_of(f) + 4, 0x40000001);
             return table_error(f);
         },
         "VXDB: bad plain rows"},
        {"BaseBlockPastTheFile",
         [] {
             DbBytes f = two_rows();
             test::poke32(f, g_of(f), static_cast<std::uint32_t>(f.size()));
             return table_error(f);
         },
         "VXDB: bad plain rows"},
        {"PackedRowStartPastTheFile",
         [] {
             DbBytes f = two_rows();
             test::poke32(f, 16 + 8 + 4, 0xFFFFFFF0);
             return table_error(f);
         },
         "VXDB: row out of range"},
        {"PlainRowPastTheFile",
         [] {
             DbBytes f = test::plain_table(4, {{1, bytes_of("abcd")}, {2, bytes_of("efgh")}});
             // A 4-byte row at offset 5 ends at 9, one past the 8 bytes of row data.
             test::poke32(f, 16 + 8 + 4, 5);
             return table_error(f);
         },
         "VXDB: row out of range"},
        {"BaseRowNumberNotBelowCount",
         [] {
             PackedOptions o;
             o.base_rows = {bytes_of("abcd")};
             // Whole-byte codes make the row's code stream exactly one byte, the last of the file,
             // so a single write can replace the symbol.
             o.codes = {{0x01, 8, 0x01}, {0x00, 8, 0x00}};
             DbBytes f = test::packed_table(4, {{1, bytes_of("abcd")}}, o);
             f[f.size() - 1] = 0x01; // the row's only symbol: kind 0, base row 1 of 1
             return table_error(f);
         },
         "VXDB: plain row out of range"},
        {"RowKindThree",
         [] {
             PackedOptions o;
             // The top two bits of a row's first symbol give its kind, and 0xC0 has both set,
             // which is 3. The stream is two bytes, so the second last one holds that symbol.
             o.codes = {{0x40, 8, 0x00}, {0xC0, 8, 0x01}, {'a', 8, 0x02}};
             DbBytes f = test::packed_table(1, {{1, bytes_of("a")}}, o);
             f[f.size() - 2] = 0x01;
             return table_error(f);
         },
         "VXDB: unknown row kind"},
        {"CodeStreamEndingEarly",
         [] {
             // The most frequent symbol has the all-zero code, so the missing bits decode.
             DbBytes f = test::packed_table(8, {{1, bytes_of("aaaaaaab")}});
             f.pop_back();
             return table_error(f);
         },
         "VXDB: row runs past the file"},
        {"ShortCodeLongerThanTheRestOfTheFile",
         [] {
             PackedOptions o;
             o.codes = {{0x40, 8, 0x00}, {'a', 8, 0x01}};
             DbBytes f = test::packed_table(1, {{1, bytes_of("a")}}, o);
             // The stream has 16 bits, and 8 + 64 = 72 would be used. The symbol itself decodes,
             // so the row must be refused for where it ends.
             poke_short(f, 1, 0x01, 'a', 64);
             return table_error(f);
         },
         "VXDB: row runs past the file"},
        {"IdsGoingDown",
         [] { return table_error(test::packed_table(2, {{5, bytes_of("ab")}, {3, bytes_of("cd")}})); },
         "VXDB: rows not in id order"},
        {"PlainIdsGoingDown",
         [] { return table_error(test::plain_table(2, {{5, bytes_of("ab")}, {3, bytes_of("cd")}})); },
         "VXDB: rows not in id order"},
        {"NoDictionaryEvenForABaseRow",
         [] {
             PackedOptions o;
             o.base_rows = {bytes_of("abcd")};
             o.no_dictionary = true;
             return table_error(test::packed_table(4, {{1, bytes_of("abcd")}}, o));
         },
         "VXDB: packed row without a dictionary"},
        {"CodeInNoTable",
         [] {
             // The row is its kind, 'a' and 'b' at 7 bits each: 21 bits in three bytes, so size -
             // 3 is where it starts.
             DbBytes f = test::packed_table(2, {{1, bytes_of("ab")}});
             f[f.size() - 3] = 0x7F; // 7-bit codes 0 to 2 only; no long code
             f[f.size() - 2] = 0xFF;
             return table_error(f);
         },
         "VXDB: unknown code"},
        {"FileEndsAfterTheIndex",
         [] {
             DbBytes f = two_rows();
             // Leaves two of the four bytes of the first word at X.
             f.resize(x_of(2) + 2);
             return table_error(f);
         },
         "read past end of buffer"},
        {"DictionaryCutInLongCodes",
         [] {
             DbBytes f = two_rows();
             f.resize(x_of(2) + 8 + 512 + 4);
             return table_error(f);
         },
         "read past end of buffer"},
        {"BaseBlockHeaderPastTheFile",
         [] {
             DbBytes f = two_rows();
             // X is 32, and 32 + 0xFFFFFFF0 cut to 32 bits would be 16, an offset inside the
             // index. The sum must keep its upper bits for the read to fail.
             test::poke32(f, x_of(2), 0xFFFFFFF0);
             return table_error(f);
         },
         "read past end of buffer"},
        {"LabelsShort", [] { return labels_error(bytes_of("VXID\0\0\0\0")); }, "not a VXID label list"},
        {"LabelsWrongMagic",
         [] {
             DbBytes f = test::label_list({{"A", 1}});
             f[0] = 'X';
             return labels_error(f);
         },
         "not a VXID label list"},
        {"LabelsCountPastTheFile",
         [] {
             DbBytes f = test::label_list({{"A", 1}});
             test::poke32(f, 4, 0xFFFFFFFF);
             return labels_error(f);
         },
         "VXID: bad count"},
        {"LabelTextPastTheFile",
         [] {
             DbBytes f = test::label_list({{"ABC", 1}});
             f.pop_back();
             return labels_error(f);
         },
         "VXID: label out of range"},
        {"LabelOffsetNearTwoToThe32",
         [] {
             DbBytes f = test::label_list({{"ABC", 1}});
             test::poke32(f, 16, 0xFFFFFFFF);
             return labels_error(f);
         },
         "read past end of buffer"},
        {"LabelsSharingOneHugeText",
         [] {
             const std::size_t n = 5000;
             std::vector<std::pair<std::string, std::uint32_t>> entries(1, {std::string(65535, 'x'), 0});
             DbBytes f = test::label_list(entries);
             DbBytes big = bytes_of("VXID");
             big.resize(16 + 8 * n, 0);
             test::poke32(big, 4, static_cast<std::uint32_t>(n));
             // Skips the header and the single entry, 16 + 8 bytes, and takes over the text. The
             // 5000 entries keep offset 0, so together they ask for 5000 * 65535 = 327,675,000
             // bytes from a small file.
             big.insert(big.end(), f.begin() + 24, f.end());
             return labels_error(big);
         },
         "VXID: bad count"},
        {"StringsShort", [] { return strings_error(bytes_of("VXST")); }, "not a VXST string pool"},
        {"StringsWrongMagic",
         [] {
             DbBytes f = test::string_pool({"a"});
             f[1] = 'Y';
             return strings_error(f);
         },
         "not a VXST string pool"},
        {"StringsCountPastTheFile",
         [] {
             DbBytes f = test::string_pool({"a"});
             // 0x40000000 * 4 is 2^32, which becomes 0 in 32 bits and would pass a size check done
             // at that width.
             test::poke32(f, 4, 0x40000000);
             return strings_error(f);
         },
         "VXST: bad count"},
        {"StringPastTheFile",
         [] {
             DbBytes f = test::string_pool({"abc"});
             f.pop_back();
             return strings_error(f);
         },
         "VXST: string out of range"},
        {"StringOffsetNearTwoToThe32",
         [] {
             DbBytes f = test::string_pool({"abc"});
             test::poke32(f, 16, 0xFFFFFFFE);
             return strings_error(f);
         },
         "read past end of buffer"},
        {"StringsSharingOneHugeText",
         [] {
             const std::size_t n = 5000;
             DbBytes f = test::string_pool({std::string(65535, 'y')});
             DbBytes big = bytes_of("VXST");
             big.resize(16 + 4 * n, 0);
             test::poke32(big, 4, static_cast<std::uint32_t>(n));
             big.insert(big.end(), f.begin() + 20, f.end());
             return strings_error(big);
         },
         "VXST: bad count"},
    };
}

class FileFailure : public testing::TestWithParam<FailureCase> {};

// Compares the whole message, so a file refused by a different check than the intended one fails
// the test.
TEST_P(FileFailure, GivesItsText) { EXPECT_EQ(GetParam().error(), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, FileFailure, testing::ValuesIn(failure_cases()),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(SpecFiles, ReadWhatAnOutsideWriterMade) {
    test::TempDir dir;
    // Needs python3 on the path. A non-zero exit status stops the test here, before it tries to
    // read files that were not written.
    ASSERT_EQ(test::run_command(std::string("python3 ") + KELV_DB_SCRIPT + " " + dir.path().string()), 0);
    auto load = [&](const char* name) { return bytes_of(test::read_file(dir / name)); };

    const Table plain = Table::parse(load("plain.dbt"));
    EXPECT_EQ(plain.flags, 0x10u);
    EXPECT_EQ(plain.ids, (std::vector<std::uint32_t>{7, 7, 9}));
    EXPECT_EQ(all_rows(plain), (std::vector<std::string>{"ABCDEF", "GHIJKL", std::string("\0\1\2\3\4\5", 6)}));

    const Table packed = Table::parse(load("packed.dbt"));
    EXPECT_EQ(packed.flags, 1u);
    EXPECT_EQ(packed.ids, (std::vector<std::uint32_t>{1, 2, 2}));
    EXPECT_EQ(all_rows(packed), (std::vector<std::string>{"abcz", "WXYZ", "aXcZ"}));

    const Labels labels = Labels::parse(load("labels.idi"));
    EXPECT_EQ(labels.table_id, 35u);
    EXPECT_EQ(labels.entries, (std::vector<std::pair<std::string, std::uint32_t>>{{"CAR_A", 10}, {"CAR_B", 11}, {"CAR_C", 12}}));

    const Strings strings = Strings::parse(load("strings.sdb"));
    // Equal texts at different indexes stay separate entries, so the indexes keep their meaning.
    EXPECT_EQ(strings.texts, (std::vector<std::string>{"hello", "world", "hello"}));
}

} // namespace
} // namespace kelv::db
