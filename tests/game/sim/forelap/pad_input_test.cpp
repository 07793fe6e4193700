// The Forelap pad input: the prefilter, HUD copy, steering modes, follower and pedals, by
// cases on the fixture tables and against plain forms on seeded random inputs.

#include "engine/base/ee_constants.h"
#include "game/sim/forelap/pad_input.h"

#include "engine/sim/exact/pad.h"
#include "engine/sim/exact/program.h"
#include "game/sim/rules/behaviour.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "game/sim/forelap/aids.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::sim::forelap {
namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;
namespace P = kelv::test::plain;

using torv::ee::constants::kOne;

// Built on the first call and shared by the tests as const, so a test that needs other values
// copies it or its controls first.
const Tables& fixture_tables() {
    static const Tables t = tables(test::forelap_program(test::forelap_table_bytes()));
    return t;
}

// Fields not set here keep their Car{} defaults. The step of 1/60 and the lock of 0.6 are the
// numbers from which several expected values below are worked out.
Car pad_car() {
    Car car{};
    car.dt = from_host(1.0f / 60.0f);
    car.emulation = rules::behaviour();
    car.p.max_lock = from_host(0.6f);
    return car;
}

rules::WheelLayout front_layout() {
    rules::WheelLayout l = rules::default_wheel_layout();
    l.bytes[43] = 1; // wheels 0 and 1 ahead of the centre of gravity
    l.bytes[44] = 1;
    l.bytes[45] = 0xFF;
    l.bytes[46] = 0xFF;
    return l;
}

// ---- Plain forms: one console operation a line, operands in the written order ----

F plain_up_to_one(F a, F b) {
    const F x = add(a, b);
    // Only the upper end is held: -2 plus 0.5 passes through as -1.5.
    if (P::gt(x, kOne)) return kOne;
    return x;
}

F plain_down_to_zero(F a, F b) {
    const F x = sub(a, b);
    if (P::negative(x)) return F{};
    return x;
}

// Moves a towards target by at most up or down and lands on target when the step would pass it:
// 0.5 towards 0.6 with up = 1 gives 0.6. Equal values fall through both tests, and a comes back
// with its own bits.
F plain_ease(F a, F target, F up, F down) {
    if (P::lt(a, target)) {
        const F x = add(a, up);
        if (P::gt(x, target)) return target;
        return x;
    }
    if (P::gt(a, target)) {
        const F x = sub(a, down);
        if (P::lt(x, target)) return target;
        return x;
    }
    return a;
}

// Squeezes the pedal travel into the range from pedal_floor to 1: with a floor of 0.2, x = 0 gives
// 0.2, 0.5 gives 0.6 and 1 gives 1.
F plain_analog_pedal(const Controls& c, F x) {
    const F u = sub(kOne, x);
    const F m = mul(c.pedal_floor, u);
    return add(m, x);
}

// Steers like a damped spring: the distance to t and the present rate give an acceleration, which
// is integrated into a rate; the rate is limited, and the limited rate moves the command. t is the
// target and m a second angle that can add its own pull.
void plain_follow(Car& car, const SteerFollow& f, int set, int analog, F t, F m) {
    // The masks keep any set and analog inside the two-entry and four-entry arrays; set 1 with
    // analog 0 reads index 2.
    const int s = set & 1;
    const int a = analog & 1;
    const int j = 2 * s + a;
    const F c = car.steer_cmd;
    const F r = car.steer_rate;
    const F e = sub(t, c);
    const F es = mul(e, f.spring[s]);
    const F rd = mul(r, f.damping[s]);
    F acc = sub(es, rd);
    F low = f.rate_low[j];
    F high = f.rate_high[j];
    // beyond needs the target and m on the same side of the command. returns means that the target
    // lies on the zero side of the command, so it also holds when the move crosses zero.
    const bool beyond = (P::lt(c, t) && P::lt(c, m)) || (P::lt(t, c) && P::lt(m, c));
    const bool returns = (P::gt(c, F{}) && P::lt(t, c)) || (P::lt(c, F{}) && P::lt(c, t));
    // The two adjustments exclude each other, and slip comes first. A zero slip_gain switches it
    // off and leaves the decision to the return test.
    if (!P::zero(f.slip_gain[s]) && beyond) {
        const F mc = sub(m, c);
        const F g = mul(f.slip_gain[s], mc);
        acc = add(acc, g);
        low = f.slip_rate_low[j];
        high = f.slip_rate_high[j];
    } else if (returns) {
        // This pull grows with the command itself, not with the distance to t, and with a positive
        // centre value it points to zero.
        const F cc = mul(c, f.centre[s]);
        acc = sub(acc, cc);
        low = f.return_rate_low[j];
        high = f.return_rate_high[j];
    }
    const F ad = mul(acc, car.dt);
    const F r1 = add(r, ad);
    F lim = low;
    // The limit runs from low at band_low to high at band_high: with limits 1 and 3, a band from
    // 10 to 30 and a speed of 20 it is 1 + 2 x 10 / 20 = 2. At or below band_low, or with the band
    // off, low stays.
    if (f.band_on[s] != 0 && P::gt(car.speed, f.band_low[s])) {
        if (P::lt(car.speed, f.band_high[s])) {
            const F span = sub(high, low);
            const F over = sub(car.speed, f.band_low[s]);
            const F num = mul(span, over);
            const F den = sub(f.band_high[s], f.band_low[s]);
            const F q = div(num, den);
            lim = add(low, q);
        } else {
            lim = high;
        }
    }
    F r2 = r1;
    if (P::gt(r1, lim)) r2 = lim;
    else if (P::lt(r1, P::neg(lim))) r2 = P::neg(lim);
    const F dr = mul(car.dt, r2);
    const F c1 = add(c, dr);
    // Reaching or passing the target sets the command to it exactly and stops the rate, so there
    // is no overshoot. A command that starts equal to t meets one of the two conditions whichever
    // way c1 went.
    if ((P::ge(t, c) && P::ge(c1, t)) || (P::ge(c, t) && P::le(c1, t))) {
        car.steer_cmd = t;
        car.steer_rate = F{};
    } else {
        car.steer_cmd = c1;
        car.steer_rate = r2;
    }
}

