// The attitude step, its tyre-force terms and the start and pit hold against their plain
// transcription on seeded random cars over the eight releases at both step rates, the release
// constants by their bits, and the hold's phases, placing, heading approach and clamps.

#include "engine/third_game_physics/attitude.h"
#include "engine/third_game_physics/body_axes.h"

#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/table_readers.h"
#include "tests/engine/third_game_physics/body_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/body_cars.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::sim::Program;
namespace plain = kelv::test::body_plain;

// XORed into a float's bits it flips the sign alone, so an expected value is negated without
// rounding, zero included.
constexpr std::uint32_t kSign = 0x80000000u;

// Runs each TEST_P below once for every pair of release and step rate. The two cars it hands out
// differ in purpose: still() gives results that can be worked out by hand, sloped() gives a car
// whose pitch, roll and vertical speed visibly change in a step.
class AttitudeReleases : public kelv::test::EachReleaseAndRate {
protected:
    // Releases 6 and 7 use the smaller constants, which matches the rows of the constants test
    // that carry no override.
    bool late() const { return std::get<0>(GetParam()) > 5; }
    // A level car at rest with no forces on it, its axes built.
    Car still() const {
        Car car{};
        car.emulation = kelv::test::body_behaviour(release(), rate());
        car.dt = from_host(1.0f / static_cast<float>(rate()));
        car.p.dist_front = from_host(1.2f);
        car.p.dist_rear = from_host(1.4f);
        car.p.inv_sprung_mass = from_host(1.0f / 1100.0f);
        // The body starts 3.0 above the ground point, well over the hold's lift of about 0.3. A
        // test that wants the hold to act has to lower pos.z itself.
        car.pos.z = from_host(5.0f);
        car.ground_pos.z = from_host(2.0f);
        car.heading = from_host(0.4f);
        // Comes last because the axes are built from the angles; up.z is read by the free-fall
        // check and must already match the heading set above.
        body_axes(car);
        return car;
    }
    Car sloped() const {
        return kelv::test::body_car_on_slope(release(), rate());
    }
};

INSTANTIATE_TEST_SUITE_P(EightReleasesTwoRates, AttitudeReleases, kelv::test::eight_releases_two_rates());

// Compares the library with the plain rules function by function before the whole step, so a
// failure points at the smallest part that differs.
TEST_P(AttitudeReleases, StepsEqualThePlainRulesOnRandomCars) {
    // The seed is distinct for each parameter pair and fixed between runs: release 3 at 50 gives
    // 4600 + 350 = 4950. A failing n can therefore be replayed.
    kelv::test::BodyRandom random(4600u + static_cast<unsigned>(std::get<0>(GetParam()) * 100 + rate()));
    for (int n = 0; n < 600; ++n) {
        const Car base = random.car(release(), rate());
        const F target = random.angle();
        SCOPED_TRACE(n);

        F t1, t2, p1, p2;
        pitch_terms(base, t1, t2);
        plain::pitch_terms(base, p1, p2);
        ASSERT_EQ(t1.bits, p1.bits);
        ASSERT_EQ(t2.bits, p2.bits);

        // Both sides restart from base before each call, since the functions change the car and a
        // difference would otherwise leak into the next comparison.
        Car fast = base, slow = base;
        const F lift = random.f(-1, 1);
        // The return value and the changed car are checked separately, because a function could
        // report the right result and still write a wrong field.
        ASSERT_EQ(spawn_settle(fast, lift), plain::spawn_settle(slow, lift));
        ASSERT_EQ(first_difference(fast, slow), "");

        fast = base, slow = base;
        ASSERT_EQ(spawn_hold(fast, target), plain::spawn_hold(slow, target));
        ASSERT_EQ(first_difference(fast, slow), "");

        fast = base, slow = base;
        attitude(fast, target);
        plain::attitude(slow, target);
        ASSERT_EQ(first_difference(fast, slow), "");
    }
}

// Covers the whole 16-bit range rather than samples, so both edges of each phase and the negative
// lifts above the starting count are included.
TEST(AttitudeHold, OffsetEqualsThePlainRulesForEveryCounter) {
    for (const bool fifty : {false, true}) {
        for (int hold = 0; hold <= 65535; ++hold) {
            int phase = -1, plain_phase = -1;
            const F lift = spawn_offset(hold, phase, fifty);
            const F expected = plain::spawn_offset(hold, plain_phase, fifty);
            ASSERT_EQ(lift.bits, expected.bits) << hold << (fifty ? " at 50" : " at 60");
            ASSERT_EQ(phase, plain_phase) << hold;
        }
    }
}

// At 60 a second a hold of 270 or more is phase 1, 269 down to 30 is phase 2 and anything lower is
// phase 0. At 50 the edges are 225 and 25. The lift changes in phase 1, is constant in phase 2 and
// is +0 in phase 0.
struct OffsetCase {
    int hold;
    bool fifty;
    int phase;
    std::uint32_t lift; // bits
};

