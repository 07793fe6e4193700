/*
 * Checks the VIF packet reader from both ends: the command list that parse_vif cuts from a byte
 * stream, and the vectors that unpack_words and unpack_floats make from an UNPACK payload. Streams
 * are built by hand as a 32-bit word plus filler, or by the VifWriter test helper, and refusals
 * are compared by their exact message through error_of. One parameterised suite pins payload sizes
 * by command; another runs UNPACK words through a separate arithmetic decoder and compares fields,
 * sizes and components. The last tests cover GIF tag and PRIM decoding and a round trip from the
 * writer. VifUnpack only views its bytes, so each test keeps the buffer alive while it unpacks.
 */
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

// The payload is counted in bytes after the word, so command(w, 12) is 16 bytes long. The filler
// 0xAB is not zero, so payload bytes read by mistake as a command would not pass for a NOP.
Bytes command(std::uint32_t word, std::size_t payload) {
    Bytes b;
    torv::put_u32(b, word);
    b.resize(b.size() + payload, 0xAB);
    return b;
}

// The payload is the expected size in bytes after padding to a whole word, without the command
// word itself.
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
        // With no payload, the cut would fall in the command word and leave three bytes, which the
        // parser ignores instead of refusing, so such cases skip this check.
        const Bytes cut(stream.begin(), stream.end() - 1);
        EXPECT_EQ(error_of([&] { parse_vif(cut); }), "VIF payload past end of packet");
    }
}

// Sizes follow from the fields, and a zero count means the maximum. V4-32 with num 0 is 256
// vectors of 16 bytes = 4096, MPG with num 0 is 256 * 8 = 2048, and DIRECT with imm 0 is 65536 *
// 16 = 1048576. Odd sizes are padded to a word: V3-8 with num 5 is 15 bytes, taken as 16, and V4-5
// with num 3 is 6, taken as 8. The names hold spaces and hyphens, which gtest does not accept,
// hence case_name.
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
    // Bit 31 is the interrupt flag and not part of the command number, so the word must still be
    // sized and split as V3-32 with num 1: three components of 4 bytes, 12 in all.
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
    // Fewer than four bytes cannot hold another command word. They are not zero here, so the test
    // shows that any short tail is dropped, not just zero padding.
    stream.insert(stream.end(), {0x60, 0x70, 0x50});
    EXPECT_EQ(parse_vif(stream).size(), 1u);
    EXPECT_TRUE(parse_vif(Bytes{0x00, 0x00, 0x00}).empty());
    EXPECT_TRUE(parse_vif(Bytes{}).empty());
}

TEST(Vif, RefusesUnknownCommandsAndFormats) {
    // 0x4B sits right after MPG's 0x4A, so a parser that matched only the upper bits of the
    // command would let it through.
    EXPECT_EQ(error_of([] { parse_vif(command(0x12000000u, 0)); }), "unknown VIF command 0x12");
    EXPECT_EQ(error_of([] { parse_vif(command(0x4B000000u, 0)); }), "unknown VIF command 0x4b");
    // Five-bit components exist only for four-component vectors (vn 3, vl 3). The same refusal
    // must come from the parser, the size function and the unpacker, since each can be called by
    // itself.
    EXPECT_EQ(error_of([] { parse_vif(command(unpack_code(2, 3, 0, 1), 4)); }), "invalid VIF UNPACK format");
    EXPECT_EQ(error_of([] { vif_unpack_bytes(0, 3, 1); }), "invalid VIF UNPACK format");
    VifUnpack u;
    u.vn = 1;
    u.vl = 3;
    u.num = 1;
    // No data is set in u, so this also fixes the order of the checks: the format is refused
    // before the length is looked at.
    EXPECT_EQ(error_of([&] { unpack_words(u); }), "invalid VIF UNPACK format");
}

TEST(Vif, ShortUnpackSpanIsTruncated) {
    // One V3-32 vector needs 3 * 4 = 12 bytes, so 11 is the longest span that must still fail.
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
    // Two little-endian halfwords, 0xFFFF and 2. Signed, the first is -1 and widens to 0xFFFFFFFF;
    // with usn it is 65535. Components that V2 does not supply come out as 0.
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
    // V3-8 uses three of these bytes; the fourth is padding. 0x80 is the lowest signed value,
    // -128, or 128 with usn, while 0x7F reads as 127 either way.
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
    // The halfwords are 0x8000 and 0x7FFF. The first has only its top bit, which becomes alpha
    // 128; the second has three full fields, 31 * 8 = 248 each, and alpha 0.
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
    // Two V4-5 vectors need 4 bytes. Three hold the first one whole, yet the call must fail and
    // not return a shorter list.
    u.data = std::span(data).first(3);
    EXPECT_EQ(error_of([&] { unpack_words(u); }), "VIF UNPACK data truncated");
}

