// The full form's collision body: its fixed rules, the sizes and jolt fields only it keeps,
// the six-entry pair table and where its step inputs come from; the core form at release 6
// gives its outline bit for bit.

#include "game/sim/collide/body.h"

#include "engine/sim/collide/body.h"
#include "engine/sim/collide/body_ops.h"
#include "game/sim/rules/behaviour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace kelv::sim::collide;
using torv::ee::F;
namespace core = torv::sim::collide::exact;

// Narrows to float first, so a decimal in a test becomes its nearest float. Bit comparisons
// against f(x) rely on both sides having taken that same step.
F f(double v) { return torv::ee::from_host(static_cast<float>(v)); }
double d(F v) { return torv::ee::to_double(v); }

// The arguments after the index are the lengths ahead of and behind the centre, the full width,
// the mass and the yaw value. The inertia built from the last one is 15000 for 1500.
Body example(int index = 0) {
    Body b;
    build(b, index, f(2.2), f(2.1), f(1.8), f(1200), f(1500));
    return b;
}

TEST(FullForm, RulesAreTheFourthGames) { EXPECT_EQ(FullForm::kRules, kelv::sim::rules::behaviour()); }

TEST(Outline, ExampleCar) {
    const Body b = example(3);
    // Corners run counter-clockwise from the right side of the nose, with y forward. The cut is
    // 0.36, so x goes from 0.9 to 0.54 and y from 2.2 to 1.84, or from -2.1 to -1.74 at the tail.
    const double corners[8][2] = {{0.9, 1.84},  {0.54, 2.2},  {-0.54, 2.2},  {-0.9, 1.84},
                                  {-0.9, -1.74}, {-0.54, -2.1}, {0.54, -2.1}, {0.9, -1.74}};
    const double r = std::sqrt(0.5);
    // Edge i runs from corner i to the next one, the last back to corner 0, and its normal points
    // out of the car.
    const double normals[8][2] = {{r, r}, {0, 1}, {-r, r}, {-1, 0}, {-r, -r}, {0, -1}, {r, -r}, {1, 0}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(d(b.points[i].x), corners[i][0], 1e-6) << i;
        EXPECT_NEAR(d(b.points[i].y), corners[i][1], 1e-6) << i;
        EXPECT_NEAR(d(b.edges[i].nx), normals[i][0], 1e-5) << i;
        EXPECT_NEAR(d(b.edges[i].ny), normals[i][1], 1e-5) << i;
    }
    // The distance to the farthest corner, here (0.54, 2.2): the root of 0.2916 + 4.84.
    EXPECT_NEAR(d(b.radius), 2.2653, 1e-4);
    EXPECT_EQ(b.inertia.bits, 0x466A6000u); // 15000
    EXPECT_EQ(b.mass.bits, f(1200).bits);
    EXPECT_EQ(b.front.bits, f(2.2).bits);
    EXPECT_EQ(b.rear.bits, f(2.1).bits);
    EXPECT_NEAR(d(b.half_width), 0.9, 1e-7);
    EXPECT_NEAR(d(b.chamfer), 0.36, 1e-7);
    EXPECT_EQ(b.chamfer_b.bits, b.chamfer.bits);
    EXPECT_EQ(b.index, 3);
    // -1 means none, because 0 is a valid index for a body, a segment or a wall.
    EXPECT_EQ(b.jolt_kind, -1);
    EXPECT_EQ(b.jolt_other, -1);
    EXPECT_EQ(b.road_seg, -1);
    EXPECT_EQ(b.hit_wall, -1);
    EXPECT_EQ(b.enabled, 1);
}

