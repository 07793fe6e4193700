#include "engine/third_game_data/gcf.h"

#include "engine/base/bytes.h"
#include "tests/support/format_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_gcf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelv::test::error_of;
using kelv::test::gcf_file;
using kelv::test::gcf_value;
using kelv::test::gcf_words;
using torv::data::Gcf;

std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ErrorCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
};

TEST(Gcf, RefusesBadFilesWithTheirMessage) {
    const std::vector<ErrorCase> cases = {
        {"empty", {}, "read past end of buffer"},
        {"four bytes", gcf_words({0}), "read past end of buffer"},
        {"seven bytes", {0, 0, 0, 0, 8, 0, 0}, "read past end of buffer"},
        {"257 sections", cat(gcf_words({257, 8}), std::vector<std::uint8_t>(8 * 257 + 64)), "gcf: bad section table"},
        {"256 sections in 16 bytes", gcf_words({256, 8, 0, 8}), "gcf: bad section table"},
        {"table past the end", gcf_words({1, 8, 0}), "gcf: bad section table"},
        {"table offset that wraps in 32 bits", gcf_words({1, 0xFFFFFFFC, 0, 8}), "gcf: bad section table"},
        {"section past the end", gcf_words({1, 8, 0, 100}), "read past end of buffer"},
        {"section of four bytes", gcf_words({1, 8, 0, 16, 1}), "read past end of buffer"},
        // One entry that starts exactly at the section's end (the file's end, 28).
        {"entry at the section end", gcf_words({1, 8, 4, 16, 1, 8, 12}), "gcf: entry out of range"},
        // The second entry starts past the file, so the first ends there.
        {"entry past the file", gcf_words({1, 8, 4, 16, 2, 8, 16, 900, 4, 0}), "gcf: entry out of range"},
        // The entry starts two bytes before the end: its name word does not fit.
        {"name word past the end", cat(gcf_words({1, 8, 4, 16, 1, 8, 12}), {0, 0}), "read past end of buffer"},
        // The section of 12 bytes would need 8 + 4·3 for its offsets: no entries, no error.
        {"entry list longer than its section", gcf_words({1, 8, 4, 16, 3, 8, 12}), ""},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(error_of([&] { (void)Gcf::parse(c.bytes); }), c.error) << c.name;
}

TEST(Gcf, EightBytesWithoutSectionsParseEmpty) {
    const Gcf gcf = Gcf::parse(gcf_words({0, 8}));
    EXPECT_TRUE(gcf.sections().empty());
    EXPECT_TRUE(gcf.table().empty());
    EXPECT_EQ(gcf.section(0), nullptr);
    EXPECT_EQ(gcf.value("x"), std::nullopt);
    EXPECT_EQ(gcf.section_u32(0, 0), std::nullopt);
}

TEST(Gcf, ReadsNamedEntriesValuesAndWords) {
    Gcf gcf = Gcf::parse(gcf_file({
        {0, {}, {5000, 77}},
        {4, {{"win", gcf_words({1})}, {"lose", gcf_words({2, 3})}}, {}},
        {10, {gcf_value("initial_credits", 18000)}, {}},
    }));
    // Moving keeps the entries' views valid.
    const Gcf moved = std::move(gcf);
    ASSERT_EQ(moved.sections().size(), 3u);
    EXPECT_EQ(moved.section_u32(0, 0), 5000u);
    EXPECT_EQ(moved.section_u32(0, 4), 77u);
    const Gcf::Section* results = moved.section(4);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->entries.size(), 2u);
    const Gcf::Entry* lose = results->find("lose");
    ASSERT_NE(lose, nullptr);
    // name-offset word, two words, "lose\0" padded to 4.
    EXPECT_EQ(lose->size, 20u);
    ASSERT_EQ(lose->data.size(), 20u);
    EXPECT_EQ(lose->data[4], 2);
    EXPECT_EQ(lose->data.data(), moved.bytes().data() + moved.table()[1].second + 28);
    EXPECT_EQ(lose->str_at(12), "lose");
    EXPECT_EQ(lose->str_at(14), "se");
    EXPECT_EQ(lose->str_at(16), "");
    EXPECT_EQ(lose->str_at(20), "");
    EXPECT_EQ(lose->str_at(std::numeric_limits<std::size_t>::max()), "");
    EXPECT_EQ(results->find("LOSE"), nullptr);
    EXPECT_EQ(moved.value("initial_credits"), 18000u);
    EXPECT_EQ(moved.value("missing"), std::nullopt);
}

