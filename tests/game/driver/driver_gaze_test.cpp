// The driver's gaze: the road target's turn, dead zone and limit, the choice between the road
// point and the point ahead of the seat, the look point's spring and cone, and the plain rules
// bit for bit.

#include "game/driver/driver_limits.h"
#include "game/driver/driver_state.h"

#include "tests/game/driver/driver_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;

constexpr F kDt = 0x3C888889u; // 1/60
constexpr F kDeg30 = 0x3F060A90u;

F fl(float v) { return ee::from_host(v); }
float host(F v) { return ee::to_host(v); }

Cockpit seat_at(float x, float y, float z) {
    Cockpit c;
    c.kind = 7;
    c.seat = {fl(x), fl(y), fl(z)};
    return c;
}

bool same(V3 a, V3 b) { return a.x.bits == b.x.bits && a.y.bits == b.y.bits && a.z.bits == b.z.bits; }

TEST(RoadTarget, NothingForAPointAboveTheSeatOrFarBehind) {
    const Cockpit c = seat_at(-0.35f, 0.3f, 0.5f);
    EXPECT_FALSE(road_target(c, {fl(0), fl(5), fl(0)}));
    EXPECT_FALSE(road_target(c, {F{0x80000000u}, fl(1), F{0x00012345u}})); // zero exponents
    EXPECT_FALSE(road_target(c, {fl(0), fl(0), fl(5)}));                    // straight behind
    EXPECT_FALSE(road_target(c, {fl(-3), fl(0), fl(4)}));                   // uz 0.8
    EXPECT_TRUE(road_target(c, {fl(-4), fl(0), fl(3)}));                    // uz 0.6: turned
    EXPECT_TRUE(road_target(c, {fl(0), fl(0), fl(-5)}));
}

TEST(RoadTarget, PointsSixtyDegreesOffAreTurnedOntoTheSixtyDegreeLine) {
    const Cockpit c = seat_at(0, 0.3f, 0);
    // Just inside 60 degrees nothing turns; x and z come back as given.
    const V3 inside{fl(3), fl(1.1f), fl(-6)};
    const auto a = road_target(c, inside);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->x.bits, inside.x.bits);
    EXPECT_EQ(a->z.bits, inside.z.bits);
    // 90 degrees off on either side: turned onto the line at the same distance.
    for (float side : {1.0f, -1.0f}) {
        const auto t = road_target(c, {fl(8 * side), fl(1.1f), fl(0)});
        ASSERT_TRUE(t);
        EXPECT_NEAR(host(t->x), 8 * side * std::sqrt(3.0) / 2, 1e-3);
        EXPECT_NEAR(host(t->z), -4, 1e-3);
    }
    // uz exactly -0.5 takes the turning branch: x and z are recomputed through the rotation by
    // an angle close to zero. Find an x whose direction gives exactly -0.5 in console floats.
    bool found = false;
    const F z = fl(-2);
    for (std::uint32_t b = fl(3.4641016f).bits - 64; b < fl(3.4641016f).bits + 64 && !found; ++b) {
        const F x{b};
        const F r = ee::rsqrt(kOne, (x * x) + (z * z));
        if ((z * r).bits != 0xBF000000u) continue;
        found = true;
        const V3 p{x, fl(1.1f), z};
        const auto t = road_target(c, p);
        ASSERT_TRUE(t);
        // The rotation's angle, from the rule's own terms.
        const F k = (F{0x3F5DB3D7u} * (x * r)) + ((z * r) * F{0xBF000000u});
        F s, co;
        ee::sincos(kQuarterTurn - asin(k), s, co);
        EXPECT_EQ(t->x.bits, ((x * co) + (z * s)).bits);
        EXPECT_EQ(t->z.bits, (((-x) * s) + (z * co)).bits);
        EXPECT_NEAR(host(t->x), host(x), 1e-3);
        EXPECT_NEAR(host(t->z), host(z), 1e-3);
    }
    EXPECT_TRUE(found);
}

