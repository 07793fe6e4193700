/*
 * These tests check how a 32-byte driver record becomes the parameters of a computer driver, and
 * how the smaller driver steps behave: event variation, downforce, holding the car with the engine
 * revving, and clearing the outputs at the start of a step. Parameters are compared bit for bit
 * with plain_set, a second version written with single console operations. The event tests start
 * from a driver filled by driver_set, since driver_event scales what is already there.
 */
#include "game/sim/ai/forelap_driver.h"

#include "engine/base/ee_float.h"
#include "game/sim/rules/aid_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <span>

namespace kelv::sim::ai::forelap {
namespace {

namespace ee = torv::ee;
using ee::F;
using torv::sim::exact::Car;
using torv::sim::exact::Driver;

// The factors are given as bit patterns, so the last bit is fixed; kPercent, for instance, is
// slightly below 0.01.
constexpr F kPercent = 0x3C23D70Au;
constexpr F kKmh = 0x3E8E38E3u;
constexpr F kDegree = 0x3C8EFA34u;

F n(int v) { return ee::from_int(v, ee::Round::toward_zero); }
F f(float v) { return ee::from_host(v); }

// The parameters written out one console operation a line.
Driver plain_set(const std::array<std::uint8_t, 32>& s) {
    Driver d{};
    const F s0 = n(s[0]);
    // The byte is a divisor, so a smaller value gives a larger factor: 80 gives 1.25. Zero gives
    // the largest number, as ParameterEdges checks.
    d.brake_factor = ee::div(F{0x42C80000u}, s0);
    const F s1 = n(s[1]);
    d.speed_scale = ee::mul(s1, kPercent);
    if (s[2] == 100) {
        d.speed_offset = F{0u};
    } else {
        // The byte is centred on 100 and the difference is taken as a signed int: 110 means +10
        // km/h and 90 means -10 km/h.
        const F s2 = n(s[2] - 100);
        d.speed_offset = ee::mul(s2, kKmh);
    }
    // The product is formed in integers before the conversion, so 20 becomes 100 and then about
    // 1.0.
    const F s3 = n(5 * s[3]);
    d.yaw_gain = ee::mul(s3, kPercent);
    const F s4 = n(s[4]);
    d.sat_throttle = ee::mul(s4, kPercent);
    const F s5 = n(s[5]);
    d.sat_brake = ee::mul(s5, kPercent);
    const F s6 = n(2 * s[6]);
    const F v6 = ee::mul(s6, kKmh);
    d.look_speed = ee::div(F{0x3F800000u}, v6);
    d.look_min = n(s[7]);
    d.look_max = n(s[8]);
    d.throttle_scale = F{0x3F800000u};
    const F s14 = n(s[14]);
    d.front_weight = ee::mul(s14, kPercent);
    const F s15 = n(s[15]);
    d.corner_bonus = ee::mul(s15, kKmh);
    const F s16 = n(10 * s[16]);
    d.steer_rate = ee::mul(s16, kDegree);
    d.bonus_ticks = 10 * s[17];
    // Zero stands for a default of 80 km/h rather than a speed of zero.
    const F s18 = n(s[18] == 0 ? 80 : s[18]);
    d.pit_speed = ee::mul(s18, kKmh);
    return d;
}

// Compares bit patterns, so plus and minus zero count as different. The aids block is left out;
// the random test checks it separately. A failed ASSERT leaves only this function, not the calling
// test.
void expect_same(const Driver& a, const Driver& b) {
    const std::pair<F, F> fs[] = {{a.brake_factor, b.brake_factor}, {a.speed_scale, b.speed_scale},   {a.speed_offset, b.speed_offset},
                                  {a.yaw_gain, b.yaw_gain},         {a.sat_throttle, b.sat_throttle}, {a.sat_brake, b.sat_brake},
                                  {a.look_speed, b.look_speed},     {a.look_min, b.look_min},         {a.look_max, b.look_max},
                                  {a.throttle_scale, b.throttle_scale}, {a.front_weight, b.front_weight},
                                  {a.corner_bonus, b.corner_bonus}, {a.steer_rate, b.steer_rate},     {a.pit_speed, b.pit_speed}};
    for (std::size_t k = 0; k < std::size(fs); ++k) ASSERT_EQ(fs[k].first.bits, fs[k].second.bits) << "field " << k;
    ASSERT_EQ(a.bonus_ticks, b.bonus_ticks);
}

TEST(ForelapDriver, ParametersEqualTheConsoleStepsOnRandomBytes) {
    std::mt19937 rng(140);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        std::array<std::uint8_t, 32> s{};
        // In one round out of seven the bytes are limited to 0, 1 and 2, so zero divisors and the
        // zero default for s[18] turn up often.
        for (auto& b : s) b = static_cast<std::uint8_t>(round % 7 == 0 ? byte(rng) % 3 : byte(rng));
        Driver d{};
        driver_set(d, s.data());
        expect_same(d, plain_set(s));
        const auto aids = rules::driver_block(std::span<const std::uint8_t, rules::kDriverRecordBytes>(s.data(), rules::kDriverRecordBytes));
        ASSERT_EQ(std::memcmp(&d.aids, &aids, sizeof aids), 0);
    }
}

TEST(ForelapDriver, ParameterEdges) {
    std::array<std::uint8_t, 32> s{};
    s[2] = 100;
    Driver d{};
    driver_set(d, s.data());
    EXPECT_EQ(d.pit_speed.bits, ee::mul(n(80), kKmh).bits);  // s[18] = 0: 80 km/h
    EXPECT_EQ(d.speed_offset.bits, 0u);                       // s[2] = 100: exactly 0
    EXPECT_EQ(d.brake_factor.bits, 0x7FFFFFFFu);              // 100 / 0: the signed maximum
    EXPECT_EQ(d.throttle_scale.bits, 0x3F800000u);
}

TEST(ForelapDriver, EventVariationByEntryForAPlainComputerDriver) {
    struct Case {
        int entry;
        float gain;  // steering gain factor percentage
        int offset_kmh, speed_pct, brake_pct;
    } cases[] = {{0, 100, 0, 0, 0}, {1, 103, -4, -4, -7}, {2, 97, -8, 0, -14}};
    std::array<std::uint8_t, 32> s{};
    s[0] = 80;
    s[1] = 90;
    s[2] = 110;
    s[3] = 20;
    for (const auto& k : cases) {
        Driver base{};
        driver_set(base, s.data());
        Driver d = base;
        driver_event(d, 0, 0, 0, 2, k.entry);
        // The gain is multiplied even at 100 percent, because 100 times kPercent need not be
        // exactly 1. The other three expectations keep the base value untouched when their change
        // is 0.
        EXPECT_EQ(d.yaw_gain.bits, ee::mul(base.yaw_gain, ee::mul(n(static_cast<int>(k.gain)), kPercent)).bits) << k.entry;
        const F offset = k.offset_kmh == 0 ? base.speed_offset : ee::add(base.speed_offset, ee::mul(n(k.offset_kmh), kKmh));
        EXPECT_EQ(d.speed_offset.bits, offset.bits) << k.entry;
        const F speed = k.speed_pct == 0 ? base.speed_scale : ee::mul(base.speed_scale, ee::mul(n(100 + k.speed_pct), kPercent));
        EXPECT_EQ(d.speed_scale.bits, speed.bits) << k.entry;
        // The percentage goes into the divisor: -7 multiplies the factor by 100 / 93, so the
        // factor rises.
        const F brake = k.brake_pct == 0 ? base.brake_factor
                                         : ee::mul(base.brake_factor, ee::div(F{0x42C80000u}, n(100 + k.brake_pct)));
        EXPECT_EQ(d.brake_factor.bits, brake.bits) << k.entry;
        EXPECT_EQ(d.throttle_scale.bits, 0x3F800000u);
    }
    // Not a plain computer driver: only the percentages given.
    Driver d{};
    driver_set(d, s.data());
    const Driver base = d;
    // Here 50 scales the throttle and 120 the speed. Entry 1 would also change gain and braking
    // for a plain computer driver, but those stay at their base values.
    driver_event(d, 50, 0, 120, 1, 1);
    EXPECT_EQ(d.yaw_gain.bits, base.yaw_gain.bits);
    EXPECT_EQ(d.throttle_scale.bits, ee::mul(n(50), kPercent).bits);
    EXPECT_EQ(d.speed_scale.bits, ee::mul(base.speed_scale, ee::mul(n(120), kPercent)).bits);
    EXPECT_EQ(d.brake_factor.bits, base.brake_factor.bits);
    // A throttle percentage of 0 or above 100 leaves the scale at 1.
    for (int t : {0, 101, 250}) {
        Driver e = base;
        driver_event(e, t, 0, 0, 1, 0);
        EXPECT_EQ(e.throttle_scale.bits, 0x3F800000u) << t;
    }
}

TEST(ForelapDriver, DownforceIsTheAxleSumOverTheWeight) {
    Driver d{};
    torv::sim::exact::Params p{};
    p.downforce_coef = {f(0.3f), f(0.45f)};
    p.weight = f(1250.0f);
    driver_downforce(d, p);
    EXPECT_EQ(d.downforce.bits, ee::div(ee::add(f(0.3f), f(0.45f)), f(1250.0f)).bits);
}

Car held(int rank, int rpm) {
    Car c{};
    c.rank = static_cast<std::int8_t>(rank);
    c.rpm = static_cast<std::int16_t>(rpm);
    c.p.d.up_rpm = 6400;
    c.p.e.rev_limit = 8000;
    c.dt = F{0x3C888889u};
    c.clutch_req = F{0x3F800000u};
    return c;
}

TEST(ForelapDriver, AHeldCarRevsBetweenThreeQuartersAndFifteenSixteenths) {
    Car c = held(3, 1000);
    // Both start at values that fail the checks below, so the test passes only if the blip flips
    // in both directions.
    int lowest = 1 << 30, highest = 0;
    // A crude engine: the revs follow the throttle; record where the blip flips.
    for (int k = 0; k < 4000; ++k) {
        const std::uint8_t before = c.blip;
        // Step 13 uses the on/off blip, while the steps up to 12 in the next test give a
        // proportional throttle.
        hold(c, 13);
        if (before != c.blip) (c.blip ? lowest : highest) = c.rpm;
        // Full throttle aims at 7000, above the upper turning point of 15 * 6400 / 16 = 6000, so
        // the revs can reach it.
        const int target = 7000 * static_cast<int>(ee::to_host(c.ai.throttle) * 1000) / 1000;
        c.rpm = static_cast<std::int16_t>(c.rpm + (target - c.rpm) / 20);
    }
    EXPECT_EQ(c.clutch_req.bits, 0u);
    EXPECT_LT(lowest, 3 * 6400 / 4);
    EXPECT_GE(highest, 15 * 6400 / 16);
    EXPECT_GT(lowest, 0);
}

TEST(ForelapDriver, EarlyHoldStepsGiveAProportionalThrottle) {
    for (int rank : {0, 1, 7, -3}) {
        // At 6400 rpm the revs match up_rpm, so only the rank term remains: 0.625 less about 0.002
        // per rank, or roughly 0.611 for rank 7.
        Car c = held(rank, 6400);
        hold(c, 12);
        const F r = n(rank);
        const F scaled = ee::mul(r, F{0x3B03126Eu});
        const F expected = ee::sub(F{0x3F200000u}, scaled);
        EXPECT_EQ(c.ai.throttle.bits, expected.bits) << rank;
    }
    Car over = held(0, 8000);
    hold(over, 0);
    // The excess over up_rpm is taken relative to the rev limit: 1600 / 8000 = 0.2, giving 0.625 -
    // 2 * 0.2 = 0.225.
    const F d = ee::div(n(1600), n(8000));
    EXPECT_EQ(over.ai.throttle.bits, ee::sub(F{0x3F200000u}, ee::mul(F{0x40000000u}, d)).bits);
    Car stalled = held(0, 0);
    // A limit of 1 makes the shortfall enormous, so the throttle is held at its upper bound of 1.
    stalled.p.e.rev_limit = 1;
    hold(stalled, 5);
    EXPECT_EQ(stalled.ai.throttle.bits, 0x3F800000u);
}

TEST(ForelapDriver, BeginClearsTheOutputsAndAgesTheBlend) {
    Car c{};
    c.dt = F{0x3C888889u};
    c.steer_cmd = f(0.2f);
    c.ai.throttle = c.ai.brake = f(1.0f);
    c.ai.reverse = 1;
    // Bits in two different bytes are set, so the check fails if only the low byte is cleared.
    c.ai.shift_lock = 0x101;
    c.ai.blend = f(0.01f);
    begin(c);
    EXPECT_EQ(c.ai.steer.bits, f(0.2f).bits);
    EXPECT_EQ(c.ai.throttle.bits, 0u);
    EXPECT_EQ(c.ai.brake.bits, 0u);
    EXPECT_EQ(c.ai.reverse, 0);
    EXPECT_EQ(c.ai.shift_lock, 0);
    EXPECT_EQ(c.ai.blend.bits, 0u);  // 0.01 - 1/60 is negative: 0
    c.ai.blend = f(1.0f);
    begin(c);
    EXPECT_EQ(c.ai.blend.bits, ee::sub(f(1.0f), F{0x3C888889u}).bits);
}

} // namespace
} // namespace kelv::sim::ai::forelap
