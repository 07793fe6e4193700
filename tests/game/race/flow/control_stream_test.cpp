/*
 * Checks the bit-packed control stream by writing pad records with encode_stream and reading them
 * back with read_stream. A stream is an eight-byte header, count then size, followed by coded
 * bits; the count includes a closing record, which read_stream returns apart from the pads as
 * final. Where the coding loses something, the tests state what comes back instead.
 */
#include "game/race/flow/control_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kelv::replay::encode_stream;
using kelv::replay::kDeltaBases;
using kelv::replay::PadRecord;
using kelv::replay::read_stream;
using Bytes = std::vector<std::uint8_t>;

PadRecord steer(int s) {
    PadRecord r;
    r.steering = static_cast<std::int16_t>(s);
    return r;
}

TEST(ControlStream, CountCodesAndClassBases) {
    using B = std::vector<bool>;
    // A count code is n one-bits, a zero, then n bits of offset from 2^n - 1. For 6, n is 2 and
    // the class starts at 3, so the code is 110 followed by 3 as 11.
    EXPECT_EQ(kelv::replay::count_code_bits(0), (B{0}));
    EXPECT_EQ(kelv::replay::count_code_bits(1), (B{1, 0, 0}));
    EXPECT_EQ(kelv::replay::count_code_bits(2), (B{1, 0, 1}));
    EXPECT_EQ(kelv::replay::count_code_bits(3), (B{1, 1, 0, 0, 0}));
    EXPECT_EQ(kelv::replay::count_code_bits(6), (B{1, 1, 0, 1, 1}));
    std::int32_t base = 0;
    // Class c covers 2^(2c+1) differences and starts where the class before it ends: 0, 2, 10, 42
    // and so on. The last starts at 10922 and holds 32768, so the largest difference is 43689.
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(kDeltaBases[static_cast<std::size_t>(c)], base) << c;
        base += 1 << (2 * c + 1);
    }
}

TEST(ControlStream, OneStillRecordIsItsFlagsACopyAndAClosingBit) {
    const std::vector<PadRecord> pads = {PadRecord{}};
    const Bytes s = encode_stream(pads, std::nullopt);
    // Count 2, size 9: flags 0 (0), copies 1 (100), the closing 0, padded.
    EXPECT_EQ(s, (Bytes{2, 0, 0, 0, 9, 0, 0, 0, 0x40, 0, 0, 0}));
    std::uint64_t used = 0;
    const auto r = read_stream(s, kDeltaBases, &used);
    ASSERT_TRUE(r);
    // The size word says 9, but the reader also steps over the padding to the next multiple of
    // four.
    EXPECT_EQ(used, 12u);
    EXPECT_EQ(r->count, 2u);
    EXPECT_EQ(r->pads, pads);
    ASSERT_TRUE(r->final);
    EXPECT_EQ(*r->final, PadRecord{});
    // Without a record or a closing one, just the header is written.
    EXPECT_TRUE(encode_stream({}, std::nullopt).size() == 8);
}

TEST(ControlStream, SteeringPredictionDecidesWhatIsCoded) {
    // The closing copy of a steering of 1,000 is predicted at 2,000: coded, and read back.
    const std::vector<PadRecord> turn = {steer(1000)};
    const auto a = read_stream(encode_stream(turn, std::nullopt), kDeltaBases);
    ASSERT_TRUE(a && a->final);
    EXPECT_EQ(a->pads, turn);
    EXPECT_EQ(a->final->steering, 1000);
    // 100, 120, 140: the third follows the trend, as does a final 160; the stream is as long
    // as the one where 140 itself closes.
    const std::vector<PadRecord> trend = {steer(100), steer(120), steer(140)};
    const Bytes t = encode_stream(trend, steer(160));
    const auto b = read_stream(t, kDeltaBases);
    ASSERT_TRUE(b && b->final);
    EXPECT_EQ(b->pads, trend);
    EXPECT_EQ(b->final->steering, 160);
    const std::vector<PadRecord> two = {steer(100), steer(120)};
    ASSERT_EQ(t.size(), encode_stream(two, steer(140)).size());
    // Bytes 4 to 7 are the size word. It counts bytes before padding, so this compares more
    // closely than the padded lengths above; the count words differ, 4 against 3.
    EXPECT_EQ(std::memcmp(&t[4], &encode_stream(two, steer(140))[4], 4), 0);
}