TEST(RoadTarget, HeightFollowsThePitchBeyondFifteenDegreesUpToThirty) {
    const Cockpit c = seat_at(0, 0.3f, 0);
    const F eye = F{0x3E99999Au} + F{0x3F4CCCCCu};
    ASSERT_EQ(eye.bits, (c.seat.y + F{0x3F4CCCCCu}).bits);
    const double e = host(eye);
    const double d = 10, deg = M_PI / 180;
    struct Case {
        double pitch_deg;
        double height; // above the eye
    } cases[] = {{0, 0}, {10, 0}, {-14.9, 0}, {20, std::tan(5 * deg) * d}, {-25, -std::tan(10 * deg) * d},
                 {44, std::tan(29 * deg) * d}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pitch_deg);
        const auto t = road_target(c, {fl(0), fl(static_cast<float>(e + std::tan(k.pitch_deg * deg) * d)), fl(-10)});
        ASSERT_TRUE(t);
        if (k.height == 0)
            EXPECT_EQ(t->y.bits, eye.bits);
        else
            EXPECT_NEAR(host(t->y) - e, k.height, 2e-3);
    }
    // Past 30 degrees of excess: the eye's height plus or minus 0.57734996 d, exactly.
    for (float sign : {1.0f, -1.0f}) {
        const auto t = road_target(c, {fl(0), fl(static_cast<float>(e + sign * 100)), fl(-10)});
        ASSERT_TRUE(t);
        EXPECT_EQ(t->y.bits, ((F{sign > 0 ? 0x3F13CD35u : 0xBF13CD35u} * fl(10)) + eye).bits);
    }
}

// One gaze step on a fresh record at the reset look point.
struct Looker {
    Cockpit cockpit = seat_at(-0.35f, 0.3f, 0.5f);
    DriverGaze gaze;
    DriverRecord record;
    DriverGaze::Inputs in;
    Looker() {
        gaze.mode = 1;
        record.look_point = {cockpit.seat.x, cockpit.seat.y, cockpit.seat.z + F{0xC0C80000u}};
        in.dt = kDt;
    }
    void road(float x, float y, float z) {
        in.road_valid = true;
        in.road_point = {fl(x), fl(y), fl(z)};
    }
    void step() { gaze.step(cockpit, in, record); }
};

TEST(DriverGaze, AheadOfTheSeatOnceTheRoadBendsAwayForTwoSeconds) {
    Looker l;
    l.road(3, 0.8f, -10); // about 17 degrees to the right
    l.in.steer = fl(0.7f); // beyond 30 degrees: held to it
    const auto on_road = road_target(l.cockpit, l.in.road_point);
    ASSERT_TRUE(on_road);
    const V3 ahead = ahead_of_seat(l.cockpit, kDeg30);
    int switched = -1;
    for (int i = 0; i < 200 && switched < 0; ++i) {
        const F before = l.gaze.steady_time;
        l.step();
        if (same(l.gaze.target, ahead)) {
            switched = i;
            EXPECT_LT(before, F{0x40000000u}); // still short of two seconds before this step
            EXPECT_GE(l.gaze.steady_time, F{0x40000000u});
        } else {
            ASSERT_TRUE(same(l.gaze.target, *on_road)) << i;
            EXPECT_LT(l.gaze.steady_time, F{0x40000000u}) << i;
        }
    }
    // The first step only sets the heading (the previous one was straight ahead, either side
    // counts); two seconds of 1/60 follow.
    EXPECT_NEAR(switched, 120, 1);
    // A small wheel turn within 2.5 degrees keeps counting; beyond it the count restarts.
    l.record.wheel_turn = fl(0.04f);
    l.step();
    EXPECT_TRUE(same(l.gaze.target, ahead));
    l.record.wheel_turn = fl(-0.05f);
    l.step();
    EXPECT_EQ(l.gaze.steady_time.bits, 0u);
    EXPECT_TRUE(same(l.gaze.target, *on_road));
}

