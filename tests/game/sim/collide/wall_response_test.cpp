// The wall responses and the push-out in both forms: tables of one body and one wall segment
// for the rules, then plain forms of the point and corner responses, the friction, the
// vertical stop and the push-out's segment step (one console operation a line, operands in
// the algorithms' order) against both forms bit for bit on random bodies and walls, the core
// push-out's side filter on and off, and python3 on the constants and on the contact point's
// normal velocity after random hits.

#include "game/sim/collide/push_out.h"
#include "game/sim/collide/wall_response.h"

#include "engine/base/ee_math.h"
#include "engine/sim/collide/course.h"
#include "engine/sim/collide/course_collision.h"
#include "engine/sim/collide/push_out.h"
#include "engine/sim/collide/push_out_ops.h"
#include "engine/sim/collide/wall_response.h"
#include "engine/sim/collide/wall_response_ops.h"
#include "tests/game/sim/collide/step_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using torv::ee::F;
using torv::sim::Behaviour;
using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::collide::exact::WallPt;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;
namespace ops = torv::sim::collide::ops;

using step_test::d;
using step_test::f;
using step_test::kOne;
using step_test::runway_of;
using step_test::TableCourse;

// Wall points given in the plane (x, y = -z); each pair of points is a segment, its second
// point closing on itself (a segment of no length), so each wall has one open side.
std::vector<WallPt> segments(const std::vector<std::array<double, 4>>& segs, std::int16_t flags = 0) {
    std::vector<WallPt> pts;
    for (const auto& s : segs) {
        WallPt p, q;
        p.x = f(s[0]);
        p.z = f(-s[1]);
        p.flags = flags;
        q.x = f(s[2]);
        q.z = f(-s[3]);
        q.link = -1;
        pts.push_back(p);
        pts.push_back(q);
    }
    return pts;
}

// The example car of 4.3 by 1.8 at rest at the origin, heading 0.
template <class Body>
void car(Body& b, double x = 0, double y = 0, double heading = 0) {
    if constexpr (std::is_same_v<Body, core::Body>) {
        const Behaviour rules = b.behaviour;
        core::build(b, f(2.2), f(2.1), f(1.8), f(1200), f(1500), 0);
        b.behaviour = rules;
    } else {
        full::build(b, 0, f(2.2), f(2.1), f(1.8), f(1200), f(1500));
    }
    b.from_x = b.to_x = f(x);
    b.from_y = b.to_y = f(y);
    b.from_heading = b.to_heading = f(heading);
    b.t_end = kOne;
    torv::sim::collide::ops::start_points(b);
    torv::sim::collide::ops::end_points(b);
}

// One body and its walls in both forms.
struct Pair {
    full::Body fb;
    core::Body cb;
    std::vector<WallPt> pts;
    std::unique_ptr<TableCourse> course;
    std::unique_ptr<full::Walls> walls;
    std::vector<full::Hit> hits;
    std::vector<core::Response> responses;

    explicit Pair(std::vector<WallPt> p, Behaviour rules = torv::sim::own_behaviour(Program::ombrel_third_asia))
        : pts(std::move(p)) {
        cb.behaviour = rules;
        car(fb);
        car(cb);
        course = std::make_unique<TableCourse>(pts);
        walls = std::make_unique<full::Walls>(runway_of(pts), nullptr);
        cb.course = course.get();
        fb.road_seg = 0;
    }
    template <class Fn>
    void each(Fn&& fn) {
        fn(fb, true);
        fn(cb, false);
    }
    void point() {
        full::point_response(fb, *walls, &hits);
        core::fn::point_response(cb, &responses);
    }
    void corner() {
        full::corner_response(fb, *walls, &hits);
        core::fn::corner_response(cb, &responses);
    }
    void push() {
        full::push_out(fb, *walls);
        core::fn::push_out(cb);
    }
};

