/*
 * Checks the byte format shared by Writer, which appends to its data vector, and Reader, which
 * walks such bytes with a position and an ok flag. Values carry no tags, so a test must read them
 * back in the order and widths they were written. A read that cannot be met clears ok and gives
 * zero or an empty result, so callers may test ok once after several reads.
 */
#include "engine/net/message.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using torv::net::Reader;
using torv::net::Writer;
using Bytes = std::vector<std::uint8_t>;

TEST(MessageWriter, StringsCarryALengthByteAndAreCutAt255) {
    Writer empty;
    empty.str("");
    EXPECT_EQ(empty.data, Bytes{0});

    Writer longer;
    const std::string text(300, 'x');
    longer.str(text);
    // One length byte plus 255 characters: the 300 given are cut, since a byte cannot hold 300.
    ASSERT_EQ(longer.data.size(), 256u);
    EXPECT_EQ(longer.data[0], 255);
    EXPECT_EQ(std::string(longer.data.begin() + 1, longer.data.end()), text.substr(0, 255));
}

TEST(MessageWriter, NumbersAreLittleEndian) {
    Writer w;
    w.u8_(0xAB);
    w.u16_(0x1234);
    w.u32_(0x89ABCDEF);
    w.f32_(1.0f); // 0x3F800000
    torv::net::put_u64(w, 0x0102030405060708ull);
    EXPECT_EQ(w.data, (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x00, 0x00, 0x80, 0x3F,
                             0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    Reader r(w.data);
    EXPECT_EQ(r.u8_(), 0xAB);
    EXPECT_EQ(r.u16_(), 0x1234);
    EXPECT_EQ(r.u32_(), 0x89ABCDEFu);
    EXPECT_EQ(r.f32_(), 1.0f);
    EXPECT_EQ(torv::net::get_u64(r), 0x0102030405060708ull);
    EXPECT_TRUE(r.ok);
    // 1 + 2 + 4 + 4 + 8 = 19 bytes written and 19 consumed, with nothing left over.
    EXPECT_EQ(r.pos, r.size);
}

TEST(MessageWriter, DoublesRoundTripBitForBit) {
    Writer w;
    const double values[] = {0.0, -0.0, 1.5, -1e300, std::numeric_limits<double>::denorm_min()};
    for (double v : values) w.f64_(v);
    Reader r(w.data);
    // Compared as bits because == calls 0.0 and -0.0 equal and would hide a lost sign.
    for (double v : values) EXPECT_EQ(std::bit_cast<std::uint64_t>(r.f64_()), std::bit_cast<std::uint64_t>(v));
    EXPECT_TRUE(r.ok);
}

TEST(MessageReader, AStringLongerThanWhatIsLeftFailsAndStaysFailed) {
    // The length byte promises 10 characters but four follow.
    const Bytes b = {10, 'a', 'b', 'c', 'd'};
    Reader r(b);
    EXPECT_EQ(r.str(), "");
    EXPECT_FALSE(r.ok);
    // Gives 0 although a one-byte read would fit in the buffer: the earlier failure sticks.
    EXPECT_EQ(r.u8_(), 0);
    EXPECT_FALSE(r.ok);
}

TEST(MessageReader, ShortReadsFailWithZero) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<std::uint64_t(Reader&)> read;
    };
    const Case cases[] = {
        {"u8 of nothing", {}, [](Reader& r) { return r.u8_(); }},
        {"u16 of one byte", {0x12}, [](Reader& r) { return r.u16_(); }},
        {"u32 of three bytes", {1, 2, 3}, [](Reader& r) { return r.u32_(); }},
        {"f32 of two bytes", {1, 2}, [](Reader& r) { return static_cast<std::uint64_t>(r.f32_()); }},
        {"u64 of seven bytes", {1, 2, 3, 4, 5, 6, 7}, [](Reader& r) { return torv::net::get_u64(r); }},
        {"bytes past the end", {1, 2}, [](Reader& r) { return r.bytes(3).size(); }},
    };
    for (const auto& c : cases) {
        Reader r(c.bytes);
        EXPECT_EQ(c.read(r), 0u) << c.name;
        EXPECT_FALSE(r.ok) << c.name;
    }
}

TEST(MessageReader, NonFiniteFloatsReadAsPositiveZero) {
    // A quiet NaN, a negative NaN with a payload, and both infinities.
    const std::uint32_t bits[] = {0x7FC00000u, 0xFFC00001u, 0x7F800000u, 0xFF800000u};
    for (std::uint32_t b : bits) {
        Writer w;
        w.u32_(b);
        Reader r(w.data);
        const float f = r.f32_();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f), 0u) << std::hex << b;
        // Replacing the value is not a failure, so later fields remain readable.
        EXPECT_TRUE(r.ok);
    }
    Writer neg;
    neg.f32_(-0.0f);
    neg.u32_(0x00000001u); // the smallest denormal stays
    neg.f64_(std::numeric_limits<double>::infinity());
    Reader r(neg.data);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.f32_()), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.f32_()), 1u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.f64_()), 0u);
    EXPECT_TRUE(r.ok);
}

TEST(MessageReader, BytesIsAViewAndZeroBytesSucceed) {
    const Bytes b = {1, 2, 3};
    Reader r(b);
    EXPECT_TRUE(r.bytes(0).empty());
    EXPECT_TRUE(r.ok);
    const auto two = r.bytes(2);
    // Same address, so nothing was copied and the view lasts only as long as b does.
    EXPECT_EQ(two.data(), b.data());
    EXPECT_EQ(two.size(), 2u);
    Reader none;
    EXPECT_TRUE(none.bytes(0).empty());
    EXPECT_TRUE(none.ok);
}

TEST(MessageReader, ACopyReadsOnItsOwn) {
    const Bytes b = {7, 8};
    Reader r(b);
    Reader copy = r;
    EXPECT_EQ(copy.u8_(), 7);
    EXPECT_EQ(r.pos, 0u);
    // Had the copy moved r as well, one byte would be left and this read would fail.
    EXPECT_EQ(r.u16_(), 0x0807);
}

} // namespace
