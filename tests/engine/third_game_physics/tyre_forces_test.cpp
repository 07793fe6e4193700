// Rolling resistance, the tyre curves and the tyre forces against their plain transcriptions
// on seeded random cars over the eight releases, and their edge cases: the standstill
// branch, wheels off the ground, the cleared sums, slip ratios on the curve's points, the
// drive and brake states with the slip gain's switches, zero fade, backward rolling, the
// unsigned second force and the friction circle.

#include "engine/third_game_physics/tyre_curves.h"
#include "engine/third_game_physics/tyre_forces.h"

#include "engine/sim/exact/angle.h"
#include "tests/engine/third_game_physics/chassis_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/chassis_cars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
namespace plain = kelv::test::chassis_plain;

constexpr F kOneF = 0x3F800000u;

// Each test below runs once for every release that eight_releases() supplies. A car carries its
// release in car.emulation, which the slip test also asks for the angle_wrap rule.
class TyreReleases : public kelv::test::EachRelease {
protected:
    // Record 0 on every wheel: a five-point slip curve and, over the folded angle, a side
    // force rising to 1 at 0.2 rad and a flat second force of 0.4.
    Car tyre_car() const {
        Car car{};
        car.emulation = torv::sim::own_behaviour(release());
        auto& t = car.p.tire[0];
        t.curve_c.n = 5;
        const float xs[5] = {-1.0f, -0.1f, 0.0f, 0.1f, 1.0f};
        const float ys[5] = {-0.8f, -1.0f, 0.0f, 1.0f, 0.7f};
        const float ds[5] = {1.0f, 1.1f, 1.2f, 1.3f, 1.4f};
        for (int k = 0; k < 5; ++k) {
            t.curve_c.x[k] = from_host(xs[k]);
            t.curve_c.y[k] = from_host(ys[k]);
            // curve_d has no x values of its own: ds[k] belongs to the slip xs[k]. A slip of -0.1
            // therefore gives a long_frac of -1.0 and a circle of 1.1.
            t.curve_d[k] = from_host(ds[k]);
        }
        t.curve_a.n = 2;
        t.curve_a.x = {F{}, from_host(0.2f)};
        t.curve_a.y = {F{}, kOneF};
        t.curve_b.n = 1;
        t.curve_b.y[0] = from_host(0.4f);
        // Four loads of 3000 sum to 12000. A circle of 2 lies well outside the largest combined
        // share, sqrt(1 + 0.16) = 1.08, so nothing is rescaled unless a test narrows it.
        for (auto& w : car.w) {
            w.peak_force = from_host(4000.0f);
            w.slip_fade = kOneF;
            w.circle = from_host(2.0f);
            w.load = from_host(3000.0f);
            w.slip_gain = from_host(0.5f);
        }
        return car;
    }

    static Statics rolling_curve() {
        Statics s;
        s.point_count = 3;
        s.speed_points = {};
        s.speed_points[0] = F{};
        s.speed_points[1] = from_host(20.0f);
        s.speed_points[2] = from_host(60.0f);
        s.resistance_points[0] = from_host(0.01f);
        s.resistance_points[1] = from_host(0.02f);
        s.resistance_points[2] = from_host(0.05f);
        // Surface 15 counts its load three times and the others once, which makes a wrong surface
        // lookup visible in the rolling force.
        s.surface_factors.fill(kOneF);
        s.surface_factors[15] = from_host(3.0f);
        return s;
    }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, TyreReleases, kelv::test::eight_releases());

