/*
 * Checks how an 84-byte table row is packed into a 67-byte wheel layout, and what the layout's
 * getters read back. The tests build rows in memory, unpack them through a raw pointer or through
 * a program and a row index, and compare either single fields or whole layouts. The built-in
 * four-wheel default is pinned both as raw bytes and through its getters, so a moved field shows
 * up in one even if the other still agrees. Compile-time checks at the end keep the record types
 * trivially copyable.
 */
#include "game/sim/record/wheel_layout.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <type_traits>

namespace {

using kelv::sim::rules::default_wheel_layout;

TEST(WheelLayout, DefaultIsTheFourWheelFallback) {
    constexpr auto layout = default_wheel_layout();
    static_assert(layout.wheels() == 4);
    std::array<std::uint8_t, 67> want{};
    want[1] = 4;
    // Offsets in the packed array: shares start at 3, wheels per axle at 7, first wheels at 11.
    // Axle 1's first wheel is therefore byte 12, with the value 2.
    want[2] = want[3] = want[4] = want[7] = want[8] = want[12] = 2;
    want[16] = want[21] = want[22] = want[28] = want[30] = want[59] = 1;
    want[61] = 3;
    want[62] = 2;
    EXPECT_EQ(layout.bytes, want);
}

TEST(WheelLayout, DefaultThroughTheNamedFields) {
    constexpr auto l = default_wheel_layout();
    const int share[] = {2, 2, 0, 0}, wheels[] = {2, 2, 0, 0}, first[] = {0, 2, 0, 0}, end[] = {0, 1, 0, 0};
    // Wheels pair up within an axle: 0 with 1 and 2 with 3, so a partner's partner is the wheel
    // itself.
    const int axle[] = {0, 0, 1, 1}, side[] = {0, 1, 0, 1}, partner[] = {1, 0, 3, 2};
    EXPECT_EQ(l.kind(), 0);
    EXPECT_EQ(l.wheels(), 4);
    EXPECT_EQ(l.axles(), 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l.axle_share(i), share[i]) << i;
        EXPECT_EQ(l.axle_wheels(i), wheels[i]) << i;
        EXPECT_EQ(l.axle_first(i), first[i]) << i;
        EXPECT_EQ(l.axle_end(i), end[i]) << i;
        EXPECT_EQ(l.wheel_axle(i), axle[i]) << i;
        EXPECT_EQ(l.wheel_side(i), side[i]) << i;
        EXPECT_EQ(l.wheel_partner(i), partner[i]) << i;
        EXPECT_EQ(l.wheel_lever(i), 0) << i;
        EXPECT_EQ(l.wheel_end_mark(i), 0) << i;
        EXPECT_EQ(l.wheel_camber_mode(i), 0) << i;
    }
}

// Each byte holds its own offset, so a getter's result tells which row byte it came from: 20 from
// wheel_axle(0) means row byte 20.
std::array<unsigned char, 84> counting_row() {
    std::array<unsigned char, 84> row{};
    for (int k = 0; k < 84; ++k) row[k] = static_cast<unsigned char>(k);
    return row;
}

TEST(WheelLayout, RowUnpacksIntoItsFields) {
    const auto row = counting_row();
    const auto l = kelv::sim::rules::wheel_layout(row.data());
    EXPECT_EQ(l.kind(), 0);
    EXPECT_EQ(l.wheels(), 1);
    EXPECT_EQ(l.axles(), 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l.axle_share(i), 4 + i);
        EXPECT_EQ(l.axle_wheels(i), 8 + i);
        EXPECT_EQ(l.axle_first(i), 12 + i);
        EXPECT_EQ(l.axle_end(i), 16 + i);
        EXPECT_EQ(l.wheel_axle(i), 20 + i);
        EXPECT_EQ(l.wheel_side(i), 28 + i);
        EXPECT_EQ(l.wheel_lever(i), 44 + i);
        EXPECT_EQ(l.wheel_end_mark(i), 60 + i);
        EXPECT_EQ(l.wheel_camber_mode(i), 68 + i);
        // Partners sit mid-row at 36 but are packed last, from byte 59.
        EXPECT_EQ(l.wheel_partner(i), 36 + i);
    }
    // The reserved bytes after each field are the row's next four.
    EXPECT_EQ(l.bytes[23], 24);
    EXPECT_EQ(l.bytes[31], 32);
    EXPECT_EQ(l.bytes[39], 48);
    EXPECT_EQ(l.bytes[47], 64);
    EXPECT_EQ(l.bytes[55], 72);
    EXPECT_EQ(l.bytes[63], 40);
}