TEST(Vif, FloatsComeBackBitForBit) {
    // Patterns that a numeric conversion or a plain comparison would lose: NaNs with payload bits,
    // minus infinity, the smallest denormal and minus zero, next to ordinary values.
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
    // Compared as bits because a NaN never equals itself and -0.0 equals 0.0. The index i runs
    // over two vectors of four, so i = 5 is floats[1][1].
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(floats[i / 4][i % 4]), patterns[i]) << i;
}

TEST(Vif, UnpackFieldsSplit) {
    // The top byte 0x7E is 0x60 for UNPACK, plus 0x10 for mask, 3 << 2 for vn and 2 for vl. The
    // low half 0xC3FF is bit 15 (flg), bit 14 (usn) and the ten address bits.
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
    // The num field stays 0 after splitting, as the size function and the unpacker each turn 0
    // into 256 themselves. The temporary buffer lives until the end of this statement, long enough
    // for the span that views it.
    EXPECT_EQ(unpack_words({3, 0, 0, 0, false, false, false, Bytes(4096, 0)}).size(), 256u);
}

// A second decoder of UNPACK commands, kept apart from the reader: the word's fields by their
// bit positions, the payload size and the components, one byte at a time.
struct ModelUnpack {
    std::uint32_t vn, vl, num, addr;
    bool usn, flg, mask;
    std::size_t bytes;
    std::vector<std::array<std::uint32_t, 4>> words;
    std::vector<std::array<float, 4>> floats;
};

// Works with division and remainder where a decoder would shift and mask, so that a wrong shift is
// unlikely to be repeated here. The word must hold a valid format: vl 3 with vn below 3 would make
// the width 0 and the sign shift out of range. The payload must hold at least the used bytes,
// since it is indexed unchecked.
ModelUnpack model_unpack(std::uint32_t word, const Bytes& payload) {
    ModelUnpack m{};
    // The divisors are powers of two: 1024 is 2^10, 16384 is 2^14, 32768 is 2^15, 65536 is 2^16,
    // 16777216 is 2^24, 67108864 is 2^26 and 268435456 is 2^28. Bits 10 to 13 go into no field.
    m.addr = word % 1024;
    m.usn = (word / 16384) % 2 == 1;
    m.flg = (word / 32768) % 2 == 1;
    m.num = (word / 65536) % 256;
    m.vl = (word / 16777216) % 4;
    m.vn = (word / 67108864) % 4;
    m.mask = (word / 268435456) % 2 == 1;
    const std::uint32_t count = m.num == 0 ? 256 : m.num;
    const bool v45 = m.vn == 3 && m.vl == 3;
    const std::size_t width = v45 ? 2 : 4 >> m.vl; // bytes per component (per vector for V4-5)
    const std::size_t used = v45 ? count * 2 : count * (m.vn + 1) * width;
    // Rounds up to a whole word: V3-8 with num 5 uses 15 bytes, and (15 + 3) / 4 * 4 = 16.
    m.bytes = (used + 3) / 4 * 4;
    for (std::size_t k = 0; k < count; ++k) {
        std::array<std::uint32_t, 4> v{};
        std::array<float, 4> f{};
        if (v45) {
            const std::uint32_t h = payload[2 * k] + 256u * payload[2 * k + 1];
            // Three five-bit fields from the bottom up, scaled by 8, then bit 15 scaled to 128.
            // For 0x7FFF this gives 248, 248, 248, 0. The usn flag plays no part in this format.
            v = {h % 32 * 8, h / 32 % 32 * 8, h / 1024 % 32 * 8, h / 32768 * 128};
            for (int j = 0; j < 4; ++j) f[j] = static_cast<float>(v[j]);
        } else {
            for (std::size_t j = 0; j <= m.vn; ++j) {
                const std::size_t at = (k * (m.vn + 1) + j) * width;
                std::uint64_t value = 0;
                // Goes from the highest byte down, so the lowest address ends up least
                // significant, as little-endian data needs.
                for (std::size_t b = width; b-- > 0;) value = value * 256 + payload[at + b];
                const std::uint64_t top = std::uint64_t{1} << (8 * width - 1);
                const bool negative = !m.usn && width < 4 && value >= top;
                // Two's complement by arithmetic: for one byte 0x80, top is 128 and the number is
                // 128 - 256 = -128. Four-byte components are left as they are, since widening
                // cannot change them.
                const std::int64_t number = negative ? static_cast<std::int64_t>(value) - 2 * static_cast<std::int64_t>(top)
                                                     : static_cast<std::int64_t>(value);
                v[j] = static_cast<std::uint32_t>(number & 0xFFFFFFFF);
                // A 32-bit component already is a float's bits, while a narrower one is an integer
                // to convert.
                f[j] = width == 4 ? std::bit_cast<float>(v[j]) : static_cast<float>(number);
            }
        }
        m.words.push_back(v);
        m.floats.push_back(f);
    }
    return m;
}

