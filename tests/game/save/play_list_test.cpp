/*
 * Encodes key lists into the fixed 3,264-byte play list, decodes them back, and has python3 read
 * one independently. The layout is 400 slots of 8 bytes, a 4-byte count at 3,200 and 60 zero
 * bytes. Decoding follows the count, so several tests encode a good list and then overwrite the
 * count or shorten the bytes.
 */
#include "game/save/play_list.h"

#include "engine/base/bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::uint64_t> keys(std::size_t n) {
    std::vector<std::uint64_t> k(n);
    // The product wraps modulo 2^64 and the shift disturbs the upper half, so both halves of a key
    // carry data. For i = 1 the key is 0x02468ECF13579BDE.
    for (std::size_t i = 0; i < n; ++i) k[i] = 0x0123456789ABCDEFull * (i + 1) ^ (std::uint64_t{i} << 42);
    return k;
}

// 3,200 is 400 slots times 8 bytes, the place right after the last slot.
void put_count(Bytes& b, std::uint32_t count) { torv::put_le32_at(b, 3200, count); }

TEST(PlayList, WritesAtMostFourHundredKeysAndTheirCount) {
    const auto many = keys(500);
    const Bytes b = kelv::save::encode_play_list(many);
    ASSERT_EQ(b.size(), 3264u);
    const auto back = kelv::save::decode_play_list(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::vector<std::uint64_t>(many.begin(), many.begin() + 400));
    std::uint32_t count = 0;
    std::memcpy(&count, b.data() + 3200, 4);
    EXPECT_EQ(count, 400u);
    EXPECT_TRUE(std::all_of(b.begin() + 3204, b.end(), [](std::uint8_t x) { return x == 0; }));

    EXPECT_EQ(kelv::save::encode_play_list({}), Bytes(3264, 0));
    const auto three = kelv::save::encode_play_list(keys(3));
    // Three keys fill bytes 0 to 23; the unused slots up to the count have to be zero.
    EXPECT_TRUE(std::all_of(three.begin() + 24, three.begin() + 3200, [](std::uint8_t x) { return x == 0; }));
    EXPECT_EQ(kelv::save::decode_play_list(three), keys(3));
}

TEST(PlayList, DecodesByTheCountAndRefusesShortOrOverfullFiles) {
    Bytes b = kelv::save::encode_play_list(keys(10));
    put_count(b, 0);
    // A count of zero gives an empty list, which differs from the refusal that the calls below
    // expect.
    EXPECT_EQ(kelv::save::decode_play_list(b), std::vector<std::uint64_t>{});
    put_count(b, 4);
    EXPECT_EQ(kelv::save::decode_play_list(b), keys(4));
    put_count(b, 401);
    EXPECT_FALSE(kelv::save::decode_play_list(b));
    put_count(b, 0xFFFFFFFFu);
    EXPECT_FALSE(kelv::save::decode_play_list(b));
    put_count(b, 400);
    // The slots behind the ten written keys come back as zero keys, because the count decides and
    // not the content.
    EXPECT_EQ(kelv::save::decode_play_list(b)->size(), 400u);
    const Bytes listed = kelv::save::encode_play_list(keys(2));
    // 3,203 bytes cut off the count's last byte; 3,204 are enough, as the zero tail is not needed
    // for reading.
    EXPECT_FALSE(kelv::save::decode_play_list(std::span(listed).first(3203)));
    EXPECT_EQ(kelv::save::decode_play_list(std::span(listed).first(3204)), keys(2));
    EXPECT_FALSE(kelv::save::decode_play_list({}));
}

TEST(PlayList, PythonReadsAWrittenList) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const Bytes b = kelv::save::encode_play_list(keys(7));
    kelv::test::write_file(dir / "LSTRPLAY", std::string(b.begin(), b.end()));
    // The script unpacks little-endian values on its own, so an error made alike in encoding and
    // decoding would still show here.
    kelv::test::write_file(dir / "read.py",
                           "import struct,sys\n"
                           "b=open(sys.argv[1],'rb').read()\n"
                           "assert len(b)==3264 and b[3204:]==bytes(60)\n"
                           "n=struct.unpack_from('<I',b,3200)[0]\n"
                           "assert b[8*n:3200]==bytes(3200-8*n)\n"
                           "print(' '.join(str(k) for k in struct.unpack_from('<%dQ'%n,b,0)))\n");
    const auto out = kelv::test::command_output("python3 " + (dir / "read.py").string() + " " + (dir / "LSTRPLAY").string());
    EXPECT_EQ(out.status, 0);
    std::string want;
    for (const std::uint64_t k : keys(7)) want += (want.empty() ? "" : " ") + std::to_string(k);
    EXPECT_EQ(out.out, want + "\n");
}

} // namespace