TEST(WheelLayout, UnusedRowBytesChangeNothing) {
    const auto row = counting_row();
    auto other = row;
    // Row bytes 3, 52 to 59 and 76 to 83 are dropped when packing: 84 - 17 = 67.
    other[3] = 0xEE;
    for (int k = 52; k < 60; ++k) other[k] = 0xEE;
    for (int k = 76; k < 84; ++k) other[k] = 0xEE;
    EXPECT_EQ(kelv::sim::rules::wheel_layout(row.data()), kelv::sim::rules::wheel_layout(other.data()));
    // Apart from 0 and 2, these offsets are the last bytes of copied runs, reserved bytes
    // included, so a run cut short by one would fail here.
    for (int k : {0, 2, 19, 35, 43, 51, 75}) {
        auto changed = row;
        changed[k] ^= 0x80;
        EXPECT_NE(kelv::sim::rules::wheel_layout(row.data()), kelv::sim::rules::wheel_layout(changed.data())) << k;
    }
}

TEST(WheelLayout, SignedEndMarkAndCountOfFour) {
    auto row = counting_row();
    // The stored wheel number may be out of range; wheel_count() caps it, giving 4 for 255 and
    // leaving 3 alone.
    row[1] = 255;
    row[60] = 0xFF;
    // Marks are read as signed bytes: 0x81 is 129 - 256 = -127.
    row[61] = 0x81;
    const auto l = kelv::sim::rules::wheel_layout(row.data());
    EXPECT_EQ(l.wheel_end_mark(0), -1);
    EXPECT_EQ(l.wheel_end_mark(1), -127);
    EXPECT_EQ(l.wheel_count(), 4);
    row[1] = 3;
    EXPECT_EQ(kelv::sim::rules::wheel_layout(row.data()).wheel_count(), 3);
    // Any index names one of the four entries.
    EXPECT_EQ(l.wheel_side(5), l.wheel_side(1));
    // A plain remainder would not do, since -1 % 4 is -1 in C++; the low two bits of -1 give 3.
    EXPECT_EQ(l.axle_share(-1), l.axle_share(3));
}

TEST(WheelLayout, ProgramRowsByIndexAndTheDefaultElsewhere) {
    kelv::test::FakeProgram fake;
    // These two addresses enclose every row an 8-bit index can reach: row 255 starts at 0x620478 +
    // 84 * 255 = 0x625824 and ends at 0x625877.
    fake.put8(0x620000, 0).put8(0x627FFF, 0);
    const std::uint32_t row7 = 0x620478 + 84 * 7;
    for (std::uint32_t k = 0; k < 84; ++k) fake.put8(row7 + k, static_cast<std::uint8_t>(k + 1));
    const auto image = fake.image();
    const auto full = kelv::test::test_program(image);
    std::array<unsigned char, 84> want{};
    for (int k = 0; k < 84; ++k) want[k] = static_cast<unsigned char>(k + 1);
    EXPECT_EQ(kelv::sim::rules::wheel_layout(full, 7), kelv::sim::rules::wheel_layout(want.data()));
    // The image still holds row 7, so the default comes from the program's flags and not from
    // absent data.
    const auto forelap = kelv::test::test_program(image, {false, true, kelv::sim::Release::us});
    EXPECT_EQ(kelv::sim::rules::wheel_layout(forelap, 7), default_wheel_layout());
    // Every index reads; none is bounded.
    for (int index = 0; index < 256; ++index) (void)kelv::sim::rules::wheel_layout(full, static_cast<std::uint8_t>(index));
}

static_assert(std::is_trivially_copyable_v<kelv::sim::rules::DriveExtra>);
static_assert(std::is_trivially_copyable_v<kelv::sim::Extra>);
static_assert(std::is_trivially_copyable_v<kelv::sim::Record>);

} // namespace
