#include "engine/base/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using torv::ByteCursor;
using torv::ByteView;

namespace {

const std::vector<std::uint8_t> kData{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 'a', 'b', 0, 'c'};

bool past_end(auto&& fn) {
    try {
        fn();
    } catch (const torv::FormatError& e) {
        return std::string(e.what()) == "read past end of buffer";
    }
    return false;
}

} // namespace

TEST(Bytes, LittleAndBigEndianReads) {
    ByteView v(kData);
    EXPECT_EQ(v.u8(0), 0x01);
    EXPECT_EQ(v.u16(0), 0x0201);
    EXPECT_EQ(v.u32(1), 0x05040302u);
    EXPECT_EQ(v.u64(0), 0x0807060504030201ull);
    EXPECT_EQ(v.u16be(0), 0x0102);
    EXPECT_EQ(v.u32be(0), 0x01020304u);
    EXPECT_EQ(v.i8(7), 8);
    EXPECT_EQ(torv::byte_swap(std::uint64_t{0x0102030405060708}), 0x0807060504030201ull);
    EXPECT_EQ(v.text(8, 4), "ab");
    EXPECT_EQ(v.c_string(8), "ab");
}

TEST(Bytes, EveryReadChecksItsRange) {
    ByteView v(kData);
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE(past_end([&] { v.u8(12); }));
    EXPECT_TRUE(past_end([&] { v.u16(11); }));
    EXPECT_TRUE(past_end([&] { v.u32(9); }));
    EXPECT_TRUE(past_end([&] { v.u64(5); }));
    EXPECT_TRUE(past_end([&] { v.u32(huge - 1); }));
    EXPECT_TRUE(past_end([&] { v.sub(4, huge); }));
    EXPECT_TRUE(past_end([&] { v.from(13); }));
    EXPECT_TRUE(past_end([&] { v.c_string(11); })); // no terminator before the end
    EXPECT_TRUE(past_end([&] { v.text(10, 3); }));
    EXPECT_NO_THROW(v.u32(8));
    EXPECT_TRUE(v.from(12).empty());
    EXPECT_TRUE(v.has(12, 0));
    EXPECT_FALSE(v.has(huge, 1));
}

TEST(Bytes, CursorMovesOnlyOnSuccess) {
    ByteCursor c{ByteView(kData)};
    EXPECT_EQ(c.u16(), 0x0201);
    EXPECT_EQ(c.u32(), 0x06050403u);
    EXPECT_EQ(c.position(), 6u);
    EXPECT_TRUE(past_end([&] { c.u64(); }));
    EXPECT_EQ(c.position(), 6u);
    EXPECT_TRUE(past_end([&] { c.skip(7); }));
    c.skip(6);
    EXPECT_EQ(c.remaining(), 0u);
    EXPECT_TRUE(past_end([&] { c.u8(); }));
    EXPECT_TRUE(past_end([&] { c.seek(13); }));
    c.seek(8);
    EXPECT_EQ(c.bytes(2).size(), 2u);
}

TEST(Bytes, MagicAndSingleReads) {
    const std::vector<std::uint8_t> b{'S', 'S', 'h', 'd', 0x01, 0x02, 0x03};
    EXPECT_TRUE(torv::has_magic(b, "SShd"));
    EXPECT_TRUE(torv::has_magic(b, ""));
    EXPECT_FALSE(torv::has_magic(b, "SSbd"));
    EXPECT_TRUE(torv::has_magic(std::span(b).first(3), "SSh"));
    EXPECT_FALSE(torv::has_magic(std::span(b).first(3), "SShd"));
    EXPECT_FALSE(torv::has_magic({}, "S"));
    EXPECT_EQ(torv::rd32(b, 3), 0x03020164u);
    EXPECT_EQ(torv::rd16(b, 5), 0x0302u);
    EXPECT_TRUE(past_end([&] { torv::rd32(b, 4); }));
    EXPECT_TRUE(past_end([&] { torv::rd16(b, 6); }));
    EXPECT_TRUE(past_end([&] { torv::rd16(b, 1ull << 40); }));
}

TEST(Bytes, Writers) {
    std::vector<std::uint8_t> out;
    torv::put_u16(out, 0x0201);
    torv::put_u32(out, 0x06050403);
    torv::put_u64(out, 0x0e0d0c0b0a090807ull);
    ASSERT_EQ(out.size(), 14u);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i + 1);
}