TEST(DriverGaze, ASwitchOfSideRestartsTheTwoSeconds) {
    Looker l;
    l.road(3, 0.8f, -10);
    for (int i = 0; i < 90; ++i) l.step();
    EXPECT_GT(l.gaze.steady_time, fl(1.4f));
    l.road(-3, 0.8f, -10);
    l.step();
    EXPECT_EQ(l.gaze.steady_time.bits, 0u);
    for (int i = 0; i < 90; ++i) l.step();
    EXPECT_TRUE(same(l.gaze.target, *road_target(l.cockpit, l.in.road_point)));
    // Straight ahead within 5 degrees never counts as a side.
    l.road(0.2f, 0.8f, -10);
    l.step();
    EXPECT_EQ(l.gaze.steady_time.bits, 0u);
}

TEST(DriverGaze, APreviousHeadingNearStraightAcceptsEitherSide) {
    for (float side : {1.0f, -1.0f}) {
        for (float previous : {0.0f, 0.0872f, -0.0872f}) {
            SCOPED_TRACE(testing::Message() << side << " " << previous);
            Looker l;
            l.gaze.heading = fl(previous);
            l.gaze.steady_time = fl(2.5f);
            l.road(3 * side, 0.8f, -10);
            l.step();
            EXPECT_TRUE(same(l.gaze.target, ahead_of_seat(l.cockpit, F{})));
        }
    }
    // Beyond 5 degrees on the other side, it counts as a switch.
    Looker l;
    l.gaze.heading = fl(-0.09f);
    l.gaze.steady_time = fl(2.5f);
    l.road(3, 0.8f, -10);
    l.step();
    EXPECT_EQ(l.gaze.steady_time.bits, 0u);
}

TEST(DriverGaze, WithoutARoadPointOrTargetTheDriverLooksAheadOfTheSeat) {
    Looker l;
    l.in.steer = fl(-0.2f);
    l.step();
    EXPECT_TRUE(same(l.gaze.target, ahead_of_seat(l.cockpit, fl(-0.2f))));
    // Ahead of the seat: 6.25 ahead, turned with the seat about the cockpit's vertical axis.
    const V3 a = ahead_of_seat(l.cockpit, fl(-0.2f));
    const double s = std::sin(-0.2), co = std::cos(-0.2);
    EXPECT_NEAR(host(a.x), co * -0.35 + s * (0.5 - 6.25), 1e-4);
    EXPECT_NEAR(host(a.z), -s * -0.35 + co * (0.5 - 6.25), 1e-4);
    EXPECT_NEAR(host(a.y), host(l.cockpit.seat.y), 1e-6);
    // A road point far behind, or at the seat: ahead of the seat too.
    l.road(0, 0, 5);
    l.step();
    EXPECT_TRUE(same(l.gaze.target, ahead_of_seat(l.cockpit, fl(-0.2f))));
    l.road(0, 0, 0);
    l.step();
    EXPECT_TRUE(same(l.gaze.target, ahead_of_seat(l.cockpit, fl(-0.2f))));
}

TEST(DriverGaze, SnapPutsTheLookPointOnItsGoalWithNoSpeed) {
    Looker l;
    l.gaze.velocity = {fl(1), fl(2), fl(3)};
    l.in.snap = true;
    l.step();
    EXPECT_EQ(l.gaze.velocity.x.bits, 0u);
    EXPECT_EQ(l.gaze.velocity.y.bits, 0u);
    EXPECT_EQ(l.gaze.velocity.z.bits, 0u);
    // 2.5 from the eye towards the point 6.25 ahead of the seat, 0.8 below the eye.
    const double down = 0.8 / std::sqrt(0.8 * 0.8 + 6.25 * 6.25);
    const double along = 6.25 / std::sqrt(0.8 * 0.8 + 6.25 * 6.25);
    EXPECT_NEAR(host(l.record.look_point.x), host(l.cockpit.seat.x), 1e-5);
    EXPECT_NEAR(host(l.record.look_point.y), host(l.cockpit.seat.y) + 0.8 - 2.5 * down, 1e-5);
    EXPECT_NEAR(host(l.record.look_point.z), host(l.cockpit.seat.z) - 2.5 * along, 1e-5);
}

