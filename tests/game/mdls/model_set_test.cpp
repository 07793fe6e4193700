/*
 * Checks how an MDLS block is recognised, how its header is read and validated, and how such
 * blocks are found inside a larger file. The tests patch single fields of small buffers, made by
 * bare or MdlsSet, and compare failures by the message that error_of returns. The last test covers
 * the operand sizes of draw commands.
 */
#include "game/mdls/model_set.h"

#include "tests/support/format_error.h"
#include "tests/support/mdls_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelv::mdls {
namespace {

using kelv::test::error_of;
using kelv::test::MdlsSet;

// The declared size and the real length are separate so that a test can make them disagree. Zeroed
// counts and offsets describe a set without records.
std::vector<std::uint8_t> bare(std::uint32_t size, std::size_t length) {
    std::vector<std::uint8_t> b(length, 0);
    std::memcpy(b.data(), "MDLS", 4);
    std::memcpy(b.data() + 16, &size, 4);
    return b;
}

TEST(ModelSet, ShortSpanIsNoModelSet) {
    // Magic and size field are right here; the span is one byte short of the 128-byte header.
    const auto b = bare(128, 127);
    EXPECT_FALSE(is_mdls(b));
    EXPECT_EQ(error_of([&] { read_header(b); }), "not an MDLS model set");
    auto other = bare(128, 128);
    other[3] = 'X';
    EXPECT_FALSE(is_mdls(other));
    EXPECT_EQ(error_of([&] { read_header(other); }), "not an MDLS model set");
}

TEST(ModelSet, EmptySetAcceptsEveryOffsetUpToItsSize) {
    for (std::uint32_t offset : {0u, 1u, 64u, 128u}) {
        auto b = bare(128, 128);
        // With counts of 0 no record has to fit, so even an offset equal to the size, 128, passes.
        for (std::size_t at : {56u, 60u, 64u, 68u}) std::memcpy(b.data() + at, &offset, 4);
        const Header h = read_header(b);
        EXPECT_EQ(h.size, 128u);
        EXPECT_EQ(h.models, 0u);
        EXPECT_FALSE(h.has_script);
    }
}

TEST(ModelSet, ReadsCountsAndOffsets) {
    MdlsSet set;
    set.put_u16(22, 1);
    set.put_u16(24, 2);
    set.put_u16(26, 1);
    set.put_u16(28, 7);
    set.put_u16(30, 3);
    set.put_u8(44, 4);
    set.put_u16(46, 9);
    set.put_u32(92, 200);
    set.put_u32(96, 0x12345678);
    // The tables lie back to back: one 40-byte model ends at 168, two 4-byte shapes at 176, one
    // 80-byte material at 256 and three 4-byte list entries at 268, the length set below.
    set.put_u32(56, 128);
    set.put_u32(60, 168);
    set.put_u32(64, 176);
    set.put_u32(68, 256);
    set.bytes().resize(268);
    const auto b = set.finish();
    const Header h = read_header(b);
    EXPECT_EQ(h.models, 1u);
    EXPECT_EQ(h.shapes, 2u);
    EXPECT_EQ(h.materials, 1u);
    EXPECT_EQ(h.texture_sets, 7u);
    EXPECT_EQ(h.lists, 3u);
    EXPECT_EQ(h.variations, 4u);
    EXPECT_EQ(h.bones, 9u);
    EXPECT_EQ(h.model_table, 128u);
    EXPECT_EQ(h.shape_table, 168u);
    EXPECT_EQ(h.material_table, 176u);
    EXPECT_EQ(h.list_table, 256u);
    EXPECT_EQ(h.variation_table, 0x12345678u);  // not validated here
    EXPECT_TRUE(h.has_script);
}

struct TableCase {
    const char* name;
    std::size_t count_at;
    std::size_t offset_at;
    std::uint32_t record;
};

class TableBounds : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableBounds, LastRecordEndsAtSizeAndNotOneBytePast) {
    const TableCase c = GetParam();
    const std::uint32_t size = 512;
    const std::uint16_t count = 3;
    auto b = bare(size, size);
    std::memcpy(b.data() + c.count_at, &count, 2);
    // For models this is 512 - 3 * 40 = 392, so the third record ends exactly at 512; one byte
    // further on it would end at 513 and must be refused.
    std::uint32_t offset = size - count * c.record;
    std::memcpy(b.data() + c.offset_at, &offset, 4);
    EXPECT_NO_THROW(read_header(b));
    ++offset;
    std::memcpy(b.data() + c.offset_at, &offset, 4);
    EXPECT_EQ(error_of([&] { read_header(b); }), "MDLS: table out of range");
    // An offset past the size is refused even with a count of 0.
    const std::uint16_t zero = 0;
    std::memcpy(b.data() + c.count_at, &zero, 2);
    offset = size + 1;
    std::memcpy(b.data() + c.offset_at, &offset, 4);
    EXPECT_EQ(error_of([&] { read_header(b); }), "MDLS: table out of range");
    offset = 0xFFFFFFF0u;
    std::memcpy(b.data() + c.offset_at, &offset, 4);
    EXPECT_EQ(error_of([&] { read_header(b); }), "MDLS: table out of range");
}

