// Car against car in both forms: tables of two bodies (and of seven and 33) for the pair
// sweep's gate, crossings, ties and replacement rules, the pair response's worked example
// and its degenerate cases, and the separation.

#include "game/sim/collide/pair.h"

#include "engine/base/ee_math.h"
#include "engine/sim/collide/body_ops.h"
#include "engine/sim/collide/course.h"
#include "engine/sim/collide/pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using torv::ee::F;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;

// The argument is narrowed to float first, so f(0.4) stands for the float nearest to 0.4. Two
// calls with the same literal give the same bits, which the tests on equal times rely on.
F f(double v) { return torv::ee::from_host(static_cast<float>(v)); }
double d(F v) { return torv::ee::to_double(v); }
constexpr std::uint32_t kOne = 0x3F800000u;
constexpr std::uint32_t kStep = 0x3C800000u; // 1/64: moves of dyadic speeds are exact

// Compares bit patterns and not values, so +0 and -0 differ and a result one unit off in the last
// place fails. An unsigned argument is taken as raw bits: 0u is +0 and 0x80000000u is -0. Where
// the sign of a zero may vary, the tests call compare instead.
#define EXPECT_BITS(a, b) EXPECT_EQ(F(a).bits, F(b).bits)

// A course whose road sections 3 and 5 are linked or not.
class LinkCourse final : public core::Course {
public:
    // Given back for whatever two sections are asked about, so a test sets it before the call
    // whose gate it wants open or shut.
    bool answer = false;
    const core::WallPt* walls() const override { return nullptr; }
    std::size_t wall_count() const override { return 0; }
    void wall_candidates(F, F, F, F, int, std::vector<int>&) const override {}
    bool linked(int, int) const override { return answer; }
    int road_segment(F, F, int) const override { return -1; }
};

// The two forms take the index at different places in their build calls, and the core form also
// has its behaviour set before it is built. The tests can then state one shape for both.
template <class Body>
void shape(Body& b, int index, double front, double rear, double width) {
    if constexpr (std::is_same_v<Body, core::Body>) {
        b.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_asia);
        core::build(b, f(front), f(rear), f(width), f(1024), f(1638.4), index);
    } else {
        full::build(b, index, f(front), f(rear), f(width), f(1024), f(1638.4));
    }
}

// Puts a body at the pose it has at t_done and then works out the derived points from it. Whatever
// those points depend on, such as local corners or the heading, has to be written before this
// call; a test that changes them later must pose the body again.
template <class Body>
void pose(Body& b, double x, double y, double vx, double vy, double t_done = 0) {
    b.from_x = f(x);
    b.from_y = f(y);
    b.vel_x = f(vx);
    b.vel_y = f(vy);
    b.dt = kStep;
    // Times are fractions of the step. The from position belongs to t_done, so the sweep covers
    // only what is left up to t_end: at speed 8 with t_done 0.25 that is 8 / 64 x 0.75 = 0.09375.
    b.t_done = f(t_done);
    b.t_end = kOne;
    torv::sim::collide::ops::start_points(b);
    torv::sim::collide::ops::end_pose(b);
}

// a: 4 by 2 at the origin at rest, its front edge 1 at y = 2 from x = -0.6 to 0.6 with the
// normal (0, 1) and d = -2 exactly. Then bodies of 4 by 1.5 whose rear corners 5 and 6 lie at
// y - 2, x = -0.45 and 0.45, moving at (0, vy).
template <class Body>
std::vector<Body> field(std::vector<std::array<double, 3>> others, double t_done = 0) {
    // Body 0 is a, and entry i of others, given as x, y and vy, becomes body i + 1. All of them
    // share one t_done.
    std::vector<Body> v(1 + others.size());
    shape(v[0], 0, 2, 2, 2);
    pose(v[0], 0, 0, 0, 0, t_done);
    for (std::size_t i = 0; i < others.size(); ++i) {
        shape(v[i + 1], static_cast<int>(i + 1), 2, 2, 1.5);
        pose(v[i + 1], others[i][0], others[i][1], 0, others[i][2], t_done);
    }
    // The tables hold the reach of each pair and are filled from the finished shapes, so this
    // comes after the loop. Tests that want another reach overwrite reach_sq on the vector
    // returned here.
    if constexpr (std::is_same_v<Body, core::Body>) core::pair_tables(v);
    else full::pair_tables(v);
    return v;
}

bool sweep(std::vector<core::Body>& v, int a, int b) { return core::fn::pair_sweep(v, a, b); }
// The full form's sweep gives no result to use here, so one is inferred from a's record: a pair
// hit must be set, and it must be new, have another time, or name b. The last condition catches a
// replacement at an equal time. It also gives true when b was already the recorded partner and the
// call changed nothing.
bool sweep(std::vector<full::Body>& v, int a, int b) {
    const std::int32_t before = v[a].hit_pair;
    const F time = v[a].hit_time;
    full::pair_sweep(v, a, b);
    return v[a].hit_pair && (!before || v[a].hit_time.bits != time.bits || v[a].pair_other == b);
}

