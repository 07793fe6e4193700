// The core form's collision body: outline, pair tables, step start, switch, commit, heading
// wrap, feel values and end pose, with the constants its Behaviour's rules choose.

#include "engine/sim/collide/body.h"

#include "engine/base/ee_math.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace torv::sim::collide::exact;
using torv::ee::F;
using torv::sim::Behaviour;
using torv::sim::Program;
using torv::sim::Rule;

// Narrows to a host single first, so a decimal such as 2.2 is rounded once here and both sides of
// a bit comparison can be built from the same call. A plain unsigned integer also converts to F,
// but as raw bits: 0x40000000u is 2.0.
F f(double v) { return torv::ee::from_host(static_cast<float>(v)); }
double d(F v) { return torv::ee::to_double(v); }

// Starts from the release's own behaviour and then replaces single rules, so a test can put one
// rule at another release's setting while the rest stay put. The value is the release number the
// rule should follow, stored in one byte at the rule's own index.
Behaviour rules(int release, std::initializer_list<std::pair<Rule, int>> overrides = {}, int steps = 60) {
    Behaviour b = torv::sim::own_behaviour(static_cast<Program>(release));
    b.steps_per_second = steps;
    for (auto [rule, value] : overrides) b.overrides[static_cast<int>(rule)] = static_cast<std::uint8_t>(value);
    return b;
}

// The behaviour has to be in place before build, which reads the outline rule from it and leaves
// it untouched. The sizes go in as front, rear and full width, so x runs to 0.9 on each side,
// followed by mass and yaw inertia.
Body example(const Behaviour& b, int index = 0) {
    Body body;
    body.behaviour = b;
    build(body, f(2.2), f(2.1), f(1.8), f(1200), f(1500), index);
    return body;
}

// Eight corners run counter-clockwise from the right front, x to the right and y forward. Each
// corner of the rectangle loses 0.36 along both axes (0.9 - 0.54 and 2.2 - 1.84), which is why the
// slanted edges have normals at 45 degrees.
TEST(Outline, ExampleCarAtRelease6) {
    const Body b = example(rules(0, {{Rule::collision_outline, 6}}));
    const double corners[8][2] = {{0.9, 1.84},  {0.54, 2.2},  {-0.54, 2.2},  {-0.9, 1.84},
                                  {-0.9, -1.74}, {-0.54, -2.1}, {0.54, -2.1}, {0.9, -1.74}};
    const double r = std::sqrt(0.5);
    const double normals[8][2] = {{r, r}, {0, 1}, {-r, r}, {-1, 0}, {-r, -r}, {0, -1}, {r, -r}, {1, 0}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(d(b.points[i].x), corners[i][0], 1e-6) << i;
        EXPECT_NEAR(d(b.points[i].y), corners[i][1], 1e-6) << i;
        const double len = std::hypot(corners[i][0], corners[i][1]);
        EXPECT_NEAR(d(b.points[i].dir_x), corners[i][0] / len, 1e-6) << i;
        EXPECT_NEAR(d(b.points[i].dir_y), corners[i][1] / len, 1e-6) << i;
        EXPECT_NEAR(d(b.edges[i].nx), normals[i][0], 1e-5) << i;
        EXPECT_NEAR(d(b.edges[i].ny), normals[i][1], 1e-5) << i;
        // Edge i starts at point i and ends at the next one, with edge 7 closing the loop at point
        // 0. The ends are compared by bits because they must be copies of the corners, not values
        // computed a second time.
        EXPECT_EQ(b.edges[i].x0.bits, b.points[i].x.bits);
        EXPECT_EQ(b.edges[i].y1.bits, b.points[(i + 1) % 8].y.bits);
        // The line constant is minus the outward normal times a corner, so a position inside the
        // outline gives a negative n * p + d. For the front edge, normal (0, 1) through y = 2.2
        // gives d = -2.2.
        const double line = -normals[i][0] * corners[i][0] - normals[i][1] * corners[i][1];
        EXPECT_NEAR(d(b.edges[i].d), line, 1e-5) << i;
    }
    // The radius reaches the farthest corner, here (0.54, 2.2): the root of 0.2916 + 4.84 is
    // 2.2653. The front side corner at (0.9, 1.84) is only 2.048 away.
    EXPECT_NEAR(d(b.radius), 2.2653, 1e-4);
    EXPECT_NEAR(d(b.inv_mass), 1.0 / 1200, 1e-9);
    // The yaw inertia argument counts ten times: 1500 gives an inverse of 1 / 15000.
    EXPECT_NEAR(d(b.inv_inertia), 1.0 / 15000, 1e-10);
    EXPECT_EQ(d(b.mass), 1200.0);
    EXPECT_EQ(b.index, 0);
    EXPECT_EQ(b.enabled, 1);
    EXPECT_EQ(b.placed, 0);
    // Minus one marks the absence of a road segment or wall, since 0 is an ordinary index.
    EXPECT_EQ(b.road_seg, -1);
    EXPECT_EQ(b.hit_wall, -1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(b.points[i].wall, -1);
        EXPECT_EQ(b.edges[i].wall, -1);
    }
}