TEST(Gcf, ValueOfAnEntryUnderEightBytesIsZero) {
    // Section 10 at 16: one entry at 12 of 6 bytes: name offset 4, "a\0".
    const std::vector<std::uint8_t> bytes = cat(gcf_words({1, 8, 10, 16, 1, 8, 12, 4}), {'a', 0});
    const Gcf gcf = Gcf::parse(bytes);
    const Gcf::Entry* a = gcf.section(10)->find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 6u);
    EXPECT_EQ(gcf.value("a"), 0u);
}

TEST(Gcf, ValueLooksOnlyAtTheFirstSectionTen) {
    const Gcf gcf = Gcf::parse(gcf_file({
        {10, {gcf_value("first", 1)}, {}},
        {10, {gcf_value("first", 2), gcf_value("second", 3)}, {}},
    }));
    EXPECT_EQ(gcf.value("first"), 1u);
    EXPECT_EQ(gcf.value("second"), std::nullopt);
    EXPECT_EQ(gcf.sections()[1].find("second")->data[4], 3);
}

TEST(Gcf, SectionsOfOneOffsetCoverTheSameBytes) {
    // Pairs (4, 32) and (8, 32), then a section of words at 52 that ends the first two.
    std::vector<std::uint8_t> bytes = gcf_words({3, 8, 4, 32, 8, 32, 0, 52});
    bytes = cat(bytes, gcf_words({1, 8, 12, 8, 7})); // 32..52: one entry at 44, name offset 8
    bytes = cat(bytes, gcf_words({9, 9}));           // 52..60
    const Gcf gcf = Gcf::parse(bytes);
    ASSERT_EQ(gcf.sections().size(), 3u);
    const auto& a = gcf.sections()[0].entries;
    const auto& b = gcf.sections()[1].entries;
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].data.data(), gcf.bytes().data() + 44);
    EXPECT_EQ(b[0].data.data(), a[0].data.data());
    EXPECT_EQ(a[0].size, 8u);
    EXPECT_EQ(b[0].size, 8u);
    // The name offset 8 is not below the entry's 8 bytes: no name, the bytes stay.
    EXPECT_EQ(a[0].name, "");
    EXPECT_EQ(a[0].data[4], 7);
    // Second word 9: no entries, yet read by position.
    EXPECT_TRUE(gcf.sections()[2].entries.empty());
    EXPECT_EQ(gcf.section_u32(0, 4), 9u);
}

// `rows` table pairs all naming one section of four entries that share one 8-byte entry.
std::vector<std::uint8_t> rows_at_one_section(std::uint32_t rows) {
    std::vector<std::uint32_t> words = {rows, 8};
    for (std::uint32_t i = 0; i < rows; ++i) words.insert(words.end(), {i, 8 + 8 * rows});
    words.insert(words.end(), {4, 8, 24, 24, 24, 24, 4, 0});
    return gcf_words(words);
}

TEST(Gcf, EntriesOfAllSectionsMayNotOutnumberTheFilesWords) {
    // Five pairs: 20 entries in 80 bytes, as many as the file has words.
    const Gcf five = Gcf::parse(rows_at_one_section(5));
    ASSERT_EQ(five.sections().size(), 5u);
    for (const auto& section : five.sections()) EXPECT_EQ(section.entries.size(), 4u);
    // Six pairs: 24 entries in 88 bytes.
    EXPECT_EQ(error_of([] { (void)Gcf::parse(rows_at_one_section(6)); }), "gcf: too many entries");
    // The most pairs there may be, each naming the one section again.
    EXPECT_EQ(error_of([] { (void)Gcf::parse(rows_at_one_section(Gcf::kMaxSections)); }), "gcf: too many entries");

    // An ordinary file of many sections of their own still parses whole.
    std::vector<kelv::test::GcfSectionSpec> specs;
    for (std::uint32_t i = 0; i < Gcf::kMaxSections; ++i)
        specs.push_back({i, {gcf_value("a" + std::to_string(i), i), gcf_value("b", 2 * i)}, {}});
    const Gcf many = Gcf::parse(gcf_file(specs));
    ASSERT_EQ(many.sections().size(), Gcf::kMaxSections);
    EXPECT_EQ(many.sections()[200].entries.at(0).name, "a200");
    EXPECT_EQ(torv::ByteView(many.sections()[200].entries.at(1).data).u32(4), 400u);
}

