/*
 * Feeds built byte vectors to Table::parse and checks the header words, the records and the
 * message of each refusal, then checks id_hash against fixed values and a Python script. Refusals
 * run as one parameterised suite, a named BadCase per input. Records point into the parsed bytes,
 * so a test must keep its file vector alive and unchanged while it reads the table.
 */
#include "engine/base/vxdt_table.h"

#include "tests/support/format_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vxdt_builder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using torv::db::id_hash;
using torv::db::Table;

TEST(VxdtTable, HeaderOnlyFileWithNoRecordsIsAnEmptyTable) {
    const auto file = vxdt_header(0, 8, 0x1234, 0xBEEF);
    ASSERT_EQ(file.size(), 16u);
    const Table table = Table::parse(file);
    EXPECT_TRUE(table.records.empty());
    EXPECT_EQ(table.word0, 0x1234);
    EXPECT_EQ(table.word1, 0xBEEF);
    EXPECT_EQ(table.record_size, 8);
}

TEST(VxdtTable, RecordsAreViewsOfTheirBytesInFileOrder) {
    // Nine bytes per record: the 10-byte row loses its 13, and the short rows still fill 9, so
    // record 2 starts at 16 + 18 = 34.
    auto file = vxdt_file({{1, 2, 3}, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {14}}, 9);
    file.push_back(0x77); // bytes after the records are ignored
    const Table table = Table::parse(file);
    ASSERT_EQ(table.records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table.records[i].size(), 9u);
        // Equal pointers, not just equal bytes, show that parse makes no copy.
        EXPECT_EQ(table.records[i].data(), file.data() + 16 + 9 * i);
    }
    EXPECT_EQ(table.records[1][8], 12); // the record was cut to its size
    EXPECT_EQ(table.records[2][0], 14);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct BadCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
};

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(n);
    return bytes;
}

class VxdtBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(VxdtBad, FailsWithItsMessage) {
    EXPECT_EQ(error_of([&] { (void)Table::parse(GetParam().bytes); }), GetParam().error);
}

// The cases fix the order of the checks: magic, header words, record size, then total length. Cut
// to 12 bytes, a header with size 7 reports the size, but one with size 8 reports the truncation.
// The largest claim is 65535 x 65535 = 4,294,836,225 bytes, too much for a signed 32-bit product.
INSTANTIATE_TEST_SUITE_P(
    Errors, VxdtBad,
    ::testing::Values(
        BadCase{"empty", {}, "not a VXDT table"},
        BadCase{"three_bytes", {'V', 'X', 'D'}, "not a VXDT table"},
        BadCase{"magic_only", {'V', 'X', 'D', 'T'}, "read past end of buffer"},
        BadCase{"first_word_cut", cut(vxdt_header(0, 8), 5), "read past end of buffer"},
        BadCase{"count_cut", cut(vxdt_header(0, 8), 9), "read past end of buffer"},
        BadCase{"eleven_bytes", cut(vxdt_header(0, 8), 11), "read past end of buffer"},
        BadCase{"size_seven_no_records", vxdt_header(0, 7), "VXDT: record size too small"},
        BadCase{"size_zero_many_records", vxdt_header(65535, 0), "VXDT: record size too small"},
        BadCase{"size_seven_short_header", cut(vxdt_header(0, 7), 12), "VXDT: record size too small"},
        BadCase{"header_cut_at_twelve", cut(vxdt_header(0, 8), 12), "VXDT: truncated"},
        BadCase{"one_record_byte_short", cut(vxdt_file({{1}, {2}}, 8), 31), "VXDT: truncated"},
        BadCase{"largest_claim", vxdt_header(65535, 65535), "VXDT: truncated"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VxdtTable, MagicIsCaseSensitive) {
    auto file = vxdt_header(0, 8);
    file[3] = 't';
    EXPECT_EQ(error_of([&] { (void)Table::parse(file); }), "not a VXDT table");
}

TEST(VxdtTable, EveryCutOfAFileFailsOrHoldsNoMoreThanTheFile) {
    const auto file = vxdt_file({{1}, {2}, {3}}, 10);
    // The file is 16 + 3 x 10 = 46 bytes with nothing after the last record, so each length from 0
    // to 45 must fail.
    for (std::size_t n = 0; n < file.size(); ++n) {
        const std::vector<std::uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(error_of([&] { (void)Table::parse(part); }), "") << n;
    }
    EXPECT_EQ(Table::parse(file).records.size(), 3u);
}

TEST(IdHash, KnownValues) {
    EXPECT_EQ(id_hash(""), 0u);
    EXPECT_EQ(id_hash("abc"), 0x24D87163u);
    // Bytes count unsigned: 0xFF is 255, not -1. Sum 255, rotl 7 gives 0x7F80, plus 255.
    EXPECT_EQ(id_hash("\xff"), 0x807Fu);
}

// Long texts rotate bits through the top of the word; an outside model must agree.
TEST(IdHash, MatchesAnOutsideModelOnRandomBytes) {
    if (!require_program("python3")) return;
    const std::string script = std::string(KELV_VXDT_TEST_DIR) + "/id_hash.py";
    TempDir dir;
    ASSERT_EQ(run_command("python3 " + script + " 163 400 > " + (dir / "hashes.txt").string()), 0);
    std::istringstream in(read_file(dir / "hashes.txt"));
    std::string hex, expected;
    int n = 0;
    while (in >> hex >> expected) {
        std::string bytes;
        // A dash stands for the empty text, because >> cannot read an empty field. Otherwise two
        // digits make one byte: "61ff" gives 0x61, 0xFF.
        if (hex != "-")
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        std::ostringstream ours;
        // Prints lower case without prefix or leading zeros, and the script's second column must
        // have the same form.
        ours << std::hex << id_hash(bytes);
        ASSERT_EQ(ours.str(), expected) << hex;
        ++n;
    }
    // The loop ends quietly at the first line it cannot read, so the count catches short or empty
    // output.
    EXPECT_EQ(n, 400);
}

TEST(IdHash, TheDashIdIsTheHashOfADash) {
    // Sum 45; rotl 7 gives 5,760, plus 45. Known while compiling, so tables may use it.
    static_assert(torv::db::kDashId == 5805u);
    EXPECT_EQ(torv::db::kDashId, torv::db::id_hash(std::string("-")));
}

} // namespace
} // namespace kelv::test