struct FieldCase {
    const char* name;
    std::uint32_t word;
};

class VifUnpackModel : public ::testing::TestWithParam<FieldCase> {};

// Each field set alone in an UNPACK word, over a payload whose components have their top bits set.
TEST_P(VifUnpackModel, FieldsAndComponentsMatchTheModel) {
    const std::uint32_t word = GetParam().word;
    // 4096 bytes is the most an UNPACK can take (256 vectors of 16 bytes), so the model stays
    // within the buffer for any valid word.
    Bytes payload(4096);
    // The bytes run 0x80, 0xA5, 0xCA, 0xEF, 0x14 and so on. As 37 is odd, they pass through all
    // 256 values before repeating, which gives components of both signs.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(0x80 + 37 * i);
    const ModelUnpack m = model_unpack(word, payload);
    Bytes stream;
    torv::put_u32(stream, word);
    // The stream ends exactly where the model says the payload does, so a parser that wants more
    // bytes fails.
    stream.insert(stream.end(), payload.begin(), payload.begin() + std::ptrdiff_t(m.bytes));
    const auto commands = parse_vif(stream);
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_TRUE(commands[0].is_unpack());
    EXPECT_EQ(commands[0].payload.size(), m.bytes);
    EXPECT_EQ(vif_unpack_bytes(m.vn, m.vl, m.num), m.bytes);
    const VifUnpack u = commands[0].unpack();
    EXPECT_EQ(u.vn, m.vn);
    EXPECT_EQ(u.vl, m.vl);
    EXPECT_EQ(u.num, m.num);
    EXPECT_EQ(u.addr, m.addr);
    EXPECT_EQ(u.usn, m.usn);
    EXPECT_EQ(u.flg, m.flg);
    EXPECT_EQ(u.mask, m.mask);
    EXPECT_EQ(unpack_words(u), m.words);
    const auto floats = unpack_floats(u);
    ASSERT_EQ(floats.size(), m.floats.size());
    for (std::size_t k = 0; k < floats.size(); ++k)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(floats[k][j]), std::bit_cast<std::uint32_t>(m.floats[k][j])) << k << " " << j;
}

// Most words change one field against a V2-16 word with num 1 (0x6501....). The imm_bits_10_to_13
// case expects address 0, so those bits must not leak into it. Counts such as 3 and 5 on narrow
// formats make the padding matter: v1_8 uses 5 bytes and takes 8.
INSTANTIATE_TEST_SUITE_P(
    Words, VifUnpackModel,
    ::testing::Values(FieldCase{"plain_s32_num_1", 0x60010000u}, FieldCase{"usn_alone", 0x65014000u},
                      FieldCase{"flg_alone", 0x65018000u}, FieldCase{"usn_and_flg", 0x6501C000u},
                      FieldCase{"mask_alone", 0x75010000u}, FieldCase{"addr_alone", 0x650103FFu},
                      FieldCase{"imm_bits_10_to_13", 0x65013C00u}, FieldCase{"num_alone", 0x60FF0000u},
                      FieldCase{"num_0_is_256", 0x64000000u}, FieldCase{"v1_16", 0x61030000u},
                      FieldCase{"v1_8", 0x62050000u}, FieldCase{"v2_32", 0x64020000u}, FieldCase{"v3_16", 0x69030000u},
                      FieldCase{"v3_8_usn", 0x6A054000u}, FieldCase{"v4_8", 0x6E030000u}, FieldCase{"v4_16_usn", 0x6D024000u},
                      FieldCase{"v4_5", 0x6F070000u}, FieldCase{"v4_5_usn", 0x6F074000u}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST(Vif, GifTagAndPrim) {
    // The low half of the tag: nloop in bits 0 to 14, eop in bit 15, pre in bit 46, prim from 47,
    // flg from 58 and nreg from 60.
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
    // A tag of which only the low eight bytes are there still decodes, with regs as 0. The cleared
    // nreg comes back as the stored 0, not as a register count.
    torv::put_u64(eight, low & ~(0xFull << 60));
    const GifTag short_tag = GifTag::decode(eight);
    EXPECT_EQ(short_tag.regs, 0u);
    EXPECT_EQ(short_tag.nreg, 0u);
    EXPECT_EQ(short_tag.nloop, 0x1234u);

    // 0x5AB is 101 1010 1011 in binary: the low three bits give 3, then bits 3, 5, 7, 8 and 10 are
    // set and bits 4, 6 and 9 are clear.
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
    // A three-component position leaves the fourth component at 0.
    EXPECT_EQ(unpack_floats(commands[0].unpack())[1], (std::array<float, 4>{4, 5, 6, 0}));
    EXPECT_EQ(commands[3].command(), 0x14u);
}

} // namespace