// The core form with its outline rule at release 6 builds the full form's bits; at 5 it cuts
// one unit deeper.
TEST(Outline, CoreFormAtRelease6MatchesAndAt5Differs) {
    const Body full = example();
    for (int release : {6, 7, 5}) {
        core::Body c;
        c.behaviour = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
        // Overrides this one rule and leaves the rest of the behaviour as it was, so a difference
        // in the bits comes from the outline rule.
        c.behaviour.overrides[static_cast<int>(torv::sim::Rule::collision_outline)] = static_cast<std::uint8_t>(release);
        core::build(c, f(2.2), f(2.1), f(1.8), f(1200), f(1500), 0);
        for (int i = 0; i < 8; ++i) {
            // The corners at x = 0.54 or -0.54. Taking one from the pattern shrinks the magnitude
            // for either sign, so both sides move towards the centre line.
            const bool cut = i == 1 || i == 2 || i == 5 || i == 6;
            const std::uint32_t want = release == 5 && cut ? full.points[i].x.bits - 1 : full.points[i].x.bits;
            EXPECT_EQ(c.points[i].x.bits, want) << release << " " << i;
        }
        if (release != 5) {
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(c.points[i].y.bits, full.points[i].y.bits) << i;
                EXPECT_EQ(c.points[i].dir_x.bits, full.points[i].dir_x.bits) << i;
                EXPECT_EQ(c.edges[i].nx.bits, full.edges[i].nx.bits) << i;
                EXPECT_EQ(c.edges[i].d.bits, full.edges[i].d.bits) << i;
            }
            EXPECT_EQ(c.radius.bits, full.radius.bits);
            EXPECT_EQ(c.inv_inertia.bits, full.inv_inertia.bits);
        }
    }
}

TEST(PairTables, SixEntriesThenComputed) {
    for (int n : {1, 2, 3, 8}) {
        std::vector<Body> bodies;
        for (int i = 0; i < n; ++i) {
            Body b;
            build(b, i, f(1.6 + 0.3 * i), f(2.0), f(1.7 + 0.05 * i), f(1100), f(1300));
            bodies.push_back(b);
        }
        // Runs after the last body is built, since an entry needs the radii of both bodies of the
        // pair.
        pair_tables(bodies);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < kReachEntries; ++j) {
                // Entries for bodies that do not exist stay zero.
                if (j >= n) {
                    EXPECT_EQ(bodies[i].reach_sq[j].bits, 0u) << n << " " << i << " " << j;
                    continue;
                }
                const double sum = d(bodies[i].radius) + d(bodies[j].radius);
                EXPECT_NEAR(d(bodies[i].reach_sq[j]), sum * sum, sum * sum * 1e-6) << n << " " << i << " " << j;
            }
            for (int j = 0; j < n; ++j) {
                const F reach = torv::sim::collide::ops::reach_sq<FullForm>(bodies[i], j, bodies[j]);
                if (j < kReachEntries) {
                    EXPECT_EQ(reach.bits, bodies[i].reach_sq[j].bits);
                }
                // From body 6 on computed, with the bits the table holds the other way round.
                if (j >= kReachEntries && i < kReachEntries) {
                    // With eight bodies, the pair of 0 and 6 has no entry in body 0's table, but
                    // body 6 holds it under 0. Both ways must give the same bits, or the answer
                    // would depend on which body asks.
                    EXPECT_EQ(reach.bits, bodies[j].reach_sq[i].bits) << i << " " << j;
                }
            }
        }
        if (n == 1) {
            // A body also has an entry for itself, with twice its own radius squared.
            const F r = bodies[0].radius;
            EXPECT_EQ(bodies[0].reach_sq[0].bits, torv::ee::mul(torv::ee::add(r, r), torv::ee::add(r, r)).bits);
        }
    }
}

TEST(Init, ClearsTheJolt) {
    Body b = example();
    b.jolt = f(0.7);
    b.jolt_kind = 1;
    b.jolt_other = 4;
    b.pos_x = f(10);
    b.pos_y = f(20);
    init(b, f(1.0 / 60));
    EXPECT_EQ(b.jolt.bits, 0u);
    EXPECT_EQ(b.jolt_kind, -1);
    EXPECT_EQ(b.jolt_other, -1);
    EXPECT_EQ(b.placed, 1);
    // The corner's start is the body position plus its outline offset at heading zero: 10 + 0.9
    // and 20 + 1.84.
    EXPECT_NEAR(d(b.points[0].from_x), 10.9, 1e-5);
    EXPECT_NEAR(d(b.points[0].from_y), 21.84, 1e-5);
}

TEST(WrapHeading, FullFormCases) {
    // Headings may run on for several turns before they are wrapped. 46.80973 is 14.9 pi and comes
    // back untouched, 47.12389 is 15 pi and loses 16 pi to become -pi. 16 pi itself lands next to
    // zero and keeps its sign bit.
    EXPECT_EQ(wrap_heading(f(46.80973)).bits, f(46.80973).bits);
    for (double h : {50.265484, -50.265484}) {
        const F w = wrap_heading(f(h));
        EXPECT_LT(std::fabs(d(w)), 1e-5) << h;
        EXPECT_NE(w.bits, f(h).bits) << h;
        EXPECT_EQ(w.bits >> 31, f(h).bits >> 31) << h;
    }
    EXPECT_NEAR(d(wrap_heading(f(47.12389))), -3.14159265, 1e-5);
}