// A point hit of corner k on the wall line y = wall_y (direction +x, its open side above).
template <class Body>
void point_hit(Body& b, int k) {
    b.hit_corner_index = k;
    b.hit_dir_x = kOne;
    b.hit_dir_y = 0u;
    b.hit_wall = 0;
    b.hit_point = 1;
}

#define EXPECT_BITS(a, b) EXPECT_EQ(F(a).bits, F(b).bits)

// The contact point's velocity along the wall normal (0, 1) of a point hit of corner k with
// heading 0: vel_y + yaw x (the corner's x).
template <class Body>
double normal_speed(const Body& b, int k) {
    return d(b.vel_y) + d(b.yaw_rate) * d(b.edges[k].x0);
}

// Corner 0 of the car at (0.9, 1.84) on a floor y = wall_y along +x: its closed side is
// below the line, so a floor above the corner puts it beyond the line.
TEST(WallResponse, PointHitCorrectsOnlyACornerBeyondTheLineAndAlwaysAnswers) {
    struct Case {
        const char* name;
        double wall_y, vel_y, yaw;
        bool shifts;
    };
    const Case cases[] = {
        {"beyond_moving_away", 2.5, 5, 0, true},
        {"beyond_moving_in", 2.5, -5, 0, true},
        {"on_the_line", 1.84, 5, 0, false},
        {"near_side", 1.0, 5, 0, false},
        {"near_side_spinning", 1.0, -3, 0.8, false},
    };
    for (const Case& c : cases) {
        Pair p(segments({{-10, c.wall_y, 10, c.wall_y}}));
        double before = 0;
        p.each([&](auto& b, bool) {
            point_hit(b, 0);
            b.vel_y = f(c.vel_y);
            b.yaw_rate = f(c.yaw);
            before = normal_speed(b, 0);
        });
        p.point();
        p.each([&](auto& b, bool is_full) {
            const std::string at = std::string(c.name) + (is_full ? " full" : " core");
            if (c.shifts) {
                EXPECT_NEAR(d(b.from_y), c.wall_y - 1.84, 1e-5) << at;
                EXPECT_NEAR(d(b.points[0].from_y), c.wall_y, 1e-5) << at;
                EXPECT_NEAR(d(b.points[3].from_y), c.wall_y, 1e-5) << at; // start_points ran
            } else {
                EXPECT_BITS(b.from_y, 0u) << at;
                EXPECT_BITS(b.points[3].from_y, f(1.84)) << at;
            }
            EXPECT_NEAR(normal_speed(b, 0), -0.05 * before, 1e-4 * std::fabs(before)) << at;
            EXPECT_EQ(b.points[0].flags, 1u) << at;
        });
    }
}

TEST(WallResponse, NoEffectiveMassGivesAZeroImpulseButTheCorrectionAndMark) {
    Pair p(segments({{-10, 2.5, 10, 2.5}}));
    p.each([&](auto& b, bool) {
        point_hit(b, 0);
        b.inv_mass = 0u;
        b.inv_inertia = 0u;
        b.vel_y = f(4);
        b.vel_x = f(2);
        b.impact = f(0.25);
    });
    p.point();
    p.each([&](auto& b, bool is_full) {
        EXPECT_BITS(b.impact, f(0.25)) << is_full;
        EXPECT_BITS(b.vel_x, f(2)) << is_full;
        EXPECT_BITS(b.vel_y, f(4)) << is_full;
        EXPECT_EQ(b.points[0].flags, 1u) << is_full;
        EXPECT_NEAR(d(b.points[0].from_y), 2.5, 1e-5) << is_full;
    });
    ASSERT_EQ(p.hits.size(), 1u);
    EXPECT_BITS(p.hits[0].strength, 0u); // j = +0
    ASSERT_EQ(p.responses.size(), 1u);
    EXPECT_BITS(p.responses[0].strength, 0u);
    EXPECT_FALSE(std::signbit(p.responses[0].strength_d));
}