TEST(ControlStream, ARoundTripKeepsEveryMember) {
    std::vector<PadRecord> pads;
    for (int i = 0; i < 300; ++i) {
        PadRecord r;
        r.button_a = static_cast<std::uint8_t>(i * 7);
        r.button_b = static_cast<std::uint8_t>(i / 30);
        r.button_signed = static_cast<std::int8_t>(i % 3 - 1);
        r.steering = static_cast<std::int16_t>((i * 37) % 8193 - 4096);
        r.button_c = static_cast<std::uint8_t>(i % 2);
        r.throttle = static_cast<std::int16_t>(i < 150 ? 4096 : 0);
        r.brake = static_cast<std::int16_t>(i * 13 % 4097);
        r.analog_4 = static_cast<std::int16_t>(i * 100);
        r.analog_5 = static_cast<std::int16_t>(-i);
        r.mail_length = static_cast<std::uint8_t>(i % 17);
        for (std::size_t m = 0; m < 16; ++m) r.mail[m] = m < r.mail_length ? static_cast<std::uint8_t>(i + m) : 0;
        // Each record is repeated one to four times, so runs of copies of different lengths are
        // coded between changes.
        for (int k = 0; k < 1 + i % 4; ++k) pads.push_back(r);
    }
    PadRecord last = pads.back();
    last.button_a = 1;
    auto s = read_stream(encode_stream(pads, last), kDeltaBases);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->count, pads.size() + 1);
    // Mail bytes past the length are not coded: they keep earlier values.
    for (auto& r : s->pads)
        for (std::size_t m = r.mail_length; m < 16; ++m) r.mail[m] = 0;
    EXPECT_EQ(s->pads, pads);
    ASSERT_TRUE(s->final);
    for (std::size_t m = s->final->mail_length; m < 16; ++m) s->final->mail[m] = 0;
    EXPECT_EQ(*s->final, last);
}

TEST(ControlStream, ALargeAnalogDifferenceIsClampedOnBothSides) {
    PadRecord high, low, zero;
    high.analog_4 = 32767;
    low.analog_4 = -32768; // 65,535 below: beyond what the classes code
    const std::vector<PadRecord> pads = {high, low, zero};
    const auto s = read_stream(encode_stream(pads, std::nullopt), kDeltaBases);
    ASSERT_TRUE(s && s->final);
    ASSERT_EQ(s->pads.size(), 3u);
    EXPECT_EQ(s->pads[0].analog_4, 32767);
    // The step of -65535 is cut to -43689 and lands on -10922. The writer has to go on from that
    // value, not from -32768: otherwise its next difference, 32768, would bring the reader to
    // 21846 and not to 0.
    EXPECT_EQ(s->pads[1].analog_4, 32767 - 43689);
    EXPECT_EQ(s->pads[2].analog_4, 0);
    EXPECT_EQ(s->final->analog_4, 0);
}

TEST(ControlStream, BadStreamsAreRefused) {
    const Bytes one = encode_stream(std::vector<PadRecord>{steer(5)}, std::nullopt);
    auto with = [&](std::uint32_t count, std::uint32_t size) {
        Bytes b = one;
        std::memcpy(&b[0], &count, 4);
        std::memcpy(&b[4], &size, 4);
        return b;
    };
    // Seven bytes cannot hold the header, and in the next line a size of 7 claims less than the
    // header itself.
    EXPECT_FALSE(read_stream(Bytes(one.begin(), one.begin() + 7), kDeltaBases));
    EXPECT_FALSE(read_stream(with(2, 7), kDeltaBases));
    EXPECT_FALSE(read_stream(with(2, static_cast<std::uint32_t>(one.size() + 1)), kDeltaBases));
    EXPECT_FALSE(read_stream(with(0x100001, 8), kDeltaBases));
    // 32 one-bits of a count code.
    EXPECT_FALSE(read_stream(Bytes{1, 0, 0, 0, 12, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, kDeltaBases));
    // Bits that end before the last record: zero bits after them, no final.
    const auto cut = read_stream(with(0x100000, 8), kDeltaBases);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->pads.size(), 0xfffffu);
    EXPECT_FALSE(cut->final);
}

} // namespace
