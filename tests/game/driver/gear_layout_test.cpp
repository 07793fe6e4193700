// The gear lever's gate from a transmission row, the shift timing and the shown rev count.

#include "game/driver/driver_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;

// The row is filled with 0x11 (17), so a read from a wrong offset shows up as 17. The four bytes
// set have their top bit on, which makes signedness visible: 0xFA must read as 250 and not -6,
// 0xFE as -2, 0x81 as -127 and 0xF4 as 244.
TEST(GearLayout, ReadsTheLeverBytesOfARowOfFortyFiveBytesOrMore) {
    std::vector<std::uint8_t> row(45, 0x11);
    row[36] = 0xFA; // forward gears, unsigned
    row[42] = 0xFE; // first slot, signed
    row[43] = 0x81; // rest slot, signed
    row[44] = 0xF4; // lever kind, unsigned
    const GearLayout full = gear_layout(row);
    EXPECT_EQ(full.lever_kind, 244);
    EXPECT_EQ(full.first_slot, -2);
    EXPECT_EQ(full.rest_slot, -127);
    EXPECT_EQ(full.gears, 250);

    // A 46th byte must change nothing: 45 is the least length, not the exact one.
    row.push_back(0x55);
    const GearLayout longer = gear_layout(row);
    EXPECT_EQ(longer.lever_kind, 244);
    EXPECT_EQ(longer.gears, 250);

    // The layout is all or nothing. A cut of 37 bytes still holds the gear count at offset 36, and
    // one of 44 lacks just the lever kind, yet both must give four zeros like an empty row.
    for (std::size_t size : {std::size_t{0}, std::size_t{37}, std::size_t{44}}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> cut(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(size));
        const GearLayout none = gear_layout(cut);
        EXPECT_EQ(none.lever_kind, 0);
        EXPECT_EQ(none.first_slot, 0);
        EXPECT_EQ(none.rest_slot, 0);
        EXPECT_EQ(none.gears, 0);
    }
}

// The limits are raw float bits, so adding 1 gives the next float up. That is how the table probes
// "above the limit" by the smallest possible step.
constexpr std::uint32_t kThrottleLow = 0x3E4CCCCCu;  // 0.19999999
constexpr std::uint32_t kThrottleHigh = 0x3F333333u; // 0.7
constexpr std::uint32_t kOne = 0x3F800000u;

// The last three fields are the expected up_soon, down_soon and skip_down, in that order.
struct ReachCase {
    const char* name;
    ShiftInputs in;
    bool up, down, skip;
};

// Throttle and brake are raw float bits, not numbers: kOne is full throttle, while 5 is a
// denormal. With the default shift points the up thresholds are 7000 - 1000 = 6000 in first gear
// and 7000 - 300 = 6700 in the others.
ShiftInputs inputs(int rpm, int gear, std::uint32_t throttle, std::uint32_t brake, int wanted, int up = 7000,
                   int down = 3000, int top = 6) {
    ShiftInputs s;
    s.rpm = rpm;
    s.top_gear = top;
    s.gear = gear;
    s.throttle = throttle;
    s.brake = brake;
    s.wanted_gear = wanted;
    s.up_rpm = up;
    s.down_rpm = down;
    return s;
}