std::int32_t plain_prefilter(std::int32_t r, std::int32_t p1, std::int32_t p2, int n, int g) {
    if (n == 0) return r;
    const std::int64_t d = r - p1;
    // Order 1 adds the change since the last sample times the gain; higher orders also add the
    // change of that change times the gain squared.
    const std::int64_t e = n == 1 ? 0 : std::int64_t{g} * g * ((p2 - p1) + d);
    // Summed in 64 bits because 255 x 255 x 131070 is about 8.5 billion, then cut to 32 bits
    // through unsigned, which wraps without signed overflow.
    const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(r + d * g + e));
    if (s > 4095) return 4096;
    if (s < -4095) return -4096;
    return s;
}

// A chain of early exits in which the first match decides, so the order matters: a held car gets 0
// before style 3 can take over its brake pedal.
void plain_pad_clutch(Car& car, const torv::sim::exact::PadFrame& frame, std::uint8_t style) {
    if (car.race_hold != 0 || car.hold != 0 || car.driver_kind == 8) {
        car.clutch_req = F{};
        return;
    }
    if (style == 6 && (frame.pad_shift != 0 || frame.pad_reverse != 0)) {
        car.clutch_req = F{};
        return;
    }
    // Style 3 turns the brake pedal into the clutch and zeroes the pedal so that it does not also
    // brake. A pedal of 0.25 requests 0.75 and clears the shift and reverse requests; a full pedal
    // requests 0 and leaves them as they were.
    if (style == 3) {
        const F x = car.brake_pedal;
        car.brake_pedal = F{};
        const F c = sub(kOne, x);
        if (P::zero(c)) {
            car.clutch_req = F{};
        } else {
            car.clutch_req = c;
            car.reverse_req = 0;
            car.shift_req = 0;
        }
        return;
    }
    // From variant 6 on both thresholds are one unit lower in the last place, which only a value
    // sitting right on the edge can reveal.
    const auto rel = static_cast<int>(car.emulation.follows(torv::sim::Rule::pad_clutch));
    const F h1{rel < 6 ? 0x3F4CCCCDu : 0x3F4CCCCCu};
    const F s1{rel < 6 ? 0x3E8E38E4u : 0x3E8E38E3u};
    if (car.p.d.driven_axle == 1 && P::gt(car.handbrake, h1)) {
        car.clutch_req = F{};
        return;
    }
    // From variant 3 on kinds 1 and 2 have a standstill rule: with the handbrake on, a combined
    // forward and sideways speed under s1 gives 0. A faster car falls through to the last step.
    if (rel >= 3 && (car.p.d.kind == 1 || car.p.d.kind == 2) && P::gt(car.handbrake, h1)) {
        const F a = mul(car.speed, car.speed);
        const F b = mul(car.lat_speed, car.lat_speed);
        const F q = add(a, b);
        const F v = torv::ee::sqrt(q);
        if (P::zero(v) || P::lt(v, s1)) {
            car.clutch_req = F{};
            return;
        }
    }
    // 0x3E7FFFFF is the float just under 0.25, so a pedal of exactly 0.25 already counts as
    // pressed.
    if (car.clutch == 0) car.clutch_req = P::gt(car.brake_pedal, F{0x3E7FFFFFu}) ? F{} : kOne;
    else car.clutch_req = car.rpm >= static_cast<int>(car.p.e.idle) ? kOne : F{};
}

// ---- Helpers and engine-layer operations ----

TEST(ForelapPadInput, HelpersAgreeWithTheirPlainFormsOnRandomValues) {
    test::EeRandom rnd(232);
    Controls c = fixture_tables().controls;
    for (int i = 0; i < 200000; ++i) {
        // a and b reach past both 0 and 1, so sums and differences cross the clamps in both
        // directions.
        const F a = rnd.f(-2.0f, 2.0f), b = rnd.f(-2.0f, 2.0f), u = rnd.f(0.0f, 1.0f), d = rnd.f(0.0f, 1.0f);
        ASSERT_EQ(up_to_one(a, b).bits, plain_up_to_one(a, b).bits);
        ASSERT_EQ(down_to_zero(a, b).bits, plain_down_to_zero(a, b).bits);
        ASSERT_EQ(ease(a, b, u, d).bits, plain_ease(a, b, u, d).bits) << std::hex << a.bits << ' ' << b.bits;
        c.pedal_floor = rnd.f(0.0f, 0.5f);
        ASSERT_EQ(analog_pedal(c, a).bits, plain_analog_pedal(c, a).bits);
    }
}

TEST(ForelapPadInput, SlewLandsOnItsTargetAndLeavesAnEqualValue) {
    F v = from_host(0.5f);
    torv::sim::exact::slew(v, from_host(0.6f), from_host(1.0f));
    EXPECT_EQ(v.bits, from_host(0.6f).bits);
    v = from_host(0.5f);
    torv::sim::exact::slew(v, from_host(-0.6f), from_host(0.25f));
    EXPECT_EQ(v.bits, from_host(0.25f).bits);
    // -0 compares equal to +0, so slew must leave it alone, sign bit included.
    F z{0x80000000u};
    torv::sim::exact::slew(z, F{}, from_host(1.0f));
    EXPECT_EQ(z.bits, 0x80000000u);
    F same = from_host(0.3f);
    torv::sim::exact::slew(same, from_host(0.3f), from_host(1.0f));
    EXPECT_EQ(same.bits, from_host(0.3f).bits);
}

