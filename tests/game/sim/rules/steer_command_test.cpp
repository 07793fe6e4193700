// The steering command's small operations: the angle unit, the bounded slew, the frame filter
// and the front axle's slip aim, by cases and against plain forms on random inputs.

#include "game/sim/rules/steer_command.h"

#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float v) { return torv::ee::from_host(v); }

TEST(SteerUnit, ScalesByTwelveOverPiAndHolds) {
    // Both columns are bit patterns: as host floats the two zeros would compare equal and
    // 0x7FFFFFFF would be a NaN, while the console reads it as its largest magnitude, which the
    // unit holds to 1. The first row is 0.2618 × 3.8197193 = 1.0000025, so it must come back as
    // exactly 1.
    struct Case {
        std::uint32_t in, want;
    } cases[] = {
        {fl(0.2618f).bits, 0x3F800000u},  // just past one unit: held on the last bit
        {fl(-1.0f).bits, 0xBF800000u},
        {0u, 0u},
        {0x80000000u, 0x80000000u},
        {0x7FFFFFFFu, 0x3F800000u},
        {0xFFFFFFFFu, 0xBF800000u},
        {0x00000001u, torv::ee::mul(F{0x00000001u}, F{0x40747648u}).bits},
    };
    for (const Case& c : cases) EXPECT_EQ(rules::steer_unit(F{c.in}).bits, c.want) << std::hex << c.in;
    // Inside the range it is the console product.
    const F x = fl(0.1f);
    EXPECT_EQ(rules::steer_unit(x).bits, torv::ee::mul(x, F{0x40747648u}).bits);
}

TEST(Slew, StopsExactlyOnTheTarget) {
    // The step is a magnitude; comparing value and target gives the direction. From 0 toward 1 a
    // step of 5 would overshoot and lands on 1, a step of 0.25 stops short at 0.25.
    struct Case {
        float value, target, step, want;
    } cases[] = {
        {0.0f, 1.0f, 5.0f, 1.0f}, {0.0f, 1.0f, 0.25f, 0.25f}, {1.0f, -1.0f, 0.5f, 0.5f},
        {1.0f, -1.0f, 9.0f, -1.0f}, {0.3f, 0.3f, 1.0f, 0.3f},
    };
    for (const Case& c : cases) {
        F v = fl(c.value);
        rules::slew(v, fl(c.target), fl(c.step));
        EXPECT_EQ(v.bits, fl(c.want).bits) << c.value << " -> " << c.target;
    }
    // Equal values, the two zeros among them, stay as they are.
    F z{0x80000000u};
    rules::slew(z, F{}, fl(1.0f));
    EXPECT_EQ(z.bits, 0x80000000u);
    // A step that reaches a target of zero exponent lands on the target's own bits.
    F two = fl(2.0f);
    // 2 − 2 gives zero, and a pattern with a zero exponent compares as zero too, so the step
    // counts as having arrived. The value then takes the target's pattern, not the computed zero.
    rules::slew(two, F{0x00590BE5u}, fl(2.0f));
    EXPECT_EQ(two.bits, 0x00590BE5u);
}

// Plain form: each comparison and operation as written.
void plain_slew(F& value, F target, F step) {
    if (torv::ee::compare(value, target) < 0) {
        const F up = torv::ee::add(value, step);
        value = torv::ee::compare(up, target) < 0 ? up : target;
    } else if (torv::ee::compare(value, target) > 0) {
        const F down = torv::ee::sub(value, step);
        value = torv::ee::compare(down, target) > 0 ? down : target;
    }
}

TEST(Slew, AgreesWithItsPlainFormOnRandomValues) {
    kelv::test::EeRandom rnd(114);
    for (int i = 0; i < 100000; ++i) {
        const F v = rnd.f(-4.0f, 4.0f), t = rnd.f(-4.0f, 4.0f), s = rnd.f(0.0f, 2.0f);
        F ours = v, plain = v;
        rules::slew(ours, t, s);
        plain_slew(plain, t, s);
        ASSERT_EQ(ours.bits, plain.bits) << std::hex << v.bits << ' ' << t.bits << ' ' << s.bits;
    }
}

struct Filtered {
    std::int16_t steer, prev, prev2;
};

