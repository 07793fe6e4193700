/*
 * Pins the wrapping of the save files and the field helpers used inside them. A payload is a
 * 64-byte header and a transformed body, padded with zeros to a multiple of 64; `close_payload`
 * builds it, and `open_payload` follows the header back to the exact body or throws. The other
 * tests put codes, floats, rankings and the music list into plain buffers and check the bytes,
 * reading them back where a reader exists.
 */
#include "engine/third_game_saves/ps2_payload.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_career/vx_data.h"
#include "tests/support/third_console_saves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace torv::game::ps2save;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// An empty result means the payload opened; the label passed on here is the start of each message.
std::string open_error(const Bytes& bytes, std::uint16_t version = 7) {
    try {
        open_payload(bytes, version, "GAMEDATA");
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

TEST(Ps2Payload, EmptyAndOneByteBodies) {
    // Header layout: body offset at 0, length at 4 and checksum at 12 as 32-bit words, kind at 8
    // and version at 10 as 16-bit ones.
    const Bytes empty = close_payload({}, 7, 2);
    ASSERT_EQ(empty.size(), 64u);
    EXPECT_EQ(u32_at(empty, 0), 64u);
    EXPECT_EQ(u32_at(empty, 4), 0u);
    EXPECT_EQ(u32_at(empty, 12), 0u);
    EXPECT_EQ(std::memcmp(empty.data() + 16, "Base", 4), 0);
    EXPECT_EQ(empty[8], 2);
    EXPECT_EQ(empty[10], 7);
    EXPECT_TRUE(open_payload(empty, 7, "x").empty());

    const Bytes one = close_payload({0x5A}, 1, 0x827);
    ASSERT_EQ(one.size(), 128u);
    // The body is not stored as given: 0x5A lies as 0xA5. The 63 bytes after it are plain zeros,
    // and the length word lets reading drop them.
    EXPECT_EQ(one[64], 0xA5);
    for (std::size_t i = 65; i < 128; ++i) EXPECT_EQ(one[i], 0) << i;
    EXPECT_EQ(open_payload(one, 1, "x"), Bytes{0x5A});
}

TEST(Ps2Payload, CrcIsTheStandardOne) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
}

TEST(Ps2Payload, BodyOffsetIsFollowedAndKindIsNotChecked) {
    Bytes file = close_payload({1, 2, 3, 4, 5}, 7, 1);
    // Move the body 64 bytes further on.
    Bytes moved(file.begin(), file.begin() + 64);
    // The 0xEE filler lies where the body was before, so a reader that assumed offset 64 would
    // fail.
    moved.resize(128, 0xEE);
    moved.insert(moved.end(), file.begin() + 64, file.end());
    moved[0] = 128;
    moved[8] = 0x77;
    std::memcpy(moved.data() + 16, "Nope", 4);
    EXPECT_EQ(open_payload(moved, 7, "x"), (Bytes{1, 2, 3, 4, 5}));
}

TEST(Ps2Payload, FailuresInOrder) {
    const Bytes good = close_payload(Bytes(100, 9), 7, 1);
    EXPECT_EQ(open_error(Bytes(63, 0)), "GAMEDATA: too short");
    Bytes v8 = good;
    v8[10] = 8;
    EXPECT_EQ(open_error(v8), "GAMEDATA: unsupported version 8");
    Bytes truncated = good;
    truncated.resize(64 + 99);
    EXPECT_EQ(open_error(truncated), "GAMEDATA: truncated");
    // Offset plus length past 2^32 does not wrap.
    Bytes wrap = good;
    // 0xFFFFFFFF + 100 in 32 bits is 99, which lies inside the 192-byte file and would pass for a
    // good end.
    wrap[0] = 0xFF, wrap[1] = 0xFF, wrap[2] = 0xFF, wrap[3] = 0xFF;
    EXPECT_EQ(open_error(wrap), "GAMEDATA: truncated");
    Bytes flipped = good;
    flipped[70] ^= 1;
    EXPECT_EQ(open_error(flipped), "GAMEDATA: CRC mismatch");
    EXPECT_EQ(open_error(good), "");
}

TEST(Ps2Payload, CodeFields) {
    // A code field is 32 bytes. Dashes alone mean empty, but a dash after letters is kept; a read
    // at 33 would need 65 bytes of 64.
    Bytes b(64, 0);
    std::memcpy(b.data(), "------", 6);
    EXPECT_EQ(read_code(b, 0), "");
    std::memcpy(b.data() + 32, "AB-", 3);
    EXPECT_EQ(read_code(b, 32), "AB-");
    EXPECT_THROW(read_code(b, 33), torv::FormatError);

    Bytes out(32, 0x55);
    // At most 31 characters are written before the closing zero, and an empty code becomes 30
    // dashes.
    put_code(out, 0, std::string(40, 'q'));
    EXPECT_EQ(std::string(out.begin(), out.begin() + 31), std::string(31, 'q'));
    EXPECT_EQ(out[31], 0);
    Bytes dashes(32, 0);
    put_code(dashes, 0, "");
    EXPECT_EQ(std::string(dashes.begin(), dashes.begin() + 30), std::string(30, '-'));
    EXPECT_EQ(dashes[30], 0);

    const Bytes text = {'a', 'b', 'c'};
    EXPECT_EQ(fixed_str(text, 0, 0), "");
    // Text is cut at the end of the buffer, where a float read throws instead.
    EXPECT_EQ(fixed_str(text, 1, 16), "bc");
    EXPECT_EQ(fixed_str(text, 5, 16), "");
    EXPECT_THROW(rdf(text, 0), torv::FormatError);
}

TEST(Ps2Payload, AFloatPastTheEndIsRefusedAndWritesNothing) {
    Bytes b(6, 0xEE);
    // Bytes 2 to 5 just fit in six; offset 3 would need a seventh. The old bytes must stay, so the
    // range has to be checked before the write.
    wrf(b, 2, 1.0f);
    EXPECT_THROW(wrf(b, 3, 2.0f), torv::FormatError);
    EXPECT_EQ(b, (Bytes{0xEE, 0xEE, 0x00, 0x00, 0x80, 0x3F}));
}

TEST(Ps2Payload, TimeRankingOfThreeEntries) {
    auto data = kelv::test::console_save_data();
    const std::vector<torv::game::RankEntry> list = {kelv::test::console_rank(60500, "rally", "Ann", 7, "AB"),
                                                     kelv::test::console_rank(61000, "", "Bob", 8, ""),
                                                     kelv::test::console_rank(70125, "turbo", std::string(20, 'z'), 9, "C")};
    Bytes block(kRankingBytes, 0);
    write_ranking(block, 0, &list, false);
    for (std::size_t p = 3; p < 12; ++p) {
        EXPECT_EQ(u32_at(block, 4 * p), kNoTime) << p;
        EXPECT_EQ(std::string(block.begin() + 384 + 32 * p, block.begin() + 384 + 32 * p + 30), std::string(30, '-'));
    }
    EXPECT_EQ(u32_at(block, 0), 60500u);
    EXPECT_EQ(block[48 + 32 + 15], 0); // names keep 15 bytes
    const auto back = read_ranking(block, 0, false, data->db);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], list[0]);
    EXPECT_EQ(back[1], list[1]);
    EXPECT_EQ(back[2].text2, std::string(15, 'z'));
    EXPECT_EQ(back[2].name, "turbo");
}