INSTANTIATE_TEST_SUITE_P(Tables, TableBounds,
                         ::testing::Values(TableCase{"models", 22, 56, 40}, TableCase{"shapes", 24, 60, 4},
                                           TableCase{"materials", 26, 64, 80}, TableCase{"lists", 30, 68, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelSet, BadSize) {
    for (std::uint32_t size : {0u, 127u, 257u, 0xFFFFFFFFu})
        EXPECT_EQ(error_of([&] { read_header(bare(size, 256)); }), "MDLS: bad size") << size;
    EXPECT_NO_THROW(read_header(bare(256, 256)));
    EXPECT_NO_THROW(read_header(bare(128, 256)));
}

TEST(ModelSet, ScanSkipsTheInsideOfAFoundSet) {
    std::vector<std::uint8_t> file(1024, 0);
    const auto put = [&file](std::size_t at, std::uint32_t size) {
        std::memcpy(file.data() + at, "MDLS", 4);
        std::memcpy(file.data() + at + 16, &size, 4);
    };
    // A size of 200 rounds up to 208, where the scan resumes; the set there ends at 336. The
    // refused candidate at 528 must not move the scan on by its claimed 1024 bytes, or the set at
    // 896 would be missed.
    put(0, 200);
    put(200, 128);  // inside the first set's rounded size
    put(208, 128);
    put(336, 128);
    put(500, 128);  // not 16-byte aligned
    put(512, 100);  // bad size: a false match
    put(528, 1024); // larger than what is left
    put(896, 128);  // ends exactly at the span's end
    EXPECT_EQ(find_model_sets(file), (std::vector<std::uint64_t>{0, 208, 336, 896}));
    EXPECT_TRUE(find_model_sets(std::vector<std::uint8_t>(127, 0)).empty());
    EXPECT_TRUE(find_model_sets({}).empty());
}

TEST(ModelSet, OperandBytes) {
    // Results from 0 up are byte counts: 17 takes three floats, so 12, and 15 a whole matrix, so
    // 64. Among the commands with -1 are 0, 6 and 9, which the register tests use as end, switch
    // and jump.
    const std::vector<std::pair<std::uint32_t, std::int32_t>> cases{
        {86, 0}, {77, -1}, {91, -2}, {255, -2}, {0, -1}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {10, -1},
        {1, 0},  {4, 1},   {5, 2},   {65, 3},   {54, 4}, {84, 8}, {17, 12}, {82, 16}, {15, 64}, {90, 2}, {89, 1}};
    for (const auto& [op, n] : cases) EXPECT_EQ(command_operand_bytes(op), n) << op;
}

} // namespace
} // namespace kelv::mdls
