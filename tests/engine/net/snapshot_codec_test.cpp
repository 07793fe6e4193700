// The snapshot codec: the 92-byte body, input records with repeat marks and optional words,
// and refusal of short, over-counted or non-finite snapshots.

#include "engine/base/bytes.h"
#include "engine/net/snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace torv::net {
namespace {

// Returns the bytes as they would travel, so that tests can check offsets or damage single bytes
// before reading them back.
std::vector<std::uint8_t> written(const CarSnapshot& s) {
    Writer w;
    write_snapshot(w, s);
    return w.data;
}

// Passes on the reader's verdict and does not ask whether all bytes were used.
bool read(const std::vector<std::uint8_t>& bytes, CarSnapshot& s) {
    Reader r(bytes);
    return read_snapshot(r, s);
}

// Gives the fields distinct values, so that two swapped on the way would not compare equal. The
// float words are finite bit patterns, the small integers include negatives and both 16-bit
// limits, and input_count stays 0 so that each test adds its own inputs.
CarSnapshot filled() {
    CarSnapshot s;
    s.car = 5;
    s.counter = 0x01020304;
    s.tick = -150;
    s.laps = 7;
    s.rev_limit = true;
    s.entry = {3, 2, true, false, 1, 9};
    for (std::size_t k = 0; k < 3; ++k) s.motion.pos[k] = 0x41200000u + k, s.motion.vel[k] = 0xC0A00000u + k;
    s.motion.heading = 0x3F800000u, s.motion.pitch = 0xBE000000u, s.motion.roll = 0x3D000000u;
    s.motion.yaw_rate = 0x3E800000u, s.motion.omega = 0x44000000u, s.motion.steer_cmd = 0xBF000000u;
    s.motion.axle_speed = {0x42000000u, 0x42010000u};
    s.motion.pitch_rate_q = -3, s.motion.roll_rate_q = 4;
    s.motion.rim_speed_q = {100, -200, 300, -32768};
    s.motion.susp_q = {32767, 1, -1, 0};
    s.motion.gear = 4, s.motion.clutch = 2;
    return s;
}

TEST(SnapshotCodec, WithoutInputsIsNinetyTwoBytesAndReadsBack) {
    const CarSnapshot s = filled();
    const auto bytes = written(s);
    ASSERT_EQ(bytes.size(), kSnapshotBytes);
    // Byte 9 holds flags, with bit 0 for rev_limit. Bytes 11 and 12 pack the entry: 3 in the low
    // three bits, 2 from bit 3, and the true flag at 0x40 give 0x53; 1 and 9 shifted by two give
    // 37.
    EXPECT_EQ(bytes[9], 1);
    EXPECT_EQ(bytes[11], 3 | 2 << 3 | 0x40);
    EXPECT_EQ(bytes[12], 1 | 9 << 2);
    CarSnapshot back;
    // A wrong value beforehand, so the check below shows that reading overwrites it.
    back.counter = 99;
    ASSERT_TRUE(read(bytes, back));
    EXPECT_EQ(back.car, 5);
    EXPECT_EQ(back.counter, s.counter);
    EXPECT_EQ(back.tick, -150);
    EXPECT_EQ(back.laps, 7);
    EXPECT_TRUE(back.rev_limit);
    EXPECT_FALSE(back.jumped);
    EXPECT_EQ(back.entry, s.entry);
    EXPECT_EQ(back.motion, s.motion);
    EXPECT_EQ(back.input_count, 0);
}

TEST(SnapshotCodec, ThreeEqualInputsAreOneRecordAndTwoRepeatMarks) {
    CarSnapshot s = filled();
    s.inputs.fill(PadInput{17, 10, 0, -4096, 4096, 12, 0, 0});
    s.input_count = 3;
    const auto bytes = written(s);
    // A record without optional words takes 8 bytes, and each input equal to the one before it
    // takes a single 0xFF, so the marks sit at 92 + 8 and the byte after.
    ASSERT_EQ(bytes.size(), 92u + 8 + 1 + 1);
    EXPECT_EQ(bytes[100], 0xFF);
    EXPECT_EQ(bytes[101], 0xFF);
    CarSnapshot back;
    ASSERT_TRUE(read(bytes, back));
    ASSERT_EQ(back.input_count, 3);
    for (const PadInput& in : back.inputs) EXPECT_EQ(in, s.inputs[0]);
}

TEST(SnapshotCodec, OptionalWordsAndShiftsTravelAsTheirBits) {
    CarSnapshot s = filled();
    // Two bits hold the shift, so 5 is cut to 1 when written and reads back as 1, while -1 travels
    // as 3 and comes back whole.
    s.inputs[0] = {1, 2, 5, 100, 200, 300, 0, 9};  // shift +5, only aux_b
    s.inputs[1] = {2, 3, -1, -100, 0, 0, 7, 0};   // only aux_a
    s.inputs[2] = {3, 15, 0, 0, 0, 0, 4096, 4096};
    s.input_count = 5;
    const auto bytes = written(s);
    EXPECT_EQ(bytes[91], 3) << "a count above 3 is written as 3";
    // Each non-zero optional word adds 2 bytes to a record's 8. The records therefore start at 92,
    // 102 and 112.
    ASSERT_EQ(bytes.size(), 92u + 10 + 10 + 12);
    // The second byte of a record: the low four bits hold the second field, bits 4 and 5 the
    // shift, 0x40 marks aux_a and 0x80 aux_b.
    EXPECT_EQ(bytes[93], 2 | 0x10 | 0x80);
    EXPECT_EQ(bytes[103], 3 | 0x30 | 0x40);
    CarSnapshot back;
    ASSERT_TRUE(read(bytes, back));
    EXPECT_EQ(back.inputs[0].shift, 1);
    EXPECT_EQ(back.inputs[0].aux_b, 9);
    EXPECT_EQ(back.inputs[0].aux_a, 0);
    EXPECT_EQ(back.inputs[1], s.inputs[1]);
    EXPECT_EQ(back.inputs[2], s.inputs[2]);
}

TEST(SnapshotCodec, ShiftBitsTwoReadAsMinusTwo) {
    CarSnapshot s = filled();
    s.input_count = 1;
    auto bytes = written(s);
    // The default input has shift 0, so setting this bit makes the two shift bits 2, the lowest
    // value of a signed two-bit number.
    bytes[93] |= 0x20;
    CarSnapshot back;
    ASSERT_TRUE(read(bytes, back));
    EXPECT_EQ(back.inputs[0].shift, -2);
}

TEST(SnapshotCodec, RefusesBadCountsFirstBytesAndNonFiniteWords) {
    CarSnapshot s = filled();
    s.input_count = 2;
    s.inputs[1] = s.inputs[0];
    const auto good = written(s);
    CarSnapshot back;
    ASSERT_TRUE(read(good, back));

    auto four = good;
    // Byte 91 is the record count, and a snapshot has room for three inputs.
    four[91] = 4;
    EXPECT_FALSE(read(four, back));

    auto first_ff = good;
    first_ff[92] = 0xFF;
    EXPECT_FALSE(read(first_ff, back)) << "0xFF repeats nothing in the first record";
    auto first_32 = good;
    // The first byte of a record stays below 32, apart from the 0xFF that marks a repeat.
    first_32[92] = 32;
    EXPECT_FALSE(read(first_32, back));

    for (std::size_t word = 0; word < 14; ++word) {
        // Both infinities, a quiet and a signalling NaN. They are put in as bits at offsets 13 to
        // 65, the 14 float words, because passing a signalling NaN through a float could change
        // it.
        for (std::uint32_t pattern : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u}) {
            auto bad = good;
            torv::put_le32_at(bad, 13 + 4 * word, pattern);
            EXPECT_FALSE(read(bad, back)) << word << " " << pattern;
        }
    }
}

TEST(SnapshotCodec, EveryCutIsRefused) {
    CarSnapshot s = filled();
    s.input_count = 3;
    // Covers a record of each length: 12 bytes with both optional words, 1 for the repeat and 10
    // with one word, 115 in all. The count at byte 91 promises all three, so a cut inside or
    // between the records is noticed too.
    s.inputs[0] = {1, 2, 1, 3, 4, 5, 6, 7};
    s.inputs[1] = {1, 2, 1, 3, 4, 5, 6, 7};
    s.inputs[2] = {2, 2, 1, 3, 4, 5, 0, 7};
    const auto bytes = written(s);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        CarSnapshot back;
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(read(cut, back)) << n;
    }
    auto longer = bytes;
    longer.push_back(0xAB);
    CarSnapshot back;
    EXPECT_TRUE(read(longer, back)) << "bytes after the last record are not read";
}

} // namespace
} // namespace torv::net