TEST(WallResponse, StandingContactReportsANegativeZeroStrength) {
    Pair p(segments({{-10, 1.84, 10, 1.84}}));
    p.each([&](auto& b, bool) { point_hit(b, 0); });
    p.point();
    ASSERT_EQ(p.hits.size(), 1u);
    EXPECT_BITS(p.hits[0].strength, 0x80000000u);
    ASSERT_EQ(p.responses.size(), 1u);
    EXPECT_BITS(p.responses[0].strength, 0x80000000u);
    EXPECT_TRUE(std::signbit(p.responses[0].strength_d));
}

TEST(WallResponse, FullFormJoltTakesStrongHitsOnly) {
    struct Case {
        const char* name;
        double strength, jolt;
    };
    const Case cases[] = {{"below_floor", 9999.99, 0.0}, {"at_floor", 10000, 0.2}, {"between", 30000, 0.6}, {"capped", 60000, 1.0}};
    for (const Case& c : cases) {
        full::Body b;
        car(b);
        full::FullForm::clear_jolt(b);
        std::vector<full::Hit> hits;
        full::FullForm::wall_hit(b, 3, f(c.strength), &hits);
        EXPECT_NEAR(d(b.jolt), c.jolt, 1e-6) << c.name;
        EXPECT_EQ(b.jolt_kind, c.jolt > 0 ? 0 : -1) << c.name;
        EXPECT_EQ(b.jolt_other, -1) << c.name;
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].part, 3);
        EXPECT_EQ(hits[0].other, -1);
    }
    full::Body b;
    car(b);
    full::FullForm::clear_jolt(b);
    full::FullForm::wall_hit(b, 3, f(20000), nullptr);
    b.jolt_kind = 1; // as if a car jolt of the same size
    b.jolt_other = 4;
    full::FullForm::wall_hit(b, 3, f(20000), nullptr);
    EXPECT_EQ(b.jolt_kind, 1) << "an equal jolt replaces nothing";
    full::FullForm::wall_hit(b, 3, f(20001), nullptr);
    EXPECT_EQ(b.jolt_kind, 0);
    EXPECT_EQ(b.jolt_other, -1);
    // Through the response: corner 0 hit at 20 into a floor gives a strength near 23,700.
    Pair p(segments({{-10, 2.5, 10, 2.5}}));
    point_hit(p.fb, 0);
    p.fb.vel_y = f(-20);
    full::FullForm::clear_jolt(p.fb);
    full::point_response(p.fb, *p.walls, &p.hits);
    ASSERT_EQ(p.hits.size(), 1u);
    EXPECT_NEAR(d(p.fb.jolt), d(p.hits[0].strength) / 50000, 1e-6);
    EXPECT_EQ(p.fb.jolt_kind, 0);
}

TEST(WallResponse, FrictionCases) {
    core::Body cb;
    full::Body fb;
    car(cb);
    car(fb);
    struct Case {
        const char* name;
        double px, py, ux, uy;
        double fx, fy;
    };
    const Case cases[] = {
        {"along_the_normal", 0, -256, 0, 4, 0, 0},     // t = 0 and vel_z 0: no friction
        {"mass_caps_it", 0, 4000, 1, 0, -1200, 0},     // k = 2000, mass 1200
        {"half_the_impulse", 0, 100, 1, 0, -50, 0},    // k = 50
        {"at_the_mass", 0, 2400, -1, 0, 1200, 0},      // k = mass
    };
    for (const Case& c : cases) {
        F r[2][3];
        torv::sim::collide::ops::friction<full::FullForm>(fb, f(c.px), f(c.py), f(c.ux), f(c.uy), r[0][0], r[0][1], r[0][2]);
        torv::sim::collide::ops::friction<core::CoreForm>(cb, f(c.px), f(c.py), f(c.ux), f(c.uy), r[1][0], r[1][1], r[1][2]);
        for (auto& v : r) {
            EXPECT_BITS(v[0], f(c.fx)) << c.name;
            EXPECT_EQ(torv::ee::compare(v[1], f(c.fy)), 0) << c.name;
            EXPECT_EQ(torv::ee::compare(v[2], F{}), 0) << c.name;
        }
        if (c.fx == 0) {
            EXPECT_BITS(r[0][0], 0u) << c.name; // +0 from the early exit
            EXPECT_BITS(r[0][2], 0u) << c.name;
        }
    }
}