TEST(Outline, Release5CutsOneUnitDeeper) {
    const Body six = example(rules(0, {{Rule::collision_outline, 6}}));
    // The base releases are deliberately crossed with the overrides (0 with 6, 7 with 5), so the
    // difference can only come from the outline rule.
    const Body five = example(rules(7, {{Rule::collision_outline, 5}}));
    // hw - k at corners 1 and 6, k - hw at 2 and 5: the larger cut takes one unit off 0.54.
    for (int i : {1, 6}) EXPECT_EQ(five.points[i].x.bits, six.points[i].x.bits - 1) << i;
    // These two corners are negative. Floats store sign and magnitude, so one less in the bits
    // still moves the value towards zero, just as on the positive side.
    for (int i : {2, 5}) EXPECT_EQ(five.points[i].x.bits, six.points[i].x.bits - 1) << i;
    for (int i : {0, 3, 4, 7}) EXPECT_EQ(five.points[i].x.bits, six.points[i].x.bits) << i;
    EXPECT_NEAR(d(five.points[1].x), 0.54, 1e-6);
    // A release-7 behaviour without override follows release 7.
    const Body seven = example(rules(7));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seven.points[i].x.bits, six.points[i].x.bits);
}

// A rebuild must leave nothing of the former body's life behind, so each field gets a value that
// differs from its reset state before the second build. Only the behaviour survives, which is why
// callers can set it first.
TEST(Outline, BuildKeepsBehaviourAndClearsTheRest) {
    Body b;
    b.behaviour = rules(5, {{Rule::soft_doubles, 7}}, 50);
    b.peak = f(0.7);
    b.peak_timer = 12;
    b.rumble_timer = 5;
    b.rumble_held = f(0.3);
    b.placed = 1;
    b.enabled = 0;
    b.points[3].flags = 3;
    b.impact = f(0.5);
    int dummy = 0;
    // The address only has to be non-null. It doesn't point to a real course and must not be read
    // through; the test checks that build drops it.
    b.course = reinterpret_cast<const Course*>(&dummy);
    const Behaviour kept = b.behaviour;
    build(b, f(2.2), f(2.1), f(1.8), f(1200), f(1500), 4);
    EXPECT_EQ(b.behaviour, kept);
    EXPECT_EQ(b.index, 4);
    EXPECT_EQ(b.peak.bits, 0u);
    EXPECT_EQ(b.peak_timer, 0);
    EXPECT_EQ(b.rumble_timer, 0);
    EXPECT_EQ(b.rumble_held.bits, 0u);
    EXPECT_EQ(b.placed, 0);
    EXPECT_EQ(b.enabled, 1);
    EXPECT_EQ(b.points[3].flags, 0u);
    EXPECT_EQ(b.impact.bits, 0u);
    EXPECT_EQ(b.course, nullptr);
}

// Sizes, masses and expected inverses are raw bits, so that minus zero and patterns a host would
// call NaN can be written exactly.
struct SizeCase {
    const char* note;
    std::uint32_t front, rear, width, mass, yaw;
    std::uint32_t inv_mass, inv_inertia;
};

class DegenerateSize : public testing::TestWithParam<SizeCase> {};

// Zero sizes and masses divide by zero the console's way: the signed maximum, no trap.
TEST_P(DegenerateSize, TakesTheConsoleDivision) {
    const auto& c = GetParam();
    Body b;
    b.behaviour = rules(7);
    build(b, c.front, c.rear, c.width, c.mass, c.yaw, 0);
    EXPECT_EQ(b.inv_mass.bits, c.inv_mass);
    EXPECT_EQ(b.inv_inertia.bits, c.inv_inertia);
    if (c.front == 0 && c.rear == 0 && c.width == 0) {
        // Corners of length 0: 0 / 0 in both direction parts; the radius is 0.
        for (const auto& p : b.points) {
            // The sign bit is masked off because the sign of 0 / 0 follows the signs of its zeros,
            // and mirrored corners can hold either zero.
            EXPECT_EQ(p.dir_x.bits & 0x7FFFFFFFu, 0x7FFFFFFFu);
            EXPECT_EQ(p.dir_y.bits & 0x7FFFFFFFu, 0x7FFFFFFFu);
        }
        EXPECT_EQ(b.radius.bits, 0u);
    }
}

// The sign of a zero divisor carries into the result, so minus zero gives 0xFFFFFFFF, the negative
// maximum. In the last case, 1 divided by the largest value falls below the smallest normal number
// and becomes plain zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, DegenerateSize,
    testing::Values(SizeCase{"all zero", 0, 0, 0, 0, 0, 0x7FFFFFFFu, 0x7FFFFFFFu},
                    SizeCase{"minus zero mass and inertia", 0x40000000u, 0x40000000u, 0x3FE66666u, 0x80000000u,
                             0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu},
                    SizeCase{"enormous", 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x00000000u,
                             0x00000000u}),
    kelv::test::NoteName());

// Negative sizes mirror the outline, but the radius comes from squared coordinates and stays
// 2.2653. The inverses keep the sign of what they invert; nothing is clamped to positive.
TEST(Outline, NegativeSizesAndMassesGiveNegativeInverses) {
    Body b;
    b.behaviour = rules(7);
    build(b, f(-2.2), f(-2.1), f(-1.8), f(-1200), f(-1500), 0);
    EXPECT_NEAR(d(b.inv_mass), -1.0 / 1200, 1e-9);
    EXPECT_NEAR(d(b.inv_inertia), -1.0 / 15000, 1e-10);
    EXPECT_NEAR(d(b.radius), 2.2653, 1e-4);
}