// Runs the same checks once for each form. The tag carries nothing but the body type, and the
// trace names the form in a failure message. A return inside the callable ends the run for that
// form only.
template <class Fn>
void both(Fn&& fn) {
    {
        SCOPED_TRACE("full");
        fn(std::type_identity<full::Body>{});
    }
    {
        SCOPED_TRACE("core");
        fn(std::type_identity<core::Body>{});
    }
}

TEST(PairSweep, CrossingsOfCornersAndEdges) {
    // The rear corners lie at y - 2 and the front edge at 2. From y = 4.0625 the gap is 0.0625 out
    // of a travel of 0.125, hence time 0.5. From 4.125 the gap equals the travel, so touching the
    // line at the very end still counts. From 4.25 the corners stop at 2.125. A corner that is
    // already inside at the start, at 1.9, does not cross.
    struct Case {
        const char* name;
        double y, vy, t_done;
        bool hits;
        double time;
    };
    // With 1/64 s: vy -8 moves 0.125 over a whole step, 0.09375 over 0.75 of it.
    const Case cases[] = {
        {"starts_on_the_line_moving_in", 4.0, -8, 0.25, true, 0.25},
        {"starts_inside", 3.9, -8, 0.25, false, 0},
        {"ends_on_the_line", 4.125, -8, 0, true, 1.0},
        {"crosses_midway", 4.0625, -8, 0, true, 0.5},
        {"stops_short", 4.25, -8, 0, false, 0},
        {"moves_away", 4.0, 8, 0, false, 0},
    };
    for (const Case& c : cases) {
        both([&](auto tag) {
            using Body = typename decltype(tag)::type;
            auto v = field<Body>({{0, c.y, c.vy}}, c.t_done);
            const bool got = sweep(v, 0, 1);
            EXPECT_EQ(got, c.hits) << c.name;
            if (!c.hits) {
                EXPECT_EQ(v[0].hit_pair, 0) << c.name;
                EXPECT_EQ(v[0].car_contact, 0) << c.name;
                return;
            }
            EXPECT_EQ(v[0].pair_other, 1) << c.name;
            EXPECT_EQ(v[0].pair_corner, 5) << c.name; // of the two rear corners, the lower
            EXPECT_EQ(v[0].pair_edge, 1) << c.name;
            // The entries at the start and at the end of the sweep must come out exact to the bit.
            // The one in between is allowed a small rounding error.
            if (c.time == 0.5) EXPECT_NEAR(d(v[0].hit_time), 0.5, 1e-5) << c.name;
            else EXPECT_BITS(v[0].hit_time, f(c.time)) << c.name;
            EXPECT_NEAR(d(v[0].pair_x), -0.45, 1e-6) << c.name;
            EXPECT_BITS(v[0].pair_y, f(2)) << c.name;
            EXPECT_EQ(v[0].car_contact, 1) << c.name;
            EXPECT_EQ(v[0].hit_front, 1) << c.name;
            EXPECT_EQ(v[0].hit_rear, 0) << c.name;
            EXPECT_EQ(v[1].car_contact, 1) << c.name;
            EXPECT_EQ(v[1].hit_rear, 1) << c.name;
            EXPECT_EQ(v[1].hit_front, 0) << c.name;
            EXPECT_EQ(v[1].hit_pair, 0) << c.name; // only a's record is written
        });
    }
}

TEST(PairSweep, FlaggedCornersAreSkipped) {
    both([&](auto tag) {
        using Body = typename decltype(tag)::type;
        // Any of these nonzero flag values takes a corner out of the sweep. With corner 5 out,
        // corner 6 arrives at the same time and is recorded; with both out, no other corner of b
        // gets as far as the edge. The response leaves 2 on the corner it has handled, so that
        // corner is passed over by later sweeps.
        for (std::uint32_t flags : {1u, 2u, 0x80u}) {
            auto v = field<Body>({{0, 4.0625, -8}});
            v[1].points[5].flags = flags;
            EXPECT_TRUE(sweep(v, 0, 1));
            EXPECT_EQ(v[0].pair_corner, 6) << flags;
            auto w = field<Body>({{0, 4.0625, -8}});
            w[1].points[5].flags = w[1].points[6].flags = flags;
            EXPECT_FALSE(sweep(w, 0, 1)) << flags;
        }
    });
}