TEST(WallResponse, VerticalStopsButNeverReverses) {
    struct Case {
        const char* name;
        double vel_z, push; // push is fz x inv_mass
        std::uint32_t want;
    };
    const Case cases[] = {
        {"up_pushed_down_past_zero", 2.0, -3.0, 0u},
        {"down_slowed", -2.0, 1.0, f(-1.0).bits},
        {"down_pushed_up_past_zero", -2.0, 3.0, 0u},
        {"still_pushed_down", 0.0, -1.0, 0u},
        {"still_pushed_up", 0.0, 1.0, kOne},
        {"up_slowed", 2.0, -1.0, kOne},
    };
    for (const Case& c : cases) {
        core::Body b;
        b.inv_mass = kOne;
        b.vel_z = f(c.vel_z);
        ops::vertical(b, f(c.push));
        EXPECT_BITS(b.vel_z, c.want) << c.name;
        full::Body fb;
        fb.inv_mass = kOne;
        fb.vel_z = f(c.vel_z);
        ops::vertical(fb, f(c.push));
        EXPECT_BITS(fb.vel_z, c.want) << c.name;
    }
}

// A zero normal impulse (px = -0, py = +0) on a contact at rest: release 2 of the wall
// friction divides 0 by 0 and multiplies on, leaving zeros with sign bits; any other release,
// and the full form, stop at w = 0 with +0. The rule's override decides over the release.
TEST(WallResponse, ReleaseTwoFrictionRunsThroughZeroImpulses) {
    struct Case {
        const char* name;
        Program release;
        std::uint8_t override_;
        bool plain;
    };
    const Case cases[] = {
        {"release_2", Program::ntsc_j, torv::sim::kOwnVariant, true},
        {"release_7", Program::ombrel_third_asia, torv::sim::kOwnVariant, false},
        {"override_2_under_7", Program::ombrel_third_asia, 2, true},
        {"override_7_under_2", Program::ntsc_j, 7, false},
    };
    for (const Case& c : cases) {
        core::Body b;
        b.behaviour = torv::sim::own_behaviour(c.release);
        b.behaviour.overrides[static_cast<int>(Rule::wall_friction)] = c.override_;
        car(b);
        F fx = 1u, fy = 1u, fz = 1u;
        ops::friction<core::CoreForm>(b, F(0x80000000u), F(0u), F(0u), F(0u), fx, fy, fz);
        EXPECT_BITS(fx, c.plain ? 0x80000000u : 0u) << c.name;
        EXPECT_BITS(fy, 0u) << c.name;
        EXPECT_BITS(fz, c.plain ? 0x80000000u : 0u) << c.name;
    }
    full::Body fb;
    car(fb);
    F fx = 1u, fy = 1u, fz = 1u;
    ops::friction<full::FullForm>(fb, F(0x80000000u), F(0u), F(0u), F(0u), fx, fy, fz);
    EXPECT_BITS(fx, 0u);
    EXPECT_BITS(fz, 0u);
}