// One section of `count` entries that all start at one entry holding a name of `length` bytes.
std::vector<std::uint8_t> entries_sharing_a_name(std::uint32_t count, std::size_t length) {
    std::vector<std::uint32_t> words = {1, 8, 0, 16, count, 8};
    words.insert(words.end(), count, 8 + 4 * count);
    words.push_back(4);
    auto bytes = gcf_words(words);
    bytes.insert(bytes.end(), length, 'n');
    bytes.push_back(0);
    return bytes;
}

TEST(Gcf, NamesOfAllEntriesShareOneTextBudget) {
    // 256 copies of a 64 KiB name fill the 16 MiB budget; one more is refused.
    const Gcf full = Gcf::parse(entries_sharing_a_name(256, 65536));
    ASSERT_EQ(full.sections().at(0).entries.size(), 256u);
    EXPECT_EQ(full.sections()[0].entries[255].name, std::string(65536, 'n'));
    EXPECT_EQ(error_of([] { (void)Gcf::parse(entries_sharing_a_name(257, 65536)); }), "gcf: too much text");
}

TEST(Gcf, DescendingEntryOffsetsEndAtTheSectionEnd) {
    // Section at 16 of 40 bytes; its entries, listed at 24 then 16 (relative), both run to the end.
    std::vector<std::uint8_t> bytes = gcf_words({1, 8, 4, 16, 2, 8, 24, 16});
    bytes = cat(bytes, gcf_words({4, 0x00007962}));       // 32: name offset 4, "by"
    bytes = cat(bytes, gcf_words({4, 0x00006961, 5, 6})); // 40: name offset 4, "ai", two words
    const Gcf gcf = Gcf::parse(bytes);
    const auto& entries = gcf.section(4)->entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "ai");
    EXPECT_EQ(entries[0].size, 16u);
    EXPECT_EQ(entries[1].name, "by");
    EXPECT_EQ(entries[1].size, 24u);
    EXPECT_EQ(gcf.section(4)->find("by"), &entries[1]);
}

TEST(Gcf, SectionsListedOutOfOrderEndAtTheNextLargerOffset) {
    // The table names the section at 44 before the one at 24; each holds one entry of 8 bytes.
    std::vector<std::uint8_t> bytes = gcf_words({2, 8, 8, 44, 4, 24});
    bytes = cat(bytes, gcf_words({1, 8, 12, 4, 'a'})); // 24..44: entry at 36, "a"
    bytes = cat(bytes, gcf_words({1, 8, 12, 4, 'b'})); // 44..64: entry at 56, "b"
    const Gcf gcf = Gcf::parse(bytes);
    ASSERT_EQ(gcf.sections().size(), 2u);
    EXPECT_EQ(gcf.sections()[0].id, 8u);
    EXPECT_EQ(gcf.sections()[1].id, 4u);
    const Gcf::Entry& a = gcf.section(4)->entries.at(0);
    const Gcf::Entry& b = gcf.section(8)->entries.at(0);
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.size, 8u);
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.size, 8u);
}

TEST(Gcf, NamesWithoutANulEndAtTheEntryEnd) {
    // One entry at 28 of 8 bytes: name offset 4, "abcd" with no NUL before the file's end.
    const Gcf gcf = Gcf::parse(cat(gcf_words({1, 8, 4, 16, 1, 8, 12, 4}), {'a', 'b', 'c', 'd'}));
    EXPECT_EQ(gcf.section(4)->entries.at(0).name, "abcd");
}