TEST_P(TyreReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::ChassisRandom random(22605u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 1250; ++n) {
        const Car base = random.chassis_car(release(), random.wear_params());
        const Statics statics = random.rolling_statics();
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        rolling_resistance(fast, statics);
        plain::rolling_resistance(slow, statics);
        ASSERT_EQ(first_difference(fast, slow), "");
        tyre_curves(fast);
        plain::tyre_curves(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        // Both cars go back to base, so the long force reads the base car's long_frac and not the
        // one tyre_curves has just written. tyre_slip_force then runs on the long force's result.
        fast = base, slow = base;
        tyre_long_force(fast, statics);
        plain::tyre_long_force(slow, statics);
        ASSERT_EQ(first_difference(fast, slow), "");
        tyre_slip_force(fast);
        plain::tyre_slip_force(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
    }
}

TEST_P(TyreReleases, RollingResistanceOpposesTheMotionAndTakesTheStandstillBranch) {
    const Statics s = rolling_curve();
    const F sum = from_host(12000.0f);
    const struct {
        F speed;
        F rolling;
    } cases[] = {
        {F{}, torv::ee::mul(from_host(0.01f), sum)},
        {F{0x80000000u}, torv::ee::mul(from_host(0.01f), sum)},
        {F{0x00000001u}, torv::ee::mul(from_host(0.01f), sum)}, // a denormal is standing
        {from_host(20.0f), torv::ee::mul(from_host(-0.02f), sum)},
        {from_host(-20.0f), torv::ee::mul(from_host(0.02f), sum)},
        {from_host(90.0f), torv::ee::mul(from_host(-0.05f), sum)},
    };
    // The curve is read at the size of the speed and the sign is set against the motion: 20 gives
    // -0.02 x 12000 = -240 and -20 gives +240. Past the last point, 60, the coefficient holds, so
    // 90 gives -600.
    for (const auto& c : cases) {
        Car car = tyre_car();
        car.speed = c.speed;
        rolling_resistance(car, s);
        EXPECT_EQ(car.rolling.bits, c.rolling.bits) << c.speed.bits;
    }
    // A standing car's force is the curve's value at zero, not negated.
    Car car = tyre_car();
    rolling_resistance(car, s);
    EXPECT_EQ(car.rolling.bits >> 31, 0u);
}

TEST_P(TyreReleases, WheelsOffTheGroundAddNothingAndTheSumsStartAtZero) {
    const Statics s = rolling_curve();
    Car car = tyre_car();
    car.w[2].load = F{};
    car.w[3].surface = 15;
    // These leftovers must be overwritten, not added to. One of them is a negative zero, because
    // the check on bits below accepts +0 alone.
    car.drive_sum = from_host(-5.0f);
    car.x4d0 = F{0x80000000u};
    car.x4d4 = from_host(7.0f);
    car.a_x = from_host(-3.0f);
    rolling_resistance(car, s);
    // 3000 + 3000 + 0 + 3 x 3000
    EXPECT_EQ(car.rolling.bits, torv::ee::mul(from_host(0.01f), from_host(15000.0f)).bits);
    for (F v : {car.drive_sum, car.x4d0, car.x4d4, car.a_x}) EXPECT_EQ(v.bits, 0u);
    // A surface past the table reads the last coefficient, as 15 does.
    car.w[3].surface = 200;
    // The car still holds the first call's rolling force. Getting 0.01 x 15000 again, not twice
    // that, shows that the force is assigned and not accumulated.
    rolling_resistance(car, s);
    EXPECT_EQ(car.rolling.bits, torv::ee::mul(from_host(0.01f), from_host(15000.0f)).bits);
}

TEST_P(TyreReleases, TyreCurvesOnAndBetweenTheirPoints) {
    const struct {
        float slip;
        float frac, circle;
    } cases[] = {{-2.0f, -0.8f, 1.0f}, {-1.0f, -0.8f, 1.0f}, {-0.1f, -1.0f, 1.1f}, {0.0f, 0.0f, 1.2f},
                 {0.1f, 1.0f, 1.3f},   {1.0f, 0.7f, 1.4f},   {5.0f, 0.7f, 1.4f}};
    // Each slip is on a point or outside the range, where the end value holds: -2 reads like -1
    // and 5 like 1. The table's own values must come back bit for bit.
    for (const auto& c : cases) {
        Car car = tyre_car();
        for (auto& w : car.w) w.slip_ratio = from_host(c.slip);
        tyre_curves(car);
        EXPECT_EQ(car.t[1].long_frac.bits, from_host(c.frac).bits) << c.slip;
        EXPECT_EQ(car.w[1].circle.bits, from_host(c.circle).bits) << c.slip;
    }
    // Between 0 and 0.1: the start value plus the share of the segment.
    Car car = tyre_car();
    // Halfway along the segment, long_frac is 0 + 0.05 x 1 / 0.1 = 0.5 and circle is 1.2 + 0.05 x
    // 0.1 / 0.1 = 1.25. The expected values multiply before they divide, because the other order
    // could round to different bits.
    const F s = from_host(0.05f);
    car.w[0].slip_ratio = s;
    tyre_curves(car);
    const F u = torv::ee::sub(s, F{});
    const F span = from_host(0.1f);
    EXPECT_EQ(car.t[0].long_frac.bits, torv::ee::add(F{}, torv::ee::div(torv::ee::mul(u, kOneF), span)).bits);
    EXPECT_EQ(car.w[0].circle.bits,
              torv::ee::add(from_host(1.2f), torv::ee::div(torv::ee::mul(u, torv::ee::sub(from_host(1.3f), from_host(1.2f))), span))
                  .bits);
    // A count past the twelve points reads twelve; none reads +0.
    car = tyre_car();
    car.p.tire[0].curve_c.n = 0;
    car.w[0].slip_ratio = s;
    tyre_curves(car);
    EXPECT_EQ(car.t[0].long_frac.bits, 0u);
    EXPECT_EQ(car.w[0].circle.bits, 0u);
    // Points six to twelve keep the zeros of Car{}. With the count cut to twelve, the slip lies
    // past the last x and the result is the last y, also 0.
    car.p.tire[0].curve_c.n = 3000;
    tyre_curves(car);
    EXPECT_EQ(car.t[0].long_frac.bits, 0u); // the twelfth point, x 0, lies at or below the slip
}

TEST_P(TyreReleases, LongForceByStateWithTheSlipGainsSwitches) {
    // e is long_frac x peak_force = 0.5 x 4000, and r is e with the slip gain of 0.5 applied.
    const F e = from_host(2000.0f), r = from_host(1000.0f);
    const struct {
        std::int8_t state, sign;
        std::uint8_t s2, s3;
        F react_drive, react_brake, fx_drive, fx_brake;
    } cases[] = {
        {1, 1, 0, 2, r, F{}, r, F{}},
        {1, 1, 2, 0, r, F{}, e, F{}},
        {1, -1, 0, 0, -r, F{}, -e, F{}},
        {-1, -1, 2, 0, F{}, -r, F{}, -r},
        {-1, 1, 0, 2, F{}, r, F{}, e},
        {0, 0, 0, 0, F{}, r, F{}, e},
        {-128, -5, 2, 2, F{}, -r, F{}, -r},
    };
    // A state above 0 fills the drive pair, 0 or below the brake pair; slip_sign counts by its
    // sign alone, with 0 as positive. The react fields carry the gain in every row, the fx fields
    // in some: driving with a positive sign gives r when s2 is 0 and e when it is 2, while the
    // braking rows give r for a negative sign and e otherwise.
    for (const auto& c : cases) {
        Car car = tyre_car();
        Statics s;
        s.copied[2] = c.s2;
        s.copied[3] = c.s3;
        // The leftover 9s show that the pair not in use is set to zero and not merely skipped.
        for (auto& w : car.w) w.fx_drive = w.fx_brake = from_host(9.0f);
        for (auto& t : car.t) {
            t.long_frac = from_host(0.5f);
            t.slip_state = c.state;
            t.slip_sign = c.sign;
            t.react_drive = t.react_brake = from_host(9.0f);
        }
        tyre_long_force(car, s);
        const std::string at = std::to_string(c.state) + " " + std::to_string(c.sign);
        EXPECT_EQ(car.t[2].react_drive.bits, c.react_drive.bits) << at;
        EXPECT_EQ(car.t[2].react_brake.bits, c.react_brake.bits) << at;
        EXPECT_EQ(car.w[2].fx_drive.bits, c.fx_drive.bits) << at;
        EXPECT_EQ(car.w[2].fx_brake.bits, c.fx_brake.bits) << at;
    }
}

TEST_P(TyreReleases, SlipForceFadesInAndMeasuresFromTheRollingDirection) {
    Car car = tyre_car();
    car.w[0].slip_fade = F{0x00400000u}; // a denormal fade is none
    car.w[1].slip_fade = F{};
    for (int i = 0; i < 2; ++i) {
        // Old values and a real slip direction go in, so the zeros checked later show that a wheel
        // without fade is cleared.
        car.w[i].force_a = car.w[i].force_b = car.t[i].slip_angle = from_host(9.0f);
        car.w[i].slip_dir = from_host(0.1f);
    }
    // Wheel 2 rolls forward slipping 0.1 to the right, wheel 3 backward with the same slip.
    const F pi = GetParam() >= 6 ? F{0x40490FDAu} : F{0x40490FDBu};
    // The sign of hub_vx picks the direction that slip is measured from: 0 forward, pi backward.
    // Wheel 2 gets 0 - (-0.1) and wheel 3 gets pi - (pi - 0.1), both 0.1. From parameter 6 on, pi
    // is one unit lower in the last place, and the expected angle must use the same word.
    car.w[2].hub_vx = from_host(10.0f);
    car.w[2].slip_dir = from_host(-0.1f);
    car.w[3].hub_vx = from_host(-10.0f);
    car.w[3].slip_dir = torv::ee::add(pi, from_host(-0.1f));
    tyre_slip_force(car);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(car.t[i].slip_angle.bits, 0u);
        EXPECT_EQ(car.w[i].force_a.bits, 0u);
        EXPECT_EQ(car.w[i].force_b.bits, 0u);
    }
    const torv::sim::Program wrap = car.emulation.follows(torv::sim::Rule::angle_wrap);
    EXPECT_EQ(car.t[2].slip_angle.bits, angle_diff(F{}, car.w[2].slip_dir, wrap).bits);
    EXPECT_EQ(car.t[3].slip_angle.bits, angle_diff(torv::ee::add(F{}, pi), car.w[3].slip_dir, wrap).bits);
    // This can only be near 0.1: slip_dir was rounded close to pi, where neighbouring floats are
    // about 2.4e-7 apart.
    EXPECT_LT(std::abs(torv::ee::to_host(car.t[3].slip_angle) - 0.1f), 1e-5f);
    // Inside the circle (radius 2): A = 0.5 x 4000 on the side-force line, B = 0.4 x 4000.
    EXPECT_LT(std::abs(torv::ee::to_host(car.w[2].force_a) - 2000.0f), 1.0f);
    EXPECT_EQ(car.w[2].force_b.bits, torv::ee::mul(from_host(0.4f), from_host(4000.0f)).bits);
}

TEST_P(TyreReleases, TheSecondForceIsUnsignedAndTheCircleScalesBoth) {
    Car car = tyre_car();
    car.w[0].hub_vx = car.w[1].hub_vx = from_host(10.0f);
    car.w[0].slip_dir = from_host(-0.3f); // slip angle +0.3: past the side curve's end
    car.w[1].slip_dir = from_host(0.3f);
    car.w[2].hub_vx = car.w[3].hub_vx = from_host(10.0f);
    car.w[2].slip_dir = from_host(-0.3f);
    car.w[3].slip_dir = from_host(-0.3f);
    car.w[3].circle = from_host(0.5f); // R = sqrt(1 + 0.16) is outside
    tyre_slip_force(car);
    // Angles of +0.3 and -0.3 fold onto the same points of the curves. force_a gets the sign back,
    // force_b does not.
    EXPECT_EQ(car.w[0].force_b.bits, car.w[1].force_b.bits);
    EXPECT_EQ(car.w[0].force_a.bits, (-car.w[1].force_a).bits);
    EXPECT_EQ(car.w[2].force_a.bits, from_host(4000.0f).bits); // not rescaled
    const F r = torv::ee::sqrt(torv::ee::add(torv::ee::mul(kOneF, kOneF), torv::ee::mul(from_host(0.4f), from_host(0.4f))));
    // Both shares shrink by q = 0.5 / 1.077 = 0.464 before peak_force is applied, giving about
    // 1857 and 743. Scaling the finished forces instead could end in different bits.
    const F q = torv::ee::div(from_host(0.5f), r);
    EXPECT_EQ(car.w[3].force_a.bits, torv::ee::mul(torv::ee::mul(kOneF, q), from_host(4000.0f)).bits);
    EXPECT_EQ(car.w[3].force_b.bits, torv::ee::mul(torv::ee::mul(from_host(0.4f), q), from_host(4000.0f)).bits);
    // Exactly on the circle: no rescale.
    car.w[3].circle = r;
    tyre_slip_force(car);
    EXPECT_EQ(car.w[3].force_a.bits, from_host(4000.0f).bits);
}

} // namespace