// Entry j of body i holds the square of both radii added together. The radii differ from body to
// body, so an entry filled from the wrong partner gives a different number. The body's own entry
// is filled too, as four times its squared radius.
TEST(PairTables, OneTwoAndThreeBodies) {
    for (int n = 1; n <= 3; ++n) {
        std::vector<Body> bodies;
        for (int i = 0; i < n; ++i) {
            Body b;
            b.behaviour = rules(6);
            build(b, f(1.5 + 0.4 * i), f(1.9), f(1.6 + 0.1 * i), f(1000), f(1200), i);
            bodies.push_back(b);
        }
        pair_tables(bodies);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double sum = d(bodies[i].radius) + d(bodies[j].radius);
                EXPECT_NEAR(d(bodies[i].reach_sq[j]), sum * sum, sum * sum * 1e-6) << n << " " << i << " " << j;
            }
            // Nothing is written for bodies that are not there.
            for (int j = n; j < kReachEntries; ++j) EXPECT_EQ(bodies[i].reach_sq[j].bits, 0u) << n << " " << i << " " << j;
        }
        // The tolerance above can't tell (r + r) squared from 4 * r * r. This pins the exact
        // order, add first and then multiply, since later comparisons depend on the last bit.
        if (n == 1) {
            const F r = bodies[0].radius;
            EXPECT_EQ(bodies[0].reach_sq[0].bits, torv::ee::mul(torv::ee::add(r, r), torv::ee::add(r, r)).bits);
        }
    }
}

// Beyond the 32 entries the reach is computed on the spot, with the table's bits.
TEST(PairTables, ReachBeyondTheTableIsComputed) {
    std::vector<Body> bodies;
    for (int i = 0; i < 40; ++i) {
        Body b;
        b.behaviour = rules(6);
        build(b, f(1.2 + 0.05 * i), f(2.0 - 0.02 * i), f(1.5 + 0.01 * i), f(900), f(1100), i);
        bodies.push_back(b);
    }
    // All 40 bodies get a table, including those numbered 32 and up, but each table holds only
    // partners 0 to 31.
    pair_tables(bodies);
    std::vector<Body> table_only(bodies.begin(), bodies.begin() + 32);
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 40; ++j) {
            const double sum = d(bodies[i].radius) + d(bodies[j].radius);
            EXPECT_NEAR(d(reach_sq(bodies[i], j, bodies[j])), sum * sum, sum * sum * 1e-6) << i << " " << j;
            if (j < 32) {
                EXPECT_EQ(reach_sq(bodies[i], j, bodies[j]).bits, bodies[i].reach_sq[j].bits);
            }
            // The fallback gives the bits the table gives from the other side.
            if (j >= 32 && i < 32) {
                // For i = 3 and j = 35 the first call has no entry and computes, while the swapped
                // call reads entry 3 of body 35. Both must agree to the bit, or a pair could be in
                // reach from one side and out of reach from the other.
                EXPECT_EQ(reach_sq(bodies[i], j, bodies[j]).bits, reach_sq(bodies[j], i, bodies[i]).bits);
            }
        }
    }
    // A vector of 32 bodies or fewer fills the same entries.
    pair_tables(table_only);
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) EXPECT_EQ(table_only[i].reach_sq[j].bits, bodies[i].reach_sq[j].bits);
}

// A body with placed at 0 has no end positions from an earlier step, so init turns its corners by
// the heading and adds the position. With heading 0, corner 0 lands at (10 + 0.9, 20 + 1.84).
TEST(Init, UnplacedBodyComputesItsCornersFromThePose) {
    Body b = example(rules(7));
    b.pos_x = f(10);
    b.pos_y = f(20);
    b.pos_z = f(3);
    b.heading = F{};
    b.in_vel_x = f(4);
    b.in_vel_y = f(-5);
    b.in_vel_z = f(0.25);
    b.in_yaw_rate = f(0.5);
    b.hit_front = b.hit_rear = b.wall_contact = b.car_contact = b.sensor_before_hit = 1;
    b.impact = f(0.4);
    b.t_done = f(0.3);
    fn::init(b, f(1.0 / 60));
    EXPECT_EQ(b.placed, 1);
    EXPECT_EQ(b.dt.bits, f(1.0 / 60).bits);
    // Time inside a step is a fraction of dt: t_done starts at 0 and t_end at 1, whatever the
    // length of the step. The stale 0.3 in t_done must not shorten the new step.
    EXPECT_EQ(b.t_end.bits, 0x3F800000u);
    EXPECT_EQ(b.t_done.bits, 0u);
    EXPECT_EQ(b.from_x.bits, f(10).bits);
    EXPECT_EQ(b.from_z.bits, f(3).bits);
    EXPECT_EQ(b.vel_y.bits, f(-5).bits);
    EXPECT_EQ(b.yaw_rate.bits, f(0.5).bits);
    EXPECT_EQ(b.hit_front + b.hit_rear + b.wall_contact + b.car_contact + b.sensor_before_hit, 0);
    EXPECT_EQ(b.impact.bits, 0u);
    EXPECT_NEAR(d(b.points[0].from_x), 10.9, 1e-5);
    EXPECT_NEAR(d(b.points[0].from_y), 21.84, 1e-5);
    EXPECT_NEAR(d(b.points[5].from_x), 10 - 0.54, 1e-5);
    EXPECT_NEAR(d(b.points[5].from_y), 20 - 2.1, 1e-5);
}

// The stored end corners lie far from the pose at (10, 20), which proves that init copies them and
// doesn't recompute. Corners of a placed body therefore follow the last end_pose, and a change to
// pos_x alone doesn't move them.
TEST(Init, PlacedBodyTakesThePreviousEndPositions) {
    Body b = example(rules(7));
    b.placed = 1;
    for (int i = 0; i < 8; ++i) {
        b.points[i].to_x = f(100 + i);
        b.points[i].to_y = f(-50 - i);
    }
    b.pos_x = f(10);
    b.pos_y = f(20);
    fn::init(b, f(0.02));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(b.points[i].from_x.bits, f(100 + i).bits) << i;
        EXPECT_EQ(b.points[i].from_y.bits, f(-50 - i).bits) << i;
    }
    EXPECT_EQ(b.placed, 1);
}