TEST(Gcf, EntryOffsetsAddInThirtyTwoBits) {
    // 16 + 0xFFFFFFF8 wraps to 8: the entry starts inside the section table and runs to 28.
    const Gcf gcf = Gcf::parse(gcf_words({1, 8, 4, 16, 1, 8, 0xFFFFFFF8}));
    const Gcf::Entry& e = gcf.section(4)->entries.at(0);
    EXPECT_EQ(e.data.data(), gcf.bytes().data() + 8);
    EXPECT_EQ(e.size, 20u);
    EXPECT_EQ(e.name, "\x10"); // name offset 4 (the section id) points at the data offset 16
}

TEST(Gcf, SectionWordsComeFromTheFirstPairThatHoldsThem) {
    // Two pairs of number 0, at 28 and at 24, in a file of 36 bytes.
    const Gcf gcf = Gcf::parse(gcf_words({2, 8, 0, 28, 0, 24, 1, 2, 3}));
    EXPECT_EQ(gcf.section_u32(0, 4), 3u);          // 28 + 4
    EXPECT_EQ(gcf.section_u32(0, 6), 0x00030000u); // 28 + 6 passes the end: 24 + 6
    EXPECT_EQ(gcf.section_u32(0, 9), std::nullopt);
    EXPECT_EQ(gcf.section_u32(1, 0), std::nullopt);
    EXPECT_EQ(error_of([&] { (void)gcf.section_u32(0, std::numeric_limits<std::size_t>::max() - 2); }),
              "read past end of buffer");
}

// A script of its own writes a file from the layout (the table at the end, names before the
// records of section 4) and prints what it holds; our reading must say the same.
TEST(Gcf, ReadsAFileWrittenByAnOutsideScript) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "write.py", R"PY(
import struct, sys
out = bytearray(8)
table = []
def section(number, data):
    table.append((number, len(out)))
    out.extend(data)
def named(entries):
    head = struct.pack("<II", len(entries), 8)
    body = bytearray()
    starts = []
    for e in entries:
        starts.append(8 + 4 * len(entries) + len(body))
        body.extend(e)
    return head + b"".join(struct.pack("<I", s) for s in starts) + body
def name_first(name, number):
    n = name.encode() + b"\0"
    return struct.pack("<I", 4) + n + struct.pack("<I", number)
def value(name, v):
    n = name.encode() + b"\0"
    return struct.pack("<II", 8, v) + n
results = [("race_win", 3), ("race_lose", 1), ("retire", 70000)]
values = [("initial_credits", 18000), ("max_cars", 200), ("money_scale", 1)]
section(0, struct.pack("<II", 40, 12))
section(4, named([name_first(n, v) for n, v in results]))
section(10, named([value(n, v) for n, v in values]))
section(7, struct.pack("<III", 5, 9, 1))
t = len(out)
for number, offset in table:
    out.extend(struct.pack("<II", number, offset))
struct.pack_into("<II", out, 0, len(table), t)
open(sys.argv[1], "wb").write(out)
ends = sorted([o for _, o in table] + [t])
for number, offset in table:
    print("section", number, offset)
print("u32 0 0", 40)
print("u32 0 4", 12)
for n, v in results:
    print("entry 4", n, 4 + len(n) + 1 + 4)
for n, v in values:
    print("value", n, v)
print("entries 7 0")
)PY");
    const auto out = kelv::test::command_output("python3 '" + (dir / "write.py").string() + "' '" +
                                                (dir / "conf.gcf").string() + "'");
    ASSERT_EQ(out.status, 0) << out.out;
    const Gcf gcf = Gcf::parse(kelv::test::read_bytes(dir / "conf.gcf"));

    std::ostringstream ours;
    for (const auto& [number, offset] : gcf.table()) ours << "section " << number << " " << offset << "\n";
    ours << "u32 0 0 " << *gcf.section_u32(0, 0) << "\n";
    ours << "u32 0 4 " << *gcf.section_u32(0, 4) << "\n";
    for (const Gcf::Entry& e : gcf.section(4)->entries) ours << "entry 4 " << e.name << " " << e.size << "\n";
    for (const Gcf::Entry& e : gcf.section(10)->entries) ours << "value " << e.name << " " << *gcf.value(e.name) << "\n";
    ours << "entries 7 " << gcf.section(7)->entries.size() << "\n";
    ASSERT_GT(gcf.section(4)->entries.size(), 0u);
    EXPECT_EQ(ours.str(), out.out);
}

} // namespace
