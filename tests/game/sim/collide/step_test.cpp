// The collision step in both forms: tables of the contact persistence, the wall hold and the
// stuck check, the order of the answered hits (equal-time ties too), the pass counts, ghosts and
// the sensor notes, plain forms of persist, hold and stuck (one console operation a line) and of
// the whole step against both forms bit for bit on random scenes, two threads, a regression pin
// of a long run and python3-shapely on the poses of that run.

#include "tests/game/sim/collide/step_support.h"

#include "engine/sim/collide/step_ops.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace step_test;
namespace ops = torv::sim::collide::ops;

// The system interpreter, which the python3-shapely package serves.
constexpr const char* kShapelyPython = "/usr/bin/python3";

// Compares raw bit patterns, so 0 and negative zero differ and a NaN equals itself. Both sides go
// through F, which lets a plain pattern such as 0xBF800000u stand for the expected value.
#define EXPECT_BITS(a, b) EXPECT_EQ(F(a).bits, F(b).bits)

// Picks the form by the body type, so one templated table runs against both. The full form lives
// in ops as a template over its form type, the core form in core::fn.
template <class Body>
void persist(std::vector<Body>& bodies, int i) {
    if constexpr (std::is_same_v<Body, core::Body>) core::fn::persist(bodies, i);
    else ops::persist<full::FullForm>(bodies, i);
}

// Body 1's edge 0 from (0, 0) to (2, 0); body 0's corner 0 touching it.
template <class Body>
std::vector<Body> edge_pair(double px, double py) {
    // Both bodies stand at (5, 7) while the points are given in world coordinates of their own. A
    // push therefore shows in from_x and from_y of the body, apart from where the edge lies.
    std::vector<Body> v(2);
    for (auto& b : v) {
        b.enabled = 1;
        b.from_x = f(5);
        b.from_y = f(7);
    }
    v[1].points[0].from_x = f(0);
    v[1].points[0].from_y = f(0);
    v[1].points[1].from_x = f(2);
    v[1].points[1].from_y = f(0);
    auto& P = v[0].points[0];
    P.from_x = f(px);
    P.from_y = f(py);
    // Bit 2 is the car contact that persist may drop. Bit 16 is a bystander that has to survive:
    // 18 means the contact was kept, 16 that it was dropped.
    P.flags = 2u | 16u;
    P.other = 1;
    P.other_edge = 0;
    // Body 0 moves at 1 and body 1 rests, so a shared velocity shows as 0.5 on both.
    v[0].vel_y = f(1);
    return v;
}

