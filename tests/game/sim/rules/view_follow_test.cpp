// The view's followers against a plain transcription of their rules (one console operation a
// line) over seeded random cars, states and follow constants, and a follower catching up with
// a car that has turned across the half turn.

#include "game/sim/rules/view_follow.h"

#include "engine/base/ee_float.h"
#include "engine/sim/exact/angle.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;

// The angle helpers take the release as an argument; the transcription uses this one for every
// difference and wrap.
constexpr auto kRelease = torv::sim::Program::ombrel_third_asia;

F fl(float f) { return ee::from_host(f); }
F diff(F a, F b) { return torv::sim::exact::angle_diff(a, b, kRelease); }
F wrap(F a) { return torv::sim::exact::angle_wrap(a, kRelease); }

// Heading and pitch are both damped springs, but they differ: the heading averages its old and new
// acceleration and takes its gains from the table, while the pitch uses the new acceleration alone
// with fixed gains. Each operation rounds, so joining or reordering lines could change the last
// bit.
void plain(Car& car, rules::ViewState& s, const rules::FeelTables& t) {
    const F step{0x3C888888u};
    const F d = diff(car.heading, s.view_heading);
    const F spring = ee::mul(d, t.follow_spring);
    const F damp = ee::mul(s.heading_rate, t.follow_damping);
    const F acc = ee::sub(spring, damp);
    const F both = ee::add(s.heading_accel, acc);
    const F mean = ee::mul(both, F{0x3F000000u});
    const F inc = ee::mul(mean, step);
    // Stored only after the mean has used the previous value; earlier, the mean would be the new
    // acceleration twice.
    s.heading_accel = acc;
    s.heading_rate = ee::add(s.heading_rate, inc);
    // The rate has just been updated, and it is the new rate that moves the view.
    const F move = ee::mul(s.heading_rate, step);
    const F moved = ee::add(s.view_heading, move);
    s.view_heading = wrap(moved);
    // Measured after the move, against the wrapped heading, so it is the lag that remains and not
    // the one the spring acted on.
    car.lag_heading_diff = diff(car.heading, s.view_heading);
    const F pd = diff(car.pitch, s.view_pitch);
    const F pspring = ee::mul(pd, F{0x41A00000u});
    const F pdamp = ee::mul(s.pitch_rate, F{0x41200000u});
    const F pacc = ee::sub(pspring, pdamp);
    const F pinc = ee::mul(pacc, step);
    s.pitch_rate = ee::add(s.pitch_rate, pinc);
    const F pmove = ee::mul(s.pitch_rate, step);
    const F pmoved = ee::add(s.view_pitch, pmove);
    s.view_pitch = wrap(pmoved);
    car.lag_pitch_diff = diff(car.pitch, s.view_pitch);
}

TEST(ViewFollow, AgreesWithThePlainRulesOnRandomStates) {
    kelv::test::EeRandom rnd(1072);
    auto car = std::make_unique<Car>();
    auto want_car = std::make_unique<Car>();
    for (int round = 0; round < 10000; ++round) {
        rules::FeelTables t;
        t.follow_spring = rnd.f(0.0f, 60.0f);
        t.follow_damping = rnd.f(0.0f, 20.0f);
        // Goes beyond a full turn either way, so the difference has to be brought back into range
        // and not merely subtracted.
        car->heading = rnd.f(-7.0f, 7.0f);
        car->pitch = rnd.f(-1.0f, 1.0f);
        car->lag_heading_diff = rnd.f(-1.0f, 1.0f);
        rules::ViewState s;
        s.view_heading = rnd.f(-3.5f, 3.5f);
        s.heading_rate = rnd.f(-5.0f, 5.0f);
        s.heading_accel = rnd.f(-50.0f, 50.0f);
        s.view_pitch = rnd.f(-1.0f, 1.0f);
        s.pitch_rate = rnd.f(-5.0f, 5.0f);
        // view_follow has no business with the jolt; a value here lets the comparison of the whole
        // state show any write to it.
        s.jolt_long = rnd.f(-1.0f, 1.0f);
        *want_car = *car;
        rules::ViewState want = s;
        rules::view_follow(*car, s, t);
        plain(*want_car, want, t);
        ASSERT_EQ(std::memcmp(&s, &want, sizeof s), 0) << "round " << round;
        ASSERT_EQ(car->lag_heading_diff.bits, want_car->lag_heading_diff.bits) << "round " << round;
        ASSERT_EQ(car->lag_pitch_diff.bits, want_car->lag_pitch_diff.bits) << "round " << round;
    }
}

// A car at 3.1 rad with the view at -3.1: the follower turns the short way, across the half
// turn, and settles on the car's heading and pitch.
TEST(ViewFollow, TheViewCatchesUpTheShortWayRound) {
    auto car = std::make_unique<Car>();
    car->heading = fl(3.1f);
    car->pitch = fl(0.2f);
    rules::FeelTables t;
    t.follow_spring = fl(40.0f);
    t.follow_damping = fl(12.0f);
    rules::ViewState s;
    s.view_heading = fl(-3.1f);
    rules::view_follow(*car, s, t);
    // The plain difference is 3.1 + 3.1 = 6.2, but the short way is 6.2 - 2 pi, about -0.083, so
    // the first step must already give a negative rate. It is checked at once because the rate
    // dies away as the view settles.
    EXPECT_LT(s.heading_rate, F{}) << "turning down through -pi";
    for (int i = 0; i < 600; ++i) rules::view_follow(*car, s, t);
    EXPECT_NEAR(ee::to_host(car->lag_heading_diff), 0.0f, 1e-3f);
    EXPECT_NEAR(ee::to_host(car->lag_pitch_diff), 0.0f, 1e-3f);
    EXPECT_NEAR(ee::to_host(s.view_pitch), 0.2f, 1e-3f);
}

} // namespace
