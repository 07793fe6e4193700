/*
 * Drives the aerodynamic rules, the low-speed hold and the lateral and yaw step on small
 * hand-built cars and compares the results bit for bit. Most expected values are rebuilt here with
 * the same ee:: operations in the same order, one rounding per step, and some are checked again
 * loosely in host floats. Constants come either from bytes planted in a fake program image or from
 * literals in a fixture. A fixture owns its car, the test changes the inputs it cares about, run()
 * calls the rule, and the results are read back from the same car and chassis. That state lasts
 * between calls, so repeated runs advance the slip filter and the yaw values.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/rules/aero.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/tables.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using kelv::sim::Record;
using kelv::test::FakeProgram;
using rules::AeroGlobals;
using torv::ee::F;
using torv::sim::exact::Car;

F fl(float f) { return ee::from_host(f); }
float host(F f) { return ee::to_host(f); }

using torv::ee::constants::kOne;
// One bit below the float nearest to 1/60. The expected values must use this exact pattern, since
// they are compared by bits.
constexpr F kStep{0x3C888888u};
// About 0.0873 rad, 5 degrees: the largest flow angle that still gives full downforce.
constexpr F kFullFlow{0x3DB2B8C1u};
// Exactly twice kFullFlow, about 10 degrees, where downforce reaches zero. Because the fading band
// is therefore as wide as kFullFlow itself, the fade can divide by that constant.
constexpr F kNoFlow{0x3E32B8C1u};
// One bit below the float nearest to two pi.
constexpr F kTurn{0x40C90FDAu};

// Stepping the raw bits gives the next larger value for positive inputs only; a negative one would
// move away from zero instead.
F up_one(F x) { return F{x.bits + 1}; }
// Needs a positive, non-zero input: from plus zero the bits would wrap to 0xFFFFFFFF.
F down_one(F x) { return F{x.bits - 1}; }

// --- Aerodynamic constants from the program ---

AeroGlobals globals_of(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> bytes) {
    FakeProgram fake;
    // These two zeros go into every image, also for an empty list, and all the addresses written
    // by the tests lie between them.
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    for (const auto& [a, v] : bytes) fake.put8(a, v);
    return rules::aero_globals(kelv::test::test_program(fake.image()));
}

// One row of input bytes. Zero is the special value: a zero reference turns both keeps to zero,
// and a zero rate byte selects that rate's default.
struct GlobalsCase {
    std::string name;
    std::uint8_t reference, drag, downforce, rise, fall; // the bytes at 0x620CD8, 9, A, D, E
};

TEST(AeroGlobals, BytesGiveTheConstantsOrTheirDefaults) {
    // Traced for all_set: reference 10 x 0.1 = 1.0, drag keep 5 / 10 = 0.5, downforce keep 2 / 10
    // = 0.2, rise 10 / 4 = 2.5 and fall 10 / 8 = 1.25.
    const GlobalsCase cases[] = {
        {"all_set", 10, 5, 2, 4, 8},
        {"zero_reference_zeroes_both_keeps", 0, 5, 2, 4, 8},
        {"zero_rates_take_defaults", 4, 1, 3, 0, 0},
        {"zero_keeps_are_plus_zero", 4, 0, 0, 1, 255},
        {"all_bytes_high", 255, 255, 254, 255, 1},
    };
    for (const GlobalsCase& c : cases) {
        const AeroGlobals g = globals_of({{0x620CD8, c.reference}, {0x620CD9, c.drag}, {0x620CDA, c.downforce},
                                          {0x620CDD, c.rise}, {0x620CDE, c.fall}});
        // These stay plus zero when the reference byte is zero, so the expected side does not
        // divide by it either.
        F reference{}, drag{}, downforce{};
        if (c.reference != 0) {
            const F r = ee::from_int(c.reference);
            // The factor is one bit below the float nearest to 0.1; the nearest one could change
            // the last bit of the product.
            reference = ee::mul(r, F{0x3DCCCCCCu});
            drag = ee::div(ee::from_int(c.drag), r);
            downforce = ee::div(ee::from_int(c.downforce), r);
        }
        // 10.0 over the byte, or 1.0 when the byte is zero.
        const F rise = c.rise ? ee::div(F{0x41200000u}, ee::from_int(c.rise)) : F{0x3F800000u};
        // The same quotient, but here a zero byte means 0.25.
        const F fall = c.fall ? ee::div(F{0x41200000u}, ee::from_int(c.fall)) : F{0x3E800000u};
        // Comparing bits also tells plus zero from minus zero, which a float comparison would
        // treat as equal.
        EXPECT_EQ(g.reference.bits, reference.bits) << c.name;
        EXPECT_EQ(g.drag_keep.bits, drag.bits) << c.name;
        EXPECT_EQ(g.downforce_keep.bits, downforce.bits) << c.name;
        EXPECT_EQ(g.rise_rate.bits, rise.bits) << c.name;
        EXPECT_EQ(g.fall_rate.bits, fall.bits) << c.name;
        // The host checks use plain decimal figures, so a wrong hex constant in the expected
        // values above does not go unnoticed.
        EXPECT_NEAR(host(g.reference), 0.1f * c.reference, 1e-5f) << c.name;
        EXPECT_NEAR(host(g.rise_rate), c.rise ? 10.0f / c.rise : 1.0f, 1e-5f) << c.name;
        EXPECT_NEAR(host(g.fall_rate), c.fall ? 10.0f / c.fall : 0.25f, 1e-5f) << c.name;
        EXPECT_NEAR(host(g.drag_keep), c.reference ? float(c.drag) / c.reference : 0.0f, 1e-5f) << c.name;
    }
}

TEST(AeroGlobals, BytesBetweenTheSharesAndTheRatesAreNotRead) {
    const auto base = std::initializer_list<std::pair<std::uint32_t, std::uint8_t>>{};
    const AeroGlobals a = globals_of({{0x620CD8, 7}, {0x620CD9, 3}, {0x620CDA, 6}, {0x620CDD, 9}, {0x620CDE, 11}});
    const AeroGlobals b = globals_of({{0x620CD8, 7}, {0x620CD9, 3}, {0x620CDA, 6}, {0x620CDB, 200}, {0x620CDC, 1},
                                      {0x620CDD, 9}, {0x620CDE, 11}});
    // memcmp covers the whole struct, so a field added to AeroGlobals later is compared without a
    // change here.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    const AeroGlobals none = globals_of(base);
    // This pair leaves the five bytes that matter unwritten, so the independence is also checked
    // apart from the first pair's values.
    const AeroGlobals only_between = globals_of({{0x620CDB, 200}, {0x620CDC, 1}});
    EXPECT_EQ(std::memcmp(&none, &only_between, sizeof none), 0);
}

TEST(AeroGlobals, TheRuleTablesHoldThem) {
    FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    // Gives reference 12 x 0.1 = 1.2, drag keep 9 / 12 = 0.75 and fall rate 10 / 20 = 0.5, the
    // figures checked at the end.
    fake.put8(0x620CD8, 12).put8(0x620CD9, 9).put8(0x620CDA, 6).put8(0x620CDD, 3).put8(0x620CDE, 20);
    const kelv::sim::Program program = kelv::test::test_program(fake.image());
    const rules::Tables t = rules::tables(program, torv::sim::exact::Statics{});
    const AeroGlobals g = rules::aero_globals(program);
    EXPECT_EQ(std::memcmp(&t.aero, &g, sizeof g), 0);
    EXPECT_NEAR(host(t.aero.reference), 1.2f, 1e-6f);
    EXPECT_NEAR(host(t.aero.drag_keep), 0.75f, 1e-6f);
    EXPECT_NEAR(host(t.aero.fall_rate), 0.5f, 1e-6f);
}

// --- Aerodynamics ---

// A car at `speed` along x on level ground, with the given vertical velocity.
struct AeroCar {
    // The unique_ptr makes an AeroCar movable but not copyable, which is enough for a helper
    // lambda to return one. make_unique value-initialises the Car before the constructor fills in
    // its inputs.
    std::unique_ptr<Car> car = std::make_unique<Car>();
    rules::ChassisExtra chassis{};
    // In order: reference 0, drag keep 0.25, downforce keep 0.5, rise rate 2.0 and fall rate 0.5.
    // Tests may change g before a run.
    AeroGlobals g{F{}, fl(0.25f), fl(0.5f), fl(2.0f), fl(0.5f)};

    AeroCar(float speed, F vz = F{}) {
        car->speed = fl(speed);
        car->vel = {fl(speed), F{}, vz};
        car->up = {F{}, F{}, kOne};
        car->dt = kStep;
        car->p.drag_coef = fl(0.4f);
        // Front first, then rear. At 20 m/s with full flow and no slipstream they give 0.3 x 400 =
        // 120 and 0.6 x 400 = 240.
        car->p.downforce_coef = {fl(0.3f), fl(0.6f)};
    }
    void run(std::uint8_t kind = 0, F figure = F{}) { rules::aero(*car, chassis, kind, figure, g); }
};

// The factor of a share keep = 1 - filter: base + (1 - base) x keep.
F keep_factor(F base, F filter) {
    // With base 0.25 and filter 0.5 the keep is 0.5 and the result 0.25 + 0.75 x 0.5 = 0.625.
    // Filter 0 gives 1, and filter 1 gives the base. Each operation rounds by itself, so folding
    // the steps together could change the bits.
    const F keep = ee::sub(kOne, filter);
    const F rest = ee::sub(kOne, base);
    const F part = ee::mul(rest, keep);
    return ee::add(base, part);
}

TEST(Aero, AStandingCarHasMinusZeroDragAndNoDownforceWhileTheFilterMoves) {
    AeroCar c(0.0f);
    c.car->slip_target = kOne;
    c.run(1, fl(2.0f));
    // Forward drag is a negated product, and at zero speed that product is plus zero, so the sign
    // bit is all that remains.
    EXPECT_EQ(c.car->drag.bits, 0x80000000u);
    EXPECT_EQ(c.car->downforce[0].bits, 0u);
    EXPECT_EQ(c.car->downforce[1].bits, 0u);
    // 0 + (1.0 x 2.0) x 1/60
    const F rise = ee::mul(kOne, fl(2.0f));
    const F step = ee::mul(rise, kStep);
    EXPECT_EQ(c.car->slip_filter.bits, ee::add(F{}, step).bits);
}

TEST(Aero, TheSlipFilterReachesOneAndZeroExactlyAndStays) {
    AeroCar c(30.0f);
    // The target is not a level at which the filter settles: with 0.5 it still climbs all the way
    // to 1.
    c.car->slip_target = fl(0.5f);
    // 200 steps are over three seconds, more than the rates need for the whole way, so an exact
    // end value shows that the filter is clamped there.
    for (int i = 0; i < 200; ++i) c.run();
    EXPECT_EQ(c.car->slip_filter.bits, kOne.bits);
    c.run();
    EXPECT_EQ(c.car->slip_filter.bits, kOne.bits);
    c.car->slip_target = F{0x80000000u}; // a negative zero target is no target
    for (int i = 0; i < 200; ++i) c.run();
    // Plus zero is required: the minus zero of the target must not reach the filter.
    EXPECT_EQ(c.car->slip_filter.bits, 0u);
    c.run();
    EXPECT_EQ(c.car->slip_filter.bits, 0u);
    // A full slipstream with both keeps 0 removes drag and downforce.
    c.g.drag_keep = F{};
    c.g.downforce_keep = F{};
    c.car->slip_target = kOne;
    for (int i = 0; i < 60; ++i) c.run();
    EXPECT_EQ(c.car->slip_filter.bits, kOne.bits);
    // is_zero rather than a bit comparison, because the drag of a forward-moving car may be minus
    // zero.
    EXPECT_TRUE(ee::is_zero(c.car->drag));
    EXPECT_TRUE(ee::is_zero(c.car->downforce[0]));
}

TEST(Aero, DragOpposesTheMotionInBothDirections) {
    for (const float speed : {25.0f, -25.0f}) {
        AeroCar c(speed);
        c.car->slip_filter = fl(0.5f);
        c.car->slip_target = fl(0.5f);
        c.run();
        // The expected factor reads slip_filter after the run, since the rule moves the filter
        // first and then computes drag from the new value.
        const F s2 = ee::mul(c.car->speed, c.car->speed);
        const F k = keep_factor(c.g.drag_keep, c.car->slip_filter);
        const F ks = ee::mul(k, s2);
        const F d = ee::mul(c.car->p.drag_coef, ks);
        EXPECT_EQ(c.car->drag.bits, (speed < 0 ? d : -d).bits) << speed;
        EXPECT_EQ(host(c.car->drag) < 0.0f, speed > 0.0f) << speed;
        EXPECT_NEAR(std::abs(host(c.car->drag)), 0.4f * 625.0f * (0.25f + 0.75f * (1.0f - host(c.car->slip_filter))),
                    0.01f);
    }
}

TEST(Aero, DragModeTwoTakesTwentyWhateverTheSlipstream) {
    for (const float filter : {0.0f, 0.5f, 1.0f}) {
        AeroCar c(25.0f);
        // In mode 2 the factor 20.0 replaces the slipstream factor, so drag is -(0.4 x 20 x 625) =
        // -5000 for each filter value.
        c.chassis.aero_mode = 2;
        c.car->slip_filter = fl(filter);
        c.car->slip_target = fl(filter);
        c.run();
        const F s2 = ee::mul(c.car->speed, c.car->speed);
        const F ks = ee::mul(F{0x41A00000u}, s2);
        const F d = ee::mul(c.car->p.drag_coef, ks);
        EXPECT_EQ(c.car->drag.bits, (-d).bits) << filter;
    }
    AeroCar other(25.0f);
    // Mode 1 takes the ordinary path. With the filter and its target at zero the factor is 1,
    // leaving -0.4 x 625 = -250.
    other.chassis.aero_mode = 1;
    other.run();
    EXPECT_NEAR(host(other.car->drag), -0.4f * 625.0f, 0.01f);
}

// The vertical speed at 20 m/s whose flow angle is exactly `angle`.
F vz_for(F angle) {
    // The host tangent gives a guess, about 1.75 for 5 degrees, that is close but not bit exact.
    // Scanning 3000 bit patterns to either side then finds a speed for which the simulation's own
    // atan2 returns the angle.
    const F speed = fl(20.0f);
    const float guess = 20.0f * std::tan(std::abs(host(angle)));
    const F start = fl(guess);
    for (int k = -3000; k <= 3000; ++k) {
        // The sum is done in signed 64 bits so that a negative k can be added before the result is
        // narrowed to a bit pattern.
        const F vz{static_cast<std::uint32_t>(static_cast<std::int64_t>(start.bits) + k)};
        if (torv::sim::exact::atan2(rules::behaviour(), vz, speed).bits == (angle.bits & 0x7FFFFFFFu)) return vz;
    }
    // ADD_FAILURE does not stop the test: the caller goes on with a zero speed, but the test is
    // already marked as failed.
    ADD_FAILURE() << "no vertical speed gives the angle " << std::hex << angle.bits;
    return F{};
}

// The next larger vertical speed whose flow angle is above `angle`.
F vz_above(F vz, F angle) {
    // Neighbouring speeds can share one rounded angle, so a single step up may not be enough. The
    // scan goes on until the angle really exceeds the bound.
    for (int k = 0; k < 3000; ++k, vz = up_one(vz))
        if (torv::sim::exact::atan2(rules::behaviour(), vz, fl(20.0f)) > angle) return vz;
    ADD_FAILURE() << "no vertical speed above the angle " << std::hex << angle.bits;
    return vz;
}

TEST(Aero, DownforceFadesWithTheFlowAngleFromAboveAndBelow) {
    const F full = vz_for(kFullFlow);
    const F none = vz_for(kNoFlow);
    // One bit under the upper limit, where a trace of downforce must remain.
    const F inside = vz_for(down_one(kNoFlow));
    for (const bool below : {false, true}) {
        // Builds a new car for each speed, so no filter state carries over. The sign of vz selects
        // flow from above or below, and both must give the same downforce.
        const auto at = [&](F vz) {
            AeroCar c(20.0f, below ? -vz : vz);
            c.run();
            return c;
        };
        const AeroCar a = at(full);
        const F s2 = ee::mul(a.car->speed, a.car->speed);
        const F kd = keep_factor(a.g.downforce_keep, a.car->slip_filter);
        const F c_full = ee::mul(s2, kd);
        EXPECT_EQ(a.car->downforce[0].bits, ee::mul(a.car->p.downforce_coef[0], c_full).bits) << below;
        EXPECT_EQ(a.car->downforce[1].bits, ee::mul(a.car->p.downforce_coef[1], c_full).bits) << below;

        const AeroCar past = at(vz_above(full, kFullFlow));
        // The sign bit is cleared because the fade depends on the size of the angle alone.
        const F angle = F{torv::sim::exact::atan2(rules::behaviour(), past.car->vel.z, past.car->speed).bits & 0x7FFFFFFFu};
        const F left = ee::sub(kNoFlow, angle);
        // At 7.5 degrees this would be (10 - 7.5) / 5 = 0.5; it is 1 at kFullFlow and 0 at
        // kNoFlow.
        const F fade = ee::div(left, kFullFlow);
        // The fade goes into the keep factor before the squared speed does; another order could
        // round differently.
        const F kf = ee::mul(kd, fade);
        const F c_fade = ee::mul(s2, kf);
        EXPECT_EQ(past.car->downforce[1].bits, ee::mul(past.car->p.downforce_coef[1], c_fade).bits) << below;
        EXPECT_LT(host(past.car->downforce[1]), host(a.car->downforce[1]));

        EXPECT_GT(host(at(inside).car->downforce[1]), 0.0f) << below;
        EXPECT_EQ(at(none).car->downforce[1].bits, 0u) << below;
        EXPECT_EQ(at(vz_above(none, kNoFlow)).car->downforce[1].bits, 0u) << below;
        // A vertical speed equal to the forward speed is a 45 degree flow, far beyond the limit.
        EXPECT_EQ(at(fl(20.0f)).car->downforce[0].bits, 0u) << below;
    }
}

TEST(Aero, AReversingCarGetsNoDownforce) {
    AeroCar c(-20.0f);
    c.run(1, fl(1.0f));
    EXPECT_EQ(c.car->downforce[0].bits, 0u);
    EXPECT_EQ(c.car->downforce[1].bits, 0u);
    // Drag is positive here because it opposes a negative speed.
    EXPECT_GT(host(c.car->drag), 0.0f);
}

TEST(Aero, SpeedPartKindsOneTwoFiveAndSixAddRearDownforce) {
    for (int kind = 0; kind < 9; ++kind) {
        AeroCar c(20.0f);
        c.chassis.aero_term = fl(0.5f);
        const F figure = fl(0.8f);
        c.run(static_cast<std::uint8_t>(kind), figure);
        // The same car without a part supplies the front value, which no kind may change.
        AeroCar plain(20.0f);
        plain.run(0, F{});
        const F s2 = ee::mul(c.car->speed, c.car->speed);
        const F kd = keep_factor(c.g.downforce_keep, c.car->slip_filter);
        const F cc = ee::mul(s2, kd);
        const F rear = ee::mul(c.car->p.downforce_coef[1], cc);
        const F part = ee::mul(figure, cc);
        // With figure 0.8, speed squared 400 and aero_term 0.5 the part adds 0.8 x 400 x 0.5 = 160
        // to the rear's 240.
        const F share = ee::mul(part, c.chassis.aero_term);
        const bool adds = kind == 1 || kind == 2 || kind == 5 || kind == 6;
        EXPECT_EQ(c.car->downforce[1].bits, (adds ? ee::add(rear, share) : rear).bits) << kind;
        EXPECT_EQ(c.car->downforce[0].bits, plain.car->downforce[0].bits) << kind;
    }
}

// --- The low-speed hold ---

torv::sim::exact::Wheel slow_wheel(float rim, float hub_vx, float hub_vy) {
    // Value-initialised, so steer is zero and the sideways speed of the contact is just hub_vy.
    torv::sim::exact::Wheel w{};
    w.peak_force = fl(4000.0f);
    w.rim_speed = fl(rim);
    w.hub_vx = fl(hub_vx);
    w.hub_vy = fl(hub_vy);
    return w;
}

// The hold needs a non-zero peak force, a rim speed below about 1.389, a difference between rim
// and hub speed below about 0.556 and a sideways speed below about 1.111. The limits themselves
// are already outside, so each is tried exactly and one bit below.
TEST(LowSpeedHold, ZeroOutsideItsWindow) {
    struct Case {
        const char* name;
        torv::sim::exact::Wheel w;
        bool zero;
    };
    // The wheel is taken by value, so each change works on its own copy and base stays as it was
    // for the next case.
    auto with = [](torv::sim::exact::Wheel w, auto change) {
        change(w);
        return w;
    };
    const auto base = slow_wheel(0.5f, 0.5f, 0.4f);
    const Case cases[] = {
        {"inside", base, false},
        {"no_peak_force", with(base, [](auto& w) { w.peak_force = F{0x80000000u}; }), true},
        {"turning_at_the_limit", with(base, [](auto& w) { w.rim_speed = w.hub_vx = F{0x3FB1C71Cu}; }), true},
        {"turning_backward_at_the_limit", with(base, [](auto& w) { w.rim_speed = w.hub_vx = F{0xBFB1C71Cu}; }), true},
        {"turning_under_the_limit", with(base, [](auto& w) { w.rim_speed = w.hub_vx = F{0x3FB1C71Bu}; }), false},
        {"slipping_at_the_limit", with(base, [](auto& w) { w.rim_speed = F{}; w.hub_vx = F{0x3F0E38E4u}; }), true},
        {"slipping_backward_at_the_limit", with(base, [](auto& w) { w.rim_speed = F{}; w.hub_vx = F{0xBF0E38E4u}; }), true},
        {"slipping_under_the_limit", with(base, [](auto& w) { w.rim_speed = F{}; w.hub_vx = F{0x3F0E38E3u}; }), false},
        {"sliding_at_the_limit", with(base, [](auto& w) { w.hub_vy = F{0x3F8E38E4u}; }), true},
        {"sliding_backward_at_the_limit", with(base, [](auto& w) { w.hub_vy = F{0xBF8E38E4u}; }), true},
        {"sliding_under_the_limit", with(base, [](auto& w) { w.hub_vy = F{0x3F8E38E3u}; }), false},
    };
    for (const Case& c : cases) {
        const F r = rules::low_speed_hold(c.w);
        EXPECT_EQ(ee::is_zero(r), c.zero) << c.name;
        if (c.zero) {
            // Outside the window the result must be plus zero, even for backward motion or a peak
            // force of minus zero.
            EXPECT_EQ(r.bits, 0u) << c.name;
        }
    }
}

TEST(LowSpeedHold, ABumpThatVanishesAtTheEdges) {
    const auto w = slow_wheel(0.5f, 0.5f, 0.4f);
    // v = hub_vy x cos 0 + hub_vx x sin 0; (sin(v x 2.8274333) x cos(rim x 1.1309733)) x peak
    const F c0 = ee::cos(w.steer);
    const F p1 = ee::mul(w.hub_vy, c0);
    const F s0 = ee::sin(w.steer);
    const F p2 = ee::mul(w.hub_vx, s0);
    const F v = ee::add(p1, p2);
    // The factor places the window's edge at a zero of the sine: 1.1111 x 2.8274 is pi.
    const F a = ee::mul(v, F{0x4034F4ABu});
    const F sa = ee::sin(a);
    // Likewise 1.3889 x 1.1310 is half of pi, where the cosine is zero. For this wheel the result
    // is about 0.905 x 0.844 x 4000 = 3056.
    const F b = ee::mul(w.rim_speed, F{0x3F90C3BCu});
    const F cb = ee::cos(b);
    const F m = ee::mul(sa, cb);
    const F expected = ee::mul(m, w.peak_force);
    EXPECT_EQ(rules::low_speed_hold(w).bits, expected.bits);
    EXPECT_NEAR(host(expected), 4000.0f * std::sin(0.4f * 2.8274333f) * std::cos(0.5f * 1.1309733f), 1.0f);
    // Just inside either edge the hold is all but gone.
    const F side_edge = rules::low_speed_hold(slow_wheel(0.5f, 0.5f, host(F{0x3F8E38E3u})));
    // Hub and rim speed are equal, so the slip limit stays out of play and only the turning limit
    // is approached.
    const F turn_edge = rules::low_speed_hold(slow_wheel(host(F{0x3FB1C71Bu}), host(F{0x3FB1C71Bu}), 0.4f));
    EXPECT_LT(std::abs(host(side_edge)), 0.01f);
    EXPECT_LT(std::abs(host(turn_edge)), 0.01f);
    // A small but non-zero value shows that the formula ran, not the early zero outside the
    // window.
    EXPECT_GT(std::abs(host(side_edge)), 0.0f);
    // It pushes against the sideways creep.
    EXPECT_LT(host(rules::low_speed_hold(slow_wheel(0.5f, 0.5f, -0.4f))), 0.0f);
}

// --- Lateral and yaw ---

// A four-wheeled car whose rear wheels are levered behind and the front ahead, every tyre
// force across the wheels.
struct YawCar {
    std::unique_ptr<Record> r = std::make_unique<Record>();
    rules::SlipForceGlobals globals{};

    YawCar() {
        // The levers and end marks are then overwritten, because the default layout makes no yaw
        // from side forces.
        r->layout = rules::default_wheel_layout();
        for (int i = 0; i < 4; ++i) {
            r->layout.bytes[35 + i] = i < 2 ? 0 : 1;           // lever
            r->layout.bytes[43 + i] = i < 2 ? 1 : 0xFF;        // end mark
        }
        auto& c = r->car;
        c.dt = kStep;
        c.p.half_track = {fl(0.75f), fl(0.8f)};
        c.p.dist_front = fl(1.2f);
        c.p.dist_rear = fl(1.4f);
        c.p.inv_yaw_inertia = fl(0.0005f);
        r->extra.chassis.mass_with_fuel = fl(1200.0f);
        for (auto& t : r->extra.tire.tire) {
            t.grip = kOne;
            t.mu.fill(kOne);
        }
        r->extra.tire.combine_mode = {1, 1, 1, 1};
        for (int i = 0; i < 4; ++i) {
            auto& w = c.w[i];
            // Negative tyre force gives a positive side force: 2 x 2000 + 2 x 1500 is about 7000 N
            // in total.
            w.force_a = fl(i < 2 ? -2000.0f : -1500.0f);
            w.fx_drive = fl(i < 2 ? 0.0f : 300.0f);
            w.steer = fl(i < 2 ? 0.1f : 0.0f);
            w.rim_speed = fl(20.0f);
        }
    }
    void run(bool airborne = false) {
        // The final nullptr means no driver grips; the test that needs them calls the rule
        // directly.
        rules::lateral_yaw(r->car, r->extra.chassis, r->extra.tire, r->layout, airborne, globals, nullptr);
    }
};

TEST(LateralYaw, AYIsTheSideForceOverTheChassisMassAlone) {
    YawCar y;
    // Wheel masses that would change the quotient if the rule added them to the chassis mass.
    y.r->car.p.wheel_mass = {fl(30.0f), fl(30.0f)};
    y.run();
    const auto& f = y.r->extra.chassis.lateral_force;
    // Summed one by one in wheel order, since float addition depends on its order.
    const F s01 = ee::add(f[0], f[1]);
    const F s012 = ee::add(s01, f[2]);
    const F side = ee::add(s012, f[3]);
    EXPECT_EQ(y.r->car.a_y.bits, ee::div(side, fl(1200.0f)).bits);
    // The wide tolerance leaves room for the front steer: cos 0.1 cuts the front share by about
    // half a percent, giving some 5.82 instead of 5.83.
    EXPECT_NEAR(host(y.r->car.a_y), 7000.0f / 1200.0f, 0.1f);
    // lat_g = (a_y x 4) / four grips of 1.0
    const F n = ee::from_int(4);
    const F an = ee::mul(y.r->car.a_y, n);
    EXPECT_EQ(y.r->car.lat_g.bits, ee::div(an, fl(4.0f)).bits);
}

TEST(LateralYaw, TheYawRateIsHeldAtATurnASecondWithItsSign) {
    for (const float sign : {1.0f, -1.0f}) {
        YawCar y;
        // The car's side forces turn it by about -600 N m: against the inverse inertia's sign.
        y.r->car.p.inv_yaw_inertia = fl(-sign * 1.0f);
        // Starts just under the limit. About 576 N m at an inverse inertia of 1.0 adds some 9.6
        // rad/s in one step, far past it.
        y.r->car.yaw_rate = fl(sign * 6.28f);
        y.run();
        EXPECT_EQ(y.r->car.yaw_rate.bits, (sign > 0 ? kTurn : -kTurn).bits) << sign;
        // With almost no yaw response the rate stays near 6.0, below the limit, and must not be
        // replaced by it.
        y.r->car.p.inv_yaw_inertia = fl(-sign * 1e-9f);
        y.r->car.yaw_rate = fl(sign * 6.0f);
        y.run();
        EXPECT_NE(y.r->car.yaw_rate.bits & 0x7FFFFFFFu, kTurn.bits) << sign;
    }
}

TEST(LateralYaw, WhileAirborneOnlyTheSideFiguresBecomeZero) {
    YawCar y;
    auto& c = y.r->car;
    // The figures get non-zero starting values so that clearing or advancing one of them by
    // mistake would show.
    c.yaw_rate = fl(0.3f);
    c.yaw_accel = fl(0.2f);
    c.a_y = fl(4.0f);
    c.lat_g = fl(0.5f);
    y.r->extra.chassis.yaw_lag = fl(0.1f);
    y.r->extra.chassis.yaw_lag_step = fl(-0.2f);
    y.r->extra.chassis.lateral_force = {fl(1.0f), fl(2.0f), fl(3.0f), fl(4.0f)};
    // A byte copy taken before the run. The three figures that should become zero are cleared in
    // it afterwards, so comparing whole records proves that nothing else was touched.
    auto before = std::make_unique<Record>();
    std::memcpy(before.get(), y.r.get(), sizeof(Record));
    y.run(true);
    EXPECT_EQ(c.a_y.bits, 0u);
    EXPECT_EQ(c.lat_g.bits, 0u);
    for (const F f : y.r->extra.chassis.lateral_force) EXPECT_EQ(f.bits, 0u);
    before->car.a_y = F{};
    before->car.lat_g = F{};
    before->extra.chassis.lateral_force = {};
    EXPECT_EQ(std::memcmp(before.get(), y.r.get(), sizeof(Record)), 0);
}

TEST(LateralYaw, TheSteeringOffsetActsOnlyInsideTheCall) {
    YawCar plain;
    plain.run();
    for (const int mode : {1, 2}) {
        YawCar y;
        y.globals.steer_mode = mode;
        y.r->extra.tire.steer_offset = {fl(0.05f), fl(0.05f), fl(-0.05f), fl(-0.05f)};
        y.run();
        for (int i = 0; i < 4; ++i) {
            // The wheel's own steer must come back bit for bit, although the side forces were
            // computed with the offset.
            EXPECT_EQ(y.r->car.w[i].steer.bits, plain.r->car.w[i].steer.bits) << mode << " " << i;
            EXPECT_NE(y.r->extra.chassis.lateral_force[i].bits, plain.r->extra.chassis.lateral_force[i].bits)
                << mode << " " << i;
        }
    }
    // Mode 2 takes the offset alone: a zero offset on every wheel is a car with no steer.
    YawCar offset_only;
    offset_only.globals.steer_mode = 2;
    offset_only.run();
    YawCar straight;
    for (auto& w : straight.r->car.w) w.steer = F{};
    straight.run();
    EXPECT_EQ(offset_only.r->car.a_y.bits, straight.r->car.a_y.bits);
    EXPECT_EQ(offset_only.r->car.w[0].steer.bits, fl(0.1f).bits);
}

TEST(LateralYaw, TheLagFilterStepsAFixedSixtiethWhateverTheStep) {
    YawCar a, b;
    // Half a second against 1/60: the lag values must agree while the yaw rate, which does use dt,
    // must differ.
    b.r->car.dt = fl(0.5f);
    for (YawCar* y : {&a, &b}) {
        y->r->extra.chassis.yaw_lag = fl(0.25f);
        y->r->extra.chassis.yaw_lag_step = fl(-1.5f);
        y->run();
    }
    EXPECT_EQ(a.r->extra.chassis.yaw_lag.bits, b.r->extra.chassis.yaw_lag.bits);
    EXPECT_EQ(a.r->extra.chassis.yaw_lag_step.bits, b.r->extra.chassis.yaw_lag_step.bits);
    EXPECT_NE(a.r->car.yaw_rate.bits, b.r->car.yaw_rate.bits);
    // r = rate + (((accel - lag) x 500) - (rate x 20)) x 1/60; lag = lag + r x 1/60
    const F d = ee::sub(a.r->car.yaw_accel, fl(0.25f));
    // 500 pulls the lag towards the yaw acceleration and 20 damps its rate. With an acceleration
    // of about -0.288 this is -269 + 30 = -239, so the rate goes from -1.5 to about -5.48.
    const F g = ee::mul(d, F{0x43FA0000u});
    const F damp = ee::mul(fl(-1.5f), F{0x41A00000u});
    const F q = ee::sub(g, damp);
    const F qs = ee::mul(q, kStep);
    const F r = ee::add(fl(-1.5f), qs);
    // The lag advances with the rate just computed, not the old one: 0.25 - 5.48 / 60 is about
    // 0.159.
    const F rs = ee::mul(r, kStep);
    EXPECT_EQ(a.r->extra.chassis.yaw_lag_step.bits, r.bits);
    EXPECT_EQ(a.r->extra.chassis.yaw_lag.bits, ee::add(fl(0.25f), rs).bits);
}

TEST(LateralYaw, LeverBytesUseTheirLowestBitOnly) {
    YawCar a, b;
    // 0xFE and 0xFF end in 0 and 1, the same lowest bits as the fixture's 0 and 1.
    for (int i = 0; i < 4; ++i) b.r->layout.bytes[35 + i] = i < 2 ? 0xFE : 0xFF;
    for (int i = 0; i < 4; ++i) b.r->layout.bytes[19 + i] = 0xFF; // the axle byte plays no part
    a.run();
    b.run();
    EXPECT_EQ(a.r->car.yaw_accel.bits, b.r->car.yaw_accel.bits);
    // Front side forces of about 2000 N at 1.2 m ahead against rear ones of 1500 N at 1.4 m
    // behind: about -600 N m.
    const float front = 2.0f * 1.2f * 2000.0f * std::cos(0.1f);
    // About (-4776 + 4200) x 0.0005 = -0.288.
    EXPECT_NEAR(host(a.r->car.yaw_accel), (-front + 2.0f * 1.4f * 1500.0f) * 0.0005f, 0.001f);
    YawCar all_front;
    // 0x10 has its lowest bit clear, so the rear wheels take the front distance of 1.2 instead of
    // 1.4. Their moment keeps its sign, and the result is about -0.588.
    for (int i = 0; i < 4; ++i) all_front.r->layout.bytes[35 + i] = 0x10;
    all_front.run();
    EXPECT_NEAR(host(all_front.r->car.yaw_accel), (-front + 2.0f * 1.2f * 1500.0f) * 0.0005f, 0.001f);
}

TEST(LateralYaw, TheDefaultLayoutMakesNoYawFromSideForces) {
    YawCar y;
    // Undoes the fixture's levers and end marks.
    y.r->layout = rules::default_wheel_layout();
    for (auto& w : y.r->car.w) {
        // Drive force and steer are cleared so that only pure side forces are left to act.
        w.fx_drive = F{};
        w.steer = F{};
    }
    y.run();
    EXPECT_GT(host(y.r->car.a_y), 1.0f);
    EXPECT_TRUE(ee::is_zero(y.r->car.yaw_accel));
}

TEST(LateralYaw, ZeroMassAndZeroGripGiveTheLargestValue) {
    YawCar y;
    y.r->extra.chassis.mass_with_fuel = F{};
    for (auto& t : y.r->extra.tire.tire) t.grip = F{};
    y.run();
    // Division by zero here gives the largest bit pattern, not an infinity. The sign is masked off
    // because only the size is checked.
    EXPECT_EQ(y.r->car.a_y.bits & 0x7FFFFFFFu, 0x7FFFFFFFu);
    EXPECT_EQ(y.r->car.lat_g.bits & 0x7FFFFFFFu, 0x7FFFFFFFu);
}

TEST(LateralYaw, DriverGripsScaleTheGripSum) {
    YawCar a, b;
    a.run();
    // Three equal entries, so the result does not depend on which one a wheel uses. Grips of 2.0
    // raise the sum from 4 to 8, which halves lat_g and leaves a_y alone.
    const std::array<F, 3> grips{fl(2.0f), fl(2.0f), fl(2.0f)};
    rules::lateral_yaw(b.r->car, b.r->extra.chassis, b.r->extra.tire, b.r->layout, false, b.globals, &grips);
    EXPECT_EQ(b.r->car.a_y.bits, a.r->car.a_y.bits);
    EXPECT_NEAR(host(b.r->car.lat_g), host(a.r->car.lat_g) / 2.0f, 1e-5f);
}

} // namespace