TEST(ForelapPadInput, PadClutchThresholdsFollowTheRelease) {
    // A speed whose console length is exactly 0x3E8E38E3: below the older standstill speed,
    // not below the newer one.
    F edge{}, edge_lat{};
    // Both loop conditions test edge, so the first pair found ends the whole search. The forward
    // speed runs over 128 neighbouring bit patterns, each tried with 4,096 sideways speeds.
    for (std::uint32_t b = 0x3E8E3880u; b < 0x3E8E3900u && edge.bits == 0; ++b)
        for (std::uint32_t l = 0; l < 4096 && edge.bits == 0; ++l) {
            const F lat{l == 0 ? 0u : 0x39000000u + (l << 12)};
            if (torv::ee::sqrt(add(mul(F{b}, F{b}), mul(lat, lat))).bits == 0x3E8E38E3u) {
                edge = F{b};
                edge_lat = lat;
            }
        }
    // Without this check a failed search would leave 0 here, and the edge rows would quietly turn
    // into standing cars.
    ASSERT_NE(edge.bits, 0u);
    struct Case {
        torv::sim::Program release;
        std::uint32_t handbrake, speed;
        std::uint32_t want;
    };
    // A want of 0x3F800000 comes from the last step of the chain: clutch and brake pedal are both
    // 0, so a car that no earlier rule stops requests 1.
    const Case cases[] = {
        {torv::sim::Program::ombrel_second_v200, 0x3F4CCCCDu, 0u, 0x3F800000u},   // not above 0x3F4CCCCD
        {torv::sim::Program::ombrel_third_europe, 0x3F4CCCCDu, 0u, 0u},           // above 0x3F4CCCCC, standing
        {torv::sim::Program::ombrel_second_v200, 0x3F4CCCCEu, edge.bits, 0u},     // below 0x3E8E38E4
        {torv::sim::Program::ombrel_third_europe, 0x3F4CCCCEu, edge.bits, 0x3F800000u}, // not below 0x3E8E38E3
        {torv::sim::Program::ntsc_j, 0x3F4CCCCEu, 0u, 0x3F800000u}, // release 2: no standstill rule
    };
    for (const Case& c : cases) {
        Car car = pad_car();
        car.emulation.release = c.release;
        car.emulation.overrides.fill(torv::sim::kOwnVariant);
        car.p.d.kind = 1;
        car.handbrake = F{c.handbrake};
        car.speed = F{c.speed};
        if (c.speed == edge.bits) car.lat_speed = edge_lat;
        torv::sim::exact::pad_clutch(car, {}, 0);
        EXPECT_EQ(car.clutch_req.bits, c.want) << static_cast<int>(c.release) << ' ' << std::hex << c.handbrake;
    }
    // The rule's own override wins over the behaviour's release.
    Car car = pad_car();
    car.emulation.release = torv::sim::Program::ombrel_third_europe;
    car.emulation.overrides.fill(torv::sim::kOwnVariant);
    // Variant 5 still has the higher threshold, and a handbrake equal to it is not above it; the
    // release set here would give 0 instead.
    car.emulation.overrides[static_cast<std::size_t>(torv::sim::Rule::pad_clutch)] = 5;
    car.p.d.kind = 2;
    car.handbrake = F{0x3F4CCCCDu};
    torv::sim::exact::pad_clutch(car, {}, 0);
    EXPECT_EQ(car.clutch_req.bits, 0x3F800000u);
}

TEST(ForelapPadInput, PadClutchAgreesWithItsPlainFormOnRandomCars) {
    test::EeRandom rnd(2321);
    for (int i = 0; i < 50000; ++i) {
        Car car = pad_car();
        car.emulation.release = static_cast<torv::sim::Program>(rnd.u(8));
        car.emulation.overrides.fill(torv::sim::kOwnVariant);
        if (rnd.u(3) == 0) car.emulation.overrides[39] = static_cast<std::uint8_t>(rnd.u(8));
        car.race_hold = rnd.u(8) == 0;
        car.hold = rnd.u(8) == 0;
        car.driver_kind = static_cast<std::uint8_t>(rnd.u(4) == 0 ? 8 : rnd.u(3));
        car.brake_pedal = rnd.f(0.0f, 1.0f);
        // Drawn closely around the threshold near 0.8, as the two speeds are around theirs, so
        // that both outcomes come up often.
        car.handbrake = rnd.f(0.7f, 0.9f);
        car.speed = rnd.f(-0.5f, 0.5f);
        car.lat_speed = rnd.f(-0.5f, 0.5f);
        car.clutch = static_cast<std::uint8_t>(rnd.u(2));
        car.rpm = static_cast<std::int16_t>(rnd.u(65536));
        car.p.e.idle = static_cast<std::uint16_t>(rnd.u(65536));
        car.p.d.kind = static_cast<std::uint8_t>(rnd.u(4));
        car.p.d.driven_axle = static_cast<std::uint8_t>(rnd.u(3));
        // Both requests start at 1 so that clearing them, by style 3 or by any other path, shows
        // up in the comparison.
        car.reverse_req = 1;
        car.shift_req = 1;
        torv::sim::exact::PadFrame frame;
        frame.pad_shift = static_cast<std::int8_t>(rnd.u(3)) - 1;
        frame.pad_reverse = static_cast<std::uint16_t>(rnd.u(2) * rnd.u(65536));
        const auto style = static_cast<std::uint8_t>(rnd.u(8));
        // The copy has to be taken before pad_clutch runs, which changes the car it is given.
        Car plain = car;
        torv::sim::exact::pad_clutch(car, frame, style);
        plain_pad_clutch(plain, frame, style);
        ASSERT_EQ(car.clutch_req.bits, plain.clutch_req.bits) << i;
        ASSERT_EQ(car.brake_pedal.bits, plain.brake_pedal.bits);
        ASSERT_EQ(car.reverse_req, plain.reverse_req);
        ASSERT_EQ(car.shift_req, plain.shift_req);
    }
}