// Bit value 2 in a point's flags is the car contact, and it is dropped when the body goes from on
// to off: 3 becomes 1, 2 becomes 0, and 1 stays. Switching on again doesn't bring it back.
TEST(Enable, GhostLosesCarContactsForGood) {
    Body b = example(rules(7));
    b.points[2].flags = 3;
    b.points[5].flags = 2;
    b.points[6].flags = 1;
    fn::enable(b, false);
    EXPECT_EQ(b.enabled, 0);
    EXPECT_EQ(b.points[2].flags, 1u);
    EXPECT_EQ(b.points[5].flags, 0u);
    EXPECT_EQ(b.points[6].flags, 1u);
    fn::enable(b, true);
    EXPECT_EQ(b.enabled, 1);
    EXPECT_EQ(b.points[2].flags, 1u);
    EXPECT_EQ(b.points[5].flags, 0u);
    // Switching off a body already off leaves its flags.
    b.enabled = 0;
    b.points[1].flags = 2;
    fn::enable(b, false);
    EXPECT_EQ(b.points[1].flags, 2u);
}

TEST(ResetHit, ClearsThePassHit) {
    Body b = example(rules(7));
    b.hit_pair = b.hit_point = b.hit_corner = b.sensor_hit = 1;
    b.sensor_time = f(0.25);
    fn::reset_hit(b);
    EXPECT_EQ(b.hit_pair + b.hit_point + b.hit_corner + b.sensor_hit, 0);
    // The sensor time resets to 2.0, not to 0. That lies past the end of a step, whose times run
    // from 0 to 1, whereas 0 would read as a hit right at the start.
    EXPECT_EQ(b.sensor_time.bits, 0x40000000u);
}

// The rules belong to the case because releases disagree at exactly 15 pi. The enum says whether
// the heading keeps its bits, drops to a small remainder, or comes out at minus pi.
struct WrapCase {
    const char* note;
    Behaviour rules;
    double heading;
    enum { kept, near_zero, near_minus_pi } expect;
};

// The plain tests of the same name further down don't use this fixture. The parameter cases are
// registered as Cases/WrapHeading, so a filter for WrapHeading.* alone misses them.
class WrapHeading : public testing::TestWithParam<WrapCase> {};

// Whole turns are removed only once the heading reaches about 7.5 turns; below that it is returned
// bit for bit. 14.9 pi is 7.45 turns and stays, while 16 pi is 8 turns and goes to about 0.
TEST_P(WrapHeading, WrapsOnlyBeyondSevenAndAHalfTurns) {
    const auto& c = GetParam();
    const F h = f(c.heading);
    const F w = fn::wrap_heading(h, c.rules);
    switch (c.expect) {
    case WrapCase::kept: EXPECT_EQ(w.bits, h.bits); break;
    case WrapCase::near_zero:
        EXPECT_LT(std::fabs(d(w)), 1e-5);
        // The turn constant 0x40C90FDA is one unit below the nearest single to 2 pi. Eight of them
        // fall about 3.8e-6 short of the 16 pi heading, so a tiny remainder with the heading's own
        // sign is left.
        EXPECT_EQ(w.bits >> 31, h.bits >> 31);
        EXPECT_NE(w.bits, h.bits);
        break;
    case WrapCase::near_minus_pi: EXPECT_NEAR(d(w), -3.14159265, 1e-5); break;
    }
}

// Exactly 15 pi is the edge case. With soft_doubles at 6 or later it counts as 8 turns and gives
// 15 pi - 16 pi = -pi; at 5 or earlier it is kept. The two override cases show that this rule
// decides, not the release.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapHeading,
    testing::Values(WrapCase{"14.9 pi kept at release 7", rules(7), 46.80973, WrapCase::kept},
                    WrapCase{"14.9 pi kept at release 5", rules(5), 46.80973, WrapCase::kept},
                    WrapCase{"16 pi to zero", rules(7), 50.265484, WrapCase::near_zero},
                    WrapCase{"minus 16 pi to zero", rules(7), -50.265484, WrapCase::near_zero},
                    WrapCase{"16 pi to zero at release 5", rules(5), 50.265484, WrapCase::near_zero},
                    WrapCase{"minus 16 pi to zero at release 5", rules(5), -50.265484, WrapCase::near_zero},
                    WrapCase{"15 pi to minus pi at release 6", rules(6), 47.12389, WrapCase::near_minus_pi},
                    WrapCase{"15 pi kept at release 5", rules(5), 47.12389, WrapCase::kept},
                    WrapCase{"15 pi kept by soft doubles at 5", rules(7, {{Rule::soft_doubles, 5}}), 47.12389,
                             WrapCase::kept},
                    WrapCase{"15 pi wrapped by soft doubles at 6", rules(3, {{Rule::soft_doubles, 6}}), 47.12389,
                             WrapCase::near_minus_pi},
                    WrapCase{"small heading kept", rules(7), -3.0, WrapCase::kept},
                    WrapCase{"zero kept", rules(7), 0.0, WrapCase::kept}),
    kelv::test::NoteName());

// A zero exponent counts as zero on the console, yet the bits must come back as they were,
// including the sign and any leftover mantissa, and not be replaced by a clean zero.
TEST(WrapHeading, ZeroExponentHeadingIsKept) {
    for (std::uint32_t bits : {0x00000001u, 0x807FFFFFu, 0x80000000u}) EXPECT_EQ(fn::wrap_heading(bits, rules(7)).bits, bits);
}