// Builds zeroed records around one call, so a result depends on the arguments alone. In settings,
// a mode and gain pair starts at index 3 + 2 × row: source 6 reads row 1, or row 2 when wheel_row
// is 1, and the other sources tried read row 0.
Filtered filter(std::uint8_t source, std::uint8_t wheel_row, std::array<std::uint8_t, 9> settings, std::int16_t steer,
                std::int16_t prev, std::int16_t prev2) {
    torv::sim::exact::Car car{};
    rules::InputExtra ix{};
    ix.wheel_row = wheel_row;
    ix.steer_prev = prev;
    ix.steer_prev2 = prev2;
    rules::PadTables tables{};
    tables.settings = settings;
    rules::InputRace race{};
    rules::PadFrame frame{};
    frame.steer_source = source;
    frame.steer = steer;
    rules::steer_prefilter(car, ix, tables, race, frame);
    return {frame.steer, ix.steer_prev, ix.steer_prev2};
}

TEST(SteerPrefilter, ModesGainsAndRows) {
    // Mode 1 adds gain × (steer − prev); mode 2 also adds gain² × (steer + prev2 − 2 × prev). With
    // steer 200, prev 100 and gain 100 the sum is 200 + 10000 = 10200, which is held to 4096. Row
    // 2 holds the pair (1, 3) and gives 200 + 3 × 100 = 500.
    struct Case {
        std::uint8_t source, wheel_row;
        std::array<std::uint8_t, 9> settings;
        std::int16_t steer, prev, prev2, want;
    } cases[] = {
        {0, 0, {0, 0, 0, 1, 2, 0, 0, 0, 0}, 200, 100, 0, 400},    // 200 + 2 × 100
        {0, 0, {0, 0, 0, 2, 2, 0, 0, 0, 0}, 200, 100, 0, 400},    // plus 4 × (200 + 0 − 200)
        {0, 0, {0, 0, 0, 0, 2, 0, 0, 0, 0}, 200, 100, 0, 200},    // mode 0 leaves the frame
        {0, 0, {0, 0, 0, 1, 100, 0, 0, 0, 0}, 200, 100, 0, 4096}, // held above
        {0, 0, {0, 0, 0, 1, 100, 0, 0, 0, 0}, -200, -100, 0, -4096},
        {6, 0, {0, 0, 0, 1, 9, 1, 2, 1, 3}, 200, 100, 0, 400},    // source 6, row 1
        {6, 1, {0, 0, 0, 1, 9, 1, 2, 1, 3}, 200, 100, 0, 500},    // source 6 with wheel_row, row 2
        {4, 1, {0, 0, 0, 1, 1, 1, 2, 1, 3}, 200, 100, 0, 300},    // other sources use row 0
    };
    for (const Case& c : cases) {
        const Filtered f = filter(c.source, c.wheel_row, c.settings, c.steer, c.prev, c.prev2);
        EXPECT_EQ(f.steer, c.want) << int(c.source) << ' ' << c.steer;
        // The history shifts in mode 0 too, and it stores the raw steer, 200 in the first case,
        // not the filtered 400. Storing the filtered value would feed the gain back into the next
        // difference.
        EXPECT_EQ(f.prev, c.steer);
        EXPECT_EQ(f.prev2, c.prev);
    }
}