// The count passed in is 300 minus the hold at 60 a second and 250 minus the hold at 50, so a hold
// of 271 gives 29 of 30 steps, about 0.29. The product is taken before the quotient; the other
// order could round to different bits.
F rising(int steps_left, int steps) {
    return torv::ee::div(torv::ee::mul(from_int(steps_left), F{0x3E999999u}), from_int(steps));
}

TEST(AttitudeHold, PhasesAndLiftsAtTheLimits) {
    const OffsetCase cases[] = {
        {300, false, 1, 0u},
        {271, false, 1, rising(29, 30).bits},
        {270, false, 1, rising(30, 30).bits},
        {269, false, 2, 0x3E999999u},
        {120, false, 2, 0x3E999999u},
        {30, false, 2, 0x3E999999u},
        {29, false, 0, 0u},
        {0, false, 0, 0u},
        {301, false, 1, rising(-1, 30).bits},
        {65535, false, 1, rising(300 - 65535, 30).bits},
        {250, true, 1, 0u},
        {249, true, 1, rising(1, 25).bits},
        {225, true, 1, rising(25, 25).bits},
        {224, true, 2, 0x3E999999u},
        {100, true, 2, 0x3E999999u},
        {25, true, 2, 0x3E999999u},
        {24, true, 0, 0u},
        {300, true, 1, rising(-50, 25).bits},
    };
    for (const OffsetCase& c : cases) {
        // Starts at a value no phase has, so a call that leaves the phase unwritten fails.
        int phase = -1;
        EXPECT_EQ(spawn_offset(c.hold, phase, c.fifty).bits, c.lift) << c.hold << (c.fifty ? " at 50" : " at 60");
        EXPECT_EQ(phase, c.phase) << c.hold;
    }
    // The named values: (29 x 0.29999998) / 30, and a hold past the pit value lowers the body.
    EXPECT_EQ(rising(29, 30).bits, torv::ee::div(torv::ee::mul(F{0x41E80000u}, F{0x3E999999u}), F{0x41F00000u}).bits);
    // -65235 x 0.3 / 30 is about -652, so the lift is not clamped at zero.
    EXPECT_TRUE(rising(300 - 65535, 30) < F{});
    EXPECT_EQ(kHoldLift.bits, 0x3E999999u);
}

struct ConstantCase {
    int release;
    std::uint8_t soft_doubles; // override, 255 for the release's own
    bool late;
};

// The last four rows separate the rule from the release: release 0 with the override 6 gets the
// later constants, and release 7 with 5 gets the earlier ones. Code that chose by release number
// alone would fail there.
TEST(AttitudeConstants, ByTheReleaseThatTheSoftDoublesFollow) {
    const ConstantCase cases[] = {{0, 255, false}, {1, 255, false}, {2, 255, false}, {3, 255, false},
                                  {4, 255, false}, {5, 255, false}, {6, 255, true},  {7, 255, true},
                                  {0, 6, true},    {7, 5, false},   {2, 7, true},    {6, 0, false}};
    for (const ConstantCase& c : cases) {
        torv::sim::Behaviour b = torv::sim::own_behaviour(static_cast<Program>(c.release));
        b.overrides[static_cast<int>(torv::sim::Rule::soft_doubles)] = c.soft_doubles;
        const BodyConstants& k = body_constants(b);
        SCOPED_TRACE(c.release);
        EXPECT_EQ(k.rate_limit.bits, c.late ? 0x3FC90FDAu : 0x3FC90FDBu);
        EXPECT_EQ(k.angle_limit.bits, c.late ? 0x3F490FD9u : 0x3F490FDBu);
        EXPECT_EQ(k.gravity.bits, c.late ? 0x411CCCCCu : 0x411CCCCDu);
        EXPECT_EQ(k.turn_rate.bits, c.late ? 0x3F060A90u : 0x3F060A92u);
    }
}

TEST_P(AttitudeReleases, WithoutHoldTheFullStepRuns) {
    Car car = sloped();
    car.hold = 0;
    car.pos.z = car.ground_pos.z; // would be placed by a hold
    const Car before = car;
    attitude(car, from_host(2.0f));
    EXPECT_NE(car.pitch.bits, before.pitch.bits);
    EXPECT_NE(car.roll.bits, before.roll.bits);
    EXPECT_NE(car.vel.z.bits, before.vel.z.bits);
    // Without a hold the step changes the angles and the vertical speed but writes neither the
    // heading nor the height.
    EXPECT_EQ(car.heading.bits, before.heading.bits);
    EXPECT_EQ(car.pos.z.bits, before.pos.z.bits);

    // No forces: the body falls by dt x G and feels -up.z x G.
    Car still_car = still();
    const F g = late() ? F{0x411CCCCCu} : F{0x411CCCCDu};
    attitude(still_car, F{});
    // The speed starts at zero, so the sum adds no rounding and the result is exactly the negated
    // product.
    EXPECT_EQ(still_car.vel.z.bits, torv::ee::mul(still_car.dt, g).bits ^ kSign);
    EXPECT_EQ(still_car.heave_acc.bits, torv::ee::mul(still_car.up.z, g).bits ^ kSign); // +0 - up.z x G
}