// A wall corner at (0.2, 2.2) on the front edge 1 (normal (0, 1)) of a car moving up.
TEST(WallResponse, CornerHitReportsTheEdgeAndMovesNothing) {
    Pair p(segments({{0.2, 2.2, 0.2, 6}}, core::kWallCorner));
    double before = 0;
    std::vector<std::uint32_t> flags;
    p.each([&](auto& b, bool) {
        b.hit_edge = 1;
        b.edges[1].wall = 0;
        b.vel_y = f(6);
        b.yaw_rate = f(0.5);
        b.points[4].flags = 2;
        before = d(b.vel_y) + d(b.yaw_rate) * 0.2;
    });
    const F from_x = p.fb.from_x, from_y = p.fb.from_y;
    p.corner();
    p.each([&](auto& b, bool is_full) {
        for (int k = 0; k < 8; ++k) EXPECT_EQ(b.points[k].flags, k == 4 ? 2u : 0u) << is_full;
        EXPECT_BITS(b.from_x, from_x);
        EXPECT_BITS(b.from_y, from_y);
        EXPECT_BITS(b.points[0].from_y, f(1.84));
        const double after = d(b.vel_y) + d(b.yaw_rate) * 0.2;
        EXPECT_NEAR(after, -0.05 * before, 1e-4 * before) << is_full;
    });
    ASSERT_EQ(p.hits.size(), 1u);
    EXPECT_EQ(p.hits[0].part, 9);
    EXPECT_EQ(p.hits[0].kind, 0);
    EXPECT_EQ(p.hits[0].other, -1);
    EXPECT_BITS(p.hits[0].at_x, 0u);
    ASSERT_EQ(p.responses.size(), 1u);
    EXPECT_EQ(p.responses[0].kind, 1);
    EXPECT_EQ(p.responses[0].part, 1);
    EXPECT_EQ(p.responses[0].other, -1);
    EXPECT_EQ(p.responses[0].other_part, 0);
    EXPECT_DOUBLE_EQ(p.responses[0].at_x, d(f(0.2)));
    EXPECT_DOUBLE_EQ(p.responses[0].at_y, d(f(2.2)));
    EXPECT_DOUBLE_EQ(p.responses[0].dir_y, 1.0);
}

// The forms give -1.05 to the product in opposite places. A normal speed where the two orders
// differ gives strengths one unit apart and every other field alike; one where they agree
// gives the same strength.
TEST(WallResponse, FormsDifferOnlyThroughTheImpulseProduct) {
    const F neg = torv::sim::collide::k::wall_impulse;
    F differs{}, agrees{};
    for (std::uint32_t m = 0; m < 0x800000u && (differs.bits == 0 || agrees.bits == 0); ++m) {
        const F v = 0x40A00000u | m; // from 5.0 up
        const bool same = torv::ee::mul(neg, v).bits == torv::ee::mul(v, neg).bits;
        if (!same && differs.bits == 0) differs = v;
        if (same && agrees.bits == 0) agrees = v;
    }
    ASSERT_NE(differs.bits, 0u);
    ASSERT_NE(agrees.bits, 0u);
    for (F vn : {differs, agrees}) {
        // Corner 0 hit straight up, no spin: v_n is vel_y exactly.
        Pair p(segments({{-10, 1.84, 10, 1.84}}));
        p.each([&](auto& b, bool) {
            point_hit(b, 0);
            b.vel_y = vn;
        });
        p.point();
        ASSERT_EQ(p.hits.size(), 1u);
        ASSERT_EQ(p.responses.size(), 1u);
        const std::uint32_t a = p.hits[0].strength.bits, b = p.responses[0].strength.bits;
        if (vn.bits == differs.bits) EXPECT_EQ(a > b ? a - b : b - a, 1u);
        else EXPECT_EQ(a, b);
        EXPECT_BITS(p.fb.from_x, p.cb.from_x);
        EXPECT_BITS(p.fb.from_y, p.cb.from_y);
        EXPECT_EQ(p.fb.points[0].flags, p.cb.points[0].flags);
        EXPECT_EQ(p.hits[0].part, p.responses[0].part);
    }
}