TEST(SteerPrefilter, HostileFramesWrapAndStayInRange) {
    // Gain 255 and extreme history: the second-order term leaves 32 bits.
    std::array<std::uint8_t, 9> settings{0, 0, 0, 2, 255, 0, 0, 0, 0};
    kelv::test::EeRandom rnd(7);
    for (int i = 0; i < 100000; ++i) {
        const auto c = static_cast<std::int16_t>(rnd.u(65536));
        const auto v = static_cast<std::int16_t>(rnd.u(65536));
        const auto h = static_cast<std::int16_t>(rnd.u(65536));
        settings[3] = static_cast<std::uint8_t>(rnd.u(3));
        settings[4] = static_cast<std::uint8_t>(i % 7 == 0 ? 255 : rnd.u(256));
        const Filtered f = filter(0, 0, settings, c, v, h);
        // Plain form in 64 bits, then taken modulo 2^32.
        std::int64_t want = c;
        // In mode 0 the wanted value stays the raw steer, even beyond ±4096: the hold belongs to
        // the filter and isn't applied to a frame that passes unfiltered.
        if (settings[3] != 0) {
            const std::int64_t g = settings[4];
            std::int64_t s = c + g * (c - v);
            if (settings[3] != 1) s += g * g * (c + h - 2 * static_cast<std::int64_t>(v));
            const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(s & 0xFFFFFFFF));
            want = wrapped < -4096 ? -4096 : wrapped > 4096 ? 4096 : wrapped;
        }
        ASSERT_EQ(f.steer, want) << c << ' ' << v << ' ' << h << ' ' << int(settings[3]) << ' ' << int(settings[4]);
        ASSERT_EQ(f.prev, c);
        ASSERT_EQ(f.prev2, v);
    }
    // A case whose unwrapped sum is far past 32 bits.
    const Filtered big = filter(0, 0, {0, 0, 0, 2, 255, 0, 0, 0, 0}, 32767, -32768, 32767);
    // The sum is 8539570942. Less 2^32 it is 4244603646, which as a signed 32-bit value is
    // −50363650, so the filter returns −4096 although the true sum is positive. Holding before
    // wrapping would give 4096 instead.
    const std::int64_t s = 32767 + 255LL * 65535 + 65025LL * (32767 + 32767 + 65536);
    ASSERT_GT(s, INT32_MAX);
    const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(s & 0xFFFFFFFF));
    EXPECT_EQ(big.steer, wrapped < -4096 ? -4096 : wrapped > 4096 ? 4096 : wrapped);
}

TEST(SlipAim, AgreesWithItsPlainFormOnRandomCars) {
    kelv::test::EeRandom rnd(2209);
    const torv::sim::Behaviour b = kelv::sim::rules::behaviour();
    for (int i = 0; i < 100000; ++i) {
        torv::sim::exact::Car car{};
        car.yaw_rate = rnd.f(-3.0f, 3.0f);
        car.lat_speed = rnd.f(-20.0f, 20.0f);
        car.speed = rnd.f(-5.0f, 90.0f);
        car.p.dist_front = rnd.f(0.5f, 2.0f);
        const F a = rnd.f(-2.0f, 2.0f), c = rnd.f(-2.0f, 2.0f);
        // The two extra arguments act as one product added to the yaw rate. The aim is
        // atan2(−(lat_speed − (yaw_rate + a × c) × dist_front), speed), rounded after each
        // operation, so regrouping the terms can change the last bit.
        const F f = torv::ee::mul(a, c);
        const F r = torv::ee::add(car.yaw_rate, f);
        const F p = torv::ee::mul(r, car.p.dist_front);
        const F mp = F{p.bits ^ 0x80000000u};
        const F m = torv::ee::add(car.lat_speed, mp);
        const F y = F{m.bits ^ 0x80000000u};
        const F want = torv::sim::exact::atan2(b, y, car.speed);
        ASSERT_EQ(rules::slip_aim(car, a, c).bits, want.bits) << i;
    }
}

TEST(SlipAim, StraightAheadIsZero) {
    torv::sim::exact::Car car{};
    car.speed = fl(20.0f);
    car.p.dist_front = fl(1.2f);
    // The product 1 × 0 adds no yaw rate. The final negation can leave minus zero, so the check
    // asks for a zero and not for one bit pattern.
    EXPECT_TRUE(torv::ee::is_zero(rules::slip_aim(car, fl(1.0f), fl(0.0f))));
    // A yaw rate to the left swings the front axle to the left: a positive aim.
    car.yaw_rate = fl(0.5f);
    EXPECT_GT(torv::ee::to_host(rules::slip_aim(car, F{}, F{})), 0.0f);
}

// ---- the pad follower, written out from its rules one operation a line

using torv::ee::add;
using torv::ee::compare;
using torv::ee::mul;

F ng(F a) { return F{a.bits ^ 0x80000000u}; }