TEST(ShiftReach, TableOfHandWorkedCases) {
    // Every rev comparison is strict, so most cases come in pairs on and just past a threshold.
    // From a down point of 3000 the limits are 2000 with the wanted gear held, 3000 on throttle,
    // 3500 coasting and 4000 braking. The skip flag ignores the revs: braking_at has it without
    // down_soon. In first gear, braking gives -99999 + 1000 = -98999, which -99000 is below. In
    // rpm_min the up limit is INT_MIN - 300; in 32 bits that would wrap to a large positive number
    // and lose the expected up_soon.
    const ReachCase cases[] = {
        // Up: first gear 1000 below at throttle above 0.19999999; other gears 300 below at 0.7.
        {"first_gear_near_up", inputs(6001, 1, kThrottleLow + 1, 0, 1), true, false, false},
        {"first_gear_at_threshold", inputs(6000, 1, kThrottleLow + 1, 0, 1), false, false, false},
        {"first_gear_throttle_at_limit", inputs(6500, 1, kThrottleLow, 0, 1), false, false, false},
        {"third_gear_near_up", inputs(6701, 3, kThrottleHigh + 1, 0, 3), true, false, false},
        {"third_gear_throttle_at_limit", inputs(6900, 3, kThrottleHigh, 0, 3), false, false, false},
        {"third_gear_rpm_at_threshold", inputs(6700, 3, kOne, 0, 3), false, false, false},
        // Top gear and neutral shift up only above 99999 less the margin.
        {"top_gear", inputs(99699, 6, kOne, 0, 6), false, false, false},
        {"top_gear_beyond", inputs(99700, 6, kOne, 0, 6), true, false, false},
        {"neutral", inputs(99700, 0, kOne, 0, 0), true, false, false},
        {"neutral_at_threshold", inputs(99699, 0, kOne, 0, 0), false, false, false},
        {"reverse_uses_up_rpm", inputs(6701, -1, kOne, 0, -1), true, false, false},
        // Down: the wanted gear held gives a margin of 1000 below.
        {"wanted_held_below", inputs(1999, 3, 0, 0, 3), false, true, false},
        {"wanted_held_at", inputs(2000, 3, 0, 0, 3), false, false, false},
        {"throttle_on", inputs(2999, 3, 0x00000001u + 0x00800000u, 0, 0), false, true, false},
        {"throttle_on_at", inputs(3000, 3, kOne, 0, 0), false, false, false},
        // A denormal throttle counts as zero: coasting, brake off.
        {"denormal_throttle_coasting", inputs(3499, 3, 0x00000005u, 0, 0), false, true, false},
        {"coasting_at", inputs(3500, 3, 0, 0, 0), false, false, false},
        {"coasting_negative_zero_brake", inputs(3499, 3, 0x80000000u, 0x80000000u, 0), false, true, false},
        // Braking: 1000 above, and a lower wanted gear skips.
        {"braking_skip", inputs(3999, 4, 0, kOne, 2), false, true, true},
        {"braking_at", inputs(4000, 4, 0, kOne, 2), false, false, true},
        {"braking_wanted_higher", inputs(3999, 4, 0, kOne, 5), false, true, false},
        {"braking_wanted_none", inputs(3999, 4, 0, kOne, 0), false, true, false},
        // First gear and below: down is -99999.
        {"first_gear_braking", inputs(0, 1, 0, kOne, 3), false, false, false},
        {"first_gear_far_below", inputs(-99000, 1, 0, kOne, 3), false, true, false},
        // Rev counts and shift points at the 32-bit limits do not wrap.
        {"rpm_min", inputs(INT_MIN, 3, kOne, 0, 3, INT_MIN, INT_MIN), true, false, false},
        {"rpm_max", inputs(INT_MAX, 3, 0, kOne, 0, INT_MAX, INT_MAX), false, true, false},
    };
    for (const ReachCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ShiftReach r = shift_reach(c.in);
        EXPECT_EQ(r.up_soon, c.up);
        EXPECT_EQ(r.down_soon, c.down);
        EXPECT_EQ(r.skip_down, c.skip);
    }
}

// Each flag owns the lowest bit of its own byte: up in byte 0, down in byte 1, skip in byte 2.
// Clearing up_soon midway shows that the packed value follows the current flags and does not
// gather old ones.
TEST(ShiftReach, PacksTheFlagsInTheLowThreeBytes) {
    ShiftReach r;
    EXPECT_EQ(r.packed(), 0u);
    r.up_soon = true;
    EXPECT_EQ(r.packed(), 0x000001u);
    r.up_soon = false;
    r.down_soon = true;
    EXPECT_EQ(r.packed(), 0x000100u);
    r.skip_down = true;
    EXPECT_EQ(r.packed(), 0x010100u);
}