// A corner path through an end of a's edge 1 (its corner 2) counts as crossing it: every
// corner of b sits at one point that moves by (-0.25, -0.125) through the end, starting
// inside the line of edge 2 so that only edge 1 competes.
TEST(PairSweep, APathThroughAnEndOfTheEdgeCrossesIt) {
    both([&](auto tag) {
        using Body = typename decltype(tag)::type;
        auto v = field<Body>({{0, 0, 0}});
        const F end_x = v[0].edges[1].x1, end_y = v[0].edges[1].y1; // a's corner 2
        Body& b = v[1];
        // Each corner starts at the end point plus (0.125, 0.0625), which is half the step's move,
        // so it passes exactly through the end at time 0.5. Both records of a corner, the edge
        // start and the point, are written to keep them in agreement.
        for (int k = 0; k < 8; ++k) {
            b.edges[k].x0 = b.points[k].x = f(0.125) + end_x;
            b.edges[k].y0 = b.points[k].y = f(0.0625) + end_y;
        }
        // Has to follow the loop, since the start points are worked out from the new local
        // corners. With the body at (0, 0) and unturned, those local values are also the world
        // positions.
        pose(b, 0, 0, -16, -8);
        EXPECT_TRUE(sweep(v, 0, 1));
        EXPECT_EQ(v[0].pair_edge, 1);
        // All eight corners tie, so the lowest index is recorded.
        EXPECT_EQ(v[0].pair_corner, 0);
        EXPECT_NEAR(d(v[0].hit_time), 0.5, 1e-5);
    });
}

// Copies of one edge give identical times, which leaves the order of the edges to decide. Within
// one call an equal time does not displace the hit already found; between calls it does, as
// ALaterCallReplacesAHitOfEqualTimeOnly shows.
TEST(PairSweep, OfEqualTimesTheLowerEdgeWins) {
    both([&](auto tag) {
        using Body = typename decltype(tag)::type;
        auto v = field<Body>({{0, 4.0625, -8}});
        v[0].edges[3] = v[0].edges[1]; // a second copy of the front edge, later
        EXPECT_TRUE(sweep(v, 0, 1));
        EXPECT_EQ(v[0].pair_edge, 1);
        auto w = field<Body>({{0, 4.0625, -8}});
        w[0].edges[0] = w[0].edges[1]; // and an earlier one
        EXPECT_TRUE(sweep(w, 0, 1));
        EXPECT_EQ(w[0].pair_edge, 0);
    });
}

TEST(PairSweep, HeightsGateTheFullFormAndRoadSectionsTheCoreForm) {
    // The second value is the next float above 4, so the pair shows that the limit itself is
    // included: a height difference of exactly 4 passes and the smallest step beyond it does not.
    const F four = f(4), above = 0x40800001u;
    for (F z : {four, above}) {
        auto v = field<full::Body>({{0, 4.0625, -8}});
        v[1].from_z = z;
        EXPECT_EQ(sweep(v, 0, 1), z.bits == four.bits) << z.bits;
        auto w = field<full::Body>({{0, 4.0625, -8}});
        // Flipping the sign bit puts a below b by the same amount, which checks that the size of
        // the difference counts and not which body is higher.
        w[0].from_z = F(z.bits ^ 0x80000000u);
        w[1].from_z = 0u;
        EXPECT_EQ(sweep(w, 0, 1), z.bits == four.bits) << z.bits;
        EXPECT_EQ(full::same_level(w[0], w[1]), z.bits == four.bits);
    }
    LinkCourse course;
    struct Case {
        const char* name;
        int seg_a, seg_b;
        bool course, linked, hits;
    };
    // The link answer matters only if the sections differ and a has a course. The first and last
    // rows hit although linked is false: one has equal sections, the other has no course to ask.
    const Case cases[] = {
        {"same_section", 3, 3, true, false, true},
        {"linked", 3, 5, true, true, true},
        {"not_linked", 3, 5, true, false, false},
        {"no_course", 3, 5, false, false, true},
    };
    for (const Case& c : cases) {
        auto v = field<core::Body>({{0, 4.0625, -8}});
        course.answer = c.linked;
        v[0].road_seg = c.seg_a;
        v[1].road_seg = c.seg_b;
        // Only a gets the course, and that is enough for the gate to refuse the pair in the row
        // that is not linked.
        v[0].course = c.course ? &course : nullptr;
        v[1].from_z = f(100); // heights do not matter here
        EXPECT_EQ(sweep(v, 0, 1), c.hits) << c.name;
    }
    // And either body switched off.
    both([&](auto tag) {
        using Body = typename decltype(tag)::type;
        auto v = field<Body>({{0, 4.0625, -8}});
        v[1].enabled = 0;
        EXPECT_FALSE(sweep(v, 0, 1));
        auto w = field<Body>({{0, 4.0625, -8}});
        w[0].enabled = 0;
        EXPECT_FALSE(sweep(w, 0, 1));
    });
}