TEST(DriverGaze, TargetsAtTheEyeOrBehindGiveFixedGoals) {
    // A target closer than the square root of 0.001 to the eye: (0, 0, -2.5) from the eye.
    {
        Looker l;
        l.cockpit = seat_at(0, 0.3f, 0);
        const F ey = l.cockpit.seat.y + F{0x3F4CCCCCu};
        l.in.road_valid = true;
        l.in.road_point = {fl(0.0005f), ey, fl(-0.01f)};
        l.in.snap = true;
        l.step();
        ASSERT_NEAR(host(l.gaze.target.z), -0.01, 1e-6);
        EXPECT_EQ(l.record.look_point.x.bits, (F{} + l.cockpit.seat.x).bits);
        EXPECT_EQ(l.record.look_point.y.bits, (F{} + ey).bits);
        EXPECT_EQ(l.record.look_point.z.bits, (F{0xC0200000u} + l.cockpit.seat.z).bits);
    }
    // Straight behind (the seat well ahead of the road target): 60 degrees above ahead.
    {
        Looker l;
        l.cockpit = seat_at(0, 0.3f, -10);
        const F ey = l.cockpit.seat.y + F{0x3F4CCCCCu};
        l.in.road_valid = true;
        l.in.road_point = {fl(0), ey, fl(-5)};
        l.in.snap = true;
        l.step();
        EXPECT_EQ(l.record.look_point.x.bits, (F{} + l.cockpit.seat.x).bits);
        EXPECT_EQ(l.record.look_point.y.bits, ((F{0x3F5DB3D7u} * F{0x40200000u}) + ey).bits);
        EXPECT_EQ(l.record.look_point.z.bits, ((F{0xBF000000u} * F{0x40200000u}) + l.cockpit.seat.z).bits);
    }
    // Far to the side and behind: held on the 60 degree cone, on its own side.
    {
        Looker l;
        l.cockpit = seat_at(0, 0.3f, -10);
        const F ey = l.cockpit.seat.y + F{0x3F4CCCCCu};
        l.in.road_valid = true;
        l.in.road_point = {fl(-3), ey, fl(-5)};
        l.in.snap = true;
        l.step();
        const double gx = host(l.record.look_point.x), gy = host(l.record.look_point.y) - host(ey),
                     gz = host(l.record.look_point.z) + 10;
        EXPECT_NEAR(std::sqrt(gx * gx + gy * gy + gz * gz), 2.5, 1e-4);
        EXPECT_NEAR(std::acos(-gz / 2.5), M_PI / 3, 1e-4);
        EXPECT_LT(gx, -2.1);
        EXPECT_NEAR(gy, 0, 1e-4);
    }
}

TEST(DriverGaze, TheLookPointsSpeedStaysWithinSevenAndAHalf) {
    Looker l;
    l.in.dt = fl(1); // long steps towards a far goal
    l.record.look_point = {fl(-400), fl(300), fl(900)};
    for (int i = 0; i < 10; ++i) {
        l.step();
        for (F v : {l.gaze.velocity.x, l.gaze.velocity.y, l.gaze.velocity.z})
            EXPECT_LE(magnitude(v), F{0x40F00000u}) << i;
    }
    EXPECT_EQ(l.gaze.velocity.x.bits, 0x40F00000u);
    EXPECT_EQ(l.gaze.velocity.y.bits, 0xC0F00000u);
    // A speed of exactly 7.5 (its square 56.25) is left alone; one unit above it is cut.
    l.in.dt = F{};
    l.gaze.velocity = {F{0x40F00000u}, F{0xC0F00000u}, F{0x40F00001u}};
    const V3 before = l.record.look_point;
    l.step();
    EXPECT_EQ(l.gaze.velocity.x.bits, 0x40F00000u);
    EXPECT_EQ(l.gaze.velocity.y.bits, 0xC0F00000u);
    EXPECT_EQ(l.gaze.velocity.z.bits, 0x40F00000u);
    EXPECT_TRUE(same(l.record.look_point, before));
}