// A rate-limited spring and damper: the error and the old rate make q, q × dt changes follow_rate,
// and follow_rate × dt moves steer_cmd. Gains are pairs by row, starting at 0 for the error, 2 for
// the pull to centre, 4 for the slip and 6 for damping.
void plain_follow(torv::sim::exact::Car& car, rules::InputExtra& ix, const rules::PadTables& t, int row, int half,
                  F target, F slip) {
    const int i = row;
    // The rate tables hold three groups of four, one group for each regime, indexed by half + 2 ×
    // row inside the group. Row 1, half 1 is entry 3, or entry 11 in the slip regime.
    const int j = half + 2 * row;
    const F old = car.steer_cmd;
    const F n = add(target, ng(old));
    const F q1 = mul(n, t.follower_gains[i]);
    const F q2 = mul(ix.follow_rate, t.follower_gains[6 + i]);
    F q = add(q1, ng(q2));
    F slow = t.follower_rates[j];
    F fast = t.follower_fast_rates[j];
    const bool below_both = compare(old, target) < 0 && compare(old, slip) < 0;
    const bool above_both = compare(old, target) > 0 && compare(old, slip) > 0;
    const bool neg_old = !torv::ee::is_zero(old) && (old.bits >> 31) != 0;
    const bool pos_old = !torv::ee::is_zero(old) && (old.bits >> 31) == 0;
    // This regime is tested first, so it wins over the return toward centre, and a zero gain
    // switches it off for that row.
    if (!torv::ee::is_zero(t.follower_gains[4 + i]) && (below_both || above_both)) {
        const F k = add(slip, ng(old));
        const F kk = mul(k, t.follower_gains[4 + i]);
        q = add(q, kk);
        slow = t.follower_rates[8 + j];
        fast = t.follower_fast_rates[8 + j];
    } else if ((neg_old && compare(old, target) < 0) || (pos_old && compare(old, target) > 0)) {
        const F k = mul(old, t.follower_gains[2 + i]);
        q = add(q, ng(k));
        slow = t.follower_rates[4 + j];
        fast = t.follower_fast_rates[4 + j];
    }
    const F qd = mul(q, car.dt);
    F g = add(ix.follow_rate, qd);
    F lim = slow;
    if (t.follower_fast[i] != 0 && compare(car.speed, t.follower_speeds[i]) > 0) {
        // Being above the first speed and below the second proves the second is larger, so the
        // divisor is positive even when a random table lists them in the wrong order. At speed 20
        // between 10 and 30, with limits 1 and 3, this gives 1 + 2 × 10 / 20 = 2.
        if (compare(car.speed, t.follower_speeds[2 + i]) < 0) {
            const F a = add(fast, ng(slow));
            const F b = add(car.speed, ng(t.follower_speeds[i]));
            const F c = mul(a, b);
            const F d = add(t.follower_speeds[2 + i], ng(t.follower_speeds[i]));
            const F e = torv::ee::div(c, d);
            lim = add(slow, e);
        } else {
            lim = fast;
        }
    }
    if (compare(g, lim) > 0) g = lim;
    if (compare(g, ng(lim)) < 0) g = ng(lim);
    const F gd = mul(g, car.dt);
    const F s = add(old, gd);
    // Starting from true covers a command already equal to its target: it stays there and a
    // leftover rate is cleared.
    bool reached = true;
    if (compare(old, target) < 0) reached = compare(s, target) >= 0;
    if (compare(old, target) > 0) reached = compare(s, target) <= 0;
    if (reached) {
        // Taking the target's own bits lets a caller test for arrival by pattern, and clearing the
        // rate stops it carrying the command past the target on the next step.
        car.steer_cmd = target;
        ix.follow_rate = F{};
    } else {
        car.steer_cmd = s;
        ix.follow_rate = g;
    }
}

// Entries differ from one another within a table, so a wrong index shows in the result.
// follower_fast stays zero, leaving the speed blend off until a test sets it. follower_speeds
// lists both first speeds, then both second ones: row 0 blends from 10 to 30, row 1 from 12 to 40.
rules::PadTables follower_tables() {
    rules::PadTables t{};
    for (std::size_t k = 0; k < t.follower_gains.size(); ++k) t.follower_gains[k] = fl(20.0f + float(k));
    for (std::size_t k = 0; k < t.follower_rates.size(); ++k) t.follower_rates[k] = fl(1.0f + 0.1f * float(k));
    for (std::size_t k = 0; k < t.follower_fast_rates.size(); ++k) t.follower_fast_rates[k] = fl(3.0f + 0.1f * float(k));
    t.follower_speeds = {fl(10.0f), fl(12.0f), fl(30.0f), fl(40.0f)};
    return t;
}