// ---- Prefilter and HUD ----

TEST(ForelapPadInput, PrefilterVariantFollowsKindAndBody) {
    Controls c{};
    c.prefilter_order = {1, 1, 1};
    // A different gain per slot lets the output tell which slot was used: kind 6 with body 1 takes
    // the third, kind 6 with body 0 the second, and the other kinds here the first.
    c.prefilter_gain = {1, 2, 3};
    struct Case {
        std::uint8_t kind, body;
        std::int16_t want; // from 0 to 100: 100 + 100 × gain
    };
    for (const Case& k : {Case{6, 1, 400}, Case{6, 0, 300}, Case{4, 1, 200}, Case{2, 0, 200}, Case{0xFF, 5, 200}}) {
        Car car = pad_car();
        torv::sim::exact::PadFrame f;
        f.pad_kind = k.kind;
        f.pad_steer = 100;
        EXPECT_EQ(prefilter(car, f, c, k.body).pad_steer, k.want) << int(k.kind) << ' ' << int(k.body);
    }
}

TEST(ForelapPadInput, PrefilterOfOrderTwoExtrapolatesAndKeepsRawHistory) {
    Controls c{};
    c.prefilter_order = {2, 0, 0};
    c.prefilter_gain = {1, 0, 0};
    Car car = pad_car();
    torv::sim::exact::PadFrame f;
    std::int16_t out = 0;
    // On the last sample the change is 200 and the change before it was 100, so the result is 300
    // + 200 + (200 - 100) = 600.
    for (std::int16_t r : {0, 100, 300}) {
        f.pad_steer = r;
        out = prefilter(car, f, c, 0).pad_steer;
    }
    EXPECT_EQ(out, 600);
    // History keeps the raw 300, not the filtered 600; otherwise each result would feed into the
    // next.
    EXPECT_EQ(car.wheel_pos, 300);
    EXPECT_EQ(car.wheel_pos_prev, 100);
    // Beyond ±4095 reads ±4096.
    f.pad_steer = 4000;
    EXPECT_EQ(prefilter(car, f, c, 0).pad_steer, 4096);
    f.pad_steer = -32768;
    EXPECT_EQ(prefilter(car, f, c, 0).pad_steer, -4096);
}