TEST(DriverGaze, TheSecondSeatsSpringIsSlowerAndLessDamped) {
    // From rest a step's speed is stiffness x distance x dt; at the goal with a speed u the
    // next speed is u (1 - damping dt).
    double pull[2], keep[2];
    for (int seat = 0; seat < 2; ++seat) {
        Looker l;
        l.in.second_seat = seat == 1;
        l.in.snap = true;
        l.step();
        l.in.snap = false;
        const V3 goal = l.record.look_point;
        l.record.look_point.x = goal.x - fl(1);
        l.step();
        pull[seat] = host(l.gaze.velocity.x) / host(kDt);
        l.record.look_point = goal;
        l.gaze.velocity = {fl(1), F{}, F{}};
        l.step();
        keep[seat] = (1 - host(l.gaze.velocity.x)) / host(kDt);
    }
    EXPECT_NEAR(pull[0], 50, 0.05);
    EXPECT_NEAR(pull[1], 25, 0.05);
    EXPECT_NEAR(keep[0], 14.14, 0.05);
    EXPECT_NEAR(keep[1], 10, 0.05);
}

// Held against the plain rules: road targets, the point ahead and whole gaze steps.
TEST(DriverGaze, MatchesThePlainRulesBitForBit) {
    test::EeRandom rnd(199);
    int targets = 0, turned = 0, ahead = 0;
    for (int i = 0; i < 100000; ++i) {
        Cockpit c = seat_at(0, 0, 0);
        c.seat = {rnd.f(-1, 1), rnd.f(-1, 1), rnd.f(-1, 1)};
        const V3 p{rnd.f(-40, 40), rnd.f(-5, 8), rnd.f(-40, 20)};
        const auto fast = road_target(c, p);
        const auto plain = test::driver_plain::p_road_target(c, p);
        ASSERT_EQ(fast.has_value(), plain.has_value()) << i;
        if (fast) {
            ++targets;
            ASSERT_TRUE(same(*fast, *plain)) << i;
            if (fast->x.bits != p.x.bits) ++turned;
        }
        const F turn = rnd.f(-1, 1);
        ASSERT_TRUE(same(ahead_of_seat(c, turn), test::driver_plain::p_ahead_of_seat(c, turn))) << i;

        DriverGaze g;
        g.target = {rnd.f(-5, 5), rnd.f(-5, 5), rnd.f(-5, 5)};
        g.velocity = {rnd.f(-8, 8), rnd.f(-8, 8), rnd.f(-8, 8)};
        g.steady_time = rnd.u(3) == 0 ? rnd.f(1.9f, 2.1f) : rnd.f(0, 3);
        g.heading = rnd.f(-0.3f, 0.3f);
        g.mode = 1;
        DriverGaze::Inputs in;
        in.dt = rnd.u(4) == 0 ? rnd.f(0, 1) : kDt;
        in.steer = rnd.f(-0.8f, 0.8f);
        in.road_point = p;
        in.road_valid = rnd.u(4) != 0;
        in.snap = rnd.u(8) == 0;
        in.second_seat = rnd.u(2) == 0;
        DriverRecord r;
        r.wheel_turn = rnd.f(-0.1f, 0.1f);
        r.look_point = {rnd.f(-5, 5), rnd.f(-5, 5), rnd.f(-10, 5)};
        DriverGaze g2 = g;
        DriverRecord r2 = r;
        g.step(c, in, r);
        test::driver_plain::p_gaze_step(g2, c, in, r2);
        ASSERT_TRUE(same(g.target, g2.target)) << i;
        ASSERT_TRUE(same(g.velocity, g2.velocity)) << i;
        ASSERT_EQ(g.steady_time.bits, g2.steady_time.bits) << i;
        ASSERT_EQ(g.heading.bits, g2.heading.bits) << i;
        ASSERT_EQ(std::memcmp(&r, &r2, sizeof r), 0) << i;
        if (same(g.target, ahead_of_seat(c, limited(in.steer, -kDeg30, kDeg30)))) ++ahead;
    }
    // The table reached every branch.
    EXPECT_GT(targets, 30000);
    EXPECT_GT(turned, 3000);
    EXPECT_GT(ahead, 10000);
}

} // namespace
} // namespace kelv::race::posture