// The console's int to float: normalised by the leading one, the bits below the 24 highest
// dropped.
ee::F int_to_console(std::int32_t v) {
    // Zero has no leading one. Without this exit top would be -1 and the exponent field 126, which
    // is the pattern of 0.5.
    if (v == 0) return 0u;
    const std::uint32_t sign = v < 0 ? 0x80000000u : 0u;
    // The magnitude is taken in 64 bits because that of INT_MIN, 2^31, does not fit a signed
    // 32-bit integer.
    std::uint64_t mag = v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                              : static_cast<std::uint64_t>(v);
    // The index of the leading one is also the exponent. For 16777219 it is 24, so the value moves
    // right by one and its lowest bit is lost, giving 0x4B800001. For 7000 it is 12 and the value
    // moves left by 11, losing nothing.
    const int top = std::bit_width(mag) - 1;
    if (top > 23) mag >>= top - 23;
    else mag <<= 23 - top;
    // The mask removes the leading one, which the float format implies and does not store.
    return sign | static_cast<std::uint32_t>(top + 127) << 23 | static_cast<std::uint32_t>(mag & 0x7FFFFFu);
}

// The shown rev count's step, one console operation a line in the order written.
void plain_step(ee::F& shown, ee::F& rate, std::int32_t rpm, ee::F dt) {
    // Each operation rounds by itself, so regrouping them, say into one factor of 1000 times dt,
    // could change the last bits and break the comparison.
    const ee::F r = int_to_console(rpm);
    const ee::F gap = ee::sub(r, shown);
    const ee::F pull = ee::mul(gap, 0x447A0000u); // 1000
    const ee::F drag = ee::mul(rate, 0x42480000u); // 50
    const ee::F a = ee::sub(pull, drag);
    const ee::F change = ee::mul(a, dt);
    rate = ee::add(rate, change);
    // The move uses the rate just updated, not the old one. From rest with a gap of 3000 and a
    // step of 1/60, the rate becomes 50000 and the shown count moves by about 833 in the first
    // step already.
    const ee::F move = ee::mul(rate, dt);
    shown = ee::add(shown, move);
}

TEST(ShownRpm, StepMatchesThePlainFormBitForBit) {
    // The fixed seed repeats the same cases on every run, so the printed n is enough to find a
    // failing one again.
    std::mt19937 random(130);
    const std::int32_t edge_rpm[] = {0, 1, -1, 7000, 16777215, 16777217, 16777219, -16777219, INT_MAX, INT_MIN};
    const std::uint32_t edge_f[] = {0u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu,
                                    0x3C888889u, 0x45DAC000u, 0xC5DAC000u, 0x3F800000u};
    // A quarter of the picks are edge patterns, a quarter any 32 bits, and the rest lie between
    // 2^-11 and 8192 with either sign.
    auto pick_f = [&] {
        const std::uint32_t k = random() % 4;
        if (k == 0) return ee::F{edge_f[random() % std::size(edge_f)]};
        if (k == 1) return ee::F{static_cast<std::uint32_t>(random())};
        // Ordinary magnitudes: revs, rates and step times.
        return ee::F{(static_cast<std::uint32_t>(random() % 2) << 31) | (0x3A000000u + random() % 0x0C000000u)};
    };
    auto pick_rpm = [&] {
        if (random() % 4 == 0) return edge_rpm[random() % std::size(edge_rpm)];
        if (random() % 2 == 0) return static_cast<std::int32_t>(random() % 12000);
        return static_cast<std::int32_t>(random());
    };
    for (int n = 0; n < 200000; ++n) {
        ShownRpm s;
        s.shown = pick_f();
        s.rate = pick_f();
        // The start values are copied before s.step overwrites them, so both forms begin from the
        // same state.
        ee::F shown = s.shown, rate = s.rate;
        const std::int32_t rpm = pick_rpm();
        const ee::F dt = random() % 2 ? ee::F{0x3C888889u} : pick_f();
        s.step(rpm, dt);
        plain_step(shown, rate, rpm, dt);
        // The rate is checked first because the shown count is computed from it; a wrong rate is
        // then reported as such.
        ASSERT_EQ(s.rate.bits, rate.bits) << n;
        ASSERT_EQ(s.shown.bits, shown.bits) << n;
    }
}