// Body 1 in front and body 2 behind, both starting on a's edge lines, so their entries come
// at a's t_done exactly.
TEST(PairSweep, ALaterCallReplacesAHitOfEqualTimeOnly) {
    both([&](auto tag) {
        using Body = typename decltype(tag)::type;
        // Body 2's front corners 1 and 2 start at y = -2, on a's rear edge 5, while body 1's rear
        // corners start at y = 2, on edge 1. Both entries come at 0.4, and the later call takes
        // over the record. The contact marks are not undone: a keeps hit_front, and body 1 keeps
        // car_contact.
        auto v = field<Body>({{0, 4, -8}, {0, -4, 8}}, 0.4);
        EXPECT_TRUE(sweep(v, 0, 1));
        EXPECT_TRUE(sweep(v, 0, 2));
        EXPECT_EQ(v[0].pair_other, 2);
        EXPECT_EQ(v[0].pair_edge, 5);
        EXPECT_EQ(v[0].pair_corner, 1);
        EXPECT_EQ(v[0].hit_front, 1); // from the replaced hit
        EXPECT_EQ(v[0].hit_rear, 1);
        EXPECT_EQ(v[1].car_contact, 1);
        EXPECT_EQ(v[2].car_contact, 1);
        auto w = field<Body>({{0, 4, -8}, {0, -4, 8}}, 0.4);
        EXPECT_TRUE(sweep(w, 0, 1));
        // Moves a's start to 0.5, so the second entry is later than the recorded 0.4. It is then
        // refused as a whole: the record still names body 1, and body 2 gets no contact mark.
        w[0].t_done = f(0.5);
        sweep(w, 0, 2);
        EXPECT_EQ(w[0].pair_other, 1);
        EXPECT_BITS(w[0].hit_time, f(0.4));
        EXPECT_EQ(w[2].car_contact, 0);
    });
}

TEST(PairSweep, AWallPointHitBlocksOnlyAnEarlierPairEntry) {
    struct Case {
        const char* name;
        bool point, corner;
        double entry;
        bool recorded;
    };
    // A wall point hit at 0.3 keeps out a pair entry at 0.35 but gives way to one at 0.3, so the
    // wall wins only when strictly earlier. A corner hit does not block at all, and without a wall
    // hit the 0.3 left in hit_time is ignored.
    const Case cases[] = {
        {"point_hit_equal_time", true, false, 0.3, true},
        {"point_hit_earlier", true, false, 0.35, false},
        {"corner_hit_earlier", false, true, 0.35, true},
        {"no_hit", false, false, 0.35, true},
    };
    for (const Case& c : cases) {
        both([&](auto tag) {
            using Body = typename decltype(tag)::type;
            // The rear corners start on a's front line, so the entry time is t_done itself and
            // each case can choose it through c.entry.
            auto v = field<Body>({{0, 4, -8}}, c.entry);
            v[0].hit_point = c.point;
            v[0].hit_corner = c.corner;
            v[0].hit_time = f(0.3);
            sweep(v, 0, 1);
            EXPECT_EQ(v[0].hit_pair, c.recorded ? 1 : 0) << c.name;
            // Wall hits and pair hits share this one time, so a refused pair entry must leave it
            // at 0.3.
            EXPECT_BITS(v[0].hit_time, f(c.recorded ? c.entry : 0.3)) << c.name;
            EXPECT_EQ(v[0].car_contact, c.recorded ? 1 : 0) << c.name;
        });
    }
}

// Seven bodies (full) or 33 (core) with a's table entries cleared: partners inside the table
// are out of reach, partners past it get the computed reach.
TEST(PairSweep, PartnersPastTheTableGetTheComputedReach) {
    // The full form's table covers indexes up to 5 and the core form's up to 31. One body more
    // than that in each field gives a single partner, 6 or 32, whose reach has to be computed.
    auto full_field = field<full::Body>(std::vector<std::array<double, 3>>(6, {0, 4.0625, -8}));
    for (F& r : full_field[0].reach_sq) r = 0u;
    for (int j = 1; j <= 5; ++j) EXPECT_FALSE(sweep(full_field, 0, j)) << j;
    EXPECT_TRUE(sweep(full_field, 0, 6));
    // Past the table the reach is the square of the two radii added together. Inside it the stored
    // value is used as it stands, so partner 5 gets the cleared 0 and not a computed reach.
    const F sum = full_field[0].radius + full_field[6].radius;
    EXPECT_BITS(full::pair_r2(full_field[0], 6, full_field[6]), sum * sum);
    EXPECT_BITS(full::pair_r2(full_field[0], 5, full_field[5]), 0u);

    auto core_field = field<core::Body>(std::vector<std::array<double, 3>>(32, {0, 4.0625, -8}));
    for (F& r : core_field[0].reach_sq) r = 0u;
    for (int j = 1; j <= 31; ++j) EXPECT_FALSE(sweep(core_field, 0, j)) << j;
    EXPECT_TRUE(sweep(core_field, 0, 32));
    core::fn::separate(core_field, 32, 0); // reads body 32's own table, which holds body 0
    EXPECT_EQ(core_field.size(), 33u);
}