TEST(WallResponse, WithoutAListNothingIsAppendedAndTheResultIsTheSame) {
    for (bool point : {true, false}) {
        Pair with(segments({{-10, 2.5, 10, 2.5}}, core::kWallCorner)), without(segments({{-10, 2.5, 10, 2.5}}, core::kWallCorner));
        for (Pair* p : {&with, &without})
            p->each([&](auto& b, bool) {
                point_hit(b, 0);
                b.hit_edge = 1;
                b.edges[1].wall = 0;
                b.vel_y = f(7);
                b.vel_x = f(-2);
                b.vel_z = f(0.5);
                b.yaw_rate = f(0.3);
            });
        if (point) {
            with.point();
            full::point_response(without.fb, *without.walls, nullptr);
            core::fn::point_response(without.cb, nullptr);
        } else {
            with.corner();
            full::corner_response(without.fb, *without.walls, nullptr);
            core::fn::corner_response(without.cb, nullptr);
        }
        EXPECT_EQ(with.hits.size(), 1u);
        EXPECT_EQ(with.responses.size(), 1u);
        EXPECT_TRUE(without.hits.empty() && without.responses.empty());
        EXPECT_BITS(with.fb.vel_x, without.fb.vel_x);
        EXPECT_BITS(with.fb.jolt, without.fb.jolt);
        EXPECT_BITS(with.fb.from_y, without.fb.from_y);
        EXPECT_BITS(with.cb.vel_z, without.cb.vel_z);
        EXPECT_BITS(with.cb.yaw_rate, without.cb.yaw_rate);
        EXPECT_BITS(with.cb.impact, without.cb.impact);
    }
}

// ---- Push-out ----

// Corner 0 (0.9, 1.84) lies 0.1 beyond the wall x = 0.8 running up from y = 1 to 3, whose
// open side is to the left; only edge 0-1 crosses the segment.
std::array<double, 4> just_inside() { return {0.8, 1, 0.8, 3}; }

TEST(PushOut, ACornerJustInsideIsPutOnTheLineAndMarked) {
    for (std::int16_t flags : {std::int16_t{0}, core::kWallSensor}) {
        Pair p(segments({just_inside()}, flags));
        p.push();
        p.each([&](auto& b, bool is_full) {
            const std::string at = std::string(is_full ? "full" : "core") + (flags ? " sensor" : "");
            EXPECT_EQ(b.points[0].flags, 1u) << at;
            EXPECT_EQ(b.points[0].wall, 0) << at;
            EXPECT_BITS(b.points[0].wall_dir_x, 0u) << at; // dx x v = 0 x 0.5
            EXPECT_BITS(b.points[0].wall_dir_y, kOne) << at; // dy x v = 2 x 0.5
            EXPECT_NEAR(d(b.points[0].to_x), 0.8, 1e-6) << at;
            EXPECT_NEAR(d(b.to_x), -0.1, 1e-6) << at;
            EXPECT_BITS(b.to_y, 0u) << at;
            EXPECT_BITS(b.from_x, 0u) << at; // the start pose is not touched
            for (int k = 1; k < 8; ++k) EXPECT_EQ(b.points[k].flags, 0u) << at << k;
        });
    }
}

TEST(PushOut, DeepCornersSlideTowardsQOrP) {
    // The wall y = 1.2 holds corner 0 (tries 0-7, previous neighbour 7 outside) or corner 3
    // (tries 8-15, next neighbour 4 outside) 0.64 beyond: its foot moves to the segment's
    // end, Q at x = 0.5 or P at x = -0.5.
    struct Case {
        const char* name;
        std::array<double, 4> seg;
        double to_x;
    };
    const Case cases[] = {
        {"towards_q", {5, 1.2, 0.5, 1.2}, -0.4},
        {"towards_p", {-0.5, 1.2, -5, 1.2}, 0.4},
    };
    for (const Case& c : cases) {
        Pair p(segments({c.seg}));
        p.push();
        p.each([&](auto& b, bool is_full) {
            EXPECT_NEAR(d(b.to_x), c.to_x, 1e-5) << c.name << is_full;
            EXPECT_BITS(b.to_y, 0u) << c.name << is_full;
            for (const auto& pt : b.points) EXPECT_EQ(pt.flags, 0u) << c.name << is_full;
        });
    }
}