TEST(ForelapPadInput, PrefilterAgreesWithWideArithmeticOnRandomSequences) {
    test::EeRandom rnd(2322);
    for (int i = 0; i < 100000; ++i) {
        Controls c{};
        const int v = static_cast<int>(rnd.u(3));
        c.prefilter_order[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(rnd.u(4));
        c.prefilter_gain[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(rnd.u(2) ? rnd.u(4) : rnd.u(256));
        Car car = pad_car();
        car.wheel_pos = static_cast<std::int16_t>(rnd.u(65536));
        car.wheel_pos_prev = static_cast<std::int16_t>(rnd.u(65536));
        torv::sim::exact::PadFrame f;
        f.pad_kind = v == 0 ? 2 : 6;
        f.pad_steer = static_cast<std::int16_t>(rnd.u(65536));
        // Worked out before the call, because prefilter moves the stored samples along.
        const std::int32_t want = plain_prefilter(f.pad_steer, car.wheel_pos, car.wheel_pos_prev,
                                                  c.prefilter_order[static_cast<std::size_t>(v)],
                                                  c.prefilter_gain[static_cast<std::size_t>(v)]);
        const std::int16_t raw = f.pad_steer, p1 = car.wheel_pos;
        ASSERT_EQ(prefilter(car, f, c, v == 2 ? 1 : 0).pad_steer, want) << i;
        ASSERT_EQ(car.wheel_pos, raw);
        ASSERT_EQ(car.wheel_pos_prev, p1);
    }
}

TEST(ForelapPadInput, HudFullThrottleAndPercentage) {
    struct Case {
        std::uint8_t flags;
        std::uint16_t throttle;
        std::uint8_t want;
    };
    // With flag 2 only exactly 4096 is full throttle, and 0xFFFF is not; without the flag a
    // non-zero value counts as full, even 16.
    for (const Case& k : {Case{2, 4096, 1}, Case{2, 4095, 0}, Case{2, 0xFFFF, 0}, Case{0, 1, 1}, Case{0, 16, 1},
                          Case{0, 0, 0}}) {
        Car car = pad_car();
        // Starts at 1, so an expected 0 proves that pad_hud wrote it.
        car.full_throttle = 1;
        torv::sim::exact::PadFrame f;
        f.pad_flags = k.flags;
        f.pad_throttle = k.throttle;
        pad_hud(car, f);
        EXPECT_EQ(car.full_throttle, k.want) << int(k.flags) << ' ' << k.throttle;
    }
    Car car = pad_car();
    torv::sim::exact::PadFrame f;
    f.pad_flags = 1;
    f.pad_steer = -2100; // -210000 / 4096 = -51.27
    pad_hud(car, f);
    EXPECT_EQ(car.steer_pct, -51);
    f.pad_flags = 0;
    // Without flag 1 the raw value is not scaled by 4096: a mere 3 reads as full deflection.
    f.pad_steer = 3;
    pad_hud(car, f);
    EXPECT_EQ(car.steer_pct, 100);
}

// The goal is held at 100, and two thirds of the remaining distance, cut to a whole number, is
// added each time: 0 + 66, then 34 x 2 / 3 = 22 gives 88. At 99 the remaining 2 / 3 cuts to 0, so
// it stays there.
TEST(ForelapPadInput, AiPercentageMovesTwoThirdsEachStep) {
    Car car = pad_car();
    car.steer_cmd = from_host(1.0f); // beyond 100 %
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        ai_steer_pct(car);
        seen.push_back(car.steer_pct);
    }
    EXPECT_EQ(seen, (std::vector<int>{66, 88, 96, 98, 99, 99, 99}));
}

// ---- Steering ----

TEST(ForelapPadInput, FollowerStopsOnItsTarget) {
    Car car = pad_car();
    SteerFollow f{};
    f.spring = {from_host(1000.0f), from_host(1000.0f)};
    f.rate_low = {from_host(100.0f), from_host(100.0f), from_host(100.0f), from_host(100.0f)};
    car.steer_cmd = from_host(0.1f);
    car.steer_rate = from_host(30.0f);
    // One step at a rate of about 31.7 would move the command by 0.53, well past 0.2, so it must
    // land there and lose its rate.
    steer_follow(car, f, 0, 1, from_host(0.2f), F{});
    EXPECT_EQ(car.steer_cmd.bits, from_host(0.2f).bits);
    EXPECT_EQ(car.steer_rate.bits, 0u);
}

TEST(ForelapPadInput, FollowerTakesTheSlipPairOnlyBeyondTheCommand) {
    SteerFollow f{};
    f.spring = {kOne, kOne};
    f.slip_gain = {kOne, kOne};
    f.rate_low = {from_host(0.5f), from_host(0.5f), from_host(0.5f), from_host(0.5f)};
    f.slip_rate_low = {from_host(0.25f), from_host(0.25f), from_host(0.25f), from_host(0.25f)};
    // Three distinct limits, 0.5 plain, 0.25 slip and 0.125 return, let the resulting rate name
    // the branch taken. In the second case slip lies on the other side and the command is 0, so
    // neither adjustment applies and 0.5 remains.
    f.return_rate_low = {from_host(0.125f), from_host(0.125f), from_host(0.125f), from_host(0.125f)};
    struct Case {
        float cmd, target, slip, rate_limit;
    };
    // Rates large enough to hit the limit: the limit the follower chose is the rate.
    for (const Case& k : {Case{0.0f, 1.0f, 2.0f, 0.25f}, Case{0.0f, 1.0f, -2.0f, 0.5f}, Case{0.0f, -1.0f, -2.0f, -0.25f},
                          Case{0.5f, -1.0f, 2.0f, -0.125f}, Case{-0.5f, -1.0f, -2.0f, -0.25f}}) {
        Car car = pad_car();
        car.steer_cmd = from_host(k.cmd);
        // After limiting, at most 0.5 / 60 is travelled, short of each target, so no landing
        // zeroes the rate before it is read.
        car.steer_rate = from_host(k.target > k.cmd ? 100.0f : -100.0f);
        steer_follow(car, f, 0, 0, from_host(k.target), from_host(k.slip));
        EXPECT_EQ(car.steer_rate.bits, from_host(k.rate_limit).bits) << k.cmd << ' ' << k.target << ' ' << k.slip;
    }
}

TEST(ForelapPadInput, FollowerAgreesWithItsPlainFormOnRandomRecords) {
    test::EeRandom rnd(2323);
    for (int i = 0; i < 100000; ++i) {
        SteerFollow f{};
        // Zeros are mixed in to reach the slip_gain test, and the band ends are drawn
        // independently, so band_low is sometimes above band_high.
        for (auto* a : {&f.spring, &f.centre, &f.slip_gain, &f.damping, &f.band_low, &f.band_high})
            for (F& x : *a) x = rnd.u(6) == 0 ? F{} : rnd.f(-50.0f, 50.0f);
        for (auto* a : {&f.rate_low, &f.return_rate_low, &f.slip_rate_low, &f.rate_high, &f.return_rate_high,
                        &f.slip_rate_high})
            for (F& x : *a) x = rnd.f(0.0f, 5.0f);
        f.band_on = {static_cast<std::int32_t>(rnd.u(2)), static_cast<std::int32_t>(rnd.u(2))};
        Car car = pad_car();
        car.steer_cmd = rnd.f(-1.0f, 1.0f);
        car.steer_rate = rnd.f(-5.0f, 5.0f);
        car.speed = rnd.f(-10.0f, 80.0f);
        car.dt = rnd.u(4) == 0 ? rnd.f(0.0f, 1.0f) : from_host(1.0f / 60.0f);
        // Values of 2 and 3 check that only the lowest bit of each counts.
        const int set = static_cast<int>(rnd.u(4)), analog = static_cast<int>(rnd.u(4));
        const F t = rnd.f(-1.0f, 1.0f), m = rnd.f(-1.5f, 1.5f);
        Car plain = car;
        steer_follow(car, f, set, analog, t, m);
        plain_follow(plain, f, set, analog, t, m);
        ASSERT_EQ(car.steer_cmd.bits, plain.steer_cmd.bits) << i;
        ASSERT_EQ(car.steer_rate.bits, plain.steer_rate.bits) << i;
    }
}

TEST(ForelapPadInput, NineHundredWheelBeyondFullScaleGivesTheFullLock) {
    Controls c = fixture_tables().controls;
    for (std::int16_t steer : {std::int16_t{32767}, std::int16_t{-32768}}) {
        Car car = pad_car();
        torv::sim::exact::PadFrame f;
        f.pad_flags = 1;
        f.pad_kind = 6;
        f.pad_steer = steer;
        pad_steering(car, f, 0, front_layout(), c);
        EXPECT_EQ(car.steer_cmd.bits, steer > 0 ? car.p.max_lock.bits : car.p.max_lock.bits ^ 0x80000000u);
        EXPECT_EQ(car.steer_class, 3);
    }
}

TEST(ForelapPadInput, TwoHundredWheelByWheelType) {
    Controls c = fixture_tables().controls;
    c.lock_rate = from_host(6.0f); // 0.1 a step
    // Types 0 to 3 follow the moving locks, 4 uses max_lock directly, and for 5, 127 and -1 a
    // command of 0 is expected.
    for (int type : {0, 3, 4, 5, 127, -1}) {
        Car car = pad_car();
        car.wheel_type = static_cast<std::int8_t>(type);
        car.p.steer_a.n = 1;
        car.p.steer_a.y[0] = from_host(0.5f);
        car.lock_hi = from_host(0.2f);
        car.lock_lo = from_host(-0.45f);
        car.steer_cmd = from_host(0.3f);
        torv::sim::exact::PadFrame f;
        f.pad_flags = 1;
        f.pad_kind = 4;
        // Half of 4096, hence the factor 0.5 in the expected commands: lock_hi goes from 0.2 to
        // 0.3 and the command becomes 0.15.
        f.pad_steer = 2048;
        pad_steering(car, f, 0, front_layout(), c);
        EXPECT_EQ(car.steer_class, 0);
        const F step = mul(c.lock_rate, car.dt);
        if (type >= 0 && type <= 3) {
            // Slewed by one step toward the curve's lock (at least the least lock for types 1 to 3).
            const F want_hi = add(from_host(0.2f), step);
            EXPECT_EQ(car.lock_hi.bits, want_hi.bits) << type;
            const F lim = type == 0 ? from_host(0.5f) : torv::ee::max(from_host(0.5f), c.wheel_lock_min[type == 2 ? 2 : 0]);
            const F lo_target{lim.bits ^ 0x80000000u};
            F want_lo = from_host(-0.45f);
            // The lower lock may not pass -max_lock. For type 0 it starts 0.05 away from -0.5,
            // less than one step, so slew lands on the target.
            torv::sim::exact::slew(want_lo, torv::ee::max(lo_target, F{car.p.max_lock.bits ^ 0x80000000u}), step);
            EXPECT_EQ(car.lock_lo.bits, want_lo.bits) << type;
            EXPECT_EQ(car.steer_cmd.bits, mul(want_hi, from_host(0.5f)).bits) << type;
        } else if (type == 4) {
            EXPECT_EQ(car.steer_cmd.bits, mul(car.p.max_lock, from_host(0.5f)).bits);
        } else {
            EXPECT_EQ(car.steer_cmd.bits, 0u) << type;
        }
    }
}

TEST(ForelapPadInput, NoWheelAheadGivesTheConsoleZeroByZeroAndClassTwo) {
    Controls c = fixture_tables().controls;
    c.surface_class.fill(0);
    Car car = pad_car();
    car.w[0].surface = 3;
    rules::WheelLayout none = rules::default_wheel_layout(); // no wheel marked ahead
    torv::sim::exact::PadFrame f;
    f.pad_flags = 0;
    f.pad_kind = 2;
    f.pad_steer = 1;
    // Class 2 takes set 0 and curve steer_b; a class-0 surface ahead would take steer_b too, so
    // tell them apart by the slip term: the mean of no wheels is the console's +0 / 0.
    c.follow.slip_gain = {kOne, kOne};
    car.p.steer_b.n = 1;
    car.p.steer_b.y[0] = from_host(0.25f);
    car.p.steer_c.n = 1;
    car.p.steer_c.y[0] = from_host(0.125f);
    // Copied before the first call, since pad_steering changes the car it gets.
    Car with_front = car;
    pad_steering(car, f, 0, none, c);
    const F lim = from_host(0.25f);
    const F mean = div(F{}, F{});
    // The upper lock follows the mean slip only when that lies outside plus or minus lim and is
    // positive; max_lock caps it in the check below.
    F upper = lim;
    if ((torv::ee::compare(mean, lim) > 0 || torv::ee::compare(mean, P::neg(lim)) < 0) && P::positive(mean))
        upper = mean;
    EXPECT_EQ(car.lock_hi.bits, torv::ee::min(upper, car.p.max_lock).bits);
    // A class-1 surface ahead takes set 1 and curve steer_c.
    c.surface_class[3] = 1;
    with_front.w[1].surface = 3;
    with_front.w[0].surface = 3;
    pad_steering(with_front, f, 0, front_layout(), c);
    EXPECT_EQ(with_front.lock_hi.bits, from_host(0.125f).bits);
    // Surfaces of 32 and more count as class 0.
    Car far = pad_car();
    far.p.steer_b = car.p.steer_b;
    far.p.steer_c = car.p.steer_c;
    far.w[0].surface = 200;
    // Wheel 0 counts as class 0 and wheel 1 as class 1; the expected steer_b value shows that the
    // class-0 wheel decides.
    far.w[1].surface = 3;
    pad_steering(far, f, 0, front_layout(), c);
    EXPECT_EQ(far.lock_hi.bits, from_host(0.25f).bits);
}

TEST(ForelapPadInput, SpecialFourKeepsItsSteering) {
    const Tables& t = fixture_tables();
    Car car = pad_car();
    car.p.special = 4;
    car.steer_cmd = from_host(0.3f);
    torv::sim::exact::PadFrame f;
    f.pad_flags = 1;
    f.pad_kind = 6;
    f.pad_steer = -4096;
    driver_input_pad(car, f, 0, front_layout(), t, 0);
    EXPECT_EQ(car.steer_cmd.bits, from_host(0.3f).bits);
    car.p.special = 0;
    // The same frame with special cleared must move the command, which shows that special 4 held
    // it and not a frame without effect.
    driver_input_pad(car, f, 0, front_layout(), t, 0);
    EXPECT_NE(car.steer_cmd.bits, from_host(0.3f).bits);
}

// ---- Pedals ----

torv::sim::exact::PadFrame pedal_frame(std::uint8_t flags, std::uint16_t thr, std::uint16_t rev) {
    torv::sim::exact::PadFrame f;
    f.pad_flags = flags;
    f.pad_kind = 2;
    f.pad_throttle = thr;
    f.pad_reverse = rev;
    return f;
}

TEST(ForelapPadInput, EqualPedalsGoToReverseExceptForStyleFive) {
    const Tables& t = fixture_tables();
    for (std::uint8_t style : {0, 1, 2, 5}) {
        Car car = pad_car();
        car.p.d.kind = 0;
        car.pedal_style = style;
        // Here both pedals carry analog values, in the second call digital ones; a tie must give
        // the same answer in either form.
        pad_pedals(car, pedal_frame(0x0A, 2000, 2000), t);
        EXPECT_EQ(car.reverse_req, style == 5 ? 0 : 1) << int(style);
        pad_pedals(car, pedal_frame(0x00, 1, 1), t);
        EXPECT_EQ(car.reverse_req, style == 5 ? 0 : 1) << int(style);
    }
}

TEST(ForelapPadInput, ReleasedDigitalReverseHoldsTheRequestUntilDecayed) {
    // An own copy, so that the ramps can be set: up 0.5 and down 0.3 a step. Two presses reach
    // 1.0; once released the pedal goes to 0.7, 0.4, 0.1 and, on the fourth step, below 0.
    Tables t = fixture_tables();
    t.controls.ramp[0] = from_host(0.5f);
    t.controls.ramp[1] = from_host(0.3f);
    Car car = pad_car();
    car.p.d.kind = 0;
    pad_pedals(car, pedal_frame(0, 0, 1), t);
    pad_pedals(car, pedal_frame(0, 0, 1), t);
    EXPECT_EQ(car.throttle_pedal.bits, kOne.bits);
    EXPECT_EQ(car.throttle_state, 2);
    // Released: 1.0 decays by 0.3 per step, the request held until the pedal drops below 0.
    int steps = 0;
    while (car.throttle_state != 0 && steps < 10) {
        pad_pedals(car, pedal_frame(0, 0, 16), t); // 16 has no low bits: released
        ++steps;
        if (car.throttle_state != 0) {
            EXPECT_EQ(car.reverse_req, 1) << steps;
        }
    }
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(car.throttle_pedal.bits, 0u);
    EXPECT_EQ(car.reverse_req, 0);
}

TEST(ForelapPadInput, SpecialEightHoldsTheClutch) {
    const Tables& t = fixture_tables();
    Car car = pad_car();
    car.p.special = 8;
    // A held car still gets a clutch request of 1 here, where pad_clutch on its own gives 0 for
    // race_hold; only the throttle is withheld.
    car.race_hold = 1;
    pad_pedals(car, pedal_frame(2, 4096, 0), t);
    EXPECT_EQ(car.clutch_req.bits, kOne.bits);
    EXPECT_EQ(car.throttle_pedal.bits, 0u);
    car.race_hold = 0;
    pad_pedals(car, pedal_frame(2, 4096, 0), t);
    EXPECT_EQ(car.clutch_req.bits, kOne.bits);
    EXPECT_NE(car.throttle_pedal.bits, 0u);
}

TEST(ForelapPadInput, StyleThreeWorksTheClutchWithTheBrake) {
    const Tables& t = fixture_tables();
    Car car = pad_car();
    car.p.d.kind = 0;
    car.pedal_style = 3;
    torv::sim::exact::PadFrame f = pedal_frame(4, 0, 0);
    f.pad_brake = 1024;
    driver_input_pad(car, f, 0, front_layout(), t, 0);
    const F pedal = analog_pedal(t.controls, mul(from_int(1024), F{0x39800000u}));
    // The loaded table decides whether the brake is eased up from 0, so the expected value follows
    // the same switch.
    const F expect = t.pedal_ease == 1 ? ease(F{}, pedal, t.controls.ramp[2], t.controls.ramp[3]) : pedal;
    EXPECT_EQ(car.clutch_req.bits, sub(kOne, expect).bits);
    EXPECT_EQ(car.brake_pedal.bits, 0u);
    for (const auto& w : car.w) EXPECT_EQ(w.brake.bits, 0u);
}

TEST(ForelapPadInput, HybridCreepsAtAStandstill) {
    const Tables& t = fixture_tables();
    struct Case {
        float speed;
        bool creeps;
    };
    // The push fades as the speed nears 4.166666, so 4.2 gets none; rolling backwards it still
    // acts at -0.2 but no longer at -1.
    for (const Case& k : {Case{0.0f, true}, Case{2.0f, true}, Case{4.2f, false}, Case{-0.2f, true}, Case{-1.0f, false}}) {
        Car car = pad_car();
        car.p.d.kind = 3;
        car.gear = 1;
        car.speed = from_host(k.speed);
        pad_pedals(car, pedal_frame(2, 0, 0), t);
        ASSERT_EQ(car.clutch_req.bits, kOne.bits);
        if (k.speed == 0.0f) {
            // (4.166666 - 0) / 4.166666 is the console's quotient, one unit below 1.0 or 1.0.
            const F q = div(F{0x40855554u}, F{0x40855554u});
            const F r = mul(q, F{0x3E999999u});
            EXPECT_EQ(car.throttle_pedal.bits, r.bits);
            EXPECT_GE(car.throttle_pedal.bits, 0x3E999998u);
        }
        if (k.creeps) {
            EXPECT_TRUE(torv::ee::compare(car.throttle_pedal, F{}) > 0) << k.speed;
        } else {
            // Looks only at the exponent bits: with none set, the console reads the number as
            // zero, whatever the rest holds.
            EXPECT_EQ(car.throttle_pedal.bits & 0x7F800000u, 0u) << k.speed;
        }
    }
}

// Feeds full-range random values into counts, kinds, modes and surfaces. The curve counts can be
// negative or far too large, so the steering code has to bound them itself; the assertions hold
// only the percentage to its range.
TEST(ForelapPadInput, HostilePadValuesStayBounded) {
    const Tables& t = fixture_tables();
    test::EeRandom rnd(2324);
    for (int i = 0; i < 20000; ++i) {
        Car car = pad_car();
        car.pedal_style = static_cast<std::uint8_t>(rnd.u(256));
        car.wheel_type = static_cast<std::int8_t>(rnd.u(256));
        car.p.d.kind = static_cast<std::uint8_t>(rnd.u(256));
        car.p.steer_a.n = static_cast<std::int16_t>(rnd.u(65536));
        car.p.steer_b.n = static_cast<std::int16_t>(rnd.u(65536));
        car.p.steer_c.n = static_cast<std::int16_t>(rnd.u(65536));
        car.throttle_state = static_cast<std::uint8_t>(rnd.u(256));
        for (auto& w : car.w) w.surface = static_cast<std::uint8_t>(rnd.u(256));
        rules::WheelLayout layout;
        for (auto& b : layout.bytes) b = static_cast<std::uint8_t>(rnd.u(256));
        torv::sim::exact::PadFrame f;
        f.pad_flags = static_cast<std::uint8_t>(rnd.u(256));
        f.pad_kind = static_cast<std::uint8_t>(rnd.u(256));
        f.pad_steer = static_cast<std::int16_t>(rnd.u(65536));
        f.pad_throttle = static_cast<std::uint16_t>(rnd.u(2) ? 0xFFFF : rnd.u(65536));
        f.pad_brake = static_cast<std::int16_t>(rnd.u(65536));
        f.pad_reverse = static_cast<std::uint16_t>(rnd.u(65536));
        f.pad_handbrake = static_cast<std::int16_t>(rnd.u(65536));
        driver_input_pad(car, f, static_cast<std::uint8_t>(rnd.u(256)), layout, t, static_cast<std::uint8_t>(rnd.u(3)));
        ASSERT_GE(car.steer_pct, -100);
        ASSERT_LE(car.steer_pct, 100);
    }
}

// ---- Outside check ----

// python3 reproduces the prefilter on raw steering sequences and the curve byte on floats
// below 2^20 in magnitude.
TEST(ForelapPadInput, PythonReproducesThePrefilterAndTheCurveByte) {
    test::EeRandom rnd(2326);
    // One text line per case, filters first and curves after. The replies are read back in the
    // same order, so the two groups must not be mixed.
    std::string lines;
    struct Filter {
        int n, g;
        std::int16_t r, p1, p2;
    };
    std::vector<Filter> filters;
    for (int i = 0; i < 3000; ++i) {
        Filter f{static_cast<int>(rnd.u(4)), static_cast<int>(rnd.u(2) ? rnd.u(4) : rnd.u(256)),
                 static_cast<std::int16_t>(rnd.u(65536)), static_cast<std::int16_t>(rnd.u(65536)),
                 static_cast<std::int16_t>(rnd.u(65536))};
        // Samples at most 100 apart leave more results between the clamps than unrelated 16-bit
        // samples do.
        if (rnd.u(2)) { // a smooth sequence
            f.p2 = static_cast<std::int16_t>(static_cast<int>(rnd.u(8193)) - 4096);
            f.p1 = static_cast<std::int16_t>(f.p2 + static_cast<int>(rnd.u(201)) - 100);
            f.r = static_cast<std::int16_t>(f.p1 + static_cast<int>(rnd.u(201)) - 100);
        }
        filters.push_back(f);
        lines += "prefilter " + std::to_string(f.n) + " " + std::to_string(f.g) + " " + std::to_string(f.r) + " " +
                 std::to_string(f.p1) + " " + std::to_string(f.p2) + "\n";
    }
    std::vector<F> xs;
    for (int i = 0; i < 3000; ++i) {
        F x = rnd.f(-8.0f, 8.0f);
        // Magnitudes from 2^20 up are replaced by one below 256, which keeps the input within the
        // range the script covers.
        if ((x.bits & 0x7F800000u) >= 0x49800000u) x = from_host(static_cast<float>(rnd.u(1u << 20)) / 4096.0f);
        if (rnd.u(2)) x.bits ^= 0x80000000u;
        xs.push_back(x);
        lines += "curve " + std::to_string(x.bits) + "\n";
    }
    test::TempDir dir;
    test::write_file(dir / "cases.txt", lines);
    // KELV_PAD_AID_MODEL has to be a string literal, as it is joined to its neighbours at compile
    // time. A missing python3 or a script error gives a non-zero status and stops the test here.
    ASSERT_EQ(test::run_command("python3 '" KELV_PAD_AID_MODEL "' < '" + (dir / "cases.txt").string() + "' > '" +
                                (dir / "model.txt").string() + "'"),
              0);
    std::istringstream model(test::read_file(dir / "model.txt"));
    std::string want;
    int clamped = 0;
    for (const Filter& f : filters) {
        // Too few reply lines stop the test here, before a result is compared with a line that was
        // not read.
        ASSERT_TRUE(std::getline(model, want));
        Controls c{};
        c.prefilter_order[0] = static_cast<std::uint8_t>(f.n);
        c.prefilter_gain[0] = static_cast<std::uint8_t>(f.g);
        Car car = pad_car();
        car.wheel_pos = f.p1;
        car.wheel_pos_prev = f.p2;
        torv::sim::exact::PadFrame frame;
        frame.pad_steer = f.r;
        const std::int16_t got = prefilter(car, frame, c, 0).pad_steer;
        EXPECT_EQ(std::to_string(got), want) << f.n << ' ' << f.g << ' ' << f.r << ' ' << f.p1 << ' ' << f.p2;
        clamped += got == 4096 || got == -4096;
    }
    int wrapped = 0;
    for (const F x : xs) {
        ASSERT_TRUE(std::getline(model, want));
        const F got = curve_a_byte(x);
        EXPECT_EQ(std::to_string(got.bits), want) << std::hex << x.bits;
        wrapped += torv::ee::to_host(x) < 0.0f && got.bits != 0;
    }
    // Both ends were reached: clamped filters and wrapped negative bytes.
    EXPECT_GT(clamped, 0);
    EXPECT_GT(wrapped, 0);
}

} // namespace
} // namespace kelv::sim::forelap