TEST_P(AttitudeReleases, ABodyAboveTheLiftedHeightFallsDuringAHold) {
    Car car = still();
    car.hold = 150; // phase 2 at either rate
    // Just past the limit: the ground is at 2.0 and the lifted height near 2.3, so the body sits
    // near 2.301. The sum is built in the same order as the lifted height in the next test, which
    // keeps both on the same rounded limit.
    car.pos.z = torv::ee::add(torv::ee::add(car.ground_pos.z, kHoldLift), from_host(0.001f));
    car.vel.z = from_host(-0.5f);
    // A target well away from the heading, so a hold that wrongly took effect would show as a
    // turn.
    const F target = torv::ee::add(car.heading, from_host(0.3f));
    const Car before = car;
    attitude(car, target);
    EXPECT_TRUE(car.vel.z < before.vel.z);
    EXPECT_EQ(car.pos.z.bits, before.pos.z.bits);
    EXPECT_EQ(car.heading.bits, before.heading.bits); // no turn without the hold
}

TEST_P(AttitudeReleases, ABodyAtOrBelowTheLiftedHeightIsPlacedLevelAndStill) {
    // The 0.0 case is the limit itself: a body exactly at the lifted height is already placed.
    for (const float below : {0.0f, 0.25f, 3.0f}) {
        Car car = sloped();
        car.hold = 150;
        const F lifted = torv::ee::add(car.ground_pos.z, kHoldLift);
        car.pos.z = torv::ee::sub(lifted, from_host(below));
        const Car before = car;
        // Aiming at the current heading keeps the phase 2 turn out of this check.
        attitude(car, car.heading);
        SCOPED_TRACE(below);
        EXPECT_EQ(car.pos.z.bits, lifted.bits);
        for (const F v : {car.pitch, car.roll, car.pitch_rate, car.roll_rate, car.vel.z}) EXPECT_EQ(v.bits, 0u);
        // No moment, heave or gravity: the rest of the velocity and the felt acceleration stand.
        EXPECT_EQ(car.vel.x.bits, before.vel.x.bits);
        EXPECT_EQ(car.vel.y.bits, before.vel.y.bits);
        EXPECT_EQ(car.heave_acc.bits, before.heave_acc.bits);
        // Rebuilding the axes on a copy must change nothing, which shows that the hold already
        // rebuilt them after levelling the body.
        Car level = car;
        body_axes(level);
        EXPECT_EQ(first_difference(car, level), "");
    }
}

TEST_P(AttitudeReleases, TheHoldTurnsTowardsTheTargetHeading) {
    const F turn = late() ? F{0x3F060A90u} : F{0x3F060A92u};
    Car car = still();
    car.hold = 200;
    // On the ground point the body is below the lifted height, so the hold takes over in every
    // case that follows.
    car.pos.z = car.ground_pos.z;
    const F step = torv::ee::mul(car.dt, turn);

    // 0.005 away: reached in one step (a step is about 0.0087, or 0.0105 at 50 a second).
    Car near = car;
    const F close = torv::ee::add(car.heading, from_host(0.005f));
    attitude(near, close);
    EXPECT_EQ(near.heading.bits, close.bits);

    // 0.02 either way: one step of dt x K30.
    Car ahead = car;
    attitude(ahead, torv::ee::add(car.heading, from_host(0.02f)));
    EXPECT_EQ(ahead.heading.bits, torv::ee::add(car.heading, step).bits);
    Car behind = car;
    attitude(behind, torv::ee::sub(car.heading, from_host(0.02f)));
    EXPECT_EQ(behind.heading.bits, torv::ee::sub(car.heading, step).bits);

    // Across the wrap the short way: from just below π to just above -π turns up.
    Car wrap = car;
    wrap.heading = from_host(3.1f);
    attitude(wrap, from_host(-3.1f));
    EXPECT_EQ(wrap.heading.bits, torv::ee::add(from_host(3.1f), step).bits);
    wrap.heading = from_host(-3.1f);
    attitude(wrap, from_host(3.1f));
    EXPECT_EQ(wrap.heading.bits, torv::ee::sub(from_host(-3.1f), step).bits);

    // The axes follow the new heading.
    Vec3 f, l, u;
    euler_axes(F{}, F{}, ahead.heading, f, l, u);
    EXPECT_EQ(ahead.fwd.x.bits, f.x.bits);
    EXPECT_EQ(ahead.fwd.y.bits, f.y.bits);

    // Outside phase 2 the heading stays.
    Car rising_car = car;
    // 290 is phase 1 at both rates, so the body is lifted but not turned.
    rising_car.hold = 290;
    attitude(rising_car, torv::ee::add(car.heading, from_host(0.02f)));
    EXPECT_EQ(rising_car.heading.bits, car.heading.bits);
}