// A quotient of 2^31 or more takes 2147483647 turns (0x4EFFFFFF as a console float).
TEST(WrapHeading, HugeHeadingTakesTheLargestTurnCount) {
    // 2^34, the smallest pattern below, is already about 2.7e9 turns, past the limit of a signed
    // 32-bit count. 2147483647 doesn't fit in 24 mantissa bits, so as a float the count is cut to
    // 2147483520.
    const F two_pi = 0x40C90FDAu;
    for (std::uint32_t bits : {0x50800000u, 0x7F000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        const F h = bits;
        const F turns = torv::ee::mul(F(0x4EFFFFFFu), two_pi);
        // Flipping the sign bit turns the add into a subtraction: positive headings lose the turns
        // and negative ones gain them, so both move towards zero.
        const F want = (bits >> 31) ? torv::ee::add(h, turns) : torv::ee::add(h, F(turns.bits ^ 0x80000000u));
        EXPECT_EQ(fn::wrap_heading(h, rules(7)).bits, want.bits) << std::hex << bits;
    }
}

// Over the range where a turn is resolved, a wrapped heading lands within half a turn of 0.
TEST(WrapHeading, LargeHeadingsLandNearZero) {
    std::mt19937 rng(116);
    // The range starts at eight turns, above the threshold of 7.5, so each sample is wrapped
    // whatever release it gets. The fixed seed makes a failure repeatable.
    std::uniform_real_distribution<double> magnitude(8 * 2 * std::numbers::pi, 4000.0);
    for (int i = 0; i < 20000; ++i) {
        const double h = (i & 1) ? -magnitude(rng) : magnitude(rng);
        const double w = d(fn::wrap_heading(f(h), rules(i % 8)));
        EXPECT_LE(std::fabs(w), std::numbers::pi + 1e-3) << h;
        // Only whole turns may be removed, so the difference must be a multiple of 2 pi. Near 4000
        // that is about 637 turns, each some 3e-7 short, and singles there lie 2.4e-4 apart; 2e-3
        // leaves room for both.
        EXPECT_NEAR(std::remainder(w - h, 2 * std::numbers::pi), 0.0, 2e-3) << h;
    }
}

// A body at the end of its step, ready for commit. All position and velocity values differ, so a
// crossed copy shows up, and the end heading is 15 pi, the one place where the releases disagree
// about wrapping.
Body moving(const Behaviour& r, F yaw) {
    Body b = example(r);
    b.to_x = f(1);
    b.to_y = f(2);
    b.to_z = f(3);
    b.vel_x = f(4);
    b.vel_y = f(5);
    b.vel_z = f(6);
    b.to_heading = f(47.12389);
    b.yaw_rate = yaw;
    return b;
}

struct CommitCase {
    const char* note;
    Behaviour rules;
    std::uint32_t yaw;
    std::uint32_t want_yaw;
    bool wraps;
};

class Commit : public testing::TestWithParam<CommitCase> {};

// Commit hands the step's result back to the input side: end pose to pose, velocity to input
// velocity. The yaw rate is limited and the heading wrapped on the way, since both feed the next
// step.
TEST_P(Commit, ClampsTheYawRateAndWrapsTheHeading) {
    const auto& c = GetParam();
    Body b = moving(c.rules, c.yaw);
    fn::commit(b);
    EXPECT_EQ(b.pos_x.bits, f(1).bits);
    EXPECT_EQ(b.pos_y.bits, f(2).bits);
    EXPECT_EQ(b.pos_z.bits, f(3).bits);
    EXPECT_EQ(b.in_vel_x.bits, f(4).bits);
    EXPECT_EQ(b.in_vel_y.bits, f(5).bits);
    EXPECT_EQ(b.in_vel_z.bits, f(6).bits);
    EXPECT_EQ(b.in_yaw_rate.bits, c.want_yaw) << std::hex << b.in_yaw_rate.bits;
    if (c.wraps)
        EXPECT_NEAR(d(b.heading), -3.14159265, 1e-5);
    else
        EXPECT_EQ(b.heading.bits, f(47.12389).bits);
}

// The limit is about 62.83 in either direction. Its last bits depend on soft_doubles: 0x427B53D0
// from 6 on, two units higher at 5 and below. With collision_commit below 3 the rate and heading
// pass untouched, so 70 stays 70.
INSTANTIATE_TEST_SUITE_P(
    Cases, Commit,
    testing::Values(CommitCase{"70 held at release 7", rules(7), 0x428C0000u, 0x427B53D0u, true},
                    CommitCase{"minus 70 held at release 7", rules(7), 0xC28C0000u, 0xC27B53D0u, true},
                    CommitCase{"70 held higher with soft doubles at 5", rules(7, {{Rule::soft_doubles, 5}}), 0x428C0000u,
                               0x427B53D2u, false},
                    CommitCase{"minus 70 at release 5", rules(5), 0xC28C0000u, 0xC27B53D2u, false},
                    CommitCase{"62 passes", rules(7), 0x42780000u, 0x42780000u, true},
                    CommitCase{"the limit itself is the limit", rules(7), 0x427B53D0u, 0x427B53D0u, true},
                    CommitCase{"commit rule 2 neither wraps nor clamps", rules(7, {{Rule::collision_commit, 2}}), 0x428C0000u,
                               0x428C0000u, false},
                    CommitCase{"release 2 neither wraps nor clamps", rules(2), 0xC28C0000u, 0xC28C0000u, false},
                    CommitCase{"commit rule 3 wraps", rules(2, {{Rule::collision_commit, 3}, {Rule::soft_doubles, 7}}),
                               0x428C0000u, 0x427B53D0u, true}),
    kelv::test::NoteName());

// A yaw rate with a zero exponent is far inside the limit and must pass with its exact bits, not
// flushed to zero or stripped of its sign.
TEST(Commit, ZeroExponentYawRateIsCopied) {
    for (std::uint32_t bits : {0x00400000u, 0x80000001u, 0u}) {
        Body b = moving(rules(7), F{});
        b.yaw_rate = bits;
        fn::commit(b);
        EXPECT_EQ(b.in_yaw_rate.bits, bits);
    }
}

// The rumble output of one hit, step by step: written at once, held over the reload, cleared
// as the timer runs from 1 to 0.
std::vector<double> rumble_run(const Behaviour& r, const std::vector<double>& impacts, int steps) {
    Body b = example(r);
    F out{};
    b.rumble_out = &out;
    std::vector<double> seen;
    for (int s = 0; s < steps; ++s) {
        // The impact is set anew in each step because effects doesn't clear it; in a real step
        // init does that. Left standing, one hit would count again once the timer had run out.
        b.impact = s < static_cast<int>(impacts.size()) ? f(impacts[s]) : F{};
        fn::effects(b);
        seen.push_back(d(out));
    }
    return seen;
}

// The reload is the number of steps the output stays up, counting the step of the hit itself.
struct ReloadCase {
    const char* note;
    Behaviour rules;
    int reload;
};

class RumbleReload : public testing::TestWithParam<ReloadCase> {};

TEST_P(RumbleReload, HoldsTheFirstHitForTheReload) {
    const auto& c = GetParam();
    // Weaker hits after the first change nothing.
    const auto seen = rumble_run(c.rules, {0.6, 0.2, 0, 0.5, 0.6}, c.reload + 4);
    // The fifth impact equals the first, and it doesn't renew the timer either: a running hold is
    // replaced only by a strictly stronger hit. The expected value goes through f because the
    // output holds a single, not the double 0.6.
    const double first = d(f(0.6));
    for (int s = 0; s < c.reload; ++s) EXPECT_EQ(seen[s], first) << s;
    for (int s = c.reload; s < c.reload + 4; ++s) EXPECT_EQ(seen[s], 0.0) << s;
}

// 24 steps at 60 per second and 20 at 50 are both 0.4 s. With soft_doubles at 6 or later the count
// comes out one lower, 23 and 19.
INSTANTIATE_TEST_SUITE_P(
    Cases, RumbleReload,
    testing::Values(ReloadCase{"release 7 at 60", rules(7), 23}, ReloadCase{"release 6 at 50", rules(6, {}, 50), 19},
                    ReloadCase{"release 5 at 60", rules(5), 24}, ReloadCase{"release 1 at 50", rules(1, {}, 50), 20},
                    ReloadCase{"soft doubles at 6 on release 0", rules(0, {{Rule::soft_doubles, 6}}), 23},
                    ReloadCase{"soft doubles at 5 on release 7", rules(7, {{Rule::soft_doubles, 5}}), 24}),
    kelv::test::NoteName());

TEST(Effects, StrongerHitRaisesTheHeldValue) {
    Body b = example(rules(7));
    F out{};
    b.rumble_out = &out;
    b.impact = f(0.4);
    fn::effects(b);
    EXPECT_EQ(out.bits, f(0.4).bits);
    // The step of the hit sets the timer to 23 without counting down, and five quiet steps take it
    // to 18.
    for (int s = 0; s < 5; ++s) {
        b.impact = F{};
        fn::effects(b);
    }
    EXPECT_EQ(b.rumble_timer, 18);
    // Stronger: held and timer renew; the output is raised only when below the new value.
    out = f(0.9);
    b.impact = f(0.7);
    fn::effects(b);
    EXPECT_EQ(out.bits, f(0.9).bits);
    EXPECT_EQ(b.rumble_held.bits, f(0.7).bits);
    EXPECT_EQ(b.rumble_timer, 23);
    out = f(0.1);
    b.impact = f(0.8);
    fn::effects(b);
    EXPECT_EQ(out.bits, f(0.8).bits);
    // Without a target nothing is written, the timers still run.
    b.rumble_out = nullptr;
    b.impact = f(0.95);
    fn::effects(b);
    EXPECT_EQ(out.bits, f(0.8).bits);
    EXPECT_EQ(b.rumble_held.bits, f(0.95).bits);
}

struct DecayCase {
    const char* note;
    Behaviour rules;
    std::uint32_t decay;
};

class PeakDecay : public testing::TestWithParam<DecayCase> {};

// The peak shrinks by a fixed factor in each step unless a stronger hit arrives, and the timer of
// 60 limits how long it blocks weaker ones. The expected value is multiplied with console
// arithmetic, since host rounding would drift from it by bits.
TEST_P(PeakDecay, DecaysWithoutAStrongerHit) {
    const auto& c = GetParam();
    Body b = example(c.rules);
    b.impact = f(0.8);
    fn::effects(b);
    EXPECT_EQ(b.peak.bits, f(0.8).bits);
    EXPECT_EQ(b.peak_timer, 60);
    F want = f(0.8);
    for (int s = 1; s <= 70; ++s) {
        // The hits of 0.1 stay weaker throughout, as 0.8 * 0.98^60 is still about 0.24. One of
        // them lands on step 60, when the timer goes from 1 to 0, and it still loses: the timer is
        // judged before it counts down.
        b.impact = (s % 3 == 0) ? f(0.1) : F{};
        fn::effects(b);
        want = torv::ee::mul(want, F(c.decay));
        EXPECT_EQ(b.peak.bits, want.bits) << s;
        EXPECT_EQ(b.peak_timer, std::max(0, 60 - s)) << s;
        if (b.peak_timer == 0) break;
    }
    // With the timer run out any hit sets the peak again.
    b.impact = f(0.05);
    fn::effects(b);
    EXPECT_EQ(b.peak.bits, f(0.05).bits);
    EXPECT_EQ(b.peak_timer, 60);
}

// The two factors are neighbouring singles around 0.98, the lower one with soft_doubles at 6 or
// later. Over 60 multiplications one unit becomes visible in the peak's bits.
INSTANTIATE_TEST_SUITE_P(Cases, PeakDecay,
                         testing::Values(DecayCase{"release 7", rules(7), 0x3F7AE147u},
                                         DecayCase{"release 5", rules(5), 0x3F7AE148u},
                                         DecayCase{"soft doubles at 4", rules(7, {{Rule::soft_doubles, 4}}), 0x3F7AE148u},
                                         DecayCase{"soft doubles at 6", rules(0, {{Rule::soft_doubles, 6}}), 0x3F7AE147u}),
                         kelv::test::NoteName());

// The limit of 1 is written back into impact itself, so whatever reads the impact after effects
// sees 1 and not 3.2.
TEST(Effects, StrongImpactIsHeldAsOne) {
    Body b = example(rules(7));
    F out{};
    b.rumble_out = &out;
    b.impact = f(3.2);
    fn::effects(b);
    EXPECT_EQ(b.impact.bits, 0x3F800000u);
    EXPECT_EQ(b.rumble_held.bits, 0x3F800000u);
    EXPECT_EQ(out.bits, 0x3F800000u);
    // The peak is taken before the clamp.
    EXPECT_EQ(b.peak.bits, f(3.2).bits);
}

// Fills in what init would have set, so end_pose and start_points can be tested on their own. The
// radius is given directly, which keeps the expected box independent of how build rounds it.
Body posed(const Behaviour& r) {
    Body b = example(r);
    b.radius = f(2.2653034);
    b.from_x = f(10);
    b.from_y = f(20);
    b.from_z = f(1);
    b.from_heading = F{};
    b.vel_x = f(-30);
    b.vel_y = f(6);
    b.vel_z = f(0);
    b.yaw_rate = f(1);
    b.dt = f(1.0 / 60);
    b.t_done = F{};
    b.t_end = f(1);
    return b;
}

// A move is velocity * dt * (t_end - t_done): -30 / 60 = -0.5 in x and 6 / 60 = 0.1 in y. The box
// covers the radius around both start and end, so moving backwards takes the minimum x from the
// end (9.5 - 2.2653) and the maximum from the start (10 + 2.2653).
TEST(EndPose, MovingBackwardsInX) {
    Body b = posed(rules(7));
    fn::end_pose(b);
    EXPECT_NEAR(d(b.move_x), -0.5, 1e-6);
    EXPECT_NEAR(d(b.move_y), 0.1, 1e-6);
    EXPECT_NEAR(d(b.to_x), 9.5, 1e-5);
    EXPECT_NEAR(d(b.to_y), 20.1, 1e-5);
    EXPECT_NEAR(d(b.to_heading), 1.0 / 60, 1e-7);
    EXPECT_NEAR(d(b.box_min_x), 7.23470, 1e-5);
    EXPECT_NEAR(d(b.box_max_x), 12.26530, 1e-5);
    EXPECT_NEAR(d(b.box_min_y), 17.73470, 1e-5);
    EXPECT_NEAR(d(b.box_max_y), 22.36530, 1e-5);
    EXPECT_NEAR(d(b.box_w), 12.26530 - 7.23470, 1e-5);
    EXPECT_NEAR(d(b.box_h), 22.36530 - 17.73470, 1e-5);
    // The end positions turned by the end heading.
    const double s = std::sin(d(b.to_heading)), c = std::cos(d(b.to_heading));
    for (const auto& p : b.points) {
        EXPECT_NEAR(d(p.to_x), c * d(p.x) - s * d(p.y) + d(b.to_x), 1e-5);
        EXPECT_NEAR(d(p.to_y), s * d(p.x) + c * d(p.y) + d(b.to_y), 1e-5);
    }
}

// Without motion both ends of the sweep coincide, so the box must be exactly start minus and plus
// radius, with no added margin.
TEST(EndPose, BodyAtRestKeepsItsPoseInsideTheRadius) {
    Body b = posed(rules(7));
    b.vel_x = b.vel_y = b.vel_z = b.yaw_rate = F{};
    fn::end_pose(b);
    EXPECT_EQ(b.to_x.bits, b.from_x.bits);
    EXPECT_EQ(b.to_y.bits, b.from_y.bits);
    EXPECT_EQ(b.to_heading.bits, b.from_heading.bits);
    EXPECT_EQ(b.box_min_x.bits, torv::ee::sub(b.from_x, b.radius).bits);
    EXPECT_EQ(b.box_max_x.bits, torv::ee::add(b.from_x, b.radius).bits);
    EXPECT_EQ(b.box_min_y.bits, torv::ee::sub(b.from_y, b.radius).bits);
    EXPECT_EQ(b.box_max_y.bits, torv::ee::add(b.from_y, b.radius).bits);
}

TEST(EndPose, NothingLeftOfTheStepMovesNothing) {
    Body b = posed(rules(7));
    b.t_done = f(0.375);
    b.t_end = f(0.375);
    b.dt = f(-1.0 / 60); // a negative step time still gives +0 moves for a zero remainder
    fn::end_pose(b);
    for (F m : {b.move_x, b.move_y, b.move_z, b.move_heading}) EXPECT_TRUE(torv::ee::is_zero(m));
    // The bit comparison also rejects minus zero, which an ordinary numeric comparison would
    // accept as equal to zero.
    EXPECT_EQ(b.move_y.bits, 0u);
    EXPECT_EQ(b.to_x.bits, b.from_x.bits);
    EXPECT_EQ(b.to_y.bits, b.from_y.bits);
    EXPECT_EQ(b.to_z.bits, b.from_z.bits);
    EXPECT_EQ(b.to_heading.bits, b.from_heading.bits);
}

// Shift moves the start of the sweep and leaves its end alone, so the end pose and end corners
// still belong to the old start until end_pose runs again.
TEST(Shift, MovesOnlyTheStart) {
    Body b = posed(rules(7));
    // Both calls are needed to fill the corners: start_points writes the start positions and
    // end_pose the end positions that must then stay put.
    fn::start_points(b);
    fn::end_pose(b);
    const Body before = b;
    fn::shift(b, f(0.25), f(-0.5));
    EXPECT_EQ(b.from_x.bits, f(10.25).bits);
    EXPECT_EQ(b.from_y.bits, f(19.5).bits);
    EXPECT_EQ(b.from_heading.bits, before.from_heading.bits);
    EXPECT_EQ(b.to_x.bits, before.to_x.bits);
    EXPECT_EQ(b.to_y.bits, before.to_y.bits);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(b.points[i].from_x.bits, torv::ee::add(before.points[i].from_x, f(0.25)).bits);
        EXPECT_EQ(b.points[i].from_y.bits, torv::ee::add(before.points[i].from_y, f(-0.5)).bits);
        EXPECT_EQ(b.points[i].to_x.bits, before.points[i].to_x.bits);
        EXPECT_EQ(b.points[i].to_y.bits, before.points[i].to_y.bits);
    }
}