// The wall y = 2 from x = 3 to Q = (0.6, 2) ends inside the front chamfer (x + y = 2.74):
// corner 1 is beyond the line but its foot lies past Q, so the body moves until the edge 0-1
// passes through Q, by (-0.07, -0.07); no corner is marked.
TEST(PushOut, AWallEndInsideTheOutlineMeetsTheNearestPointOfTheEdge) {
    for (std::uint32_t neighbour_flags : {0u, 1u}) {
        Pair p(segments({{3, 2, 0.6, 2}}));
        p.each([&](auto& b, bool) { b.points[0].flags = neighbour_flags; });
        p.push();
        p.each([&](auto& b, bool is_full) {
            EXPECT_NEAR(d(b.to_x), -0.07, 1e-5) << is_full << neighbour_flags;
            EXPECT_NEAR(d(b.to_y), -0.07, 1e-5) << is_full << neighbour_flags;
            EXPECT_NEAR(d(b.points[0].to_x) + d(b.points[0].to_y), 2.6, 1e-5);
            EXPECT_EQ(b.points[1].flags, 0u);
            EXPECT_EQ(b.points[0].flags, neighbour_flags);
        });
    }
}

TEST(PushOut, MarkedCornersAreNeverPushed) {
    for (std::uint32_t flags : {1u, 2u}) {
        Pair p(segments({just_inside()}));
        p.each([&](auto& b, bool) { b.points[0].flags = flags; });
        p.push();
        p.each([&](auto& b, bool is_full) {
            EXPECT_BITS(b.to_x, 0u) << is_full;
            EXPECT_EQ(b.points[0].flags, flags);
        });
    }
}

TEST(PushOut, TheSecondSegmentSeesTheFirstOnesMove) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 4>> segs;
        double to_x;
    };
    const Case cases[] = {
        {"deeper_first", {{0.8, 1, 0.8, 3}, {0.85, 1, 0.85, 3}}, -0.1},
        {"shallower_first", {{0.85, 1, 0.85, 3}, {0.8, 1, 0.8, 3}}, -0.05},
    };
    for (const Case& c : cases) {
        Pair p(segments(c.segs));
        p.push();
        p.each([&](auto& b, bool is_full) {
            EXPECT_NEAR(d(b.to_x), c.to_x, 1e-6) << c.name << is_full;
            EXPECT_EQ(b.points[0].flags, 1u);
        });
        EXPECT_EQ(p.fb.points[0].wall, 0) << c.name;
    }
}

TEST(PushOut, ABodyOnTheOpenSideIsLeftAlone) {
    Pair p(segments({{3, -3, 3, 3}, {-2, 3, 2, 3}, {-3, 3, -3, -3}}));
    const full::Body before = p.fb;
    p.push();
    p.each([&](auto& b, bool) {
        EXPECT_BITS(b.to_x, before.to_x);
        EXPECT_BITS(b.to_y, before.to_y);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(b.points[k].flags, 0u);
            EXPECT_BITS(b.points[k].to_x, before.points[k].to_x);
        }
    });
}