// Moving together, the pair's closest approach is its start offset: b's rear corners 0.0625
// in front of a never come nearer, while the same offset closing at 8 crosses.
TEST(PairSweep, BodiesAtRestRelativeToEachOtherKeepTheirStartOffset) {
    both([&](auto tag) {
        using Body = typename decltype(tag)::type;
        auto v = field<Body>({{0, 4.0625, 0}});
        // Both bodies now move at (0, 30), so their relative speed is zero and the gap of 0.0625
        // stays as it is. The pose call also renews the derived points for the new velocity.
        for (auto& b : v) pose(b, d(b.from_x), d(b.from_y), 0, 30);
        EXPECT_FALSE(sweep(v, 0, 1));
        for (F& r : v[0].reach_sq) r = f(16.0625); // the start offset squared is 16.50390625
        EXPECT_FALSE(sweep(v, 0, 1));
        auto w = field<Body>({{0, 4.0625, -8}});
        // At the end of the step the offset is 4.0625 - 0.125 = 3.9375, whose square 15.50390625
        // is below the reach of 16.0625. The start offset alone would be refused, so the gate has
        // to look at the nearest point of the whole step.
        for (F& r : w[0].reach_sq) r = f(16.0625); // the approach over the step comes nearer
        EXPECT_TRUE(sweep(w, 0, 1));
    });
}

TEST(PairSweep, IndexesOutsideTheVectorDoNothing) {
    both([&](auto tag) {
        using Body = typename decltype(tag)::type;
        auto v = field<Body>({{0, 4.0625, -8}});
        // With two bodies, index 2 is one past the end, so the response calls below must return
        // without touching either body. The null list is a valid argument as well and means that
        // no hits are reported.
        v[0].pair_other = 2;
        if constexpr (std::is_same_v<Body, core::Body>) {
            EXPECT_FALSE(core::fn::pair_sweep(v, 0, 2));
            EXPECT_FALSE(core::fn::pair_sweep(v, -1, 0));
            core::fn::separate(v, 2, 0);
            core::fn::pair_response(v, 0, nullptr);
        } else {
            full::pair_sweep(v, 0, 2);
            full::pair_sweep(v, -1, 0);
            full::separate(v, 0, -3);
            full::pair_response(v, 0, nullptr);
        }
        EXPECT_EQ(v[0].hit_pair, 0);
        EXPECT_EQ(v[0].car_contact, 0);
        EXPECT_BITS(v[0].vel_y, 0u);
        v[0].pair_other = 1;
        // Corners run from 0 to 7. The partner is valid this time, so the corner index is the only
        // reason for the response to leave b's speed at -8.
        v[0].pair_corner = 8;
        if constexpr (std::is_same_v<Body, core::Body>) core::fn::pair_response(v, 0, nullptr);
        else full::pair_response(v, 0, nullptr);
        EXPECT_BITS(v[1].vel_y, f(-8));
    });
}

// ---- Response ----

// The worked example: both headings 0, A at (0, 0) moving at (0, 10), B at (0, by) at rest,
// inverse masses 1/1024 and inertias 1/16384, A's edge 1 with normal (0, 1) and d -2, the
// contact (0, 2) on A, B's corner 5 at (0, -2).
template <class Body>
std::vector<Body> example(double by, double a_vy = 10) {
    // Filled in by hand, without shape or pose, so that the response sees just these round numbers
    // and each result can be worked out on paper. The hit record is written straight into A, as if
    // a sweep had found it.
    std::vector<Body> v(2);
    for (int i = 0; i < 2; ++i) {
        Body& b = v[i];
        b.index = i;
        b.inv_mass = f(1.0 / 1024);
        b.inv_inertia = f(1.0 / 16384);
        b.from_y = f(i == 0 ? 0 : by);
        b.enabled = 1;
    }
    v[0].vel_y = f(a_vy);
    v[0].edges[1].nx = 0u;
    v[0].edges[1].ny = kOne;
    v[0].edges[1].d = f(-2);
    v[0].pair_other = 1;
    v[0].pair_edge = 1;
    v[0].pair_corner = 5;
    v[0].pair_x = 0u;
    v[0].pair_y = f(2);
    v[1].edges[5].x0 = v[1].points[5].x = 0u;
    v[1].edges[5].y0 = v[1].points[5].y = f(-2);
    // Clears the jolt fields, which only the full form has. A test that wants an earlier jolt
    // therefore sets it on the vector it gets back.
    if constexpr (std::is_same_v<Body, full::Body>)
        for (Body& b : v) full::FullForm::clear_jolt(b);
    return v;
}