// Heading pi/2 turns the car-frame corner (x, y) to (-y, x).
TEST(StartPoints, TurnCounterClockwise) {
    Body b = posed(rules(7));
    b.from_heading = f(std::numbers::pi / 2);
    fn::start_points(b);
    for (const auto& p : b.points) {
        EXPECT_NEAR(d(p.from_x), 10 - d(p.y), 1e-5);
        EXPECT_NEAR(d(p.from_y), 20 + d(p.x), 1e-5);
    }
    // The start corners don't follow a changed heading by themselves; start_points has to run
    // again. Singles near 21.84 lie about 1.9e-6 apart, so the tolerance allows roughly two units.
    b.from_heading = F{};
    fn::start_points(b);
    EXPECT_NEAR(d(b.points[0].from_x), 10.9, 4e-6);
    EXPECT_NEAR(d(b.points[0].from_y), 21.84, 4e-6);
}

// The form is a set of static accessors given both the body and an inputs object. The core form
// takes everything from the body, so an empty OwnInputs is enough. Ghost is a number in the body,
// and any value but 0, here 2, counts as true.
TEST(Inputs, CoreFormReadsItsOwnFields) {
    Body b;
    F out{};
    b.in_dt = f(0.02);
    b.ghost = 2;
    b.rumble_out = &out;
    EXPECT_EQ(CoreForm::dt(b, OwnInputs{}).bits, f(0.02).bits);
    EXPECT_TRUE(CoreForm::ghost(b, OwnInputs{}));
    EXPECT_EQ(CoreForm::rumble_out(b, OwnInputs{}), &out);
    b.ghost = 0;
    EXPECT_FALSE(CoreForm::ghost(b, OwnInputs{}));
}