// A wall of no length in the square (2^-70 long): the line push at the origin takes v = 1.0,
// or 1 / sqrt(0), the largest value, when the core form's push-out rule is at release 2.
TEST(PushOut, AWallWithoutLengthMarksWithVOneExceptAtReleaseTwo) {
    struct Case {
        const char* name;
        Program release;
        std::uint8_t override_;
        std::uint32_t dir_y;
    };
    const std::uint32_t tiny = 0x1C800000u; // 2^-70
    const std::uint32_t tiny_by_max = torv::ee::mul(F(tiny), F(0x7FFFFFFFu)).bits;
    const Case cases[] = {
        {"release_7", Program::ombrel_third_asia, torv::sim::kOwnVariant, tiny},
        {"release_2", Program::ntsc_j, torv::sim::kOwnVariant, tiny_by_max},
        {"override_2", Program::pal, 2, tiny_by_max},
        {"override_5_under_2", Program::ntsc_j, 5, tiny},
    };
    std::vector<WallPt> pts(2);
    pts[0].link = 2;
    pts[1].z = F(tiny | 0x80000000u); // plane y = 2^-70
    pts[1].link = -2;
    // Corner 0 at (0.25, 0), every other corner at (-1, 0): edge 7-0 runs through P.
    auto place = [](auto& b) {
        for (int k = 0; k < 8; ++k) {
            b.points[k].x = k == 0 ? f(0.25) : f(-1);
            b.points[k].y = 0u;
        }
        torv::sim::collide::ops::end_points(b);
    };
    for (const Case& c : cases) {
        core::Body b;
        b.behaviour = torv::sim::own_behaviour(c.release);
        b.behaviour.overrides[static_cast<int>(Rule::wall_push_out)] = c.override_;
        car(b);
        place(b);
        torv::sim::collide::ops::push_segment<core::CoreForm>(b, pts.data(), 0);
        EXPECT_EQ(b.points[0].flags, 1u) << c.name;
        EXPECT_BITS(b.points[0].wall_dir_y, c.dir_y) << c.name;
        EXPECT_BITS(b.points[0].wall_dir_x, 0u) << c.name;
        EXPECT_NEAR(d(b.to_x), -0.25, 1e-7) << c.name;
    }
    EXPECT_EQ(tiny_by_max >> 23, 0xB9u); // 2^-70 x the largest value, about 2^59
    full::Body fb;
    car(fb);
    place(fb);
    torv::sim::collide::ops::push_segment<full::FullForm>(fb, pts.data(), 0);
    EXPECT_BITS(fb.points[0].wall_dir_y, tiny);
}

// Corner 7 (or, for the control, corner 6) reaches 20 behind the car, where a wall y = -15
// crosses its edges; the push-out's box leaves corner 7 out. The core form's grid puts the
// wall in a row that the box of corners 0 to 6, widened by 8, does not reach.
TEST(PushOut, OnlyCornersZeroToSixWidenTheQuery) {
    const auto pts = segments({{0, -15, 5, -15}});
    torv::course::Road road;
    for (const WallPt& w : pts)
        road.wall_points.push_back({{torv::ee::to_host(w.x), 0, torv::ee::to_host(w.z)},
                                    static_cast<std::uint16_t>(w.link)});
    road.second_grid.xs = {-50, 50};
    road.second_grid.zs = {-50, 12, 50};
    road.second_grid.cell_refs = {0, 0, 1};
    road.second_grid.refs = {{0, 0}};
    const torv::sim::CourseCollision course(road);
    for (int far : {7, 6}) {
        Pair p(pts);
        p.cb.course = &course;
        p.cb.road_seg = -1;
        p.each([&](auto& b, bool) {
            b.points[far].y = f(-20);
            b.edges[far].y0 = f(-20);
            torv::sim::collide::ops::end_points(b);
        });
        const F before_full = p.fb.to_x, before_core = p.cb.to_x;
        p.push();
        // Corner 6 is more than 0.5 beyond the wall: the body slides along it.
        EXPECT_EQ(p.fb.to_x.bits == before_full.bits, far == 7) << far;
        EXPECT_EQ(p.cb.to_x.bits == before_core.bits, far == 7) << far;
    }
}

TEST(PushOut, ACoreBodyWithoutACourseIsNotPushed) {
    Pair p(segments({just_inside()}));
    p.cb.course = nullptr;
    core::fn::push_out(p.cb);
    EXPECT_BITS(p.cb.to_x, 0u);
    EXPECT_EQ(p.cb.points[0].flags, 0u);
}

} // namespace