TEST(PairResponse, TheWorkedExample) {
    auto fv = example<full::Body>(4);
    std::vector<full::Hit> hits;
    full::pair_response(fv, 0, &hits);
    auto cv = example<core::Body>(4);
    std::vector<core::Response> responses;
    core::fn::pair_response(cv, 0, &responses);
    // The contact lies straight ahead of both centres, so there is no turning part and the inverse
    // masses add up to 2/1024. The impulse is 1.5 x 10 x 512 = 7680, which changes each speed by
    // 7680/1024 = 7.5: A goes from 10 to 2.5 and B from 0 to 7.5. The impact is that impulse over
    // 15000, or 0.512, divided with the same arithmetic so that its bits match.
    const F h = torv::ee::div(f(7680), f(15000));
    auto check = [&](auto& v) {
        EXPECT_BITS(v[0].vel_y, f(2.5));
        EXPECT_BITS(v[1].vel_y, f(7.5));
        EXPECT_EQ(torv::ee::compare(v[0].vel_x, F{}), 0);
        EXPECT_EQ(torv::ee::compare(v[1].vel_x, F{}), 0);
        EXPECT_EQ(torv::ee::compare(v[0].yaw_rate, F{}), 0);
        EXPECT_EQ(torv::ee::compare(v[1].yaw_rate, F{}), 0);
        EXPECT_BITS(v[0].impact, h);
        EXPECT_BITS(v[1].impact, h);
        EXPECT_BITS(v[0].from_y, 0u);
        EXPECT_BITS(v[1].from_y, f(4));
        // The mark goes on B's corner along with the body and the edge that it met. A's own
        // corners stay unmarked, because A took part with an edge.
        EXPECT_EQ(v[1].points[5].flags, 2u);
        EXPECT_EQ(v[1].points[5].other, 0);
        EXPECT_EQ(v[1].points[5].other_edge, 1);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(v[0].points[k].flags, 0u);
    };
    check(fv);
    check(cv);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].car, 0);
    EXPECT_EQ(hits[0].kind, 1);
    // In the full form's hits A's edge 1 shows as part 9, and B's corner 5 shows as plain 5. The
    // core form's response below gives the edge as 1.
    EXPECT_EQ(hits[0].part, 9);
    EXPECT_EQ(hits[0].other, 1);
    EXPECT_BITS(hits[0].strength, h);
    EXPECT_BITS(hits[0].at_x, 0u);
    EXPECT_BITS(hits[0].at_y, f(2));
    // The impulse on A is -7680 times the normal (0, 1), and -7680 x 0 gives -0. B gets the
    // opposite, so its x is +0. These signs are part of the expected result.
    EXPECT_BITS(hits[0].dir_x, 0x80000000u);
    EXPECT_BITS(hits[0].dir_y, f(-7680));
    EXPECT_EQ(hits[1].car, 1);
    EXPECT_EQ(hits[1].part, 5);
    EXPECT_EQ(hits[1].other, 0);
    EXPECT_BITS(hits[1].at_y, f(2));
    EXPECT_BITS(hits[1].dir_x, 0u);
    EXPECT_BITS(hits[1].dir_y, f(7680));
    // Twice the impact would be 1.024, and the jolt is capped at 1.
    EXPECT_BITS(fv[0].jolt, kOne);
    EXPECT_BITS(fv[1].jolt, kOne);
    EXPECT_EQ(fv[0].jolt_kind, 1);
    EXPECT_EQ(fv[0].jolt_other, 1);
    EXPECT_EQ(fv[1].jolt_other, 0);
    // The core form reports the pair once, from A's side, where the full form reports a hit for
    // each body. Its strength is the impulse before the division by 15000, and its direction is
    // the unit normal.
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].kind, 2);
    EXPECT_EQ(responses[0].body, 0);
    EXPECT_EQ(responses[0].other, 1);
    EXPECT_EQ(responses[0].part, 1);
    EXPECT_EQ(responses[0].other_part, 5);
    EXPECT_BITS(responses[0].strength, f(7680));
    EXPECT_EQ(responses[0].strength_d, 7680.0);
    EXPECT_EQ(responses[0].at_x, 0.0);
    EXPECT_EQ(responses[0].at_y, 2.0);
    EXPECT_EQ(responses[0].dir_x, 0.0);
    EXPECT_EQ(responses[0].dir_y, 1.0);
}

TEST(PairResponse, AGapIsClosedHalfByEach) {
    // B's corner is at 4.25 - 2 = 2.25 and A's edge at 2, so the gap is 0.25 and each body moves
    // 0.125 towards the other.
    auto fv = example<full::Body>(4.25);
    full::pair_response(fv, 0, nullptr);
    auto cv = example<core::Body>(4.25);
    cv[0].t_done = f(0.375);
    std::vector<core::Response> responses;
    core::fn::pair_response(cv, 0, &responses);
    for (auto* from : {&fv[0].from_y, &cv[0].from_y}) EXPECT_BITS(*from, f(0.125));
    EXPECT_BITS(fv[1].from_y, f(4.125));
    EXPECT_BITS(cv[1].from_y, f(4.125));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].at_y, 2.125); // from A's pose after the closing
    EXPECT_EQ(responses[0].time, 0.375);
}