TEST(ShownRpm, StartsAtTheTruncatedRevCountWithoutRate) {
    const struct {
        std::int32_t rpm;
        std::uint32_t bits;
    } cases[] = {
        {0, 0u},
        {7000, 0x45DAC000u},
        {-7000, 0xC5DAC000u},
        {16777219, 0x4B800001u},  // 16777218: truncated, not rounded to 16777220
        {-16777219, 0xCB800001u},
        {INT_MAX, 0x4EFFFFFFu},   // 2147483520
        {INT_MIN, 0xCF000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        ShownRpm s;
        // A rate of 1 is planted so that the check for 0 proves start() clears it.
        s.rate = 0x3F800000u;
        s.start(c.rpm);
        EXPECT_EQ(s.shown.bits, c.bits);
        EXPECT_EQ(s.rate.bits, 0u);
    }
}

// From 2^31 up the result sticks at INT_MAX and from -2^31 down at INT_MIN. 0x4EFFFFFF is the
// largest float below 2^31 and must still convert exactly. Patterns that a host float reads as NaN
// count as huge numbers with their sign.
TEST(ShownRpm, WholeDropsTheFractionAndSaturates) {
    const struct {
        std::uint32_t bits;
        std::int32_t whole;
    } cases[] = {
        {0x449A3800u, 1233},     // 1233.75
        {0xC49A3800u, -1233},    // -1233.75
        {0x3F7FFFFFu, 0},        // just below 1
        {0x00400000u, 0},        // denormal pattern
        {0x4EFFFFFFu, 2147483520},
        {0x4F000000u, INT_MAX},  // 2^31
        {0x7FFFFFFFu, INT_MAX},
        {0xCF000000u, INT_MIN},  // -2^31
        {0xFFFFFFFFu, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        ShownRpm s;
        s.shown = c.bits;
        EXPECT_EQ(s.whole(), c.whole);
    }
}

TEST(ShownRpm, FollowsASteadyRevCountAsALightlyDampedSpring) {
    // At the frame step the spring settles without passing the target.
    ShownRpm frame;
    frame.start(1000);
    std::int32_t highest = 0;
    for (int n = 0; n < 40; ++n) {
        frame.step(4000, 0x3C888889u); // 0.016666668
        highest = std::max(highest, frame.whole());
    }
    // whole() truncates, so this bound would not notice an overshoot of less than one rev.
    EXPECT_LE(highest, 4000);
    // Coming from below, a count of 3999.99 reads as 3999, hence the tolerance of 1.
    EXPECT_NEAR(frame.whole(), 4000, 1);

    // At a thousandth of a second it overshoots by about 1.7 percent once, then settles.
    ShownRpm fine;
    fine.start(1000);
    highest = 0;
    for (int n = 0; n < 2000; ++n) {
        fine.step(4000, 0x3A83126Fu); // 0.001
        highest = std::max(highest, fine.whole());
    }
    // The overshoot is a share of the 3000 step, not of the target: 1.7 percent is about 51, so
    // the peak lies near 4051.
    EXPECT_GT(highest, 4030);
    EXPECT_LT(highest, 4080);
    EXPECT_NEAR(fine.whole(), 4000, 1);

    // A zero time step must leave both fields bit for bit as they were, even with a gap of 2000
    // and a rate already set.
    ShownRpm still;
    still.shown = 0x45DAC000u;
    still.rate = 0x44FA0000u; // 2000 per second
    still.step(9000, 0u);
    EXPECT_EQ(still.shown.bits, 0x45DAC000u);
    EXPECT_EQ(still.rate.bits, 0x44FA0000u);
}

} // namespace
} // namespace kelv::race::posture