// Every bit pattern in every field passes the per-body operations (UBSan watches).
TEST(BadInput, AnyPatternPassesEveryOperation) {
    std::mt19937 rng(1160);
    // About a quarter of the words are awkward patterns: both zeros, both maxima, a denormal, a
    // host infinity and 1.0. Pure random bits would almost never hit these.
    auto word = [&] {
        const std::uint32_t specials[] = {0u, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x00000001u, 0x7F800000u, 0x3F800000u};
        return (rng() & 3) == 0 ? specials[rng() % 7] : static_cast<std::uint32_t>(rng());
    };
    for (int i = 0; i < 3000; ++i) {
        Body b;
        // Releases beyond the known ones, arbitrary override bytes and zero or negative step rates
        // must all get through, so the behaviour is randomised before build first reads it.
        b.behaviour.release = static_cast<Program>(rng() & 0xFF);
        b.behaviour.steps_per_second = static_cast<std::int32_t>(rng());
        for (auto& o : b.behaviour.overrides) o = static_cast<std::uint8_t>(rng());
        // C++ doesn't fix the order in which these arguments are evaluated, so the same seed can
        // hand the words to different parameters under another compiler.
        build(b, word(), word(), word(), word(), word(), static_cast<int>(rng()));
        b.placed = static_cast<std::uint8_t>(rng());
        b.pos_x = word();
        b.pos_y = word();
        b.heading = word();
        b.in_yaw_rate = word();
        b.in_vel_x = word();
        b.impact = word();
        b.peak = word();
        b.peak_timer = static_cast<std::int32_t>(word());
        b.rumble_timer = static_cast<std::int32_t>(word());
        b.rumble_held = word();
        F out = word();
        b.rumble_out = (rng() & 1) ? &out : nullptr;
        for (auto& p : b.points) {
            p.to_x = word();
            p.flags = word();
        }
        fn::init(b, word());
        fn::enable(b, rng() & 1);
        fn::reset_hit(b);
        // These come after init, which would set them back to 0 and 1, so that end_pose also meets
        // reversed and enormous step remainders.
        b.t_done = word();
        b.t_end = word();
        fn::end_pose(b);
        fn::shift(b, word(), word());
        fn::commit(b);
        fn::effects(b);
        // Two promises hold for any input: effects leaves the impact at 1 or below, and the peak
        // timer never ends up negative, even when it started as a random negative number. The
        // console comparison is used because a host would treat some of these patterns as NaN.
        EXPECT_LE(torv::ee::compare(b.impact, F(0x3F800000u)), 0);
        EXPECT_GE(b.peak_timer, 0);
    }
}

} // namespace
