#include "engine/gs/vif.h"

#include "engine/base/bytes.h"
#include "tests/support/case_name.h"
#include "tests/support/format_error.h"
#include "tests/support/vif_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

using namespace torv::ps2;
using kelv::test::error_of;
using kelv::test::unpack_code;
using Bytes = std::vector<std::uint8_t>;

Bytes command(std::uint32_t word, std::size_t payload) {
    Bytes b;
    torv::put_u32(b, word);
    b.resize(b.size() + payload, 0xAB);
    return b;
}

struct PayloadCase {
    const char* name;
    std::uint32_t word;
    std::size_t payload;
};

class VifPayload : public ::testing::TestWithParam<PayloadCase> {};

// A stream of the command with exactly its payload parses to one command with that payload;
// one byte less fails.
TEST_P(VifPayload, TakesItsPayload) {
    const PayloadCase& c = GetParam();
    const Bytes stream = command(c.word, c.payload);
    const auto commands = parse_vif(stream);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].code, c.word);
    EXPECT_EQ(commands[0].payload.size(), c.payload);
    if (c.payload > 0) {
        const Bytes cut(stream.begin(), stream.end() - 1);
        EXPECT_EQ(error_of([&] { parse_vif(cut); }), "VIF payload past end of packet");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, VifPayload,
    ::testing::Values(PayloadCase{"V4-32 num 0", unpack_code(3, 0, 0, 0), 4096}, PayloadCase{"V3-8 num 5", unpack_code(2, 2, 0, 5), 16},
                      PayloadCase{"V2-16 num 3", unpack_code(1, 1, 0, 3), 12}, PayloadCase{"V4-5 num 3", unpack_code(3, 3, 0, 3), 8},
                      PayloadCase{"S-32 num 2", unpack_code(0, 0, 0, 2), 8}, PayloadCase{"MPG num 0", 0x4A000000u, 2048},
                      PayloadCase{"MPG num 3", 0x4A030000u, 24}, PayloadCase{"DIRECT imm 0", 0x50000000u, 1048576},
                      PayloadCase{"DIRECTHL imm 2", 0x51000002u, 32}, PayloadCase{"STMASK", 0x20000000u, 4},
                      PayloadCase{"STROW", 0x30000000u, 16}, PayloadCase{"STCOL", 0x31000000u, 16},
                      PayloadCase{"NOP with interrupt", 0x80000000u, 0}, PayloadCase{"MSCNT", 0x17000000u, 0},
                      PayloadCase{"FLUSHA", 0x13000000u, 0},
                      PayloadCase{"UNPACK with interrupt", 0x80000000u | unpack_code(2, 0, 0, 1), 12}),
    [](const auto& info) { return kelv::test::case_name(info.param.name); });

TEST(Vif, InterruptBitKeepsTheCommand) {
    const Bytes stream = command(0x80000000u | unpack_code(2, 0, 0x20, 1), 12);
    const auto commands = parse_vif(stream);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(commands[0].is_unpack());
    EXPECT_EQ(commands[0].unpack().addr, 0x20u);
    EXPECT_EQ(commands[0].unpack().vn, 2u);
    EXPECT_FALSE(parse_vif(command(0x80000000u, 0))[0].is_unpack());
}

TEST(Vif, TrailingBytesAreIgnored) {
    Bytes stream = command(0x01000404u, 0);
    stream.insert(stream.end(), {0x60, 0x70, 0x50});
    EXPECT_EQ(parse_vif(stream).size(), 1u);
    EXPECT_TRUE(parse_vif(Bytes{0x00, 0x00, 0x00}).empty());
    EXPECT_TRUE(parse_vif(Bytes{}).empty());
}

TEST(Vif, RefusesUnknownCommandsAndFormats) {
    EXPECT_EQ(error_of([] { parse_vif(command(0x12000000u, 0)); }), "unknown VIF command 0x12");
    EXPECT_EQ(error_of([] { parse_vif(command(0x4B000000u, 0)); }), "unknown VIF command 0x4b");
    EXPECT_EQ(error_of([] { parse_vif(command(unpack_code(2, 3, 0, 1), 4)); }), "invalid VIF UNPACK format");
    EXPECT_EQ(error_of([] { vif_unpack_bytes(0, 3, 1); }), "invalid VIF UNPACK format");
    VifUnpack u;
    u.vn = 1;
    u.vl = 3;
    u.num = 1;
    EXPECT_EQ(error_of([&] { unpack_words(u); }), "invalid VIF UNPACK format");
}

TEST(Vif, ShortUnpackSpanIsTruncated) {
    const Bytes data(11, 0);
    VifUnpack u;
    u.vn = 2;
    u.vl = 0;
    u.num = 1;
    u.data = data;
    EXPECT_EQ(error_of([&] { unpack_words(u); }), "VIF UNPACK data truncated");
    EXPECT_EQ(error_of([&] { unpack_floats(u); }), "VIF UNPACK data truncated");
}

TEST(Vif, SixteenBitComponentsSignedAndUnsigned) {
    const Bytes data = {0xFF, 0xFF, 0x02, 0x00};
    VifUnpack u;
    u.vn = 1;
    u.vl = 1;
    u.num = 1;
    u.data = data;
    const auto words = unpack_words(u);
    EXPECT_EQ(words[0], (std::array<std::uint32_t, 4>{0xFFFFFFFFu, 2, 0, 0}));
    EXPECT_EQ(unpack_floats(u)[0], (std::array<float, 4>{-1.0f, 2.0f, 0, 0}));
    u.usn = true;
    EXPECT_EQ(unpack_words(u)[0], (std::array<std::uint32_t, 4>{65535, 2, 0, 0}));
    EXPECT_EQ(unpack_floats(u)[0], (std::array<float, 4>{65535.0f, 2.0f, 0, 0}));
}