TEST(Ps2Payload, SpeedRankingTakesTheTimeMarkAsASpeed) {
    auto data = kelv::test::console_save_data();
    Bytes block(kRankingBytes, 0);
    // The no-time mark does not end a speed list: it reads as a speed, and the zero after it ends
    // the list. An absent speed list is therefore written as zeros.
    torv::put_le32_at(block, 0, kNoTime);
    const auto list = read_ranking(block, 0, true, data->db);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(list[0].time, 12959.99996, 1e-5);
    Bytes empty(kRankingBytes, 0);
    write_ranking(empty, 0, nullptr, true);
    EXPECT_EQ(empty, Bytes(kRankingBytes, 0));
    EXPECT_THROW(read_ranking(Bytes(100, 1), 0, false, data->db), torv::FormatError);
}

TEST(Ps2Payload, MusicListTakesAtMost64Songs) {
    auto data = kelv::test::console_save_data();
    // The 70 extra songs alone pass the limit of 64, so the list is cut; the first song still
    // takes place 0.
    for (int i = 0; i < 70; ++i) data->race_tracks.push_back("extra " + std::to_string(i));
    Bytes options(2184, 0);
    put_new_music_list(options, *data, 0x1234);
    EXPECT_EQ(u32_at(options, 552), 64u);
    EXPECT_EQ(options[559], 0);
    std::uint64_t first = 0;
    std::memcpy(&first, options.data() + 568, 8);
    EXPECT_EQ(first, torv::db::id_hash("song one"));
    std::vector<bool> seen(64, false);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(options[568 + 16 * i + 9], 1);
        const std::size_t order = options[568 + 16 * i + 10] | options[568 + 16 * i + 11] << 8;
        ASSERT_LT(order, 64u);
        seen[order] = true;
    }
    // 64 marks from 64 entries mean that each order from 0 to 63 occurs exactly once, with no
    // repeats.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 64);

    data->race_tracks.clear();
    Bytes none(2184, 0);
    put_new_music_list(none, *data, 1);
    EXPECT_EQ(u32_at(none, 552), 0u);
    // Without songs the 64 entries are still prepared: byte 9 is 1 and the rest are 0.
    for (std::size_t i = 0; i < 64; ++i)
        for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(none[568 + 16 * i + k], k == 9 ? 1 : 0);
}

} // namespace