TEST(Commit, ClampsTheYawRate) {
    // 70 is cut to about 62.83 on either side, and 12.5 passes through with its bits unchanged.
    // The same call also wraps the end heading into the heading.
    for (auto [yaw, want] : {std::pair{70.0, 0x427B53D0u}, std::pair{-70.0, 0xC27B53D0u}, std::pair{12.5, 0x41480000u}}) {
        Body b = example();
        b.yaw_rate = f(yaw);
        b.to_heading = f(47.12389);
        commit(b);
        EXPECT_EQ(b.in_yaw_rate.bits, want) << yaw;
        EXPECT_NEAR(d(b.heading), -3.14159265, 1e-5);
    }
}

TEST(Effects, RumbleHeld23StepsAndDecay) {
    Body b = example();
    F out{};
    b.impact = f(3.2);
    effects(b, &out);
    EXPECT_EQ(out.bits, 0x3F800000u);
    EXPECT_EQ(b.impact.bits, 0x3F800000u);
    // The output and the impact are capped at 1, but the peak starts from the full 3.2.
    F peak = f(3.2);
    for (int s = 1; s <= 23; ++s) {
        // Weak hits in the hold neither raise the peak nor restart the timer: after 23 steps at
        // 0.98 the peak is still about 2, well over 0.4.
        b.impact = (s & 1) ? f(0.4) : F{};
        effects(b, &out);
        // Multiplied step by step, because a single power of 0.98 would round to other bits.
        peak = torv::ee::mul(peak, F(0x3F7AE147u));
        EXPECT_EQ(b.peak.bits, peak.bits) << s;
        EXPECT_EQ(out.bits, s < 23 ? 0x3F800000u : 0u) << s;
    }
    EXPECT_EQ(b.rumble_timer, 0);
}

TEST(EndPose, Example) {
    Body b = example();
    // The box is the start and end centres widened by the radius. In x that is 9.5 - 2.2653 =
    // 7.2347 to 10 + 2.2653 = 12.2653.
    b.radius = f(2.2653034);
    b.from_x = f(10);
    b.from_y = f(20);
    b.vel_x = f(-30);
    b.vel_y = f(6);
    b.yaw_rate = f(1);
    b.dt = f(1.0 / 60);
    b.t_end = f(1);
    end_pose(b);
    EXPECT_NEAR(d(b.move_x), -0.5, 1e-6);
    EXPECT_NEAR(d(b.move_y), 0.1, 1e-6);
    EXPECT_NEAR(d(b.to_x), 9.5, 1e-5);
    EXPECT_NEAR(d(b.to_y), 20.1, 1e-5);
    EXPECT_NEAR(d(b.to_heading), 0.0166667, 1e-6);
    EXPECT_NEAR(d(b.box_min_x), 7.23470, 1e-5);
    EXPECT_NEAR(d(b.box_max_x), 12.26530, 1e-5);
    EXPECT_NEAR(d(b.box_min_y), 17.73470, 1e-5);
    EXPECT_NEAR(d(b.box_max_y), 22.36530, 1e-5);
    const Body before = b;
    // Moves the start pose by the given amounts and leaves the end pose and the corners' ends
    // alone.
    shift(b, f(1), f(1));
    EXPECT_EQ(b.to_x.bits, before.to_x.bits);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.points[i].to_y.bits, before.points[i].to_y.bits);
    EXPECT_EQ(b.from_x.bits, f(11).bits);
}

// The ghost switch is bit 0 of the CarIn's byte; the core form takes its whole byte.
TEST(Inputs, FullFormReadsItsCarIn) {
    const Body b;
    F out{};
    CarIn in;
    in.dt = f(0.02);
    in.rumble_out = &out;
    EXPECT_EQ(FullForm::dt(b, in).bits, f(0.02).bits);
    EXPECT_EQ(FullForm::rumble_out(b, in), &out);
    for (auto [ghost, want] : {std::pair{0, false}, std::pair{1, true}, std::pair{2, false}, std::pair{3, true}, std::pair{0xFE, false}}) {
        in.ghost = static_cast<std::uint8_t>(ghost);
        EXPECT_EQ(FullForm::ghost(b, in), want) << ghost;
    }
}

} // namespace