TEST(Vif, EightBitComponentsSignExtend) {
    const Bytes data = {0x80, 0x7F, 0x01, 0x00};
    VifUnpack u;
    u.vn = 2;
    u.vl = 2;
    u.num = 1;
    u.data = data;
    EXPECT_EQ(unpack_floats(u)[0], (std::array<float, 4>{-128.0f, 127.0f, 1.0f, 0}));
    u.usn = true;
    EXPECT_EQ(unpack_floats(u)[0], (std::array<float, 4>{128.0f, 127.0f, 1.0f, 0}));
}

TEST(Vif, FiveBitColours) {
    const Bytes data = {0x00, 0x80, 0xFF, 0x7F};
    VifUnpack u;
    u.vn = 3;
    u.vl = 3;
    u.num = 2;
    u.data = data;
    const auto words = unpack_words(u);
    EXPECT_EQ(words[0], (std::array<std::uint32_t, 4>{0, 0, 0, 128}));
    EXPECT_EQ(words[1], (std::array<std::uint32_t, 4>{248, 248, 248, 0}));
    EXPECT_EQ(unpack_floats(u)[0], (std::array<float, 4>{0, 0, 0, 128.0f}));
    u.data = std::span(data).first(3);
    EXPECT_EQ(error_of([&] { unpack_words(u); }), "VIF UNPACK data truncated");
}

TEST(Vif, FloatsComeBackBitForBit) {
    const std::uint32_t patterns[8] = {0x7FC00001u, 0xFF800000u, 0x00000001u, 0x80000000u,
                                       0x3F800000u, 0x7F7FFFFFu, 0xC2F6E979u, 0x7FFFFFFFu};
    Bytes data;
    for (std::uint32_t p : patterns) torv::put_u32(data, p);
    VifUnpack u;
    u.vn = 3;
    u.vl = 0;
    u.num = 2;
    u.data = data;
    const auto floats = unpack_floats(u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(floats[i / 4][i % 4]), patterns[i]) << i;
}

TEST(Vif, UnpackFieldsSplit) {
    const VifCommand c{0x7E12C3FFu, {}}; // mask, V4-8, num 0x12, flg, usn, addr 0x3FF
    const VifUnpack u = c.unpack();
    EXPECT_EQ(u.vn, 3u);
    EXPECT_EQ(u.vl, 2u);
    EXPECT_EQ(u.num, 0x12u);
    EXPECT_EQ(u.addr, 0x3FFu);
    EXPECT_TRUE(u.usn);
    EXPECT_TRUE(u.flg);
    EXPECT_TRUE(u.mask);
    EXPECT_EQ(vif_unpack_bytes(3, 0, 0), 4096u);
    EXPECT_EQ(unpack_words({3, 0, 0, 0, false, false, false, Bytes(4096, 0)}).size(), 256u);
}

TEST(Vif, GifTagAndPrim) {
    const std::uint64_t low = 0x1234u | 1ull << 15 | 1ull << 46 | 0x5ABull << 47 | 2ull << 58 | 0xCull << 60;
    const GifTag t = GifTag::decode(low, 0x0123456789ABCDEFull);
    EXPECT_EQ(t.nloop, 0x1234u);
    EXPECT_TRUE(t.eop);
    EXPECT_TRUE(t.pre);
    EXPECT_EQ(t.prim, 0x5ABu);
    EXPECT_EQ(t.flg, 2u);
    EXPECT_EQ(t.nreg, 12u);
    EXPECT_EQ(t.regs, 0x0123456789ABCDEFull);

    Bytes eight;
    torv::put_u64(eight, low & ~(0xFull << 60));
    const GifTag short_tag = GifTag::decode(eight);
    EXPECT_EQ(short_tag.regs, 0u);
    EXPECT_EQ(short_tag.nreg, 0u);
    EXPECT_EQ(short_tag.nloop, 0x1234u);

    const Prim p = Prim::decode(0x5ABu);
    EXPECT_EQ(p.prim, 3u);
    EXPECT_TRUE(p.iip);
    EXPECT_FALSE(p.tme);
    EXPECT_TRUE(p.fge);
    EXPECT_FALSE(p.abe);
    EXPECT_TRUE(p.aa1);
    EXPECT_TRUE(p.fst);
    EXPECT_FALSE(p.ctxt);
    EXPECT_TRUE(p.fix);
}

TEST(Vif, WriterStreamsParseBack) {
    kelv::test::VifWriter w;
    const std::array<float, 3> pos[2] = {{1, 2, 3}, {4, 5, 6}};
    w.positions(pos).strips(std::vector<std::uint32_t>{2}).gif_tag(0x14).word(0x14000000u);
    const Bytes packet = w.packet();
    const auto commands = parse_vif(packet);
    ASSERT_EQ(commands.size(), 5u); // three UNPACKs, MSCAL, then one NOP of padding
    EXPECT_EQ(unpack_floats(commands[0].unpack())[1], (std::array<float, 4>{4, 5, 6, 0}));
    EXPECT_EQ(commands[3].command(), 0x14u);
}

} // namespace