TEST(PairResponse, NoEffectiveMassGivesSignedZeroImpulses) {
    auto fv = example<full::Body>(4.25);
    // With no inverse mass or inertia there is nothing to divide the closing speed by, so the
    // impulse is zero and the speeds stay. The hits are still reported and the corner is still
    // marked.
    for (auto& b : fv) b.inv_mass = b.inv_inertia = 0u;
    fv[0].edges[1].ny = f(-1); // the normal's sign reaches the zero impulse
    fv[0].edges[1].d = f(2);
    std::vector<full::Hit> hits;
    full::pair_response(fv, 0, &hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_BITS(hits[0].strength, 0u);
    EXPECT_BITS(hits[0].dir_x, 0u);
    EXPECT_BITS(hits[0].dir_y, 0x80000000u);
    EXPECT_BITS(fv[0].vel_y, f(10));
    EXPECT_BITS(fv[0].impact, 0u);
    EXPECT_EQ(fv[1].points[5].flags, 2u);
    // s = d + (n . (B's corner - A)) = 2 - 2.25 < 0 here: nothing moves; with the first
    // normal the gap closes.
    EXPECT_BITS(fv[1].from_y, f(4.25));
    auto gv = example<full::Body>(4.25);
    for (auto& b : gv) b.inv_mass = b.inv_inertia = 0u;
    full::pair_response(gv, 0, &hits);
    // Closing the gap does not depend on mass: each body moves its 0.125 even though both inverse
    // masses are zero.
    EXPECT_BITS(gv[1].from_y, f(4.125));
    EXPECT_BITS(gv[0].vel_y, f(10));
}

TEST(PairResponse, AnOffCentreHitTurnsBothBodies) {
    auto v = example<full::Body>(4);
    v[0].pair_x = f(0.5);
    v[1].points[5].x = f(-0.5); // B turns about its corner record, not the edge record
    full::pair_response(v, 0, nullptr);
    // J = (0, j) with j about -7680 x 1.0...: A turns by 0.5 j / 16384, B by -(-0.5) j / 16384.
    EXPECT_LT(d(v[0].yaw_rate), -0.2);
    EXPECT_LT(d(v[1].yaw_rate), -0.2);
    EXPECT_NEAR(d(v[0].yaw_rate), d(v[1].yaw_rate), 1e-6);
    auto w = example<full::Body>(4);
    w[0].pair_x = f(0.5);
    full::pair_response(w, 0, nullptr);
    EXPECT_EQ(torv::ee::compare(w[1].yaw_rate, F{}), 0); // the edge record's x is 0
    EXPECT_LT(d(w[0].yaw_rate), -0.2);
}

TEST(PairResponse, JoltsOfTheFullForm) {
    struct Case {
        const char* name;
        double a_vy, a_jolt;
        std::int32_t a_kind;
        double want;
        std::int32_t want_kind;
    };
    // The impulse is 768 times the speed, so 2h is 0.1024, 0.4096 and 1.024 for speeds 1, 4 and
    // 10. The first is too weak to leave a jolt. An earlier jolt is replaced only by a strictly
    // stronger one, and when it stays its kind stays with it.
    const Case cases[] = {
        {"weak", 1, 0, -1, 0, -1},      // 2h about 0.1
        {"capped", 10, 0, -1, 1.0, 1},  // 2h about 1.02
        {"mid", 4, 0, -1, 0.4096, 1},   // j = -3072, 2h = 0.4096
        {"stronger_kept", 4, 0.5, 0, 0.5, 0},
        {"equal_kept", 10, 1.0, 0, 1.0, 0},
    };
    for (const Case& c : cases) {
        auto v = example<full::Body>(4, c.a_vy);
        v[0].jolt = f(c.a_jolt);
        v[0].jolt_kind = c.a_kind;
        full::pair_response(v, 0, nullptr);
        EXPECT_NEAR(d(v[0].jolt), c.want, 1e-6) << c.name;
        EXPECT_EQ(v[0].jolt_kind, c.want_kind) << c.name;
        // B starts without a jolt, so its result follows from the speed alone, even in the rows
        // where A keeps an earlier one.
        EXPECT_NEAR(d(v[1].jolt), c.a_vy == 1 ? 0.0 : c.a_vy == 4 ? 0.4096 : 1.0, 1e-6) << c.name;
    }
}

// The response does not ask whether the bodies are approaching. With A leaving at -10 the impulse
// changes sign: A goes to -10 + 7.5 = -2.5 and B to -7.5. The reported strength is the size of the
// impulse, 7680 as in the approaching case.
TEST(PairResponse, ASeparatingPairIsPulledTogether) {
    auto v = example<full::Body>(4, -10);
    full::pair_response(v, 0, nullptr);
    EXPECT_BITS(v[0].vel_y, f(-2.5));
    EXPECT_BITS(v[1].vel_y, f(-7.5));
    auto c = example<core::Body>(4, -10);
    std::vector<core::Response> responses;
    core::fn::pair_response(c, 0, &responses);
    EXPECT_BITS(c[1].vel_y, f(-7.5));
    EXPECT_BITS(responses[0].strength, f(7680));
}

// ---- Separation ----

template <class Body>
std::vector<Body> overlap(double bx, double by, double bh = 0) {
    std::vector<Body> v(2);
    for (int i = 0; i < 2; ++i) {
        shape(v[i], i, 2.2, 2.1, 1.8);
        // Set before pose, which takes no heading of its own, so that the corners are worked out
        // for the turned body.
        v[i].from_heading = f(i ? bh : 0);
        pose(v[i], i ? bx : 0, i ? by : 0, 0, 0);
    }
    if constexpr (std::is_same_v<Body, core::Body>) core::pair_tables(v);
    else full::pair_tables(v);
    return v;
}

void part(std::vector<full::Body>& v, int a, int b) { full::separate(v, a, b); }
void part(std::vector<core::Body>& v, int a, int b) { core::fn::separate(v, a, b); }

TEST(Separation, Cases) {
    struct Case {
        const char* name;
        double bx, by, bh;
        double a_y, b_y; // after
    };
    // With B at 4.1 its rear corners lie at 2.0, which is 0.2 inside A's front edge at 2.2, and
    // each body gives way by 0.1. Turned by 0.05, one rear corner is about 0.224 deep and the
    // other about 0.170; the deeper one alone sets the move, half of it for each body. With equal
    // centres nothing moves, although the bodies overlap completely.
    const Case cases[] = {
        {"apart_within_reach", 0, 4.5, 0, 0, 4.5},
        {"rear_corners_0_2_inside", 0, 4.1, 0, -0.1, 4.2},
        {"deeper_corner_decides", 0, 4.1, 0.05, -0.1121, 4.2121},
        {"same_centre", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        both([&](auto tag) {
            using Body = typename decltype(tag)::type;
            auto v = overlap<Body>(c.bx, c.by, c.bh);
            part(v, 0, 1);
            EXPECT_NEAR(d(v[0].from_y), c.a_y, 2e-4) << c.name;
            EXPECT_NEAR(d(v[1].from_y), c.b_y, 2e-4) << c.name;
            EXPECT_NEAR(d(v[0].from_x), 0, 1e-6) << c.name;
            // The corners move with their bodies.
            EXPECT_NEAR(d(v[1].points[5].from_y) - d(v[1].from_y),
                        d(v[1].points[5].y) * std::cos(c.bh) + d(v[1].points[5].x) * std::sin(c.bh), 1e-5) << c.name;
            EXPECT_NEAR(d(v[0].points[1].from_y) - d(v[0].from_y), 2.2, 1e-5) << c.name;
        });
    }
}

TEST(Separation, TheReverseCallSeesTheMoveAndMarkedCornersTakePart) {
    both([&](auto tag) {
        using Body = typename decltype(tag)::type;
        auto v = overlap<Body>(0, 4.1);
        // Flags that would take a corner out of the sweep do not matter to the separation.
        for (auto& p : v[1].points) p.flags = 3;
        part(v, 0, 1);
        part(v, 1, 0);
        // The first call leaves the centres 2.2 + 2.1 = 4.3 apart, just touching. If the reverse
        // call worked from the old positions, it would push the bodies apart a second time.
        EXPECT_NEAR(d(v[1].from_y) - d(v[0].from_y), 4.3, 1e-5);
    });
}

// A corner exactly on a's front edge line counts as inside but adds nothing; 0.25 inside
// moves each body by 0.125.
TEST(Separation, ACornerOnTheEdgeLineIsInsideWithoutDepth) {
    both([&](auto tag) {
        using Body = typename decltype(tag)::type;
        auto on = field<Body>({{0, 4, 0}});
        part(on, 0, 1);
        EXPECT_BITS(on[1].from_y, f(4));
        auto in = field<Body>({{0, 3.75, 0}});
        part(in, 0, 1);
        EXPECT_BITS(in[1].from_y, f(3.875));
        EXPECT_BITS(in[0].from_y, f(-0.125));
        // The corner's world position moves with the body: 3.875 - 2 = 1.875.
        EXPECT_BITS(in[1].points[5].from_y, f(1.875));
    });
}

TEST(Separation, GatedByHeightInTheFullFormAndByLinksInTheCoreForm) {
    auto v = overlap<full::Body>(0, 4.1);
    v[1].from_z = 0x40800001u;
    full::separate(v, 0, 1);
    EXPECT_BITS(v[1].from_y, f(4.1));
    // The refused call left both bodies in place, so the same pair can be tried again at exactly
    // 4, the greatest difference that still passes.
    v[1].from_z = f(4);
    full::separate(v, 0, 1);
    EXPECT_NEAR(d(v[1].from_y), 4.2, 1e-5);
    LinkCourse course;
    auto c = overlap<core::Body>(0, 4.1);
    c[0].course = &course;
    // The sections differ and answer starts out false, so the first call is refused. Setting
    // answer to true opens the gate for the same pair.
    c[0].road_seg = 3;
    c[1].road_seg = 5;
    core::fn::separate(c, 0, 1);
    EXPECT_BITS(c[1].from_y, f(4.1));
    course.answer = true;
    core::fn::separate(c, 0, 1);
    EXPECT_NEAR(d(c[1].from_y), 4.2, 1e-5);
}

} // namespace
