/*
 * Checks the chassis stages in two ways. First it runs each stage and its chassis_plain
 * counterpart on copies of the same seeded random cases and compares the results bit for bit,
 * alone and chained in the order ground_contact, terrain, suspension, attitude, bump_nudge,
 * ground_frame. Then small hand-built cars with round numbers (FlatCar, SpringCar, PairCar,
 * BodyCar, StopCar) pin single rules, so that an error shared by both forms can still show. In
 * that part, exact bits are compared where a value must be kept, cut or chosen, and a tolerance is
 * used where the expected value comes from host arithmetic.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/forelap/chassis.h"

#include "tests/game/sim/forelap/chassis_cases.h"
#include "tests/game/sim/forelap/chassis_plain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace kelv::sim::forelap {
namespace {

using test::ChassisCase;
using test::ChassisRandom;
using torv::ee::add;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_host;
using torv::sim::exact::first_difference;

using torv::ee::constants::kOne;
// The single-precision pattern of 0.5, written as bits so that no conversion takes part.
const F kHalf{0x3F000000u};

// Runs `fast` and `slow` on copies of seeded cases and compares the records bit for bit.
void hold_against_plain(const std::string& what, std::uint32_t seed, int cases,
                        const std::function<void(ChassisCase&)>& fast, const std::function<void(ChassisCase&)>& slow) {
    // The seed fixes the whole sequence of cases, so the case number in a failure message is
    // enough to reproduce it. An ASSERT leaves just this helper: a calling test goes on with its
    // next stage after a failure here.
    ChassisRandom rnd(seed);
    for (int n = 0; n < cases; ++n) {
        const ChassisCase c = rnd.chassis_case();
        // Both forms change the record in place, so each gets its own copy of the untouched case.
        ChassisCase a = test::copy(c), b = test::copy(c);
        fast(a);
        slow(b);
        // first_difference gives an empty string for equal records. The side force lives in the
        // part rather than in the car, so it needs its own check. Its bits are compared because a
        // float comparison would take -0 and +0 for equal.
        ASSERT_EQ(first_difference(*a.step.car, *b.step.car), "") << what << " case " << n;
        ASSERT_EQ(a.step.part.side_force.bits, b.step.part.side_force.bits) << what << " case " << n;
    }
}

// Each stage has its own seed and starts from random records, not from the output of the stage
// before it. A mismatch therefore points at the named stage itself; the chained run further down
// covers the hand-over between stages.
TEST(ForelapChassis, GroundStepsEqualTheirPlainForms) {
    hold_against_plain(
        "query_points", 1, 3000, [](ChassisCase& c) { query_points(*c.step.car, c.step.part); },
        [](ChassisCase& c) { chassis_plain::query_points(*c.step.car, c.step.part); });
    hold_against_plain(
        "road_bumps", 2, 3000, [](ChassisCase& c) { road_bumps(*c.step.car, c.step.part, c.bumps); },
        [](ChassisCase& c) { chassis_plain::road_bumps(*c.step.car, c.step.part, c.bumps); });
    hold_against_plain(
        "susp_coords", 3, 3000, [](ChassisCase& c) { susp_coords(*c.step.car, c.step.part); },
        [](ChassisCase& c) { chassis_plain::susp_coords(*c.step.car, c.step.part); });
    hold_against_plain(
        "terrain", 4, 3000, [](ChassisCase& c) { terrain(*c.step.car, c.step.part); },
        [](ChassisCase& c) { chassis_plain::terrain(*c.step.car, c.step.part); });
    hold_against_plain(
        "ground_frame", 5, 3000, [](ChassisCase& c) { ground_frame(*c.step.car); },
        [](ChassisCase& c) { chassis_plain::ground_frame(*c.step.car); });
}

// Grounds: a flat road, a sloped one with a hole, and one of remapped, flagged triangles;
// the query points fall on them, in the hole and beside them.
TEST(ForelapChassis, GroundContactEqualsItsPlainFormOnSyntheticRoads) {
    // The first road is 8 cells of 5, so 40 by 40 from the origin, and the third covers the same
    // area with 4 cells of 10. The second has its hole from 10 to 25 in both directions. The third
    // carries flag value 3, which sets the ground flag (bit 0) and the surface remap (bit 1)
    // together.
    const torv::sim::exact::CourseGround grounds[] = {
        test::ground_road(8, 8, 5.0f, 0, 0, 0, 0, 1.0f, 3),
        test::ground_road(8, 8, 5.0f, 0, 0, 0.1f, -0.176f, 0.5f, 9, 2, 10, 10, 25, 25),
        test::ground_road(4, 4, 10.0f, 0, 0, -0.05f, 0.05f, 0.0f, 1, 3),
    };
    for (std::size_t k = 0; k < std::size(grounds); ++k) {
        const auto& ground = grounds[k];
        // The cases reach both the road and the ground beside it or in its hole.
        ChassisRandom rnd(10 + static_cast<std::uint32_t>(k));
        // Counts guard against an empty comparison: two forms that agree on nothing but misses
        // would prove little. This generator has the same seed as the comparison below, so these
        // 300 cases are the first 300 of the 2000 compared there.
        int hits = 0, misses = 0;
        for (int n = 0; n < 300; ++n) {
            ChassisCase c = rnd.chassis_case();
            ground_contact(*c.step.car, c.step.part, ground, c.bumps, c.flag);
            for (const auto& g : c.step.car->g) (g.miss == 0 ? hits : misses) += 1;
        }
        EXPECT_GT(hits, 50) << k;
        EXPECT_GT(misses, 100) << k;
        // The seed must stay equal to that of the counting loop above, or the hit and miss counts
        // no longer speak for the cases compared here.
        hold_against_plain(
            "ground_contact " + std::to_string(k), 10 + static_cast<std::uint32_t>(k), 2000,
            [&](ChassisCase& c) { ground_contact(*c.step.car, c.step.part, ground, c.bumps, c.flag); },
            [&](ChassisCase& c) { chassis_plain::ground_contact(*c.step.car, c.step.part, ground, c.bumps, c.flag); });
    }
}

TEST(ForelapChassis, SuspensionEqualsItsPlainForm) {
    hold_against_plain(
        "suspension", 20, 6000, [](ChassisCase& c) { suspension(*c.step.car, c.step.part, c.tables); },
        [](ChassisCase& c) { chassis_plain::suspension(*c.step.car, c.step.part, c.tables); });
}

TEST(ForelapChassis, AttitudeEqualsItsPlainForm) {
    hold_against_plain(
        "attitude", 30, 6000,
        [](ChassisCase& c) { attitude(*c.step.car, c.step.part.layout, c.tables, c.step.part.side_force); },
        [](ChassisCase& c) {
            chassis_plain::attitude(*c.step.car, c.step.part.layout, c.tables, c.step.part.side_force);
        });
    // pitch_terms hands its results back through output arguments and start_hold through its
    // return value, so the record comparison above cannot show them directly. They are called here
    // on their own.
    ChassisRandom rnd(31);
    for (int n = 0; n < 3000; ++n) {
        ChassisCase c = rnd.chassis_case();
        F m0, l0, m1, l1;
        pitch_terms(*c.step.car, c.step.part.layout, c.tables, m0, l0);
        chassis_plain::pitch_terms(*c.step.car, c.step.part.layout, c.tables, m1, l1);
        ASSERT_EQ(m0.bits, m1.bits) << n;
        ASSERT_EQ(l0.bits, l1.bits) << n;
        // The copy is taken after both pitch_terms calls, so the two start_hold calls begin from
        // the same record whatever happened before.
        ChassisCase d = test::copy(c);
        // Headings are in radians, so this range reaches a little past half a turn (3.14) on both
        // sides.
        const F target = rnd.f(-3.5f, 3.5f);
        ASSERT_EQ(start_hold(*c.step.car, target), chassis_plain::start_hold(*d.step.car, target)) << n;
        ASSERT_EQ(first_difference(*c.step.car, *d.step.car), "") << n;
    }
}

TEST(ForelapChassis, BumpNudgeEqualsItsPlainForm) {
    hold_against_plain(
        "bump_nudge", 40, 6000, [](ChassisCase& c) { bump_nudge(*c.step.car, c.step.part); },
        [](ChassisCase& c) { chassis_plain::bump_nudge(*c.step.car, c.step.part); });
}

// The whole chassis order over several steps, the errors of one stage feeding the next.
TEST(ForelapChassis, ChassisOrderEqualsThePlainFormsOverSteps) {
    const auto ground = test::ground_road(8, 8, 5.0f, 0, 0, 0.02f, -0.1f, 0.5f, 4, 0, 30, 0, 40, 10);
    hold_against_plain(
        "chassis", 50, 1500,
        [&](ChassisCase& c) {
            // Four rounds let one step's results become the next step's input: the body that
            // attitude and bump_nudge moved is queried again by ground_contact, and the frame
            // ground_frame built last is what the following round finds. A single wrong bit has
            // time to spread into the compared record.
            for (int k = 0; k < 4; ++k) {
                Car& car = *c.step.car;
                ground_contact(car, c.step.part, ground, c.bumps, c.flag);
                terrain(car, c.step.part);
                // suspension must run before attitude, as it sets the part's side force, which
                // attitude then takes as an argument.
                suspension(car, c.step.part, c.tables);
                attitude(car, c.step.part.layout, c.tables, c.step.part.side_force);
                bump_nudge(car, c.step.part);
                ground_frame(car);
            }
        },
        [&](ChassisCase& c) {
            for (int k = 0; k < 4; ++k) {
                Car& car = *c.step.car;
                chassis_plain::ground_contact(car, c.step.part, ground, c.bumps, c.flag);
                chassis_plain::terrain(car, c.step.part);
                chassis_plain::suspension(car, c.step.part, c.tables);
                chassis_plain::attitude(car, c.step.part.layout, c.tables, c.step.part.side_force);
                chassis_plain::bump_nudge(car, c.step.part);
                chassis_plain::ground_frame(car);
            }
        });
}

// ---- Ground contact over a flat road ----

// A level car of four wheels above the middle of a flat road at height 1 (40 x 40 from the
// origin; the car's y is the road's -z).
struct FlatCar {
    // The four wheels stand in four different 5-metre cells around the road point (20, 20), which
    // lets a test put a hole or a flag under one wheel alone. Wheel 1, for example, has hub (0.8,
    // 1.3), so its road x is 20 + 0.8 = 20.8 and its road z is -(-20 + 1.3) = 18.7. Wheel 3 lands
    // at (20.8, 21.2).
    std::unique_ptr<Car> car = std::make_unique<Car>();
    CarPart part;

    FlatCar() {
        car->emulation = rules::behaviour();
        car->pos = {from_int(20), from_int(-20), from_int(2)};
        car->up = {F{}, F{}, kOne};
        car->p.tire_radius = {from_host(0.3f), from_host(0.3f)};
        for (auto& s : car->p.susp) s.x_static = from_host(-0.1f);
        const float hx[] = {-0.8f, 0.8f, -0.8f, 0.8f}, hy[] = {1.3f, 1.3f, -1.2f, -1.2f};
        for (int i = 0; i < 4; ++i) car->w[i].hub = {from_host(hx[i]), from_host(hy[i]), from_host(-0.2f)};
    }
};

// Fills a single bump row and leaves the others at their defaults, so a bump on a wheel shows
// which row was looked up. bytes_b picks the wave kind; bytes_a, which turns on scaling by speed,
// is left for the caller.
torv::sim::exact::SurfaceBumps rows_with(int row, float amplitude) {
    torv::sim::exact::SurfaceBumps b;
    b.scales[row] = from_host(amplitude);
    b.rates[row] = from_host(0.7f);
    b.bytes_b[row] = 1;
    return b;
}

// The bump table passed here is a default one, so surface 5 has no wave to add and both heights
// must be exactly that of the road.
TEST(ForelapGroundContact, WheelsOnAFlatRoadTakeItsHeightAndSurface) {
    const auto ground = test::ground_road(8, 8, 5.0f, 0, 0, 0, 0, 1.0f, 5);
    FlatCar c;
    ground_contact(*c.car, c.part, ground, {}, true);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& w = c.car->w[i];
        EXPECT_EQ(c.car->g[i].miss, 0);
        EXPECT_EQ(w.ground.bits, from_int(1).bits);
        EXPECT_EQ(w.ground0.bits, from_int(1).bits);
        EXPECT_EQ(w.surface, 5);
        EXPECT_EQ(w.bump.bits, 0u);
        // The query point lies under the hub (the car stands level); the query sets g.h.
        EXPECT_EQ(c.car->g[i].x.bits, add(c.car->pos.x, w.hub.x).bits);
        EXPECT_EQ(c.car->g[i].h.bits, from_int(1).bits);
        // The road's z runs against the car's y, hence the negated sum. Wheel 0 gives -(-20 + 1.3)
        // = 18.7.
        EXPECT_EQ(c.car->g[i].z.bits, (-add(c.car->pos.y, w.hub.y)).bits);
    }
    EXPECT_EQ(c.car->road_seg, 0);
}

TEST(ForelapGroundContact, ACarOfNoWheelsQueriesItsOldPointsAndSetsNoWheel) {
    const auto ground = test::ground_road(8, 8, 5.0f, 0, 0, 0, 0, 1.0f, 5, 1);
    FlatCar c;
    // Byte 1 of the layout is the number of wheels.
    c.part.layout.bytes[1] = 0;
    // (7, 9) lies on the 40 by 40 road and far from the car at (20, 20), so a hit with x still 7
    // shows that the old point was queried and not replaced.
    for (auto& g : c.car->g) {
        g.x = from_int(7);
        g.z = from_int(9);
    }
    for (auto& w : c.car->w) {
        w.ground = from_int(-4);
        w.surface = 9;
        w.bump = from_int(3);
    }
    // Bit 0x10 starts set together with two unrelated bits. The expected 0x03 then tells clearing
    // that one bit from clearing the whole byte.
    c.car->x535 = 0x13;
    const Car before = *c.car;
    ground_contact(*c.car, c.part, ground, rows_with(5, 0.02f), true);
    EXPECT_EQ(c.car->g[0].x.bits, from_int(7).bits); // the old point, queried
    EXPECT_EQ(c.car->g[0].height.bits, from_int(1).bits);
    EXPECT_EQ(c.car->road_seg, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.car->w[i].ground.bits, before.w[i].ground.bits);
        EXPECT_EQ(c.car->w[i].surface, 9);
        EXPECT_EQ(c.car->w[i].bump.bits, before.w[i].bump.bits);
    }
    // Flagged ground under every point, yet no counted wheel: the bit ends clear.
    EXPECT_EQ(c.car->x535, 0x03);
}

TEST(ForelapGroundContact, AWheelOverNoGroundKeepsItsContactAndHasNoBump) {
    // The hole lies under wheel 1 (road x 20.8, z 18.7).
    const auto ground = test::ground_road(8, 8, 5.0f, 0, 0, 0, 0, 1.0f, 5, 0, 20, 15, 25, 20);
    FlatCar c;
    // Wheel 1 begins with values the road could not give it, so keeping them can be told from
    // taking new ones. The bump is the exception: a miss must reset it to zero, while the height
    // and surface of the last contact stay.
    auto& w1 = c.car->w[1];
    w1.ground = from_int(-3);
    w1.ground0 = from_int(-2);
    w1.surface = 11;
    w1.bump = from_int(1);
    ground_contact(*c.car, c.part, ground, rows_with(5, 0.02f), true);
    EXPECT_EQ(c.car->g[1].miss, 1);
    EXPECT_EQ(w1.bump.bits, 0u);
    EXPECT_EQ(w1.ground.bits, from_int(-3).bits);
    EXPECT_EQ(w1.ground0.bits, from_int(-2).bits);
    EXPECT_EQ(w1.surface, 11);
    EXPECT_EQ(c.car->w[0].ground.bits, from_int(1).bits);
    // The neighbour on solid ground still gets its bump from the same row 5, so the zero on wheel
    // 1 comes from the miss and not from an inactive table.
    EXPECT_NE(c.car->w[0].bump.bits, 0u);
}

TEST(ForelapGroundContact, BumpsComeFromTheRowOfTheSurfacesLowBits) {
    // Material 1 with the remap flag is surface 21: row 5.
    const auto ground = test::ground_road(8, 8, 5.0f, 0, 0, 0, 0, 1.0f, 1, 2);
    // Surface 21 has the low four bits 21 & 15 = 5. Row 1 would answer if the bare material were
    // looked up, and row 4 is a near neighbour; neither may produce a bump. Row 5 with amplitude 0
    // shows that a chosen row can still be silent.
    struct Row {
        int row;
        float amplitude;
        bool bumps;
    } rows[] = {{5, 0.02f, true}, {5, 0.0f, false}, {1, 0.02f, false}, {4, 0.02f, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        FlatCar c;
        auto bumps = rows_with(r.row, r.amplitude);
        bumps.bytes_a[r.row] = 1; // speed-scaled
        // The speed ramp of 0.5 gives the expected value its factor of a half, because the row is
        // marked as speed-scaled.
        for (auto& w : c.car->w) w.speed_ramp = kHalf;
        ground_contact(*c.car, c.part, ground, bumps, false);
        for (int i = 0; i < 4; ++i) {
            const auto& w = c.car->w[i];
            EXPECT_EQ(w.surface, 21);
            if (!r.bumps) {
                EXPECT_EQ(w.bump.bits, 0u);
                continue;
            }
            // Half the squared wave (kind 1) times the amplitude, by host floats.
            const double k = to_host(bumps.rates[5]);
            // s times its own size squares the wave but keeps its sign. For wheel 0 at (19.2,
            // 18.7) with rate 0.7, s is sin(13.44) + cos(13.09), about 1.633, and the bump is 0.5
            // * 1.633 * 1.633 * 0.02, about 0.027.
            const double s = std::sin(k * to_host(c.car->g[i].x)) + std::cos(k * to_host(c.car->g[i].z));
            EXPECT_NEAR(to_host(w.bump), 0.5 * s * std::fabs(s) * 0.02, 1e-5);
        }
    }
}

// The remapped surfaces 20, 21 and 22 (materials 0, 1 and 9 with flag bit 1) take bump rows
// 4, 5 and 6; unremapped, the same materials take rows 0, 1 and 9.
TEST(ForelapGroundContact, RemappedSurfacesTakeBumpRowsFourToSix) {
    struct Case {
        std::uint32_t material, flags;
        int surface, row;
    } cases[] = {{0, 2, 20, 4}, {1, 2, 21, 5}, {9, 2, 22, 6}, {0, 0, 0, 0}, {1, 0, 1, 1}, {9, 0, 9, 9}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.material * 10 + k.flags);
        const auto ground = test::ground_road(8, 8, 5.0f, 0, 0, 0, 0, 1.0f, k.material, k.flags);
        // Filling one of sixteen rows at a time proves both halves of the rule: the named row
        // gives a bump and the other fifteen do not. The lookup agrees with surface & 15, as 22 &
        // 15 = 6 and 9 & 15 = 9.
        for (int row = 0; row < 16; ++row) {
            FlatCar c;
            ground_contact(*c.car, c.part, ground, rows_with(row, 0.02f), false);
            EXPECT_EQ(c.car->w[0].surface, k.surface);
            EXPECT_EQ(c.car->w[0].bump.bits != 0, row == k.row) << row;
        }
    }
}

// Off the road every wheel keeps its contact, has no bump and the road segment is -1; a
// count of 255 counts four wheels.
TEST(ForelapGroundContact, ACarBesideTheRoadKeepsItsContact) {
    const auto ground = test::ground_road(8, 8, 5.0f, 0, 0, 0, 0, 1.0f, 5, 1);
    FlatCar c;
    c.part.layout.bytes[1] = 255;
    // This puts the wheels at road x from -50.8 to -49.2, well outside the road, which begins at
    // 0.
    c.car->pos.x = from_int(-50);
    for (auto& w : c.car->w) {
        // On the host this pattern is a NaN, which does not even equal itself, so the checks below
        // compare bits and never floats.
        w.ground = F{0xFFFFFFFFu};
        w.ground0 = F{0xFFFFFFFFu};
        w.surface = 7;
        w.bump = from_int(1);
    }
    // The road is flagged, but no wheel touches it, so a bit left over from the last step must be
    // cleared.
    c.car->x535 = 0x10;
    ground_contact(*c.car, c.part, ground, rows_with(5, 0.02f), true);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.car->g[i].miss, 1);
        EXPECT_EQ(c.car->g[i].x.bits, add(c.car->pos.x, c.car->w[i].hub.x).bits);
        EXPECT_EQ(c.car->w[i].ground.bits, 0xFFFFFFFFu);
        EXPECT_EQ(c.car->w[i].surface, 7);
        EXPECT_EQ(c.car->w[i].bump.bits, 0u);
    }
    EXPECT_EQ(c.car->road_seg, -1);
    EXPECT_EQ(c.car->x535, 0);
    // The kept heights of pattern 0xFFFFFFFF go through the rest of the chassis.
    c.car->ground_up = {F{}, F{}, kOne};
    const Tables tables;
    terrain(*c.car, c.part);
    suspension(*c.car, c.part, tables);
    attitude(*c.car, c.part.layout, tables, c.part.side_force);
    bump_nudge(*c.car, c.part);
    ground_frame(*c.car);
    EXPECT_EQ(c.car->susp_x[0].bits & 0x7F800000u, 0x7F800000u); // the largest height's distance
}

TEST(ForelapGroundContact, FlaggedGroundSetsItsBitOnlyWithTheFlag) {
    // Bit 0 of a triangle's flags marks the ground and bit 1 remaps its surface, so flag value 2
    // alone must not set the car's bit and 3 must.
    struct Case {
        std::uint32_t flags;
        bool flag;
        std::uint8_t bit;
    } cases[] = {{1, true, 0x10}, {1, false, 0}, {0, true, 0}, {3, true, 0x10}, {2, true, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags * 2 + k.flag);
        const auto ground = test::ground_road(8, 8, 5.0f, 0, 0, 0, 0, 1.0f, 5, k.flags);
        FlatCar c;
        // Bit 0x10 starts set, so the cases that expect 0 prove that it is cleared. Bit 0x04
        // belongs to something else and has to survive each case.
        c.car->x535 = 0x10 | 0x04;
        ground_contact(*c.car, c.part, ground, {}, k.flag);
        EXPECT_EQ(c.car->x535, 0x04 | k.bit);
    }
    // One flagged wheel is enough: only the triangles under wheel 3 are flagged.
    kelv::test::Vxrw v = kelv::test::flat_vxrw(8, 8, 5.0f, 1, 0, 0, 0, 0, 1.0f);
    for (auto& t : v.segments[0].triangles) t.flags = 0;
    for (auto& t : v.segments[0].triangles) {
        const auto& vs = v.segments[0].vertices;
        // Triangles are sorted by their centre, since their corners lie on cell edges and are no
        // clear guide to one cell. The chosen cell, 20 to 25 in both directions, holds wheel 3 at
        // (20.8, 21.2); the other three wheels lie outside it.
        const float x = (vs[t.i0].x + vs[t.i1].x + vs[t.i2].x) / 3, z = (vs[t.i0].z + vs[t.i1].z + vs[t.i2].z) / 3;
        if (x >= 20 && x < 25 && z >= 20 && z < 25) t.flags = 1;
    }
    kelv::test::cover_every_triangle(v, {0, 40}, {0, 40});
    const torv::sim::exact::CourseGround one(torv::course::Road::parse(v.bytes()));
    FlatCar c;
    ground_contact(*c.car, c.part, one, {}, true);
    EXPECT_EQ(c.car->w[3].surface_flags & 1, 1);
    for (int i : {0, 1, 2}) EXPECT_EQ(c.car->w[i].surface_flags & 1, 0);
    EXPECT_EQ(c.car->x535, 0x10);
}

// The layout counts two wheels, yet the expected angles need the heights of wheels 2 and 3.
// ground_frame takes no layout at all, so the four contacts must hold usable heights whatever the
// wheel count.
TEST(ForelapGroundFrame, ReadsAllFourWheelsWhateverTheLayout) {
    FlatCar c;
    c.part.layout.bytes[1] = 2;
    c.car->p.wheelbase = from_int(2);
    c.car->p.track = from_int(1);
    c.car->p.rear_weight = kHalf;
    const float g[] = {0.0f, 0.0f, 1.0f, 0.5f};
    for (int i = 0; i < 4; ++i) c.car->w[i].ground = from_host(g[i]);
    ground_frame(*c.car);
    // Front 0, rear 0.75 on average: the front lies lower; left 0.5 against right 0.25.
    EXPECT_NEAR(to_host(c.car->ground_pitch), std::atan2(-0.75, 2.0), 1e-6);
    // Each side's height is interpolated from front to rear by rear_weight: left 0 + (1 - 0) * 0.5
    // = 0.5, right 0 + (0.5 - 0) * 0.5 = 0.25. Roll is the arc tangent of left minus right over
    // the track of 1, so it is positive when the left is higher.
    EXPECT_NEAR(to_host(c.car->ground_roll), std::atan2(0.25, 1.0), 1e-6);
    // The height of the ground's centre uses the same weight: 0 at the front and 0.75 at the rear
    // give 0.375. Its x is simply that of the car.
    EXPECT_NEAR(to_host(c.car->ground_pos.z), 0.375, 1e-6);
    EXPECT_EQ(c.car->ground_pos.x.bits, c.car->pos.x.bits);
    EXPECT_NEAR(to_host(c.car->ground_fwd.z), std::sin(std::atan2(-0.75, 2.0)), 1e-6);
}

// ---- Suspension ----

// One wheel on axle 0 with round numbers: inv_dt 60, static travel -0.1, bump limit -0.25,
// droop 0.25, knee -0.5 (not reached), spring 20000, preload 3000.
struct SpringCar {
    // Travel is negative in compression and positive in droop. The spring force is the negated
    // travel times the rate, and the load is the sum of spring, damper and preload.
    std::unique_ptr<Car> car = std::make_unique<Car>();
    CarPart part;
    Tables tables;

    SpringCar() {
        car->emulation = rules::behaviour();
        car->inv_dt = from_int(60);
        auto& s = car->p.susp[0];
        s.x_static = from_host(-0.1f);
        s.bump_limit = from_host(-0.25f);
        s.droop = from_host(0.25f);
        s.knee = from_host(-0.5f);
        s.k = from_int(20000);
        s.k2 = from_int(100000);
        s.preload = from_int(3000);
        s.bump_t = from_host(0.125f);
        s.bump_o = from_int(100);
        s.bump_g = from_int(2000);
        s.reb_t = from_host(0.125f);
        s.reb_o = from_int(200);
        s.reb_g = from_int(3000);
        s.bump_damping = from_int(700);
        // Axle 1 gets a copy of the finished axle 0, so this must come after the last field is
        // set. PairCar, which uses both axles, relies on it.
        car->p.susp[1] = s;
        part.layout.bytes[1] = 1;
    }
    const torv::sim::exact::Wheel& w() const { return car->w[0]; }
};

TEST(ForelapSuspension, AWheelBeyondItsDroopCarriesNothing) {
    SpringCar c;
    c.car->susp_x[0] = from_host(0.375f);
    c.car->w[0].susp = from_host(0.1f);
    // Leftovers of 5 make the zeros below evidence that load, damper speed and damper force were
    // written, not merely never set.
    c.car->w[0].load = from_int(5);
    c.car->w[0].damper_v = from_int(5);
    c.car->w[0].damper_f = from_int(5);
    c.car->p.camber = {from_host(0.02f), F{}};
    c.car->p.camber_gain = {from_host(0.5f), F{}};
    suspension(*c.car, c.part, c.tables);
    EXPECT_EQ(c.w().load.bits, 0u);
    EXPECT_EQ(c.w().damper_v.bits, 0u);
    EXPECT_EQ(c.w().damper_f.bits, 0u);
    EXPECT_EQ(c.w().susp.bits, from_host(0.25f).bits);
    // The spring force becomes the negated preload, so that the two cancel in the sum and the
    // wheel hangs free. The kept travel is the droop limit 0.25, not the measured 0.375.
    EXPECT_EQ(c.w().spring_f.bits, from_int(-3000).bits);
    // Travel 0.35 from static: the camber gain shows it.
    EXPECT_NEAR(to_host(c.w().camber), 0.02 + 0.5 * 0.35, 1e-6);
    // The expected travel uses the same subtraction as the tested arithmetic, 0.25 - (-0.1) =
    // 0.35, so that its rounding also matches and the half track can be compared exactly.
    const F t = sub(from_host(0.25f), from_host(-0.1f));
    EXPECT_EQ(c.w().half_track.bits, rules::wheel_half_track(*c.car, c.part.layout, 0, t).bits);
}

// Past the bump stop the wheel is where the stop is for its spring, kept travel and the
// special support; only the speed comes from the travel itself.
TEST(ForelapSuspension, AWheelAgainstItsBumpStopUsesTheLimit) {
    for (std::uint8_t special : {0, 7}) {
        SCOPED_TRACE(special);
        SpringCar past, at;
        for (SpringCar* c : {&past, &at}) {
            c->car->p.special = special;
            c->car->speed = from_int(30);
            c->tables.susp_on = 1;
            c->tables.susp = {from_host(0.125f), from_int(4000), kOne, kOne, from_host(0.0625f), from_int(10),
                              from_int(50)};
            c->car->p.xe54 = from_int(1000);
        }
        // Both wheels have moved 0.0625 since the last step, so both have the speed 0.0625 * 60 =
        // 3.75. What differs is the travel: one is 0.125 past the limit and the other exactly on
        // it. Equal results then mean that the excess was dropped.
        past.car->susp_x[0] = from_host(-0.375f);
        past.car->w[0].susp = from_host(-0.375f - 0.0625f);
        at.car->susp_x[0] = from_host(-0.25f);
        at.car->w[0].susp = from_host(-0.25f - 0.0625f);
        suspension(*past.car, past.part, past.tables);
        suspension(*at.car, at.part, at.tables);
        EXPECT_EQ(past.w().susp.bits, from_host(-0.25f).bits);
        EXPECT_EQ(past.w().damper_v.bits, at.w().damper_v.bits);
        EXPECT_EQ(past.w().spring_f.bits, at.w().spring_f.bits);
        EXPECT_EQ(past.w().damper_f.bits, at.w().damper_f.bits);
        EXPECT_EQ(past.w().load.bits, at.w().load.bits);
        // The limit times the rate gives 5000; the unclamped travel would have given 0.375 * 20000
        // = 7500.
        EXPECT_NEAR(to_host(past.w().spring_f), 0.25 * 20000, 1e-2);
    }
    // The support is there for special 7 and 8 only.
    SpringCar plain, special;
    special.car->p.special = 8;
    // Both cars have the support switched on in their tables and the same resting wheel, so the
    // ordinary damper force cancels in the difference and what remains is the support given to
    // special 8.
    for (SpringCar* c : {&plain, &special}) {
        c->car->susp_x[0] = from_host(-0.2f);
        c->car->w[0].susp = from_host(-0.2f);
        c->car->speed = from_int(60);
        c->tables.susp_on = 1;
        c->tables.susp = {from_host(0.125f), from_int(4000), kOne, kOne, from_host(0.0625f), from_int(10),
                          from_int(50)};
    }
    suspension(*plain.car, plain.part, plain.tables);
    suspension(*special.car, special.part, special.tables);
    // Above the top speed the support is susp[4] of travel at the spring rate: 0.0625 * 20000.
    EXPECT_NEAR(to_host(special.w().damper_f) - to_host(plain.w().damper_f), 1250.0, 0.01);
}

TEST(ForelapSuspension, SpeedsBeyondOneAreCapped) {
    auto damper = [](float v, float travel, float knee = -0.5f) {
        SpringCar c;
        c.car->p.susp[0].knee = from_host(knee);
        c.car->susp_x[0] = from_host(travel);
        // The last travel is chosen so that the wheel reaches speed v in this step. With v = -4
        // and travel -0.125 it is -0.0625, and (-0.125 + 0.0625) * 64 = -4. A rate of 64 keeps
        // these values exact, which 60 would not, so damper_v can be compared bit for bit.
        c.car->w[0].susp = sub(from_host(travel), mul(from_host(v), from_host(1.0f / 64)));
        c.car->inv_dt = from_int(64);
        suspension(*c.car, c.part, c.tables);
        EXPECT_EQ(c.w().damper_v.bits, from_host(v).bits);
        return c.w().damper_f.bits;
    };
    // Compression above the knee, below it (with the bump damping), and rebound.
    for (float knee : {-0.5f, 0.0f}) {
        EXPECT_EQ(damper(-1.0f, -0.125f, knee), damper(-4.0f, -0.125f, knee));
        EXPECT_EQ(damper(-1.0f, -0.125f, knee), damper(-1.5f, -0.125f, knee));
        // A slower speed must give another force, otherwise a damper that ignored speed would pass
        // the equalities above.
        EXPECT_NE(damper(-1.0f, -0.125f, knee), damper(-0.5f, -0.125f, knee));
    }
    // Below the knee the bump damping adds 700 at the capped speed.
    EXPECT_NEAR(to_host(F{damper(-2.0f, -0.125f, 0.0f)}) - to_host(F{damper(-2.0f, -0.125f)}), 700.0, 1e-2);
    EXPECT_EQ(damper(1.0f, 0.0f), damper(2.0f, 0.0f));
    EXPECT_NE(damper(1.0f, 0.0f), damper(0.75f, 0.0f));
    // One: bump_o + bump_g * sqrt(1 - bump_t).
    EXPECT_NEAR(to_host(F{damper(-1.0f, -0.125f)}), 100 + 2000 * std::sqrt(0.875), 1e-2);
    // Below the bump threshold the root takes the size of the negative difference.
    EXPECT_NEAR(to_host(F{damper(-0.0625f, -0.125f)}), 100 + 2000 * std::sqrt(0.0625), 1e-2);
}

TEST(ForelapSuspension, ANegativeLoadIsZeroUnlessItsExponentIsZero) {
    SpringCar c;
    c.car->susp_x[0] = from_host(0.125f);
    c.car->w[0].susp = from_host(0.125f);
    // Without preload nothing offsets the spring's -20000 * 0.125 = -2500, so the sum is negative.
    // The load is cut to zero while the spring force keeps its sign.
    c.car->p.susp[0].preload = F{};
    suspension(*c.car, c.part, c.tables);
    // Spring -2500 and rebound damping below zero: no load.
    EXPECT_EQ(c.w().load.bits, 0u);
    EXPECT_LT(to_host(c.w().spring_f), 0.0f);

    // Spring -0 (a zero rate), damper -0 and preload -0 sum to -0, which stays.
    SpringCar z;
    z.car->susp_x[0] = from_host(0.125f);
    z.car->w[0].susp = from_host(0.125f);
    auto& s = z.car->p.susp[0];
    s.k = F{};
    s.reb_o = F{};
    s.reb_g = F{};
    // A preload of +0 would turn the sum into +0, since -0 + +0 is +0. All three terms must be -0
    // for the sign to survive, and the checks compare bits because -0 equals +0 as a float.
    s.preload = F{0x80000000u};
    suspension(*z.car, z.part, z.tables);
    EXPECT_EQ(z.w().spring_f.bits, 0x80000000u);
    EXPECT_EQ(z.w().damper_f.bits, 0x80000000u);
    EXPECT_EQ(z.w().load.bits, 0x80000000u);
}

// Two axles of two with their partners, no lateral or lengthwise transfer: the body force is
// the spring force plus or minus the pair's anti-roll force.
struct PairCar : SpringCar {
    PairCar() {
        // The travels below are binary fractions and each wheel is at rest, its last travel being
        // equal to its present one, so no motion adds to the forces.
        part.layout = rules::default_wheel_layout();
        for (auto& s : car->p.susp) s.anti_roll = from_int(10000);
        const float x[] = {-0.125f, -0.0625f, 0.0f, -0.1875f};
        for (int i = 0; i < 4; ++i) {
            car->susp_x[i] = from_host(x[i]);
            car->w[i].susp = from_host(x[i]);
        }
    }
    // Takes the spring force out of the body force, which leaves what the anti-roll, lateral and
    // lengthwise terms added to wheel i.
    float pushed(int i) const { return to_host(car->body_force[i]) - to_host(car->w[i].spring_f); }
};

TEST(ForelapSuspension, AntiRollPairsPushTheirWheelsApart) {
    // The pair's force is the anti-roll rate times e times the size of e, so it grows with the
    // square and keeps the sign: 10000 * 0.0625 * 0.0625 = 39.0625 here, and 10000 * 0.1875 *
    // 0.1875 = 351.5625 for pair 1.
    PairCar c;
    suspension(*c.car, c.part, c.tables);
    // Pair 0: wheel 0 against 1, e = -0.0625, force -39.0625, taken by every wheel (body_axle
    // 0 for all four in the default layout): added on side 1, taken away on side 0.
    EXPECT_NEAR(c.pushed(0), 39.0625f, 1e-3f);
    EXPECT_NEAR(c.pushed(1), -39.0625f, 1e-3f);
    EXPECT_NEAR(c.pushed(2), 39.0625f, 1e-3f);
    EXPECT_NEAR(c.pushed(3), -39.0625f, 1e-3f);
    // Wheels whose body_axle names pair 1 (wheel 2 against 3, e = 0.1875) take its force.
    PairCar second;
    second.part.layout.bytes[35 + 1] = 1;
    suspension(*second.car, second.part, second.tables);
    EXPECT_NEAR(second.pushed(1), 351.5625f, 1e-3f);

    // A pair whose first wheel has no partner adds nothing.
    PairCar none;
    // Bytes 59 onward name each wheel's partner, and 127 stands for none. This takes away the
    // partner of wheel 0, the first wheel of pair 0.
    none.part.layout.bytes[59] = 127;
    suspension(*none.car, none.part, none.tables);
    EXPECT_EQ(none.car->body_force[1].bits, none.car->w[1].spring_f.bits);
    EXPECT_EQ(none.car->body_force[3].bits, none.car->w[3].spring_f.bits);

    // The pair's first wheel 5 names partner entry 5 (not wheel 1's), here wheel 3:
    // e = susp[1] - susp[3] = 0.125.
    PairCar far;
    // Byte 11 names the first wheel of pair 0 and 64 is 59 + 5. The travel is still that of wheel
    // 1, so the index wraps for the wheel but not for the partner table. A change that wraps both,
    // or neither, fails here.
    far.part.layout.bytes[11] = 5;
    far.part.layout.bytes[64] = 3;
    suspension(*far.car, far.part, far.tables);
    EXPECT_NEAR(far.pushed(0), -156.25f, 1e-3f);
    far.part.layout.bytes[64] = 127;
    suspension(*far.car, far.part, far.tables);
    EXPECT_EQ(far.car->body_force[0].bits, far.car->w[0].spring_f.bits);
}

TEST(ForelapSuspension, AWheelWithoutPartnerTakesOnlyTheLengthwiseTerms) {
    PairCar c;
    c.part.layout.bytes[59 + 2] = 127;
    c.part.layout.bytes[43 + 2] = 0xFF; // wheel 2 at the rear
    c.part.layout.bytes[43 + 0] = 1;    // wheel 0 at the front
    // These numbers make the lateral term 3 * 100 = 300 and the lengthwise transfer 150 * 2 = 300.
    // The transfer is added at the front and taken away at the rear.
    c.car->a_y = from_int(3);
    c.car->p.lat_transfer = from_int(100);
    c.car->p.long_transfer = from_int(2);
    c.car->drive_sum = from_int(150);
    c.car->downforce = {from_int(800), from_int(600)};
    suspension(*c.car, c.part, c.tables);
    // Rear: -(600 / 2) - 300.
    EXPECT_NEAR(c.pushed(2), -600.0f, 1e-3f);
    // Front, paired, side 0: anti-roll +39.0625, -(800 / 2) + 300, lateral -300.
    EXPECT_NEAR(c.pushed(0), 39.0625f - 100.0f - 300.0f, 1e-2f);

    // Three wheels at the rear end: the transfer is scaled by 2 / 3.
    c.part.layout.bytes[4] = 3;
    suspension(*c.car, c.part, c.tables);
    EXPECT_NEAR(c.pushed(2), -200.0f - 200.0f, 1e-2f);
    // No wheel at the front end: the downforce divides by zero and saturates.
    c.part.layout.bytes[3] = 0;
    // Without drive the lengthwise transfer drops out, so the sign of the result is that of the
    // downforce alone. The mask below checks that sign and an exponent of all ones, and leaves the
    // rest of the pattern open.
    c.car->drive_sum = F{};
    suspension(*c.car, c.part, c.tables);
    EXPECT_EQ(c.car->body_force[0].bits & 0xFF800000u, 0xFF800000u);
}

TEST(ForelapSuspension, ACarOfNoWheelsStillResetsTheSideForce) {
    PairCar c;
    c.part.layout.bytes[1] = 0;
    c.part.side_force = from_int(77);
    const Car before = *c.car;
    suspension(*c.car, c.part, c.tables);
    EXPECT_EQ(c.part.side_force.bits, 0u);
    EXPECT_EQ(first_difference(*c.car, before), "");
    // A leaning two-wheeler's side force is the lateral weight along the up axis.
    c.part.layout.bytes[0] = 1;
    c.car->a_y = from_int(2);
    c.car->p.mass = from_int(200);
    c.car->up.z = kHalf;
    suspension(*c.car, c.part, c.tables);
    EXPECT_EQ(c.part.side_force.bits, from_int(200).bits);
}

// ---- Body attitude ----

struct BodyCar {
    std::unique_ptr<Car> car = std::make_unique<Car>();
    rules::WheelLayout layout = rules::default_wheel_layout();
    Tables tables;

    BodyCar() {
        car->emulation = rules::behaviour();
        // This is one bit below the host's nearest value to 1/60, so results that are compared
        // with a division by 60 need a tolerance.
        car->dt = F{0x3C888888u};
        car->p.pitch_lever = {from_host(0.001f), from_host(0.001f)};
        car->p.roll_lever = {from_host(0.002f), from_host(0.002f)};
        car->p.inv_sprung_mass = from_host(0.001f);
        car->p.dist_front = from_int(1);
        car->p.dist_rear = from_int(1);
        car->p.tire_radius = {from_host(0.3f), from_host(0.3f)};
        car->p.width = {from_host(0.2f), from_host(0.2f)};
        car->p.pitch_tire = {from_host(0.01f), from_host(0.01f)};
        car->ground_pos.z = from_int(1);
        car->pos.z = from_int(1);
        car->up = {F{}, F{}, kOne};
        car->ground_up = {F{}, F{}, kOne};
        // The front wheels push with 4000 each and the rear ones with 3000, 14000 in all. With an
        // inverse sprung mass of 0.001 that is an upward acceleration of 14 before gravity.
        for (int i = 0; i < 4; ++i) car->body_force[i] = from_int(i < 2 ? 4000 : 3000);
        car->vel = {from_int(10), from_int(2), from_int(-1)};
        car->pitch = from_host(0.01f);
        car->roll_rate = from_host(0.5f);
    }
};

TEST(ForelapAttitude, AHeldCarIsPinnedAtItsLift) {
    struct Hold {
        std::uint16_t hold;
        // The lift stays at 0.3 through the middle of the hold and falls to 0 between 270 and 300:
        // at 285 it is 0.3 * 15 / 30 = 0.15. It is added to the ground height of 1, and the body
        // is pinned there.
        float lift;
    } holds[] = {{30, 0.3f}, {100, 0.3f}, {269, 0.3f}, {10, 0.0f}, {285, 0.15f}, {300, 0.0f}};
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.hold);
        BodyCar c;
        c.car->hold = h.hold;
        c.car->heading = from_host(0.5f);
        attitude(*c.car, c.layout, c.tables, F{});
        EXPECT_EQ(c.car->pitch.bits, 0u);
        EXPECT_EQ(c.car->roll.bits, 0u);
        EXPECT_EQ(c.car->pitch_rate.bits, 0u);
        EXPECT_EQ(c.car->roll_rate.bits, 0u);
        EXPECT_EQ(c.car->vel.z.bits, 0u);
        EXPECT_EQ(c.car->vel.x.bits, from_int(10).bits); // no force entered
        EXPECT_EQ(c.car->heading.bits, from_host(0.5f).bits);
        EXPECT_NEAR(to_host(c.car->pos.z) - 1.0f, h.lift, 1e-6f);
        EXPECT_NEAR(to_host(c.car->fwd.x), -std::sin(0.5), 1e-6); // axes of the level body
    }
    BodyCar c;
    c.car->hold = 100;
    attitude(*c.car, c.layout, c.tables, F{});
    // The lift is one bit below the host's 0.3f, so the pattern is spelled out to make the exact
    // comparison possible.
    EXPECT_EQ(c.car->pos.z.bits, add(from_int(1), F{0x3E999999u}).bits);
    // Past 300 the lift goes below the ground; a body above it is free.
    BodyCar high;
    high.car->hold = 330;
    attitude(*high.car, high.layout, high.tables, F{});
    EXPECT_NE(high.car->vel.z.bits, 0u);
    EXPECT_NE(high.car->pitch_rate.bits, 0u);
    // At hold 330 the lift is 0.3 * (300 - 330) / 30 = -0.3, so the pin sits at 0.7. The body at 1
    // was above it and moved freely; at -5 it is below and is brought up to it.
    high.car->pos.z = from_int(-5);
    high.car->hold = 330;
    attitude(*high.car, high.layout, high.tables, F{});
    EXPECT_NEAR(to_host(high.car->pos.z), 0.7f, 1e-6f);
}

TEST(ForelapAttitude, StartHoldTurnsTowardsItsTarget) {
    BodyCar c;
    c.car->hold = 100;
    c.car->heading = F{};
    // With a step of one second, each call turns by the full rate of about 0.5236 radians. The
    // second call turns back by the same amount and so reaches exactly 0. The target 0.25 is
    // nearer than one step, so the heading stops on it instead of overshooting.
    c.car->dt = kOne;
    ASSERT_TRUE(start_hold(*c.car, from_int(2)));
    EXPECT_EQ(c.car->heading.bits, mul(kOne, F{0x3F060A90u}).bits);
    ASSERT_TRUE(start_hold(*c.car, from_int(-2)));
    EXPECT_EQ(c.car->heading.bits, 0u);
    ASSERT_TRUE(start_hold(*c.car, from_host(0.25f)));
    EXPECT_EQ(c.car->heading.bits, from_host(0.25f).bits);
    c.car->hold = 280; // no turning from 270 on
    c.car->pos.z = F{};
    ASSERT_TRUE(start_hold(*c.car, from_int(2)));
    EXPECT_EQ(c.car->heading.bits, from_host(0.25f).bits);
    c.car->hold = 0;
    EXPECT_FALSE(start_hold(*c.car, from_int(2)));
}

TEST(ForelapAttitude, RatesAndAnglesAreCutToTheirLimits) {
    BodyCar c;
    // The heavy front push drives the pitch rate far past its limit, and the roll rate starts
    // beyond its own. The rates are cut before they are integrated, so the pitch angle grows by
    // the cut rate over one step and no more.
    for (int i = 0; i < 4; ++i) c.car->body_force[i] = from_int(i < 2 ? 1000000 : 0);
    c.car->roll_rate = from_int(-20);
    c.car->roll = F{};
    attitude(*c.car, c.layout, c.tables, F{});
    EXPECT_EQ(c.car->pitch_rate.bits, 0x3FC90FDAu);
    EXPECT_EQ(c.car->roll_rate.bits, 0xC1490FDAu);
    // The angle: 0.01 + 1.5707963 / 60.
    EXPECT_NEAR(to_host(c.car->pitch), 0.01 + 1.5707963 / 60, 1e-6);

    BodyCar edge;
    // One step would carry the pitch to -0.78 - 1.5 / 60 = -0.805 and the roll to 0.785 + 3 / 60 =
    // 0.835, both past a limit of about 0.7854. The angle stops at the limit and its rate is
    // zeroed, so the body does not keep pushing against it.
    edge.car->pitch = from_host(-0.78f);
    edge.car->pitch_rate = from_host(-1.5f);
    edge.car->roll = from_host(0.785f);
    edge.car->roll_rate = from_host(3.0f);
    for (auto& f : edge.car->body_force) f = F{};
    attitude(*edge.car, edge.layout, edge.tables, F{});
    EXPECT_EQ(edge.car->pitch.bits, 0xBF490FD9u);
    EXPECT_EQ(edge.car->pitch_rate.bits, 0u);
    EXPECT_EQ(edge.car->roll.bits, 0x3F490FD9u);
    EXPECT_EQ(edge.car->roll_rate.bits, 0u);
}

TEST(ForelapAttitude, OnlySidesZeroAndOneTakePartInRoll) {
    BodyCar c;
    c.car->roll_rate = F{};
    c.car->roll = F{};
    // Bytes 27 onward give each wheel's side. With side 2 on every wheel, neither the body forces
    // nor the damper forces may turn the body.
    for (int i = 0; i < 4; ++i) c.layout.bytes[27 + i] = 2;
    for (auto& w : c.car->w) w.damper_f = from_int(500);
    attitude(*c.car, c.layout, c.tables, F{});
    EXPECT_EQ(c.car->roll.bits, 0u);
    EXPECT_EQ(c.car->roll_rate.bits, 0u);
    BodyCar s;
    s.car->roll_rate = F{};
    s.layout.bytes[27] = 0;
    s.layout.bytes[28] = 3;
    s.layout.bytes[29] = 2;
    s.layout.bytes[30] = 2;
    attitude(*s.car, s.layout, s.tables, F{});
    // Wheel 0 alone on side 0: 4000 * 0.002 per second squared.
    EXPECT_NEAR(to_host(s.car->roll_rate), 8.0 / 60, 1e-6);
}

TEST(ForelapAttitude, PitchByteZeroTakesTheWidthAsLever) {
    BodyCar c;
    // Two wheels are marked as front ones, and the others keep the default, which has no
    // lengthwise mark. That is why the load term counts two wheels, 2 * 1000 * 0.2 = 400, while
    // the moment counts four.
    c.layout.bytes[43] = 1;
    c.layout.bytes[44] = 1;
    for (int i = 0; i < 4; ++i) c.car->w[i].fx_drive = from_int(1000);
    F m1, l1, m0, l0, mw, lw;
    pitch_terms(*c.car, c.layout, c.tables, m1, l1);
    c.tables.pitch_byte = 0;
    pitch_terms(*c.car, c.layout, c.tables, m0, l0);
    EXPECT_NEAR(to_host(m1), 4 * 1000 * 0.3 * 0.01, 1e-4);
    EXPECT_NEAR(to_host(m0), 4 * 1000 * 0.2 * 0.01, 1e-4);
    EXPECT_NEAR(to_host(l0), 2 * 1000 * 0.2, 1e-3);
    // With the width set equal to the tyre radius both settings of the byte must give the same
    // bits, which shows that the byte changes the lever and nothing else.
    c.car->p.width = c.car->p.tire_radius;
    pitch_terms(*c.car, c.layout, c.tables, mw, lw);
    EXPECT_EQ(mw.bits, m1.bits);
    EXPECT_EQ(lw.bits, l1.bits);
}

TEST(ForelapAttitude, ASingleTrackCarLeansOnlyForAPositiveWord) {
    auto roll_after = [](float aw1, float side) {
        BodyCar c;
        c.layout.bytes[0] = 1;
        c.layout.bytes[1] = 2;
        c.car->roll = from_host(0.1f);
        c.car->p.mass = from_int(200);
        // The second word is the one under test. Zero and a negative value must act alike, and the
        // other words stay fixed so that they cannot cause a difference.
        c.tables.attitude_words = {from_host(0.5f).bits, from_host(aw1).bits, from_host(0.25f).bits, 0, 0, 0};
        attitude(*c.car, c.layout, c.tables, from_host(side));
        return c.car->roll_rate.bits;
    };
    EXPECT_EQ(roll_after(0.0f, 100), roll_after(-1.0f, 100));
    EXPECT_NE(roll_after(0.0f, 100), roll_after(0.5f, 100));
    EXPECT_NE(roll_after(0.0f, 100), roll_after(0.0f, 300)); // the side force still enters
}

TEST(ForelapAttitude, ModeTwoTakesEachWheelsGroundNormalRemapped) {
    for (bool matching : {true, false}) {
        BodyCar a, b;
        for (BodyCar* c : {&a, &b}) {
            c->car->ground_up = {from_host(0.1f), from_host(-0.2f), from_host(0.97f)};
            for (int i = 0; i < 4; ++i) c->car->w[i].load = from_int(2000 + 100 * i);
            c->car->pitch = F{};
            c->car->pitch_rate = F{};
            c->car->roll_rate = F{};
            for (auto& f : c->car->body_force) f = F{};
            // The road's up axis is y and the car's is z, with the car's y being the road's -z. A
            // road normal of (0, 1, 0) therefore becomes (0, 0, 1), the level body's own up axis,
            // and the two modes agree. A normal of (0, 0, 1) becomes (0, -1, 0), which lies flat,
            // and the vertical results part.
            for (auto& g : c->car->g)
                g.normal = matching ? torv::sim::exact::Vec3{F{}, kOne, F{}}
                                    : torv::sim::exact::Vec3{F{}, F{}, kOne};
        }
        a.tables.pitch_byte2 = 1;
        b.tables.pitch_byte2 = 2;
        attitude(*a.car, a.layout, a.tables, F{});
        attitude(*b.car, b.layout, b.tables, F{});
        EXPECT_EQ(a.car->vel.z.bits == b.car->vel.z.bits, matching);
        EXPECT_EQ(a.car->heave_acc.bits == b.car->heave_acc.bits, matching);
    }
}

TEST(ForelapAttitude, TheForceModelFallsUnderGravity) {
    BodyCar c;
    // With no body force and no wheel load gravity acts alone: the vertical speed goes from -1 to
    // -1 - 9.8 / 60, about -1.163, and the sideways speed is untouched.
    for (auto& f : c.car->body_force) f = F{};
    c.car->pitch = F{};
    c.car->roll_rate = F{};
    attitude(*c.car, c.layout, c.tables, F{});
    EXPECT_NEAR(to_host(c.car->heave_acc), -9.8, 1e-5);
    EXPECT_NEAR(to_host(c.car->vel.z), -1.0 - 9.8 / 60, 1e-5);
    EXPECT_EQ(c.car->vel.x.bits, from_int(10).bits);
    // 14000 N on a sprung mass of 1000 kg lifts it by 14 m/s².
    BodyCar f;
    f.car->pitch = F{};
    f.car->roll_rate = F{};
    attitude(*f.car, f.layout, f.tables, F{});
    EXPECT_NEAR(to_host(f.car->heave_acc), 14 - 9.8, 1e-3);
}

// ---- Bump stops ----

// A level car of the default layout whose wheels sit `pen` below their bump limit of -0.1.
struct StopCar {
    std::unique_ptr<Car> car = std::make_unique<Car>();
    CarPart part;

    // A wheel's travel is the body height 1 less its ground, 1 - (1.1 + pen) = -0.1 - pen, so pen
    // is how far it lies past the limit of -0.1. A negative pen leaves the wheel clear of its
    // stop.
    explicit StopCar(std::array<float, 4> pen) {
        car->emulation = rules::behaviour();
        car->up = {F{}, F{}, kOne};
        car->ground_up = {F{}, F{}, kOne};
        car->ground_fwd = {F{}, kOne, F{}};
        car->ground_lat = {kOne, F{}, F{}};
        car->terrain = kOne;
        car->p.track = from_int(1);
        car->p.wheelbase = from_int(2);
        car->p.rear_weight = kHalf;
        car->p.half_track = {kHalf, kHalf};
        car->p.dist_front = kOne;
        car->p.dist_rear = kOne;
        for (auto& s : car->p.susp) s.bump_limit = from_host(-0.1f);
        part.front_share = kHalf;
        // With radius, offset and rest drop 0, susp_x is the height over the ground.
        car->pos.z = from_int(1);
        for (int i = 0; i < 4; ++i) car->w[i].ground0 = from_host(1.1f + pen[i]);
        // The low four bits tell which wheels are on their stops, one bit each. bump_nudge starts
        // from this entry state, so it is set for all four by default.
        car->bump_mask = 0x0F;
    }
};

TEST(ForelapBumpNudge, NothingChangesWithoutAStopOnEntry) {
    StopCar c({0.1f, 0.1f, 0.1f, 0.1f});
    // The wheels are past their limits, but the entry mask decides. The wrong forward axis and the
    // fall of -5 would both be corrected if the function went on, so an unchanged record proves an
    // early return.
    c.car->bump_mask = 0;
    c.car->fwd = {from_int(3), from_int(4), from_int(5)}; // not the axes of its angles
    c.car->vel.z = from_int(-5);
    const Car before = *c.car;
    bump_nudge(*c.car, c.part);
    EXPECT_EQ(first_difference(*c.car, before), "");
}

TEST(ForelapBumpNudge, EqualPenetrationsLiftWithoutTurning) {
    StopCar c({0.25f, 0.25f, 0.25f, 0.25f});
    bump_nudge(*c.car, c.part);
    // On return the high half holds the stops found on entry and the low half those found now.
    // Here both are 0x0F, which gives 0xFF.
    EXPECT_EQ(c.car->bump_mask, 0xFF);
    EXPECT_EQ(c.car->pitch.bits, 0u);
    EXPECT_EQ(c.car->roll.bits, 0u);
    EXPECT_NEAR(to_host(c.car->pos.z), 1.25, 1e-6);
}

TEST(ForelapBumpNudge, UnequalPenetrationsTurnOutOfTheStops) {
    // Left (wheels 0, 2) deeper than right: roll by atan2(0.2, 1) and lift by half the right.
    StopCar c({0.3f, 0.1f, 0.3f, 0.1f});
    bump_nudge(*c.car, c.part);
    EXPECT_NEAR(to_host(c.car->roll), std::atan2(0.2, 1.0), 1e-6);
    EXPECT_EQ(c.car->pitch.bits, 0u);
    EXPECT_NEAR(to_host(c.car->pos.z), 1.0 + 0.05 + 0.1, 1e-6);
    // The axis to the right points down after the turn, so the left side rises out of its deeper
    // stops.
    EXPECT_NEAR(to_host(c.car->lat.z), -std::sin(std::atan2(0.2, 1.0)), 1e-6);
    // The front deeper: pitch up by atan2(0.2, 2).
    StopCar f({0.3f, 0.3f, 0.1f, 0.1f});
    bump_nudge(*f.car, f.part);
    // The lever is now the wheelbase of 2 in place of the track of 1, so the same difference of
    // 0.2 turns the body by about half as much.
    EXPECT_NEAR(to_host(f.car->pitch), std::atan2(0.2, 2.0), 1e-6);
    EXPECT_EQ(f.car->roll.bits, 0u);
}

TEST(ForelapBumpNudge, KindsAboveThreeOnlyRebuildAndLimit) {
    StopCar c({0.3f, 0.1f, 0.2f, -0.05f});
    c.part.layout.bytes[0] = 4;
    c.car->pos.z = F{0x80000000u};
    // The body height has gone from 1 to -0, so the ground goes down by 1 as well, which keeps the
    // four penetrations as they were given.
    for (int i = 0; i < 4; ++i) c.car->w[i].ground0 = sub(c.car->w[i].ground0, kOne);
    c.car->pitch = from_host(0.1f);
    c.car->w[0].hub.z = from_int(9);
    c.car->vel.z = from_int(-3);
    bump_nudge(*c.car, c.part);
    EXPECT_EQ(c.car->pos.z.bits, 0u); // -0 + +0
    EXPECT_EQ(c.car->pitch.bits, from_host(0.1f).bits);
    EXPECT_EQ(c.car->roll.bits, 0u);
    // Wheel 3 is 0.05 clear of its stop, so the low half is 0x7 while the entry half stays 0xF.
    EXPECT_EQ(c.car->bump_mask, 0xF7);
    EXPECT_EQ(c.car->w[0].hub.z.bits, 0x80000000u); // rewritten from the entry axes (all zero)
    EXPECT_NEAR(to_host(c.car->fwd.z), std::sin(0.1), 1e-6);
    EXPECT_EQ(c.car->vel.z.bits, 0u);
}

TEST(ForelapBumpNudge, AStopOnlyOnEntryLiftsNothing) {
    StopCar c({-0.2f, -0.2f, -0.2f, -0.2f});
    c.car->bump_mask = 0x01;
    c.car->roll = from_host(0.2f);
    c.car->vel.z = from_int(-2);
    bump_nudge(*c.car, c.part);
    // The entry stop of wheel 0 has moved to the high half and no present one replaces it. With
    // nothing to lift, the height stays, but the axes are still rebuilt from the angles and the
    // fall is still stopped.
    EXPECT_EQ(c.car->bump_mask, 0x10);
    EXPECT_EQ(c.car->pos.z.bits, from_int(1).bits);
    EXPECT_NEAR(to_host(c.car->up.z), std::cos(0.2), 1e-6);
    EXPECT_EQ(c.car->vel.z.bits, 0u);
}

// The ground falls 0.1 per metre ahead; the body's vertical speed is raised to the ground
// plane's own (never above zero), by a host model of the plane's speed.
TEST(ForelapBumpNudge, TheDownwardLimitOnlyRaisesToTheGroundsOwnSpeed) {
    struct Case {
        float vy, vz;
    } cases[] = {{0, -2}, {0, 2}, {10, -5}, {10, -0.5f}, {-10, -5}, {-10, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.vy * 100 + k.vz);
        StopCar c({-0.2f, -0.2f, -0.2f, -0.2f});
        const double n = std::sqrt(1.01), fy = 1 / n, fz = -0.1 / n;
        c.car->ground_fwd = {F{}, from_host(static_cast<float>(fy)), from_host(static_cast<float>(fz))};
        c.car->vel = {F{}, from_host(k.vy), from_host(k.vz)};
        bump_nudge(*c.car, c.part);
        // The speed is projected on the ground's forward axis and its vertical part is the limit,
        // never above 0. With 10 ahead and -5 down the projection is about 10.45 and its vertical
        // part about -1.04, so -5 is raised to -1.04. A fall of -0.5 is slower than the ground's
        // and stays. Driving back at -10 would give a positive limit, so 0 applies.
        const double m = std::min(0.0, (fy * k.vy + fz * k.vz) * fz);
        EXPECT_NEAR(to_host(c.car->vel.z), std::max<double>(k.vz, m), 1e-5);
    }
}

} // namespace
} // namespace kelv::sim::forelap