TEST_P(AttitudeReleases, RatesAndAnglesAreClamped) {
    const F k90 = late() ? F{0x3FC90FDAu} : F{0x3FC90FDBu};
    const F k45 = late() ? F{0x3F490FD9u} : F{0x3F490FDBu};
    for (const bool negative : {false, true}) {
        const F sign = negative ? F{0xBF800000u} : F{0x3F800000u};
        SCOPED_TRACE(negative);

        // A moment that pushes both rates far past K90 from a level body.
        Car car = still();
        car.body_force[0] = torv::ee::mul(sign, from_host(1e6f));
        car.p.pitch_lever = {from_host(1.0f), from_host(1.0f)};
        car.p.roll_lever = {from_host(1.0f), from_host(1.0f)};
        attitude(car, F{});
        EXPECT_EQ(car.pitch_rate.bits, k90.bits ^ (negative ? kSign : 0u));
        EXPECT_EQ(car.roll_rate.bits, k90.bits ^ (negative ? kSign : 0u));
        // The pitch started at zero, so this equality holds only if the rate is clamped before it
        // is integrated into the angle.
        EXPECT_EQ(car.pitch.bits, torv::ee::mul(car.pitch_rate, car.dt).bits);

        // Angles pushed past K45 stop at K45 with their rates +0.
        Car tilted = still();
        // Both angles start just inside the limit of about 0.785 and cross it in one step: 0.78 +
        // 1.2 / 60 = 0.80. The rates stay below their own limit, so only the angle clamp acts.
        tilted.pitch = torv::ee::mul(sign, from_host(0.78f));
        tilted.roll = torv::ee::mul(sign, from_host(0.785f));
        tilted.pitch_rate = torv::ee::mul(sign, from_host(1.2f));
        tilted.roll_rate = torv::ee::mul(sign, from_host(1.5f));
        attitude(tilted, F{});
        EXPECT_EQ(tilted.pitch.bits, k45.bits ^ (negative ? kSign : 0u));
        EXPECT_EQ(tilted.roll.bits, k45.bits ^ (negative ? kSign : 0u));
        EXPECT_EQ(tilted.pitch_rate.bits, 0u);
        EXPECT_EQ(tilted.roll_rate.bits, 0u);
    }

    // An angle stepped to exactly zero keeps its rate.
    Car zeroed = still();
    zeroed.pitch_rate = from_host(0.6f);
    // Set to the exact negative of the coming increment, so the sum is +0. It tells a rate cleared
    // by the angle limit from one cleared merely because the angle is zero.
    zeroed.pitch = torv::ee::mul(zeroed.pitch_rate, zeroed.dt) ^ kSign;
    attitude(zeroed, F{});
    EXPECT_EQ(zeroed.pitch.bits, 0u);
    EXPECT_EQ(zeroed.pitch_rate.bits, from_host(0.6f).bits);
}

TEST(AttitudeConstants, TheLaterLimitsAreTheSmallerOnes) {
    EXPECT_TRUE(kBodyLate.rate_limit < kBodyEarly.rate_limit);
    EXPECT_TRUE(kBodyLate.angle_limit < kBodyEarly.angle_limit);
    EXPECT_TRUE(kBodyLate.gravity < kBodyEarly.gravity);
    // The paired constants share an exponent, so subtracting their bits counts the neighbouring
    // floats between them.
    EXPECT_EQ(kBodyEarly.angle_limit.bits - kBodyLate.angle_limit.bits, 2u);
    EXPECT_EQ(kBodyEarly.turn_rate.bits - kBodyLate.turn_rate.bits, 2u);
}

TEST_P(AttitudeReleases, TyreForceTermsOfASlopedCar) {
    const Car car = sloped();
    F t1, t2;
    pitch_terms(car, t1, t2);
    // Front wheels braked forward, rear wheels driven: both terms are made of every wheel.
    Car front_only = car;
    // Clears the two rear wheels only, so any change in a term must come from the rear and what
    // remains is the front's share.
    for (int i = 2; i < 4; ++i) front_only.w[i].fx_drive = front_only.w[i].fx_brake = F{};
    F f1, f2;
    pitch_terms(front_only, f1, f2);
    EXPECT_NE(t1.bits, f1.bits);
    EXPECT_NE(t2.bits, f2.bits);
    EXPECT_TRUE(f2 < F{}); // front braking: d < 0 added
}

} // namespace