TEST(SteerFollow, ChasesAtTheRateLimitAndStopsOnTheTarget) {
    // A stiff follower without damping: the rate stays on its limit until the target.
    rules::PadTables t = follower_tables();
    t.follower_gains[0] = fl(1.0e6f);
    t.follower_gains[6] = F{};
    torv::sim::exact::Car car{};
    car.dt = fl(1.0f / 60.0f);
    rules::InputExtra ix{};
    const F target = fl(0.5f);
    int steps = 0;
    F last = car.steer_cmd;
    while (car.steer_cmd.bits != target.bits && steps < 1000) {
        // Slip zero lies behind the moving command while the target lies ahead, so the slip regime
        // isn't entered and the row's base limit applies throughout.
        rules::steer_follow(car, ix, t, 0, 0, target, F{});
        // At most the slow limit (row 0, half 0: 1.0 rad/s) times dt a step.
        const float moved = torv::ee::to_host(car.steer_cmd) - torv::ee::to_host(last);
        EXPECT_LE(moved, 1.0f / 60.0f + 1e-6f) << steps;
        EXPECT_GE(moved, 0.0f);
        last = car.steer_cmd;
        ++steps;
    }
    EXPECT_EQ(car.steer_cmd.bits, target.bits);
    EXPECT_EQ(ix.follow_rate.bits, 0u);
    EXPECT_GE(steps, 30);
}

TEST(SteerFollow, FastLimitsBlendWithSpeed) {
    struct Case {
        float speed, want;
    } cases[] = {{5.0f, 1.0f}, {10.0f, 1.0f}, {20.0f, 2.0f}, {30.0f, 3.0f}, {50.0f, 3.0f}};
    for (const Case& c : cases) {
        rules::PadTables t = follower_tables();
        t.follower_rates[0] = fl(1.0f);
        t.follower_fast_rates[0] = fl(3.0f);
        t.follower_fast[0] = 1;
        t.follower_gains[0] = fl(1.0e6f);
        torv::sim::exact::Car car{};
        car.dt = fl(1.0f / 60.0f);
        car.speed = fl(c.speed);
        rules::InputExtra ix{};
        // One step from rest: 1e6 × 1 / 60 is far above the limits, so follow_rate ends on the
        // limit in force. Target 1 is too far to reach in that step; arriving would have cleared
        // the rate.
        rules::steer_follow(car, ix, t, 0, 0, fl(1.0f), F{});
        EXPECT_FLOAT_EQ(torv::ee::to_host(ix.follow_rate), c.want) << c.speed;
    }
}

TEST(SteerFollow, AgreesWithItsPlainFormOnRandomCars) {
    kelv::test::EeRandom rnd(1114);
    for (int n = 0; n < 100000; ++n) {
        rules::PadTables t{};
        for (F& v : t.follower_gains) v = rnd.f(-40.0f, 40.0f);
        for (F& v : t.follower_rates) v = rnd.f(0.0f, 5.0f);
        for (F& v : t.follower_fast_rates) v = rnd.f(0.0f, 8.0f);
        for (F& v : t.follower_speeds) v = rnd.f(0.0f, 60.0f);
        t.follower_fast = {rnd.u(2), rnd.u(2)};
        torv::sim::exact::Car car{};
        car.dt = rnd.f(0.0f, 0.05f);
        car.speed = rnd.f(-5.0f, 80.0f);
        car.steer_cmd = rnd.f(-0.7f, 0.7f);
        rules::InputExtra ix{};
        ix.follow_rate = rnd.f(-4.0f, 4.0f);
        const F target = rnd.f(-0.7f, 0.7f), slip = rnd.f(-0.7f, 0.7f);
        const int row = static_cast<int>(rnd.u(2)), half = static_cast<int>(rnd.u(2));
        torv::sim::exact::Car plain_car = car;
        rules::InputExtra plain_ix = ix;
        const F got = rules::steer_follow(car, ix, t, row, half, target, slip);
        plain_follow(plain_car, plain_ix, t, row, half, target, slip);
        ASSERT_EQ(car.steer_cmd.bits, plain_car.steer_cmd.bits) << n;
        ASSERT_EQ(got.bits, car.steer_cmd.bits) << n;
        ASSERT_EQ(ix.follow_rate.bits, plain_ix.follow_rate.bits) << n;
    }
}

} // namespace