template <class Body>
void persist_table() {
    struct Case {
        const char* name;
        double px, py;
        bool keeps;
        double a_dy, b_dy; // change of from_y
        double vel;        // both bodies' vel_y afterwards
    };
    // The overlap is split evenly: a corner 0.5 deep moves body 0 by -0.25 and body 1 by +0.25.
    // Both ends of the edge belong to it, and a depth of exactly 0 still keeps the contact. A
    // corner beside the edge but on its outer side loses the mark without a push, yet the
    // velocities are still averaged, (1 + 0) / 2 = 0.5. Past either end nothing changes except the
    // dropped mark.
    const Case cases[] = {
        {"inside_closing", 1, 0.5, true, -0.25, 0.25, 0.5},
        {"outside_closing", 1, -0.5, false, 0, 0, 0.5},
        {"far_end_t_one", 2, 0.5, true, -0.25, 0.25, 0.5},
        {"on_the_edge_line", 1, 0, true, 0, 0, 0.5},
        {"before_the_start", -0.001, 0.5, false, 0, 0, 1.0},
        {"past_the_end", 2.001, 0.5, false, 0, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = edge_pair<Body>(c.px, c.py);
        persist(v, 0);
        EXPECT_EQ(v[0].points[0].flags, c.keeps ? 18u : 16u);
        EXPECT_DOUBLE_EQ(d(v[0].from_y), d(f(7 + c.a_dy)));
        EXPECT_DOUBLE_EQ(d(v[1].from_y), d(f(7 + c.b_dy)));
        EXPECT_DOUBLE_EQ(d(v[0].from_x), 5);
        EXPECT_DOUBLE_EQ(d(v[1].from_x), 5);
        EXPECT_DOUBLE_EQ(d(v[0].vel_y), c.vel);
        // A velocity of 1.0 in the table marks the cases without an exchange, where body 1 must
        // still have its initial 0.
        EXPECT_DOUBLE_EQ(d(v[1].vel_y), c.vel == 1.0 ? 0.0 : c.vel);
        EXPECT_DOUBLE_EQ(d(v[0].vel_x), 0);
    }
}

TEST(StepPersist, TableFull) { persist_table<full::Body>(); }
TEST(StepPersist, TableCore) { persist_table<core::Body>(); }

template <class Body>
void persist_switches() {
    {
        SCOPED_TRACE("not enabled");
        auto v = edge_pair<Body>(1, 0.5);
        // Persisting a body that is not enabled returns with the mark still set: 2 | 16 = 18, and
        // neither place nor velocity changes.
        v[0].enabled = 0;
        persist(v, 0);
        EXPECT_EQ(v[0].points[0].flags, 18u);
        EXPECT_DOUBLE_EQ(d(v[0].from_y), 7);
        EXPECT_DOUBLE_EQ(d(v[0].vel_y), 1);
    }
    {
        SCOPED_TRACE("the other becomes a ghost");
        auto v = edge_pair<Body>(1, 0.5);
        // Turning body 1 into a ghost clears its own car contact mark, but the mark body 0 holds
        // towards it stays. Persisting body 0 then still pushes the ghost to 7.25 and shares the
        // velocity, so the other body's enabled state plays no part here.
        v[1].points[4].flags = 2u;
        v[1].points[4].other = 0;
        if constexpr (std::is_same_v<Body, core::Body>) core::fn::enable(v[1], false);
        else full::enable(v[1], false);
        EXPECT_EQ(v[1].points[4].flags, 0u);
        persist(v, 0);
        EXPECT_EQ(v[0].points[0].flags, 18u);
        EXPECT_DOUBLE_EQ(d(v[1].from_y), 7.25);
        EXPECT_DOUBLE_EQ(d(v[1].vel_y), 0.5);
    }
    struct Stale {
        const char* name;
        int other, edge;
    };
    // Each pair of indices would name the body itself, a body outside the vector of two or an edge
    // outside 0..7. Persist has to reject it before using it as an index: it drops bit 2 and
    // touches nothing else, not even the stored index.
    for (const Stale& s : {Stale{"itself", 0, 0}, Stale{"past_the_vector", 2, 0}, Stale{"negative", -1, 0},
                           Stale{"edge_eight", 1, 8}, Stale{"edge_negative", 1, -1}}) {
        SCOPED_TRACE(s.name);
        auto v = edge_pair<Body>(1, 0.5);
        // Adds the wall bit, so the start is 1 | 2 | 16 = 19 and the expected 17 shows that just
        // the car bit goes.
        v[0].points[0].flags |= 1u;
        v[0].points[0].other = s.other;
        v[0].points[0].other_edge = s.edge;
        persist(v, 0);
        EXPECT_EQ(v[0].points[0].flags, 17u);
        EXPECT_EQ(v[0].points[0].other, s.other);
        EXPECT_DOUBLE_EQ(d(v[0].from_y), 7);
        EXPECT_DOUBLE_EQ(d(v[0].vel_y), 1);
        EXPECT_DOUBLE_EQ(d(v[1].vel_y), 0);
    }
}

TEST(StepPersist, SwitchesAndStaleMarksFull) { persist_switches<full::Body>(); }
TEST(StepPersist, SwitchesAndStaleMarksCore) { persist_switches<core::Body>(); }

// A wall table: an open line (-10, 0), (0, 0), (10, 0), (20, 5) at the end of the table.
std::vector<WallPt> open_line() { return {pt(-10, 0), pt(0, 0), pt(10, 0), pt(20, 5)}; }

template <class Body>
void hold(Body& b, const std::vector<WallPt>& W) {
    // The core form reaches its walls through a pointer in the body, the full form takes the table
    // as arguments. The course is local to this branch, so the pointer is cleared before it goes
    // out of scope.
    if constexpr (std::is_same_v<Body, core::Body>) {
        TableCourse c(W);
        b.course = &c;
        core::fn::hold(b);
        b.course = nullptr;
    } else {
        ops::hold<true>(b, W.data(), W.size());
    }
}

// A body at (bx, by) with corner 0 at (px, py) resting on wall w along (1, 0).
template <class Body>
Body resting(double bx, double by, double px, double py, int w, double vx, double vy) {
    Body b;
    // The two build functions take the body index in different places: last in the core form,
    // second in the full form.
    if constexpr (std::is_same_v<Body, core::Body>) core::build(b, f(2.2), f(2.1), f(1.8), f(1200), f(1500), 0);
    else full::build(b, 0, f(2.2), f(2.1), f(1.8), f(1200), f(1500));
    b.from_x = f(bx);
    b.from_y = f(by);
    b.vel_x = f(vx);
    b.vel_y = f(vy);
    // The core form keeps the velocity along hit_dir, the full form along the point's wall_dir.
    // Setting both to (1, 0) lets one table serve both forms.
    b.hit_dir_x = kOne;
    b.hit_dir_y = 0u;
    auto& P = b.points[0];
    P.from_x = f(px);
    P.from_y = f(py);
    P.flags = 1u;
    P.wall = w;
    P.wall_dir_x = kOne;
    P.wall_dir_y = 0u;
    return b;
}

template <class Body>
void hold_table() {
    struct Case {
        const char* name;
        double px, py, vx, vy;
        int wall;
        bool keeps;
        int wall_after;
        double from_y_after, vel_x_after, vel_y_after;
    };
    // The corner is 0.1 below the wall, so a held body rises from 2 to 2.1 and loses its downward
    // velocity but keeps the 3 along the wall. Moving out, or lying exactly on the line, ends the
    // contact with nothing changed; a car contact at depth 0 is kept instead. The off_the_open_end
    // row rises by 0.1 straight up although segment 2 slopes, because the stored direction (1, 0)
    // decides the push. Wall 4 is one past the four points and is dropped like -1.
    const Case cases[] = {
        {"at_the_segment_end", 10, -0.1, 0, -1, 1, true, 1, 2.1, 0, 0},
        {"into_the_wall_partly", 4, -0.1, 3, -2, 1, true, 1, 2.1, 3, 0},
        {"moving_out", 4, -0.1, 3, 2, 1, false, 1, 2, 3, 2},
        {"on_the_line", 4, 0, 3, -2, 1, false, 1, 2, 3, -2},
        {"before_the_first_point", -10.5, -0.1, 0, -1, 0, true, 0, 2.1, 0, 0},
        {"off_the_open_end", 20.5, -0.1, 0, -1, 2, true, 2, 2.1, 0, 0},
        {"stale_wall", 4, -0.1, 3, -2, 4, false, 4, 2, 3, -2},
        {"negative_wall", 4, -0.1, 3, -2, -1, false, -1, 2, 3, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body b = resting<Body>(5, 2, c.px, c.py, c.wall, c.vx, c.vy);
        // Taken before the hold, since a dropped contact must leave the yaw rate the same bit for
        // bit.
        const F yaw = b.yaw_rate;
        hold(b, open_line());
        EXPECT_EQ(b.points[0].flags, c.keeps ? 1u : 0u);
        EXPECT_EQ(b.points[0].wall, c.wall_after);
        EXPECT_NEAR(d(b.from_y), c.from_y_after, 1e-6);
        EXPECT_NEAR(d(b.vel_x), c.vel_x_after, 1e-6);
        EXPECT_NEAR(d(b.vel_y), c.vel_y_after, 1e-6);
        if (!c.keeps) {
            EXPECT_BITS(b.yaw_rate, yaw);
            EXPECT_DOUBLE_EQ(d(b.from_x), 5);
        }
    }
    {
        SCOPED_TRACE("the yaw of the removed part");
        Body b = resting<Body>(5, 2, 4, -0.1, 1, 3, -2);
        hold(b, open_line());
        // Lever (-1, -2.2) from the moved body, removed velocity (0, -2): (-1)(-2) - (-2.2)(0) = 2.
        EXPECT_NEAR(d(b.yaw_rate), -2 * d(b.mass) * d(b.inv_inertia), 1e-6);
        // Guards the line above, which would also pass if the mass or the inverse inertia were
        // zero.
        EXPECT_NE(b.yaw_rate.bits, 0u);
    }
    {
        SCOPED_TRACE("slightly past the segment end");
        // At x = 10.001 the corner is beyond segment 1, so the contact walks on to segment 2. That
        // runs from (10, 0) to (20, 5), and its unit direction (2, 1) / sqrt(5) replaces the
        // stored one.
        Body b = resting<Body>(5, 2, 10.001, -0.1, 1, 0, -1);
        hold(b, open_line());
        EXPECT_EQ(b.points[0].wall, 2);
        EXPECT_NEAR(d(b.points[0].wall_dir_x), 2 / std::sqrt(5.0), 1e-6);
        EXPECT_NEAR(d(b.points[0].wall_dir_y), 1 / std::sqrt(5.0), 1e-6);
    }
    {
        SCOPED_TRACE("a closed loop walks last to first and back");
        const auto sq = loop({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        // Segment 3 runs from (0, 10) to (0, 0), direction (0, -1).
        Body b = resting<Body>(3, 3, 0.1, -0.5, 3, 0, 0);
        b.points[0].wall_dir_x = 0u;
        b.points[0].wall_dir_y = F(0xBF800000u);
        hold(b, sq);
        EXPECT_EQ(b.points[0].wall, 0);
        EXPECT_BITS(b.points[0].wall_dir_x, kOne);
        EXPECT_BITS(b.points[0].wall_dir_y, 0u);
        // The reverse walk: a corner 0.5 before the start of segment 0 goes back to segment 3, the
        // last one. Its direction is compared by bits, so the x part has to be positive zero.
        Body c = resting<Body>(3, 3, -0.5, 0.1, 0, 0, 0);
        hold(c, sq);
        EXPECT_EQ(c.points[0].wall, 3);
        EXPECT_BITS(c.points[0].wall_dir_x, 0u);
        EXPECT_BITS(c.points[0].wall_dir_y, 0xBF800000u);
    }
}

TEST(StepHold, TableFull) { hold_table<full::Body>(); }
TEST(StepHold, TableCore) { hold_table<core::Body>(); }

// Turning hit_dir away from the wall separates the two forms. The core form projects (3, -2) on
// (0, 1) and leaves (0, -2); the full form projects on the wall direction (1, 0) and leaves (3,
// 0).
TEST(StepHold, CoreKeepsTheVelocityAlongTheLastHitDirection) {
    // Corner held on the straight wall, the body's last point hit along (0, 1).
    core::Body cb = resting<core::Body>(5, 2, 4, -0.1, 1, 3, -2);
    cb.hit_dir_x = 0u;
    cb.hit_dir_y = kOne;
    hold(cb, open_line());
    EXPECT_NEAR(d(cb.vel_x), 0, 1e-9);
    EXPECT_NEAR(d(cb.vel_y), -2, 1e-6);
    full::Body fb = resting<full::Body>(5, 2, 4, -0.1, 1, 3, -2);
    fb.hit_dir_x = 0u;
    fb.hit_dir_y = kOne;
    hold(fb, open_line());
    EXPECT_NEAR(d(fb.vel_x), 3, 1e-6);
    EXPECT_NEAR(d(fb.vel_y), 0, 1e-9);
}

TEST(StepHold, CoreWithoutCourseKeepsItsContacts) {
    // Wall 7 would be stale in the four-point table used above. Without a course it is never
    // looked up, so the mark and the velocity stay as they were.
    core::Body b = resting<core::Body>(5, 2, 4, -0.1, 7, 3, -2);
    core::fn::hold(b);
    EXPECT_EQ(b.points[0].flags, 1u);
    EXPECT_DOUBLE_EQ(d(b.vel_y), -2);
}

// A slow body resting on a wall with corner 2, steering 50 % (core) or 0.5 (full).
core::Body stuck_core_body(int stuck_release, int soft_release) {
    core::Body b;
    b.behaviour = torv::sim::own_behaviour(Program::ombrel_third_asia);
    // Each override sets the release number one rule follows, which lets a test move the nudge
    // rule and the time limit rule apart from each other.
    b.behaviour.overrides[static_cast<int>(Rule::stuck_nudge)] = static_cast<std::uint8_t>(stuck_release);
    b.behaviour.overrides[static_cast<int>(Rule::soft_doubles)] = static_cast<std::uint8_t>(soft_release);
    core::build(b, f(2.2), f(2.1), f(1.8), f(1200), f(1500), 0);
    // The bit pattern is 1/60 as a float; with the step's end at 1, hit times are fractions of the
    // step.
    b.dt = F(0x3C888889u);
    b.t_end = kOne;
    b.vel_x = f(0.5);
    // One corner with the wall bit is the single contact of this body, and the speed of 0.5 is
    // below the limit of 1. Tests that need another contact must clear this flag first.
    b.points[2].flags = 1u;
    b.steer_pct = 50;
    return b;
}

// The full body holds neither the permission nor the steering for the nudge; both are handed to
// nudge_full on each call.
full::Body stuck_full_body() {
    full::Body b;
    full::build(b, 0, f(2.2), f(2.1), f(1.8), f(1200), f(1500));
    b.dt = F(0x3C888889u);
    b.t_end = kOne;
    b.vel_x = f(0.5);
    b.points[2].flags = 1u;
    return b;
}

TEST(StepStuck, TimeSpeedAndReleaseTable) {
    struct Case {
        const char* name;
        std::uint32_t t;
        int soft;
        std::uint32_t vel_x;
        bool core_nudges, full_nudges;
    };
    // The times sit on neighbouring float patterns around 0.1 (0x3DCCCCCD). The comparison is
    // strict, and soft release 5 puts the limit one pattern above release 6 and the full form:
    // 0x3DCCCCCC nudges at release 5 but not at 6. The speed limit is strict too: 1 and -1 stop
    // the nudge, while 0x3F7FFFFF, the float just below 1, allows it. Negative zero counts as time
    // zero.
    const Case cases[] = {
        {"no_hit", kOne, 7, 0x3F000000u, false, false},
        {"early_hit", 0x3D4CCCCDu, 7, 0x3F000000u, true, true},
        {"at_zero", 0u, 7, 0x3F000000u, true, true},
        {"negative_zero", 0x80000000u, 7, 0x3F000000u, true, true},
        {"limit_below_soft5", 0x3DCCCCCCu, 5, 0x3F000000u, true, false},
        {"limit_below_soft6", 0x3DCCCCCCu, 6, 0x3F000000u, false, false},
        {"tenth_soft5", 0x3DCCCCCDu, 5, 0x3F000000u, false, false},
        {"tenth_soft7", 0x3DCCCCCDu, 7, 0x3F000000u, false, false},
        {"just_below_soft7", 0x3DCCCCCBu, 7, 0x3F000000u, true, true},
        {"just_below_soft2", 0x3DCCCCCBu, 2, 0x3F000000u, true, true},
        {"speed_one", 0x3D4CCCCDu, 7, 0x3F800000u, false, false},
        {"speed_minus_one", 0x3D4CCCCDu, 7, 0xBF800000u, false, false},
        {"speed_below_one", 0x3D4CCCCDu, 7, 0x3F7FFFFFu, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Body cb = stuck_core_body(7, c.soft);
        cb.vel_x = c.vel_x;
        core::fn::stuck(cb, c.t);
        // The yaw rate starts at zero, so any non-zero pattern means that the nudge was applied.
        EXPECT_EQ(cb.yaw_rate.bits != 0, c.core_nudges);
        full::Body fb = stuck_full_body();
        fb.vel_x = c.vel_x;
        ops::nudge_full<full::FullForm>(fb, c.t, 1, f(0.5));
        EXPECT_EQ(fb.yaw_rate.bits != 0, c.full_nudges);
        // A fresh body, because the call above may already have set the yaw rate. The same speed
        // is then put on the y axis to show that the limit looks at both axes.
        fb = stuck_full_body();
        fb.vel_y = c.vel_x;
        fb.vel_x = 0u;
        ops::nudge_full<full::FullForm>(fb, c.t, 1, f(0.5));
        EXPECT_EQ(fb.yaw_rate.bits != 0, c.full_nudges) << "along y";
    }
}

TEST(StepStuck, ContactsControlAndPermission) {
    const F t = 0x3D4CCCCDu; // 0.05
    struct Case {
        const char* name;
        int release;
        std::uint8_t control;
        bool wall; // else the only contact is a car corner
        bool nudges;
    };
    // At release 2 a car contact is enough and a computer-driven car is nudged too. From release 3
    // on the rows ask for a wall contact and for control 0.
    const Case cases[] = {
        {"release2_car_only", 2, 0, false, true},
        {"release2_computer", 2, 1, false, true},
        {"release3_car_only", 3, 0, false, false},
        {"release3_wall", 3, 0, true, true},
        {"release3_computer", 3, 1, true, false},
        {"release7_car_only", 7, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Body b = stuck_core_body(c.release, 7);
        b.control = c.control;
        if (!c.wall) {
            // Swaps the wall bit for the car bit and sets the other signs of a car contact as
            // well, so a refusal shows that none of them is taken for a wall.
            b.points[2].flags = 2u;
            b.car_contact = 1;
            b.hit_pair = 1;
        }
        core::fn::stuck(b, t);
        EXPECT_EQ(b.yaw_rate.bits != 0, c.nudges);
    }
    // Each wall contact alone counts in both forms.
    for (int which = 0; which < 6; ++which) {
        SCOPED_TRACE(which);
        core::Body cb = stuck_core_body(7, 7);
        full::Body fb = stuck_full_body();
        // Removes the wall contact the builders put on corner 2; otherwise it would allow the
        // nudge by itself and hide the contact under test.
        cb.points[2].flags = 0u;
        fb.points[2].flags = 0u;
        // The flag value is generic because the fields are bytes in the core form and 32-bit in
        // the full form. The full form is given 2 rather than 1, so a test for equality with 1
        // would fail here.
        auto set = [&](auto& b, auto on) {
            switch (which) {
            case 0: b.hit_point = on; break;
            case 1: b.hit_corner = on; break;
            case 2: b.wall_contact = on; break;
            case 3: b.points[5].flags = 1u; break;
            case 4: b.points[7].hit = on; break;
            default: b.edges[6].hit = on; break;
            }
        };
        set(cb, std::uint8_t{1});
        set(fb, std::int32_t{2});
        core::fn::stuck(cb, t);
        ops::nudge_full<full::FullForm>(fb, t, 1, f(0.5));
        EXPECT_NE(cb.yaw_rate.bits, 0u);
        EXPECT_NE(fb.yaw_rate.bits, 0u);
    }
    {
        SCOPED_TRACE("full form car contact only");
        full::Body fb = stuck_full_body();
        fb.points[2].flags = 2u;
        fb.car_contact = 1;
        fb.hit_pair = 1;
        ops::nudge_full<full::FullForm>(fb, t, 1, f(0.5));
        EXPECT_EQ(fb.yaw_rate.bits, 0u);
    }
    // Permission is exactly 1. Other non-zero values refuse like 0, so the check must not be
    // loosened to a test for non-zero.
    for (std::uint8_t may : {0, 2, 255}) {
        full::Body fb = stuck_full_body();
        ops::nudge_full<full::FullForm>(fb, t, may, f(0.5));
        EXPECT_EQ(fb.yaw_rate.bits, 0u) << int(may);
    }
}

TEST(StepStuck, SteeringAndEndPose) {
    const F t = 0x3D4CCCCDu;
    core::Body cb = stuck_core_body(7, 7);
    // A stale end heading that the nudge has to overwrite.
    cb.to_heading = f(9);
    core::fn::stuck(cb, t);
    // 50 percent steering gives 50 / 100 * 20 * (1 / 60) = 1/6.
    EXPECT_NEAR(d(cb.yaw_rate), 1.0 / 6.0, 1e-5);
    EXPECT_BITS(cb.to_heading, cb.move_heading); // recomputed from heading 0
    full::Body fb = stuck_full_body();
    ops::nudge_full<full::FullForm>(fb, t, 1, f(0.5));
    EXPECT_NEAR(d(fb.yaw_rate), 0.5 * 20 / 60, 1e-5); // no division by 100
    // Zero steering adds no yaw, yet the end pose is still rebuilt from the start and the move:
    // the stale 9 in to_x and to_heading must be gone. Returning early on zero steering would
    // leave them.
    full::Body z = stuck_full_body();
    z.to_heading = f(9);
    z.to_x = f(9);
    ops::nudge_full<full::FullForm>(z, t, 1, 0u);
    EXPECT_EQ(z.yaw_rate.bits, 0u);
    EXPECT_BITS(z.to_x, z.from_x + z.move_x);
    EXPECT_BITS(z.to_heading, 0u);
    core::Body zc = stuck_core_body(7, 7);
    zc.steer_pct = 0;
    zc.to_x = f(9);
    core::fn::stuck(zc, t);
    EXPECT_BITS(zc.to_x, zc.from_x + zc.move_x);
}

// Random values: mostly moderate, some zeros, negative zeros, tiny and huge patterns.
struct Gen {
    std::mt19937 rng;
    explicit Gen(unsigned seed) : rng(seed) {}
    double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    // Out of 16 draws one gives zero, one negative zero, one any 32-bit pattern, infinities and
    // NaNs included, and one a pattern with a zero exponent, which is tiny or zero. The other 12
    // are uniform in the range.
    F value(double range) {
        switch (pick(16)) {
        case 0: return 0u;
        case 1: return 0x80000000u;
        case 2: return F(static_cast<std::uint32_t>(rng()));
        case 3: return F(rng() & 0x007FFFFFu);
        default: return f(uni(-range, range));
        }
    }
};

template <class Body>
void random_bodies(Gen& g, std::vector<Body>& v, int n) {
    v.assign(static_cast<std::size_t>(n), Body{});
    for (int i = 0; i < n; ++i) {
        Body& b = v[static_cast<std::size_t>(i)];
        if constexpr (std::is_same_v<Body, core::Body>) core::build(b, f(2.2), f(2.1), f(1.8), f(1200), f(1500), i);
        else full::build(b, i, f(2.2), f(2.1), f(1.8), f(1200), f(1500));
        // About one body in four is a ghost. The cast follows the field, whose type differs
        // between the forms.
        b.enabled = static_cast<decltype(b.enabled)>(g.pick(4) == 0 ? 0 : 1);
        b.from_x = g.value(6);
        b.from_y = g.value(6);
        b.vel_x = g.value(30);
        b.vel_y = g.value(30);
        b.yaw_rate = g.value(2);
        b.hit_dir_x = g.value(1);
        b.hit_dir_y = g.value(1);
        b.mass = g.value(2000);
        b.inv_inertia = g.value(0.01);
        for (auto& p : b.points) {
            // One point in five reuses the x of body 0's first point, which gives vertical edges
            // and equal coordinates that free draws would hardly ever produce.
            p.from_x = g.pick(5) == 0 ? v[0].points[0].from_x : g.value(6);
            p.from_y = g.value(6);
            p.flags = static_cast<std::uint32_t>(g.pick(8)) | (g.pick(4) == 0 ? 0x40u : 0u);
            // A tenth of the indices may be stale: other from -3 to 5 for at most four bodies,
            // other_edge from -6 to 13 for eight edges, and wall from -8 to 21 for a table of 9 to
            // 15 points. The normal draws may still name the body itself.
            p.other = g.pick(10) == 0 ? g.pick(9) - 3 : g.pick(n);
            p.other_edge = g.pick(10) == 0 ? g.pick(20) - 6 : g.pick(8);
            p.wall = g.pick(10) == 0 ? g.pick(30) - 8 : g.pick(12);
            p.wall_dir_x = g.value(1);
            p.wall_dir_y = g.value(1);
        }
    }
}

// A table of two closed lines and one open line, the last running off the table.
std::vector<WallPt> random_walls(Gen& g) {
    std::vector<WallPt> W;
    for (int line = 0; line < 3; ++line) {
        const int n = 3 + g.pick(3);
        const auto first = W.size();
        for (int k = 0; k < n; ++k) {
            WallPt p;
            p.x = g.value(8);
            p.z = g.value(8);
            W.push_back(p);
        }
        if (line < 2) {
            // The first point holds +n and the last -n, which is what closes the line for a walk
            // past either end. The third line keeps its default links and so stays open.
            W[first].link = static_cast<std::int16_t>(n);
            W.back().link = static_cast<std::int16_t>(-n);
        }
    }
    // In a third of the tables the first two points coincide, so a form that divides by the
    // segment length meets a zero there.
    if (g.pick(3) == 0) W[1].x = W[0].x, W[1].z = W[0].z; // a segment of no length
    return W;
}

template <class Body>
void persist_hold_random(unsigned seed) {
    Gen g(seed);
    for (int round = 0; round < 3000; ++round) {
        std::vector<Body> a;
        random_bodies(g, a, 1 + g.pick(4));
        const auto W = random_walls(g);
        // The copy is taken before either form runs, so both start from the same bits.
        std::vector<Body> b = a;
        TableCourse course(W);
        const int i = g.pick(static_cast<int>(a.size()));
        persist(a, i);
        plain::persist(b, i);
        ASSERT_EQ(all_words(a), all_words(b)) << "persist round " << round;
        if constexpr (std::is_same_v<Body, core::Body>) {
            // Hold starts from what persist left behind, which is known to be equal at this point,
            // so a difference found below belongs to hold alone. The pointer is cleared afterwards
            // because the plain copy never had one.
            a[i].course = &course;
            core::fn::hold(a[i]);
            a[i].course = nullptr;
            plain::hold(b[i], W, false);
        } else {
            ops::hold<true>(a[i], W.data(), W.size());
            plain::hold(b[i], W, true);
        }
        ASSERT_EQ(all_words(a), all_words(b)) << "hold round " << round;
        for (int k = 0; k < 8; ++k) ASSERT_EQ(a[i].points[k].wall, b[i].points[k].wall);
    }
}

TEST(StepPlain, PersistAndHoldFull) { persist_hold_random<full::Body>(11); }
TEST(StepPlain, PersistAndHoldCore) { persist_hold_random<core::Body>(12); }

TEST(StepPlain, StuckAndAdvance) {
    Gen g(13);
    // Patterns at the limits: both zeros, the three floats around 0.1, the step's end and an early
    // time. Free draws would almost never land on them.
    const std::uint32_t times[] = {0u, 0x80000000u, 0x3DCCCCCBu, 0x3DCCCCCCu, 0x3DCCCCCDu, kOne, 0x3D4CCCCDu};
    for (int round = 0; round < 3000; ++round) {
        std::vector<core::Body> c;
        random_bodies(g, c, 1);
        core::Body& cb = c[0];
        cb.behaviour = torv::sim::own_behaviour(Program::ombrel_third_asia);
        // Releases from 0 to 8 reach both sides of the changes seen in the tables, between 2 and 3
        // for the nudge and between 5 and 6 for the time limit.
        cb.behaviour.overrides[static_cast<int>(Rule::stuck_nudge)] = static_cast<std::uint8_t>(g.pick(9));
        cb.behaviour.overrides[static_cast<int>(Rule::soft_doubles)] = static_cast<std::uint8_t>(g.pick(9));
        cb.control = static_cast<std::uint8_t>(g.pick(3));
        // Draws the whole range of the signed byte, from -128 to 127, well past 100 percent either
        // way.
        cb.steer_pct = static_cast<std::int8_t>(g.pick(256) - 128);
        cb.dt = g.pick(4) ? F(0x3C888889u) : g.value(1);
        cb.vel_x = g.value(2);
        cb.vel_y = g.value(2);
        cb.t_end = kOne;
        cb.t_done = g.pick(3) ? F{} : g.value(1);
        cb.hit_point = static_cast<std::uint8_t>(g.pick(8) == 0 ? g.pick(4) : 0);
        cb.wall_contact = static_cast<std::uint8_t>(g.pick(8) == 0 ? 1 : 0);
        const F t = g.pick(2) ? F(times[g.pick(7)]) : g.value(1);
        // Copied before the call, because stuck changes cb in place.
        core::Body pc = cb;
        core::fn::stuck(cb, t);
        plain::stuck_core(pc, t);
        ASSERT_EQ(all_words(c), all_words(std::vector<core::Body>{pc})) << round;

        std::vector<full::Body> fv;
        random_bodies(g, fv, 1);
        full::Body& fb = fv[0];
        fb.dt = F(0x3C888889u);
        fb.vel_x = g.value(2);
        fb.vel_y = g.value(2);
        fb.t_end = kOne;
        fb.hit_corner = g.pick(8) == 0 ? 5 : 0;
        const std::uint8_t may = static_cast<std::uint8_t>(g.pick(3));
        const F steer = g.value(3);
        full::Body pf = fb;
        ops::nudge_full<full::FullForm>(fb, t, may, steer);
        plain::stuck_full(pf, t, may, steer);
        ASSERT_EQ(all_words(fv), all_words(std::vector<full::Body>{pf})) << round;

        // The advance from a part-done step.
        core::Body ab = c[0];
        // One round in four starts with the step already done, so the remaining share is zero and
        // the moves are scaled by it.
        ab.t_done = g.pick(4) ? g.value(1) : ab.t_end;
        ab.move_x = g.value(3);
        ab.move_y = g.value(3);
        ab.move_z = g.value(3);
        ab.move_heading = g.value(1);
        core::Body ap = ab;
        core::fn::advance(ab, t);
        plain::advance(ap, t);
        ASSERT_EQ(all_words(std::vector<core::Body>{ab}), all_words(std::vector<core::Body>{ap})) << round;
        ASSERT_EQ(ab.move_z.bits, ap.move_z.bits);
        ASSERT_EQ(ab.from_z.bits, ap.from_z.bits);
    }
}

// With the step done the rest is 1 - 1 = 0 and the moves are multiplied by it: -3 becomes negative
// zero and 2 positive zero. Clearing the moves to plain zero instead would change the bits. The
// given time 0.5 is stored in t_done as it is, even though it is less than the 1 held before.
TEST(StepAdvance, ZeroRestKeepsTheMovesSigns) {
    core::Body b;
    b.t_end = kOne;
    b.t_done = kOne;
    b.move_x = f(-3);
    b.move_y = f(2);
    b.move_heading = f(-1);
    b.from_x = f(1);
    core::fn::advance(b, f(0.5));
    EXPECT_EQ(b.move_x.bits, 0x80000000u);
    EXPECT_EQ(b.move_y.bits, 0u);
    EXPECT_EQ(b.move_heading.bits, 0x80000000u);
    EXPECT_DOUBLE_EQ(d(b.from_x), 1);
    EXPECT_DOUBLE_EQ(d(b.t_done), 0.5);
}

TEST(StepSensor, CheckTable) {
    core::Body b;
    b.t_end = kOne;
    b.t_done = f(0.5);
    b.sensor_hit = 1;
    // The sensor time is a share of the remaining step: 0.5 + 0.5 * (1 - 0.5) = 0.75. The
    // comparison is strict, so a hit at 0.75 does not note the sensor and one at 0.76 does.
    b.sensor_time = f(0.5); // at step time 0.75
    core::fn::sensor_check(b, f(0.75));
    EXPECT_EQ(b.sensor_before_hit, 0);
    core::fn::sensor_check(b, f(0.76));
    EXPECT_EQ(b.sensor_before_hit, 1);
    core::Body n = b;
    n.sensor_before_hit = 0;
    n.sensor_hit = 0;
    // The pattern is 2.0, later than any time within the step, and still notes nothing because no
    // sensor was crossed.
    core::fn::sensor_check(n, F(0x40000000u));
    EXPECT_EQ(n.sensor_before_hit, 0);
}

// A car at (x, y) heading h moving (vx, vy).
Car car_at(double x, double y, double h, double vx, double vy) {
    Car c;
    c.x = f(x);
    c.y = f(y);
    c.heading = f(h);
    c.vx = f(vx);
    c.vy = f(vy);
    return c;
}

TEST(StepAll, MirroredWallHitsAnswerTheLowerBodyFirst) {
    // Two cars mirrored about x = 0, each 0.3 from its side wall and moving into it: equal
    // times, in either order of the bodies.
    for (int swap = 0; swap < 2; ++swap) {
        SCOPED_TRACE(swap);
        Scene s(box(20));
        // Each car has a gap of 0.3 beside its half width of 0.9 and covers 60 / 60 = 1 unit in
        // the step, so both reach their walls at 0.3.
        const Car left = car_at(-20 + 0.9 + 0.3, 0, 0, -60, 0), right = car_at(20 - 0.9 - 0.3, 0, 0, 60, 0);
        s.add(swap ? right : left);
        s.add(swap ? left : right);
        s.step_full();
        // A single pass leaves body 1's hit unanswered in its fields, where the checks below can
        // read it. A second pass would overwrite it.
        s.step_core(1);
        ASSERT_GE(s.hits.size(), 1u);
        EXPECT_EQ(s.hits[0].car, 0);
        ASSERT_EQ(s.responses.size(), 1u);
        EXPECT_EQ(s.responses[0].body, 0);
        // The pass's hit of body 1 came at the same time and was left.
        EXPECT_EQ(s.cb[1].hit_point, 1);
        EXPECT_EQ(s.cb[1].hit_time.bits, s.cb[0].t_done.bits);
    }
}

TEST(StepAll, TheEarlierHitIsAnsweredFirst) {
    // Car 0 runs into the wall late in the step; cars 1 and 2 meet head on early.
    Scene s(box(20));
    // A gap of 0.8 at 1 unit a step puts this hit at about 0.8. The other two cars close at twice
    // that speed over a much smaller gap.
    s.add(car_at(-20 + 0.9 + 0.8, 0, 0, -60, 0));
    s.add(car_at(0, 5, 0, 0, 60));
    s.add(car_at(0, 9.5, 0, 0, -60));
    s.step();
    ASSERT_GE(s.responses.size(), 2u);
    EXPECT_EQ(s.responses[0].kind, 2);
    // The second answer may be the wall hit of body 0, kind 0, or one more car hit, kind 2; the
    // expression yields the kind that fits the body.
    EXPECT_EQ(s.responses[1].kind, 2 - 2 * (s.responses[1].body == 0));
    EXPECT_LT(s.responses[0].time, s.responses[1].time);
    ASSERT_GE(s.hits.size(), 2u);
    // The forms number their kinds differently: a car hit is 1 in the full form's hits and 2 in
    // the core form's responses, while this kind of wall hit is 0 in both.
    EXPECT_EQ(s.hits[0].kind, 1);
}

// Equal-time scenes. A car hit and a wall hit seldom share their bits, so the fixture walks the
// striking car's place and speed one float step at a time until the first pass of the core form
// finds the car hit at exactly the wall hit's time, each measured in a scene of its own: the
// wall hit with the wall-bound car alone, the car hit with the left wall out of reach. The cars
// stay near the origin, where a float step of a place moves the hit time least.
struct TieScene {
    std::vector<Car> cars;
    int wall_car = 0;
    int striker = 1; // its x and x speed are walked
};

// A box whose left wall stands at x = left.
std::vector<WallPt> left_wall_box(double left) { return loop({{left, -30}, {40, -30}, {40, 30}, {left, 30}}); }
// Puts the wall-bound car of both tie scenes at x = -0.65 + 0.9 + 0.25 = 0.5.
constexpr double kLeftWall = -0.65;

// The first-pass hit time of the core form, or -1 without a hit.
std::int64_t first_hit_bits(const std::vector<Car>& cars, double left) {
    Scene s(left_wall_box(left));
    for (const Car& c : cars) s.add(c);
    s.step_core(1);
    if (s.responses.empty()) return -1;
    return s.cb[0].t_done.bits;
}

// The k-th float around `bits`, alternately above and below: 0, +1, -1, +2, ...
std::uint32_t walk(std::uint32_t bits, int k) {
    return bits + static_cast<std::uint32_t>((k % 2 ? 1 : -1) * ((k + 1) / 2));
}

// Walks the wall-bound car's place, then the striker's, until the two times agree; true when
// they do.
bool tie(TieScene& t) {
    std::vector<Car> far = t.cars;
    Car& w = far[static_cast<std::size_t>(t.wall_car)];
    Car& c = far[static_cast<std::size_t>(t.striker)];
    // The starting values are kept apart because w and c are overwritten in each round and every
    // offset counts from the original.
    const F w0 = w.x, x0 = c.x, v0 = c.vx;
    for (int i = 0; i < 16; ++i) {
        w.x = F(walk(w0.bits, i));
        const std::int64_t tw = first_hit_bits({w}, kLeftWall);
        if (tw < 0) continue;
        for (int j = 0; j < 40; ++j)
            for (int k = 0; k < 64; ++k) {
                c.x = F(walk(x0.bits, j));
                c.vx = F(walk(v0.bits, k));
                // With the left wall moved to -30 the wall-bound car cannot reach it in one step,
                // so a hit found here is the one between cars.
                if (first_hit_bits(far, -30) == tw) {
                    t.cars = far;
                    return true;
                }
            }
    }
    return false;
}

TEST(StepAll, AWallHitBeforeTheSameBodysCarHitAtOneTime) {
    // Car 0 runs into the left wall; car 1, beside it and lower by half a car, catches it from
    // the right at the same moment: car 1's corners reach car 0's right side.
    TieScene t;
    // Both gaps are 0.25. Car 0 covers 1 unit a step towards the wall, and car 1 at twice that
    // speed gains 1 unit a step on car 0, so both hits fall near 0.25 before the walk makes them
    // equal.
    t.cars = {car_at(kLeftWall + 0.9 + 0.25, 0, 0, -60, 0),
              car_at(kLeftWall + 0.9 + 0.25 + 1.8 + 0.25, -1.1, 0, -120, 0)};
    ASSERT_TRUE(tie(t));
    Scene s(left_wall_box(kLeftWall));
    for (const Car& c : t.cars) s.add(c);
    s.step_core(1);
    ASSERT_EQ(s.responses.size(), 1u);
    EXPECT_EQ(s.responses[0].body, 0);
    EXPECT_NE(s.responses[0].kind, 2); // the wall
    // Car 0's pass found the car hit too, at the same time, and left it.
    EXPECT_BITS(s.cb[0].hit_time, s.cb[0].t_done);
}

TEST(StepAll, AWallHitOfBody1BeforeACarHitOfBody3AtOneTime) {
    // Car 1 runs into the left wall; car 2's corner strikes car 3's side at the same moment.
    // Car 0 rests far from everything.
    TieScene t;
    t.cars = {car_at(20, 15, 0, 0, 0), car_at(kLeftWall + 0.9 + 0.25, 0, 0, -60, 0),
              car_at(3.431744, -10, 0.6, -60, 0), car_at(0.5, -10, 0, 0, 0)};
    t.wall_car = 1;
    t.striker = 2;
    ASSERT_TRUE(tie(t));
    Scene s(left_wall_box(kLeftWall));
    for (const Car& c : t.cars) s.add(c);
    s.step_core(1);
    ASSERT_EQ(s.responses.size(), 1u);
    EXPECT_EQ(s.responses[0].body, 1);
    EXPECT_NE(s.responses[0].kind, 2);
    // The car hit at that time is car 3's: car 2's corner meets car 3's edge; car 2 meets car
    // 3's corners only later.
    EXPECT_NE(s.cb[3].hit_pair, 0);
    EXPECT_BITS(s.cb[3].hit_time, s.cb[1].t_done);
    // Car 2 may have found no hit of its own in this pass. If it did, that hit must be later, or
    // the tie would not be the one this test is about.
    if (s.cb[2].hit_pair) {
        EXPECT_GT(torv::ee::compare(s.cb[2].hit_time, s.cb[1].t_done), 0);
    }
}

TEST(StepAll, ThreeHitsAnswerTwo) {
    Scene s(box(20));
    // The gaps of 0.2, 0.4 and 0.6 at 1 unit a step give three hits in body order, each from a
    // different car. Two are answered and the one at 0.6 is left.
    s.add(car_at(-20 + 0.9 + 0.2, -10, 0, -60, 0));
    s.add(car_at(20 - 0.9 - 0.4, 0, 0, 60, 0));
    s.add(car_at(0, 20 - 2.2 - 0.6, 0, 0, 60));
    s.step();
    EXPECT_EQ(s.hits.size(), 2u);
    ASSERT_EQ(s.responses.size(), 2u);
    EXPECT_EQ(s.responses[0].body, 0);
    EXPECT_EQ(s.responses[1].body, 1);
    // The third car is not answered: it keeps its velocity into the wall.
    EXPECT_DOUBLE_EQ(d(s.cars_core[2].vy), 60);
    EXPECT_DOUBLE_EQ(d(s.cars_full[2].vy), 60);
    // Every body finishes with its second end pose: car 1's velocity changed but not its end.
    for (auto* v : {&s.cb}) {
        const core::Body& b = (*v)[1];
        EXPECT_LT(d(b.in_vel_x), 60);
        EXPECT_BITS(b.pos_x, b.to_x);
    }
}

TEST(StepAll, NoHitOnePassAndSensors) {
    // A sensor line across the box at x = 3, crossed by the car this step.
    auto W = box(20);
    W.push_back(pt(3, -20, 0, core::kWallSensor));
    W.push_back(pt(3, 20, -1));
    Scene s(W);
    // The right side of the car goes from 1.5 + 0.9 = 2.4 to 3.4 and so passes x = 3. The forms
    // differ after a step without a hit: the full step notes the sensor, the core step_all does
    // not.
    s.add(car_at(1.5, 0, 0, 60, 0));
    s.step();
    EXPECT_TRUE(s.hits.empty());
    EXPECT_TRUE(s.responses.empty());
    EXPECT_EQ(s.fb[0].sensor_before_hit, 1);
    EXPECT_EQ(s.cb[0].sensor_before_hit, 0);
    // The core wall-only step notes the sensor with 2.0 after a sweep without hit.
    s.cars_core[0] = car_at(1.5, 0, 0, 60, 0);
    s.cb[0].placed = 0; // placed again from outside the step
    s.load();
    core::step_walls(s.cb, 0, &s.responses, 2);
    EXPECT_EQ(s.cb[0].sensor_before_hit, 1);
    // The wall-only step leaves the body switched to a ghost.
    EXPECT_EQ(s.cb[0].enabled, 0);
}

TEST(StepAll, CorePassCounts) {
    struct Case {
        int passes;
        std::size_t answered;
    };
    // Counts below 1 answer nothing, and larger ones stop at two. The scene holds a third hit at
    // 0.6, so it is the cap that ends the loop and not a lack of hits.
    for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{1000, 2}}) {
        SCOPED_TRACE(c.passes);
        Scene s(box(20));
        s.add(car_at(-20 + 0.9 + 0.2, -10, 0, -60, 0));
        s.add(car_at(20 - 0.9 - 0.4, 0, 0, 60, 0));
        s.add(car_at(0, 20 - 2.2 - 0.6, 0, 0, 60));
        s.step_core(c.passes);
        EXPECT_EQ(s.responses.size(), c.answered);
        // Start and finish only: no end pose of this step, the velocities as given.
        if (c.passes < 1) {
            EXPECT_DOUBLE_EQ(d(s.cars_core[1].vx), 60);
        }
    }
}

TEST(StepAll, GhostsHitWallsButNotCars) {
    for (int form = 0; form < 2; ++form) {
        Scene s(box(20));
        s.add(car_at(0, 5, 0, 0, 60));
        s.add(car_at(0, 9.5, 0, 0, -60));
        // Cars 0 and 1 are on the head-on course that gives a car hit in the order test; with one
        // of them a ghost they pass through each other. Car 2, a ghost as well, still hits its
        // wall and supplies the one expected hit.
        s.cars_full[1].ghost = 1;
        s.cars_core[1].ghost = 1;
        s.add(car_at(20 - 0.9 - 0.3, -10, 0, 60, 0));
        // The full form is given 3, so any non-zero value has to count as a ghost there.
        s.cars_full[2].ghost = 3;
        s.cars_core[2].ghost = 1;
        if (form) s.step_full();
        else s.step_core();
        const std::size_t n = form ? s.hits.size() : s.responses.size();
        ASSERT_EQ(n, 1u) << form;
        if (form) EXPECT_EQ(s.hits[0].kind, 0);
        else EXPECT_EQ(s.responses[0].kind, 0);
    }
}

TEST(StepAll, BadInputs) {
    Scene s(box(20));
    s.add(car_at(0, 0, 0, 1, 0));
    s.add(car_at(5, 0, 0, 1, 0));
    s.load();
    // One input fewer than bodies. The full step has to compare the sizes before it writes
    // anything, since the words of the bodies are checked to be unchanged after the throw.
    s.in.pop_back();
    const auto before = all_words(s.fb);
    EXPECT_THROW(full::step_all(s.fb, s.in, *s.walls, &s.hits), std::invalid_argument);
    EXPECT_EQ(all_words(s.fb), before);
    std::vector<full::Body> none;
    // Empty vectors and null output lists are valid arguments, so neither may be dereferenced
    // without a check.
    full::step_all(none, {}, *s.walls, nullptr);
    std::vector<core::Body> cnone;
    core::step_all(cnone, nullptr, 2);
    core::step_walls(cnone, 0, nullptr, 2);
    s.load();
    // The index equal to the size and the negative index are both ignored without a throw.
    core::step_walls(s.cb, 2, nullptr, 2);
    core::step_walls(s.cb, -1, nullptr, 2);
    // A null course sweeps against nothing and holds nothing.
    s.with_course = false;
    // Wall 99 lies outside the box's table. With no course it must not be used as an index, and
    // the mark stays.
    s.cb[0].points[0].flags = 1u;
    s.cb[0].points[0].wall = 99;
    s.step_core();
    EXPECT_EQ(s.cb[0].points[0].flags, 1u);
}

// A walled box with three cars and scripted velocities.
void scripted(Scene& s, int step) {
    for (std::size_t k = 0; k < s.cars_full.size(); ++k) {
        const int a = (step * 7 + static_cast<int>(k) * 13) % 61 - 30;
        const int b = (step * 11 + static_cast<int>(k) * 5) % 53 - 26;
        for (auto* cars : {&s.cars_full, &s.cars_core}) {
            Car& c = (*cars)[k];
            // Fresh velocities arrive every 40th step, up to 45 along x and 39 along y. In between
            // the cars keep what the answers gave them, so contacts have time to persist and to
            // get stuck.
            if (step % 40 == 0) {
                c.vx = f(a * 1.5);
                c.vy = f(b * 1.5);
            }
            // The remainder keeps the sign of a, so the steering runs from -1 to 1 in quarters.
            // Just car 0 is allowed the nudge in the full form.
            c.steer = f((a % 5) * 0.25);
            c.steer_pct = static_cast<std::int8_t>(a);
            c.may_nudge = static_cast<std::uint8_t>(k == 0 ? 1 : 0);
        }
    }
}

// The cars start at rest, but step 0 is a multiple of 40 and gives them their velocities before
// the first step runs.
Scene long_run_scene() {
    Scene s(box(12));
    s.add(car_at(-6, -6, 0.3, 0, 0));
    s.add(car_at(5, 0, 1.7, 0, 0));
    s.add(car_at(-1, 6, -2.2, 0, 0));
    return s;
}

// FNV-1a over the four bytes of each word, low byte first, so the digest does not depend on the
// host's byte order. The hash so far comes in as h, which lets calls be chained; their order
// matters.
std::uint64_t fnv(std::uint64_t h, const std::vector<std::uint32_t>& w) {
    for (std::uint32_t v : w)
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    return h;
}

TEST(StepAll, LongRunRegressionPin) {
    Scene s = long_run_scene();
    std::uint64_t hf = 0xCBF29CE484222325ull, hc = hf;
    for (int step = 0; step < 600; ++step) {
        scripted(s, step);
        s.step();
        hf = fnv(hf, all_words(s.fb));
        hc = fnv(hc, all_words(s.cb));
        std::vector<std::uint32_t> feel;
        for (std::size_t k = 0; k < 3; ++k) {
            feel.push_back(s.cars_full[k].rumble.bits);
            feel.push_back(s.cars_core[k].rumble.bits);
        }
        // The rumble of both forms goes into the digest named full. A change in the core form's
        // rumble alone therefore moves hf and not hc.
        hf = fnv(hf, feel);
    }
    hf = fnv(hf, all_words(s.hits));
    hc = fnv(hc, all_words(s.responses));
    // Makes sure the run really collides; a digest of cars that never touch would pin very little.
    EXPECT_GT(s.hits.size(), 20u);
    EXPECT_GT(s.responses.size(), 20u);
    std::printf("digest full %016llx core %016llx hits %zu responses %zu\n", static_cast<unsigned long long>(hf),
                static_cast<unsigned long long>(hc), s.hits.size(), s.responses.size());
    // These digests cover each step's words bit for bit, so even a change in the last bit of one
    // result fails here. The printed line above gives the new values when a change in behaviour is
    // intended.
    EXPECT_EQ(hf, 0xa549e7c89db585d3ull);
    EXPECT_EQ(hc, 0xa6806de2a09437a1ull);
}

TEST(StepAll, LongRunStaysInsideTheBox) {
    ASSERT_TRUE(kelv::test::require_program(kShapelyPython));
    kelv::test::TempDir dir;
    const std::string poses = (dir / "poses.txt").string();
    {
        // The stream lives in its own block, so the file is flushed and closed before the
        // interpreter opens it. The script below is written the same way.
        std::ofstream out(poses);
        Scene s = long_run_scene();
        for (int step = 0; step < 600; ++step) {
            scripted(s, step);
            s.step();
            for (int form = 0; form < 2; ++form)
                for (std::size_t k = 0; k < 3; ++k) {
                    const Car& c = form ? s.cars_core[k] : s.cars_full[k];
                    const double x = d(c.x), y = d(c.y), h = d(c.heading);
                    out << form << ' ' << step << ' ' << k;
                    // The outline comes from the full form's bodies for both forms, since these
                    // are the car's own points. The pose of the form being written then turns and
                    // shifts them.
                    const auto& pts = s.fb[k].points;
                    for (const auto& p : pts) {
                        const double px = d(p.x), py = d(p.y);
                        out << ' ' << x + std::cos(h) * px - std::sin(h) * py << ' '
                            << y + std::sin(h) * px + std::cos(h) * py;
                    }
                    // A line holds form, step and car, then eight outline points as 16 numbers,
                    // then the centre. The script drops the first three fields and finds the
                    // centre at 16 and 17, so the order here and there must change together.
                    out << ' ' << x << ' ' << y << '\n';
                }
        }
    }
    const std::string script = (dir / "check.py").string();
    {
        std::ofstream py(script);
        // The centre must always lie inside the box, while the outline may stand beyond a wall by
        // up to travel, about 1.592, because an unanswered hit lets a car end its step partly
        // outside.
        py << "import sys\n"
              "from shapely.geometry import Polygon, Point, box\n"
              "area = box(-12, -12, 12, 12)\n"
              "travel = 45 * 1.5 * 2 ** 0.5 / 60 + 1e-3\n"
              "worst = 0.0\n"
              "for line in open(sys.argv[1]):\n"
              "    v = line.split()\n"
              "    c = [float(t) for t in v[3:]]\n"
              "    pts = [(c[2 * i], c[2 * i + 1]) for i in range(8)]\n"
              "    centre = Point(c[16], c[17])\n"
              "    if not area.contains(centre):\n"
              "        print('centre outside', line.strip()); sys.exit(1)\n"
              "    out = Polygon(pts).difference(area)\n"
              "    if not out.is_empty:\n"
              "        depth = max(area.exterior.distance(Point(p)) for p in pts if not area.contains(Point(p)))\n"
              "        worst = max(worst, depth)\n"
              "        if depth > travel:\n"
              "            print('outline beyond a wall by', depth, line.strip()); sys.exit(1)\n"
              "print('ok', worst)\n";
    }
    const std::string cmd = std::string(kShapelyPython) + " " + script + " " + poses;
    // The script exits with 1 at the first bad pose, and an uncaught Python error, such as a
    // failing import, also gives a non-zero status.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(StepAll, PlainStepOnRandomScenes) {
    Gen g(21);
    std::size_t answered = 0;
    for (int scene = 0; scene < 1000; ++scene) {
        SCOPED_TRACE(scene);
        auto W = box(8 + g.uni(0, 4));
        if (g.pick(2)) {
            W.push_back(pt(g.uni(-5, 5), -20, 0, core::kWallSensor));
            W.push_back(pt(g.uni(-5, 5), 20, -1));
        }
        Scene s(W);
        // From none to five cars, so the empty step is covered too. Speeds up to 300 move a car as
        // far as 5 units a step along each axis, which gives deep overlaps and many hits.
        const int n = g.pick(6);
        for (int k = 0; k < n; ++k) {
            Car c = car_at(g.uni(-6, 6), g.uni(-6, 6), g.uni(-3, 3), g.uni(-300, 300), g.uni(-300, 300));
            c.yaw = f(g.uni(-3, 3));
            c.ghost = static_cast<std::uint8_t>(g.pick(6) == 0);
            c.may_nudge = static_cast<std::uint8_t>(g.pick(3));
            c.steer = f(g.uni(-1.5, 1.5));
            c.steer_pct = static_cast<std::int8_t>(g.pick(256) - 128);
            c.control = static_cast<std::uint8_t>(g.pick(2));
            s.add(c);
        }
        for (int step = 0; step < 3; ++step) {
            s.load();
            // Copies are taken after the load, so the plain forms start from the same bodies. The
            // hit lists are copied with their earlier entries because the steps append to them.
            std::vector<full::Body> fb = s.fb;
            std::vector<core::Body> cb = s.cb;
            std::vector<full::Hit> fh = s.hits;
            std::vector<core::Response> cr = s.responses;
            // From -1 to 3, which goes past both ends of the useful range of 0 to 2.
            const int passes = g.pick(5) - 1;
            plain::step_full(fb, s.in, *s.walls, &fh);
            plain::step_core(cb, &cr, passes);
            full::step_all(s.fb, s.in, *s.walls, &s.hits);
            core::step_all(s.cb, &s.responses, passes);
            ASSERT_EQ(all_words(s.fb), all_words(fb)) << "full step " << step;
            ASSERT_EQ(all_words(s.cb), all_words(cb)) << "core step " << step;
            ASSERT_EQ(all_words(s.hits), all_words(fh));
            ASSERT_EQ(all_words(s.responses), all_words(cr));
            // Writes the results back to the cars, so steps two and three start from contacts and
            // velocities the forms produced themselves.
            s.store();
        }
        answered += s.responses.size();
    }
    // Guards against scenes so sparse that the comparisons above would hold without any hit being
    // answered.
    EXPECT_GT(answered, 300u);
}

TEST(StepAll, TwoThreadsGiveTheSameBits) {
    // Each thread gets a scene of its own with equal contents. If the steps kept hidden shared
    // state, such as a static scratch buffer, the two runs could disturb each other and end in
    // different bits.
    Scene a = long_run_scene();
    Scene b = long_run_scene();
    auto run = [](Scene* s) {
        for (int step = 0; step < 300; ++step) {
            scripted(*s, step);
            s->step();
        }
    };
    std::thread t1(run, &a), t2(run, &b);
    t1.join();
    t2.join();
    EXPECT_EQ(all_words(a.fb), all_words(b.fb));
    EXPECT_EQ(all_words(a.cb), all_words(b.cb));
    EXPECT_EQ(all_words(a.hits), all_words(b.hits));
    EXPECT_EQ(all_words(a.responses), all_words(b.responses));
}

} // namespace
