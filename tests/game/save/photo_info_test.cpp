/*
 * Builds one sample photo record, encodes it and checks the bytes at fixed offsets, then decodes
 * bytes back and compares the result. The tests either change the sample before encoding, to see
 * how texts are cut to their fields, or change the encoded bytes, to see what decoding tolerates.
 * A record is 232 bytes: two 8-byte codes, three fixed-width texts at 16, 80 and 144, and flag
 * bytes from 216 on.
 */
#include "game/save/photo_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelv::save::PhotoInfo;
using Bytes = std::vector<std::uint8_t>;

PhotoInfo sample() {
    PhotoInfo p;
    p.car_code = 0x0000000012345678ull;
    p.course_code = 0x0000002200000007ull;
    p.title = "P0042";
    p.course_label = "tokyo_r246";
    p.car_name = "Skyline GT-R V-spec";
    p.portrait = true;
    p.picture_flag = 0xA5;
    return p;
}

// The range is not checked, so at + n must lie within b.
std::string text_at(const Bytes& b, std::size_t at, std::size_t n) { return std::string(b.begin() + at, b.begin() + at + n); }

TEST(PhotoInfo, RecordLayout) {
    const Bytes r = sample().encode();
    ASSERT_EQ(r.size(), 232u);
    // Both codes are stored low byte first: 0x12345678 becomes 78 56 34 12, and the 0x22 in the
    // course code's upper half lands at byte 12.
    const Bytes codes{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0x07, 0, 0, 0, 0x22, 0, 0, 0};
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 16), codes);
    // The explicit length keeps the closing zero in the comparison; a plain literal would stop
    // before it.
    EXPECT_EQ(text_at(r, 16, 6), std::string("P0042\0", 6));
    EXPECT_EQ(text_at(r, 80, 11), std::string("tokyo_r246\0", 11));
    EXPECT_EQ(text_at(r, 144, 19), "Skyline GT-R V-spec");
    EXPECT_EQ(r[216], 0xA5);
    EXPECT_EQ(r[217], 0xFF);
    EXPECT_EQ(r[220], 1);
    for (const std::size_t zero : {std::size_t{218}, std::size_t{219}, std::size_t{221}, std::size_t{231}}) EXPECT_EQ(r[zero], 0) << zero;
    EXPECT_EQ(PhotoInfo::decode(r), sample());
}

TEST(PhotoInfo, LongTextsAreCutToTheirFields) {
    PhotoInfo p = sample();
    p.title = std::string(70, 'T');
    p.course_label = std::string(64, 'C');
    p.car_name = std::string(80, 'N');
    const Bytes r = p.encode();
    // A 64-byte field holds 63 characters and a zero, so even the 64-character label loses its
    // last one.
    EXPECT_EQ(text_at(r, 16, 64), std::string(63, 'T') + '\0');
    EXPECT_EQ(text_at(r, 80, 64), std::string(63, 'C') + '\0');
    EXPECT_EQ(text_at(r, 144, 72), std::string(71, 'N') + '\0');
    const auto back = PhotoInfo::decode(r);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, std::string(63, 'T'));
    EXPECT_EQ(back->car_name, std::string(71, 'N'));
}

TEST(PhotoInfo, FieldsWithoutAZeroAreTakenWhole) {
    Bytes r = sample().encode();
    // This overwrites the closing zero too, so decoding has to stop at the field's end and not run
    // on into the course label at 80.
    std::fill(r.begin() + 16, r.begin() + 80, 'x');
    std::fill(r.begin() + 144, r.begin() + 216, 'y');
    const auto back = PhotoInfo::decode(r);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, std::string(64, 'x'));
    EXPECT_EQ(back->course_label, "tokyo_r246");
    EXPECT_EQ(back->car_name, std::string(72, 'y'));
}

TEST(PhotoInfo, ZeroByteInsideATextIsCopiedAndEndsItWhenRead) {
    PhotoInfo p = sample();
    p.title = std::string("ab\0cd", 5);
    const Bytes r = p.encode();
    EXPECT_EQ(text_at(r, 16, 5), std::string("ab\0cd", 5));
    EXPECT_EQ(PhotoInfo::decode(r)->title, "ab");
}

TEST(PhotoInfo, ShortRecordsGiveNothingLongerOnesTheirFirstBytes) {
    const Bytes r = sample().encode();
    EXPECT_FALSE(PhotoInfo::decode(Bytes(r.begin(), r.end() - 1)));
    EXPECT_FALSE(PhotoInfo::decode({}));
    Bytes longer = r;
    longer.resize(300, 0x77);
    EXPECT_EQ(PhotoInfo::decode(longer), sample());
    // Only bytes 216 and 220 of the tail are read.
    Bytes odd = r;
    odd[217] = 0;
    // Any non-zero byte counts as true: encoding writes 1, yet 0x80 still reads as a portrait.
    odd[220] = 0x80;
    odd[231] = 9;
    const auto back = PhotoInfo::decode(odd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->portrait);
    EXPECT_EQ(back->picture_flag, 0xA5);
}

} // namespace
