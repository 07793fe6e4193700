// The chassis phase's ground contact and bumps, terrain factor, suspension coordinates and
// forces, camber and half track, wheel spin, view follower, brake heat, tyre wear, pit flags
// and flaps against their plain transcriptions on seeded random cars over the eight releases
// (10,000 cars in all), and their edge cases on a synthetic road and small fixtures.

#include "engine/third_game_physics/brake_wear.h"
#include "engine/third_game_physics/field_inputs.h"
#include "engine/third_game_physics/flaps.h"
#include "engine/third_game_physics/ground_contact.h"
#include "engine/third_game_physics/suspension.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/wheel_spin.h"

#include "engine/course/road.h"
#include "engine/sim/exact/surface.h"
#include "tests/engine/third_game_physics/phase_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/phase_cars.h"
#include "tests/support/phase_road.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
namespace ee = torv::ee;
namespace plain = kelv::test::phase_plain;

// The bit pattern of 1.0f. Expected values are held as bits because the tests compare results bit
// for bit.
constexpr F kOneF = 0x3F800000u;
// Only the sign bit set. It equals zero in a comparison but differs in its bits, so the tests that
// care about the sign of a zero use it on purpose.
constexpr F kMinusZero = 0x80000000u;

// Parsed at the first call and then kept, so the tests of a run share one road. Callers get a
// const reference and cannot change it for one another.
const torv::course::Road& road() {
    static const torv::course::Road r = torv::course::Road::parse(kelv::test::phase_road());
    return r;
}
const CourseGround& ground() {
    static const CourseGround g(road());
    return g;
}

// Negates by turning the sign bit over, with no arithmetic involved: +0 becomes -0, and no
// rounding or flushing can touch an expected value on its way.
F flip(F x) { return F{x.bits ^ 0x80000000u}; }

class PhaseReleases : public kelv::test::EachRelease {};

INSTANTIATE_TEST_SUITE_P(EightReleases, PhaseReleases, kelv::test::eight_releases());

// Runs the library's step on one copy of a random car and the plain transcription on another, then
// compares the two whole cars; an empty first_difference means equality. The seed depends on the
// release, so a failure repeats. All draws come from one generator in sequence, so adding,
// removing or moving a draw changes the cars that follow.
TEST_P(PhaseReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::PhaseRandom random(30800u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 1250; ++n) {
        const WearParams wear = random.wear_params();
        const Car base = random.phase_car(release(), wear);
        const SurfaceBumps bumps = random.bumps();
        const BrakeHeatConsts heat = random.brake_consts();
        const Kind7Ride ride = random.ride();
        const PitMode mode = random.pit_mode();
        const bool flag = random.u(2) == 0;
        SCOPED_TRACE(n);

        // Both copies start from the same base. The copies are taken afresh before the later
        // groups of steps, so a step gets the random car itself as input, not the result of the
        // step tested before it.
        Car fast = base, slow = base;
        const GroundCounts c = ground_contact(fast, ground(), bumps, flag);
        const plain::Counts pc = plain::ground_contact(slow, ground(), bumps, flag);
        ASSERT_EQ(first_difference(fast, slow), "");
        ASSERT_EQ(c.flagged, pc.flagged);
        ASSERT_EQ(c.soft, pc.soft);
        // The counts are also taken alone, on the base car, whose contacts are the random ones and
        // not those that ground_contact has just found on the road.
        const GroundCounts again = ground_counts(base, bumps);
        const plain::Counts pagain = plain::counts(base, bumps);
        ASSERT_EQ(again.flagged, pagain.flagged);
        ASSERT_EQ(again.soft, pagain.soft);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(soft_material(base.g[i], bumps), plain::soft(base.g[i], bumps));
            const F x = random.f(-100, 100), z = random.f(-100, 100), k = random.f(0, 3);
            // Taking one off the draw brings in kind -1, which bump_wave must treat like the other
            // kinds that are not 1.
            const int kind = static_cast<int>(random.u(4)) - 1;
            ASSERT_EQ(bump_wave(kind, x, z, k).bits, plain::bump_wave(kind, x, z, k).bits);
        }

        fast = base, slow = base;
        terrain_factor(fast);
        plain::terrain_factor(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        const F k = random.f(0, 2);
        fast = base, slow = base;
        suspension_coords(fast, k);
        plain::suspension_coords(slow, k);
        ASSERT_EQ(first_difference(fast, slow), "");
        // The second argument holds bits that bump_mask must carry through next to the wheel marks
        // it sets, so it is drawn at random too.
        const unsigned high = random.u(0x10000u);
        ASSERT_EQ(bump_mask(base, high), plain::bump_mask(base, high));

        for (int i = 0; i < 4; ++i) {
            const F t = random.f(-0.2f, 0.2f), cmd = random.f(-1, 1), v = random.f(-3, 3);
            ASSERT_EQ(wheel_camber(base.p, i, cmd, t).bits, plain::wheel_camber(base.p, i, cmd, t).bits) << i;
            ASSERT_EQ(hub_half_track(base.emulation, base.p, i, t).bits,
                      plain::hub_half_track(base.emulation, base.p, i, t).bits)
                << i;
            // Wheels 0 and 1 share the front axle's settings and wheels 2 and 3 the rear's, hence
            // i / 2.
            const Suspension& s = base.p.susp[i / 2];
            ASSERT_EQ(damper_force(s, v).bits, plain::damper_force(s, v).bits) << i;
            const F l = random.f(-0.2f, 0.2f), r = random.f(-0.2f, 0.2f);
            ASSERT_EQ(anti_roll(l, r, s).bits, plain::anti_roll(l, r, s).bits) << i;
            ASSERT_EQ(kind7_ride_force(base, i, base.susp_x[i], ride).bits,
                      plain::kind7_ride_force(base, i, base.susp_x[i], ride).bits)
                << i;
            fast = base, slow = base;
            // With neither a ride nor a car, this is the bare spring and damper of one wheel. The
            // whole-car call below covers the path with the ride.
            wheel_suspension(fast.w[i], s, base.inv_dt, base.susp_x[i], nullptr, nullptr, i);
            plain::wheel_suspension(slow.w[i], s, base.inv_dt, base.susp_x[i], nullptr, nullptr, i);
            ASSERT_EQ(first_difference(fast, slow), "") << i;
        }
        // The ride is optional: a null pointer means none, and the draw makes both ways occur.
        const bool with_ride = random.u(2) == 0;
        fast = base, slow = base;
        suspension(fast, with_ride ? &ride : nullptr);
        plain::suspension(slow, with_ride ? &ride : nullptr);
        ASSERT_EQ(first_difference(fast, slow), "");

        fast = base, slow = base;
        wheel_spin(fast);
        plain::wheel_spin(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        view_follow(fast);
        plain::view_follow(slow);
        ASSERT_EQ(first_difference(fast, slow), "");

        fast = base, slow = base;
        brake_heat(fast, heat);
        plain::brake_heat(slow, heat);
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        tire_wear(fast, wear);
        plain::tire_wear(slow, wear);
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        wear_flags(fast, wear, mode);
        plain::wear_flags(slow, wear, mode);
        ASSERT_EQ(first_difference(fast, slow), "");

        // The start value varies with n over 97 steps, from 0.1 to 0.196, so the flaps do not meet
        // the same random numbers on successive cars.
        torv::Vu0Random rf;
        rf.init(0.1f + static_cast<float>(n % 97) * 1e-3f);
        // Copied after init, so both sides draw the same numbers from the same state.
        torv::Vu0Random rs = rf;
        fast = base, slow = base;
        flaps(fast, rf);
        plain::flaps(slow, rs);
        ASSERT_EQ(first_difference(fast, slow), "");
        // Equal cars are not enough: a draw whose value happens to have no effect would go
        // unnoticed here and shift the numbers of later calls. Equal states show that both sides
        // drew equally often.
        ASSERT_EQ(rf.r, rs.r);
        // Kinds 0 and 15 are the ends of an axle's 16 records; 16 and 255 lie past them and test
        // how larger kinds are brought back into the table.
        for (int i = 0; i < 4; ++i)
            for (std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{15}, std::uint8_t{16}, std::uint8_t{255}})
                ASSERT_EQ(tire_record_index(base.p, i, kind), plain::record_index(base.p, i, kind));
    }
}

// Ground contact on the synthetic road.

// A level car at (x, -z) with its hubs at the corners of a 2 m by 1.5 m box.
Car on_road(float x, float z, Program release = Program::ntsc_u) {
    Car car{};
    car.emulation = torv::sim::own_behaviour(release);
    // The road's z axis runs against the car's y axis, so a car meant for road z stands at y = -z.
    // ground_contact turns the sign back when it forms its query point.
    car.pos = {from_host(x), from_host(-z), from_host(1.5f)};
    const float hx[4] = {1, 1, -1, -1}, hy[4] = {0.75f, -0.75f, 0.75f, -0.75f};
    for (int i = 0; i < 4; ++i) {
        car.w[i].hub = {from_host(hx[i]), from_host(hy[i]), from_host(-0.3f)};
        // A ramp of 1 leaves the bumps at full size. With the zero of a fresh car, a surface that
        // scales by the ramp would show no bump.
        car.w[i].speed_ramp = kOneF;
    }
    return car;
}

// Wave rates of 1 and everything else zero. The zero scales mean no bump on any surface until a
// test sets a scale, so tests that use this as it stands look at flags and counts alone.
SurfaceBumps flat_bumps() {
    SurfaceBumps b{};
    for (int s = 0; s < 16; ++s) b.rates[s] = from_host(1.0f);
    return b;
}

TEST(GroundContact, AWheelWithNoGroundKeepsItsHeightAndSurfaceWithNoBump) {
    // With the body half a metre past the start and the hubs 1 m before and behind it, the front
    // wheels stand 1.5 m into the road and the rear ones half a metre before its start.
    Car car = on_road(kelv::test::kPhaseRoadX0 + 0.5f, 0);
    SurfaceBumps b = flat_bumps();
    b.scales.fill(from_host(0.01f));
    // Values the road would not give, set on all four wheels: on a miss they must survive, and on
    // a hit they must be replaced. The bump is the exception, as it must be cleared on a miss.
    for (auto& w : car.w) {
        w.ground0 = w.ground = from_host(42.0f);
        w.surface = 9;
        w.bump = from_host(0.5f);
    }
    const GroundCounts c = ground_contact(car, ground(), b, true);
    // Wheels 2 and 3 lie behind the road's start.
    EXPECT_NE(car.g[2].miss, 0);
    EXPECT_NE(car.g[3].miss, 0);
    ASSERT_EQ(car.g[0].miss, 0);
    for (int i : {2, 3}) {
        EXPECT_EQ(car.w[i].ground0.bits, from_host(42.0f).bits);
        EXPECT_EQ(car.w[i].ground.bits, from_host(42.0f).bits);
        EXPECT_EQ(car.w[i].surface, 9);
        EXPECT_EQ(car.w[i].bump.bits, 0u);
    }
    // A wheel that finds ground takes the contact's height, replacing the 42 set above.
    EXPECT_EQ(car.w[0].ground0.bits, car.g[0].height.bits);
    EXPECT_NE(car.w[0].bump.bits, 0u);
    // Only the two wheels that found ground are counted; a miss adds nothing to the count.
    EXPECT_EQ(c.flagged, 2u);
    // The query point: the hub plus the body, the third axis negated (the query sets the height).
    EXPECT_EQ(car.g[1].x.bits, ee::add(car.w[1].hub.x, car.pos.x).bits);
    EXPECT_EQ(car.g[1].z.bits, flip(ee::add(car.w[1].hub.y, car.pos.y)).bits);
    // The car's road segment is that of wheel 0's contact, not a vote among the four.
    EXPECT_EQ(car.road_seg, car.g[0].seg);
}

TEST(GroundContact, RemappedSurfaceInTheWheelRawMaterialForSoftAndCounts) {
    // x -20 lies in the second band (columns 4..7 from x -50: -30 to -10): material 7, flags 2.
    Car car = on_road(-20, 0);
    SurfaceBumps b = flat_bumps();
    // The soft entry is set for the raw material 7 and cleared for the remapped surface 12. A
    // lookup by the wrong one of the two would count no soft wheels instead of four.
    b.soft[7] = 1;  // soft by the raw material
    b.soft[12] = 0;
    const GroundCounts c = ground_contact(car, ground(), b, true);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(car.g[i].miss, 0) << i;
        EXPECT_EQ(car.g[i].material, 7);
        EXPECT_EQ(car.w[i].surface, 12) << i;
        EXPECT_EQ(car.w[i].surface_flags, 2);
        // surface_index does the same remapping from the contact alone, so it must agree with what
        // was stored in the wheel.
        EXPECT_EQ(surface_index(car.g[i]), 12);
    }
    EXPECT_EQ(c.soft, 4u);
    EXPECT_EQ(c.flagged, 0u);
    // Bit 4 of x535 follows the flagged count and the flag: none here, so it is cleared.
    car.x535 = 0xFF;
    ground_contact(car, ground(), b, true);
    // Starting from all bits set shows that bit 4 alone is cleared: 0xFF becomes 0xEF.
    EXPECT_EQ(car.x535, 0xEF);
}

TEST(GroundContact, MaterialsAboveFifteenWrapForBumpsAndSoftness) {
    // The third band (x -10 to 10): material 0x13, read as 3 for the tables.
    Car car = on_road(0, 0);
    SurfaceBumps b = flat_bumps();
    // Only entry 3 gets a scale and a soft mark. Material 0x13 is 19, and 19 modulo 16 is 3, so a
    // bump and a soft count can come only from the wrapped index.
    b.scales[3] = from_host(0.01f);
    b.soft[3] = 5;
    const GroundCounts c = ground_contact(car, ground(), b, false);
    EXPECT_EQ(c.soft, 4u);
    for (int i = 0; i < 4; ++i) {
        // The wheel keeps the full 0x13. The wrap belongs to the table lookups and must not leak
        // into the stored surface, which other steps read as well.
        EXPECT_EQ(car.w[i].surface, 0x13);
        const F v = bump_wave(0, car.g[i].x, car.g[i].z, b.rates[3]);
        EXPECT_EQ(car.w[i].bump.bits, ee::mul(v, b.scales[3]).bits) << i;
    }
}

TEST(GroundContact, FlaggedGroundSetsBitFourOnlyWithTheFlag) {
    // The first band (x -50 to -30): material 3 on flagged ground.
    struct Case {
        bool flag;
        std::uint8_t before, after;
    };
    // Two cases start with bit 4 in the opposite state and the other bits clear, two with the
    // other bits set. Together they show that the bit is both set and cleared, and that its
    // neighbours are left alone.
    for (const Case k : {Case{true, 0x00, 0x10}, Case{false, 0x10, 0x00}, Case{true, 0xEF, 0xFF}, Case{false, 0xFF, 0xEF}}) {
        Car car = on_road(-40, 0);
        car.x535 = k.before;
        const GroundCounts c = ground_contact(car, ground(), flat_bumps(), k.flag);
        // The count does not depend on the flag; the flag decides only whether bit 4 follows from
        // the count.
        EXPECT_EQ(c.flagged, 4u);
        EXPECT_EQ(car.x535, k.after) << k.flag;
    }
}

TEST(GroundContact, BumpWaveKindsAmplitudeAndSpeedRamp) {
    // A negative sum: kind 1 gives its square negated, other kinds the sum itself.
    const F z = from_host(2.5f);
    // With x = 0 the sum is sin 0 + cos 2.5, about -0.80, so kind 1 gives about -0.64. A plain
    // square would lose the sign and turn the dip into a bump.
    const F r = bump_wave(0, F{}, z, kOneF);
    ASSERT_LT(ee::to_host(r), 0.0f);
    EXPECT_EQ(bump_wave(1, F{}, z, kOneF).bits, flip(ee::mul(r, r)).bits);
    EXPECT_EQ(bump_wave(-1, F{}, z, kOneF).bits, r.bits);
    EXPECT_EQ(bump_wave(2, F{}, z, kOneF).bits, r.bits);
    // The positive side: cos 0.5 is about 0.88, and kind 1 gives its plain square, about 0.77.
    const F p = bump_wave(0, F{}, from_host(0.5f), kOneF);
    ASSERT_GT(ee::to_host(p), 0.0f);
    EXPECT_EQ(bump_wave(1, F{}, from_host(0.5f), kOneF).bits, ee::mul(p, p).bits);

    // Amplitude 0 gives no bump whatever the rest; the ramp switch scales by the speed ramp.
    Car car = on_road(-40, 0);
    SurfaceBumps b = flat_bumps();
    // bytes_b holds the wave kind for the surface; the expected values below are therefore formed
    // with kind 1.
    b.bytes_b[3] = 1;
    ground_contact(car, ground(), b, false);
    for (const auto& w : car.w) EXPECT_EQ(w.bump.bits, 0u);
    b.scales[3] = from_host(0.01f);
    // bytes_a is the switch that makes the bump grow with the wheel's speed ramp.
    b.bytes_a[3] = 1;
    // Ramps of 0, 0.25, 0.5 and 0.75, so a ramp taken from the wrong wheel gives a wrong bump.
    for (int i = 0; i < 4; ++i) car.w[i].speed_ramp = from_host(0.25f * static_cast<float>(i));
    ground_contact(car, ground(), b, false);
    // Tested as a zero of either sign, since a ramp of 0 times a negative wave gives -0.
    EXPECT_TRUE(ee::is_zero(car.w[0].bump));  // a ramp of 0
    for (int i = 1; i < 4; ++i) {
        const F v = bump_wave(1, car.g[i].x, car.g[i].z, b.rates[3]);
        // Wave times ramp first, then the scale. Rounding depends on the grouping, so a bit
        // comparison needs the products in the same order as the step forms them.
        EXPECT_EQ(car.w[i].bump.bits, ee::mul(ee::mul(v, car.w[i].speed_ramp), b.scales[3]).bits) << i;
    }
}

TEST(GroundContact, WaveKindOneOfMinusAHalfIsMinusAQuarter) {
    // sin(n x) + cos(n z) = -0.5 exactly: x = 0, and a wave number and z found near
    // cos(2 pi / 3) by stepping both a unit at a time.
    const F minus_half = from_host(-0.5f);
    // Declared outside the loops because the values at the hit are needed after them. Both loop
    // conditions test found before the body runs again, so n and z still hold the matching pair.
    F n{}, z{};
    bool found = false;
    for (std::uint32_t k = 0; k < 64 && !found; ++k)
        for (int j = -400; j <= 400 && !found; ++j) {
            n = F{kOneF.bits + k};
            z = F{static_cast<std::uint32_t>(static_cast<int>(from_host(2.0943951f).bits) + j)};
            found = bump_wave(0, F{}, z, n).bits == minus_half.bits;
        }
    // Without a hit the checks below would run on a pair that does not give -0.5 and would prove
    // nothing, so the test stops here.
    ASSERT_TRUE(found);
    EXPECT_EQ(bump_wave(1, F{}, z, n).bits, from_host(-0.25f).bits);
    EXPECT_EQ(bump_wave(-1, F{}, z, n).bits, minus_half.bits);
}

// Terrain factor and suspension.

TEST(Suspension, TerrainFactorIsOneExactlyWhenTheZComponentsAreEqual) {
    Car car{};
    for (float z : {1.0f, 0.9f, 0.70710677f, 0.3f}) {
        // The factor compares the car's up axis with the ground's. The heights tried run from
        // level to steeply tilted, and equality must give exactly 1 at each of them.
        car.up.z = car.ground_up.z = from_host(z);
        terrain_factor(car);
        EXPECT_EQ(car.terrain.bits, kOneF.bits) << z;
        // One unit in the last place lower is already unequal: the factor has no tolerance band
        // round 1.
        car.ground_up.z = F{car.up.z.bits - 1};
        terrain_factor(car);
        EXPECT_NE(car.terrain.bits, kOneF.bits) << z;
    }
}

TEST(Suspension, AWheelExactlyAtItsBumpLimitIsNotMarked) {
    Car car{};
    car.p.susp[0].bump_limit = from_host(0.05f);
    car.p.susp[1].bump_limit = from_host(-0.02f);
    // Wheel 0 stands exactly at its limit and wheel 1 one unit below it; wheel 2 is at the rear
    // limit and wheel 3 below it. A wheel is marked only when strictly below, so bits 1 and 3 are
    // set.
    car.susp_x = {from_host(0.05f), F{from_host(0.05f).bits - 1}, from_host(-0.02f), from_host(-0.03f)};
    EXPECT_EQ(bump_mask(car, 0), 0x2u | 0x8u);
    // The second argument's bits stay and the marks are added to them: 0xF0F0 with 0xA gives
    // 0xF0FA.
    EXPECT_EQ(bump_mask(car, 0xF0F0u), 0xF0F0u | 0xAu);
    // terrain_factor marks from the coordinates it sets.
    car.up.z = car.ground_up.z = kOneF;
    // With no radius, no offset, a level car and the body at the height of the ground, the other
    // terms cancel and the coordinate is minus the bump. A bump of -0.05 thus gives a coordinate
    // of +0.05.
    car.p.tire_radius = {F{}, F{}};
    car.p.susp[0].offset = car.p.susp[1].offset = F{};
    car.pos.z = from_host(0.5f);
    for (int i = 0; i < 4; ++i) car.w[i].ground0 = from_host(0.5f);
    car.w[0].bump = flip(from_host(0.05f));  // at the limit
    car.w[1].bump = flip(from_host(0.04f));  // below it
    car.w[2].bump = flip(from_host(-0.02f)); // at the limit
    car.w[3].bump = flip(from_host(-0.01f)); // above it
    terrain_factor(car);
    EXPECT_EQ(car.susp_x[0].bits, from_host(0.05f).bits);
    // Coordinates 0.05 and 0.04 against the front limit 0.05, and -0.02 and -0.01 against the rear
    // limit -0.02: only wheel 1 lies below its own.
    EXPECT_EQ(car.bump_mask, 0x2);
}

// The two steer ratios differ, and so do the axles' cambers and gains, so taking the wrong entry
// changes the result.
Params camber_params() {
    Params p{};
    p.camber = {from_host(-0.01f), from_host(-0.02f)};
    p.camber_gain = {from_host(0.5f), from_host(0.25f)};
    p.steer_ratio = {from_host(0.25f), from_host(0.5f)};
    p.steer_camber = from_host(0.125f);
    return p;
}

TEST(Suspension, SteeringCamberOnTheFrontWheelsByTheSignOfTheProduct) {
    const F t = from_host(0.04f), c = from_host(0.5f);
    Params p = camber_params();
    // Camber at this travel before steering: the front gets -0.01 + 0.5 x 0.04 = 0.01. The sum is
    // formed the way the step forms it, so the bits can be compared.
    const F g0 = ee::add(p.camber[0], ee::mul(p.camber_gain[0], t));
    const F g1 = ee::add(p.camber[1], ee::mul(p.camber_gain[1], t));
    // 0.5 x 0.125 = 0.0625. Wheel 0 then gets 0.01 + 0.0625 x 0.25 = 0.025625, and wheel 1 gets
    // 0.01 - 0.0625 x 0.5 = -0.02125.
    const F a = ee::mul(c, p.steer_camber);
    // Rear wheels never get steering camber.
    EXPECT_EQ(wheel_camber(p, 2, c, t).bits, g1.bits);
    EXPECT_EQ(wheel_camber(p, 3, c, t).bits, g1.bits);
    // A positive product: wheel 0 by ratio 0 added, wheel 1 by ratio 1 taken off.
    EXPECT_EQ(wheel_camber(p, 0, c, t).bits, ee::add(g0, ee::mul(a, p.steer_ratio[0])).bits);
    EXPECT_EQ(wheel_camber(p, 1, c, t).bits, ee::sub(g0, ee::mul(a, p.steer_ratio[1])).bits);
    // A negative steer_camber swaps the ratios even for the same command.
    p.steer_camber = flip(p.steer_camber);
    const F b = ee::mul(c, p.steer_camber);
    // The product is now -0.0625, and the two front wheels trade the values they had before: wheel
    // 0 gets 0.01 - 0.03125 = -0.02125 and wheel 1 gets 0.025625. Swapping the ratios with the
    // sign is what keeps left and right steering mirror images.
    EXPECT_EQ(wheel_camber(p, 0, c, t).bits, ee::add(g0, ee::mul(b, p.steer_ratio[1])).bits);
    EXPECT_EQ(wheel_camber(p, 1, c, t).bits, ee::sub(g0, ee::mul(b, p.steer_ratio[0])).bits);
    // None at all with a zero steer_camber (of either sign, or a denormal).
    for (F z : {F{}, kMinusZero, F{0x00000123u}}) {
        p.steer_camber = z;
        EXPECT_EQ(wheel_camber(p, 0, c, t).bits, g0.bits);
        EXPECT_EQ(wheel_camber(p, 1, c, t).bits, g0.bits);
    }
}

TEST(Suspension, AZeroSwingArmGivesTheStaticHalfTrackNegativeOnTheEvenWheels) {
    Params p{};
    p.half_track = {from_host(0.75f), from_host(0.74f)};
    const torv::sim::Behaviour b = torv::sim::own_behaviour(Program::ntsc_u);
    // The denormal must count as no arm, like the two zeros; the travel then has no influence at
    // all, whatever its sign.
    for (F arm : {F{}, kMinusZero, F{0x00000001u}}) {
        p.swing_arm = {arm, arm};
        for (float t : {0.0f, 0.1f, -0.3f}) {
            EXPECT_EQ(hub_half_track(b, p, 0, from_host(t)).bits, flip(p.half_track[0]).bits);
            EXPECT_EQ(hub_half_track(b, p, 1, from_host(t)).bits, p.half_track[0].bits);
            EXPECT_EQ(hub_half_track(b, p, 2, from_host(t)).bits, flip(p.half_track[1]).bits);
            EXPECT_EQ(hub_half_track(b, p, 3, from_host(t)).bits, p.half_track[1].bits);
        }
    }
    // On an arm the wheel moves in: a shorter half track for any travel but zero.
    p.swing_arm = {from_host(0.5f), from_host(0.5f)};
    EXPECT_LT(ee::to_host(hub_half_track(b, p, 1, from_host(0.1f))), 0.75f);
    // Wheel 0 lies on the negative side, so moving in means a larger number here, not a smaller
    // one.
    EXPECT_GT(ee::to_host(hub_half_track(b, p, 0, from_host(0.1f))), -0.75f);
}

// The coordinate grows as the wheel drops: the bump limit -0.05 lies below the knee 0.02, then
// come the static 0.05 and the full droop 0.15. The bump and rebound constants differ, so a mix-up
// of the two sides shows in the force.
Suspension spring_fixture() {
    Suspension s{};
    s.knee = from_host(0.02f);
    s.bump_limit = from_host(-0.05f);
    s.droop = from_host(0.15f);
    s.x_static = from_host(0.05f);
    s.k = from_host(30000.0f);
    s.k2 = from_host(400000.0f);
    s.preload = from_host(2000.0f);
    s.bump_t = from_host(0.01f);
    s.bump_o = from_host(50.0f);
    s.bump_g = from_host(3000.0f);
    s.reb_t = from_host(0.02f);
    s.reb_o = from_host(80.0f);
    s.reb_g = from_host(4000.0f);
    s.anti_roll = from_host(100000.0f);
    s.bump_damping = from_host(1000.0f);
    return s;
}

TEST(Suspension, BeyondFullDroopNoLoadAndMinusPreload) {
    const Suspension s = spring_fixture();
    Wheel w{};
    w.susp = from_host(0.1f);
    // Values that must be overwritten: a step that returned early without clearing them would
    // leave 123 behind.
    w.damper_v = w.damper_f = w.load = from_host(123.0f);
    // One unit above the droop limit is the smallest coordinate that counts as off the ground.
    wheel_suspension(w, s, from_host(60.0f), F{s.droop.bits + 1}, nullptr, nullptr, 0);
    EXPECT_EQ(w.load.bits, 0u);
    EXPECT_EQ(w.susp.bits, s.droop.bits);
    EXPECT_EQ(w.damper_v.bits, 0u);
    EXPECT_EQ(w.damper_f.bits, 0u);
    // Past the limit the spring force is set to minus the preload, -2000, and is not taken from
    // the travel.
    EXPECT_EQ(w.spring_f.bits, flip(s.preload).bits);
    // At the droop exactly the wheel still bears on its spring.
    wheel_suspension(w, s, from_host(60.0f), s.droop, nullptr, nullptr, 0);
    // The limit itself still belongs to the spring: -0.15 x 30000 = -4500, not the -2000 of a
    // hanging wheel.
    EXPECT_EQ(w.spring_f.bits, ee::mul(flip(s.droop), s.k).bits);
}

TEST(Suspension, LinearAboveTheKneeProgressiveBelowAndClampedAtTheBumpLimit) {
    const Suspension s = spring_fixture();
    const F inv_dt = from_host(60.0f);
    struct Case {
        float x;
        bool progressive;
    };
    // 0.02 is the knee itself and still linear, -600. Below it the square of the distance to the
    // knee is added: at 0 that is 0.02 squared x 400000 = 160, and at -0.04 it is 1200 + 1440 =
    // 2640.
    for (const Case c : {Case{0.1f, false}, Case{0.02f, false}, Case{0.0f, true}, Case{-0.04f, true}}) {
        Wheel w{};
        // The previous coordinate equals the new one, so the wheel has no damper velocity and the
        // case is about the spring alone.
        w.susp = from_host(c.x);
        wheel_suspension(w, s, inv_dt, from_host(c.x), nullptr, nullptr, 2);
        const F linear = ee::mul(flip(from_host(c.x)), s.k);
        if (!c.progressive) {
            EXPECT_EQ(w.spring_f.bits, linear.bits) << c.x;
        } else {
            const F d = ee::sub(from_host(c.x), s.knee);
            EXPECT_EQ(w.spring_f.bits, ee::add(linear, ee::mul(ee::mul(d, d), s.k2)).bits) << c.x;
        }
    }
    // Below the bump limit: the spring uses the limit, the damper the unclamped coordinate.
    Wheel w{};
    w.susp = from_host(-0.05f);
    const F x = from_host(-0.08f);
    wheel_suspension(w, s, inv_dt, x, nullptr, nullptr, 0);
    EXPECT_EQ(w.susp.bits, s.bump_limit.bits);
    const F d = ee::sub(s.bump_limit, s.knee);
    // 0.05 x 30000 + 0.07 squared x 400000 = 1500 + 1960 = 3460, as if the wheel stood at its
    // limit.
    EXPECT_EQ(w.spring_f.bits, ee::add(ee::mul(flip(s.bump_limit), s.k), ee::mul(ee::mul(d, d), s.k2)).bits);
    // (-0.08 + 0.05) x 60 = -1.8. Taking the clamped coordinate instead would give 0, and the
    // damper would vanish just when the wheel strikes its stop.
    EXPECT_EQ(w.damper_v.bits, ee::mul(ee::sub(x, from_host(-0.05f)), inv_dt).bits);
}

TEST(Suspension, DamperVelocitiesBeyondOneSaturate) {
    const Suspension s = spring_fixture();
    // Velocities just past 1, far past it and enormous, in both directions, must give the same
    // force as 1 itself.
    for (float v : {1.5f, 40.0f, 1e30f}) {
        EXPECT_EQ(damper_force(s, from_host(v)).bits, damper_force(s, kOneF).bits) << v;
        EXPECT_EQ(damper_force(s, from_host(-v)).bits, damper_force(s, flip(kOneF)).bits) << v;
    }
    // Below the limit the force must still depend on the velocity; otherwise a constant force
    // would pass the loop above.
    EXPECT_NE(damper_force(s, from_host(0.5f)).bits, damper_force(s, kOneF).bits);
    // The bump side: bump_o + bump_g sqrt(|v| - bump_t); the rebound side negated.
    EXPECT_EQ(damper_force(s, flip(kOneF)).bits, ee::add(s.bump_o, ee::mul(s.bump_g, ee::sqrt(ee::sub(kOneF, s.bump_t)))).bits);
    // The rebound side with its own constants: -80 - 4000 x sqrt(0.98), about -4040.
    EXPECT_EQ(damper_force(s, kOneF).bits,
              ee::add(flip(s.reb_o), flip(ee::mul(s.reb_g, ee::sqrt(ee::sub(kOneF, s.reb_t))))).bits);
    // A zero velocity of either sign is on the rebound side.
    EXPECT_EQ(damper_force(s, kMinusZero).bits, damper_force(s, F{}).bits);
}

TEST(Suspension, EqualTravelGivesNoAntiRollAndTheForceKeepsTheSign) {
    const Suspension s = spring_fixture();
    for (float x : {0.0f, 0.05f, -0.03f}) EXPECT_TRUE(ee::is_zero(anti_roll(from_host(x), from_host(x), s))) << x;
    const F l = from_host(0.05f), r = from_host(0.01f);
    // Exchanging the two sides must turn only the sign, to the last bit; otherwise an axle would
    // answer left and right roll differently.
    EXPECT_EQ(anti_roll(l, r, s).bits, flip(anti_roll(r, l, s)).bits);
    EXPECT_GT(ee::to_host(anti_roll(l, r, s)), 0.0f);
}

TEST(Suspension, TheSpringRateComesThroughThePodSpringOnlyWithACar) {
    const Suspension s = spring_fixture();
    Car car{};
    car.p.special = 1;
    car.emulation.overrides[static_cast<std::size_t>(torv::sim::Rule::special1_springs)] = 3;
    car.later.special[0] = 10; // wheel 1 of car 0: threshold 7, so its spring is cut
    Wheel with_car{}, without{}, standing{};
    // The same spring and coordinate three times: with a car whose spring is cut, with no car, and
    // with a car whose count is 0. The null car pointer is what leaves the rate untouched in the
    // second.
    wheel_suspension(with_car, s, from_host(60.0f), from_host(0.05f), nullptr, &car, 1);
    wheel_suspension(without, s, from_host(60.0f), from_host(0.05f), nullptr, nullptr, 1);
    car.later.special[0] = 0;
    wheel_suspension(standing, s, from_host(60.0f), from_host(0.05f), nullptr, &car, 1);
    // Written as a product with a rate of k x 0, not as a plain zero, because the result is -0 and
    // the comparison is by bits.
    EXPECT_EQ(with_car.spring_f.bits, ee::mul(flip(from_host(0.05f)), ee::mul(s.k, F{})).bits);
    EXPECT_EQ(without.spring_f.bits, standing.spring_f.bits);
    EXPECT_EQ(without.spring_f.bits, ee::mul(flip(from_host(0.05f)), s.k).bits);
}

TEST(Suspension, TheKindSevenRideActsOnlyWithTheSwitchAndSpecialSeven) {
    Car car{};
    car.p.susp = {spring_fixture(), spring_fixture()};
    car.p.xe54 = car.p.xe58 = kOneF;
    car.speed = from_host(30.0f);
    Kind7Ride ride{};
    ride.values = {from_host(0.05f), from_host(20000.0f), from_host(2.0f), from_host(2.5f), from_host(0.02f), from_host(10.0f),
                   from_host(20.0f)};
    const F x = from_host(0.0f);
    const F force = kind7_ride_force(car, 0, x, ride);
    // A force of zero would make the acting and the idle cases below look the same.
    ASSERT_NE(force.bits, 0u);
    struct Case {
        std::uint8_t present, special;
        bool acts;
    };
    // Present values 1 and 3 act while 2 and 0 do not, so its lowest bit is the switch. With the
    // switch on, any special but 7 tried here still gets nothing.
    for (const Case c : {Case{1, 7, true}, Case{3, 7, true}, Case{2, 7, false}, Case{0, 7, false}, Case{1, 1, false},
                         Case{1, 0, false}}) {
        ride.present = c.present;
        car.p.special = c.special;
        Wheel with{}, bare{};
        wheel_suspension(with, car.p.susp[0], from_host(60.0f), x, &ride, &car, 0);
        wheel_suspension(bare, car.p.susp[0], from_host(60.0f), x, nullptr, &car, 0);
        // The ride's force goes into the damper force, so it is the difference between the two
        // wheels' damper_f that shows it.
        if (c.acts) EXPECT_EQ(with.damper_f.bits, ee::add(bare.damper_f, force).bits) << int(c.present) << int(c.special);
        else EXPECT_EQ(with.damper_f.bits, bare.damper_f.bits) << int(c.present) << int(c.special);
    }
    // The lift: none at or below the start speed, complete from the full speed on.
    car.speed = ride.values[5];
    const F none = kind7_ride_force(car, 2, from_host(0.1f), ride);
    EXPECT_EQ(none.bits, 0u);
    car.speed = ride.values[6];
    const F full = kind7_ride_force(car, 2, from_host(0.1f), ride);
    // At the full speed the lift is minus the rear spring rate times entry 4: -(30000 x 0.02) =
    // -600. The zero at the start speed shows that nothing else adds to the force at this
    // coordinate.
    EXPECT_EQ(full.bits, flip(ee::mul(car.p.susp[1].k, ride.values[4])).bits);
}

// Wheel spin and view.

class SpinReleases : public kelv::test::EachRelease {
protected:
    // A full turn, 2 pi, as the release itself holds it: from release 6 on the constant is one
    // unit in the last place smaller. Wrap results depend on that bit, so expected values must use
    // this and not a host constant.
    F turn() const { return GetParam() >= 6 ? F{0x40C90FDAu} : F{0x40C90FDBu}; }
    Car car() const {
        Car c{};
        c.emulation = torv::sim::own_behaviour(release());
        c.dt = from_host(1.0f / 60.0f);
        // An inverse radius of 3 turns a rim speed into three times as many radians a second.
        c.p.inv_tire_radius = {from_host(3.0f), from_host(3.0f)};
        c.p.max_lock = from_host(0.6f);
        return c;
    }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, SpinReleases, kelv::test::eight_releases());

TEST_P(SpinReleases, HeadingsWrapOnceByAWholeTurn) {
    Car c = car();
    c.heading = turn();
    // The previous heading is moved by the same turn as the heading, even though that makes it
    // negative: 6.2 - 6.283 is about -0.083. This keeps the difference between the two; wrapping
    // it by itself would make the car seem to spin round between two steps.
    c.prev.heading = from_host(6.2f);
    wheel_spin(c);
    EXPECT_EQ(c.heading.bits, 0u);
    EXPECT_EQ(c.prev.heading.bits, ee::sub(from_host(6.2f), turn()).bits);
    // Two turns become one, wrapped further only on the next call.
    c.heading = ee::add(turn(), turn());
    wheel_spin(c);
    EXPECT_EQ(c.heading.bits, turn().bits);
    wheel_spin(c);
    EXPECT_EQ(c.heading.bits, 0u);
    // The negative side is inclusive as well: exactly minus one turn goes to +0.
    c.heading = flip(turn());
    wheel_spin(c);
    EXPECT_EQ(c.heading.bits, 0u);
    // One unit short of a turn is left as it is, so the wrap begins exactly at the turn.
    c.heading = F{turn().bits - 1};
    wheel_spin(c);
    EXPECT_EQ(c.heading.bits, turn().bits - 1);
}

TEST_P(SpinReleases, AWheelSpinningSeveralTurnsIsWrappedAsOftenAsNeeded) {
    Car c = car();
    c.w[0].rim_speed = from_host(1000.0f);  // 3000 rad/s: 50 rad a step, about eight turns
    c.w[1].rim_speed = from_host(-1000.0f);
    c.prev.spin = {from_host(0.5f), from_host(0.5f), F{}, F{}};
    wheel_spin(c);
    // 1000 x 3 / 60 = 50 rad, formed in the order the step uses. Seven turns are about 43.98,
    // which leaves about 6.02; the previous spin goes from 0.5 to about -43.48.
    const F step = ee::mul(ee::mul(c.w[0].rim_speed, c.p.inv_tire_radius[0]), c.dt);
    F spin = step, prev = from_host(0.5f);
    int wraps = 0;
    while (ee::compare(spin, turn()) >= 0) spin = ee::sub(spin, turn()), prev = ee::sub(prev, turn()), ++wraps;
    EXPECT_EQ(wraps, 7);
    EXPECT_EQ(c.w[0].spin.bits, spin.bits);
    EXPECT_EQ(c.prev.spin[0].bits, prev.bits);
    // Wheel 1 turns backwards and is wrapped upwards: it ends between minus one turn and zero, and
    // its previous spin rises by seven turns to about 44.5.
    EXPECT_LT(ee::to_host(c.w[1].spin), 0.0f);
    EXPECT_GT(ee::to_host(c.w[1].spin), -ee::to_host(turn()));
    EXPECT_GT(ee::to_host(c.prev.spin[1]), 40.0f);
}

TEST_P(SpinReleases, ARaceHoldStopsTheWheelsButStillWraps) {
    Car c = car();
    c.race_hold = 1;
    // Without the hold this would add 30 x 3 / 60 = 1.5 rad to the spin, which must stay at 1.
    c.w[0].rim_speed = from_host(30.0f);
    c.w[0].spin = from_host(1.0f);
    c.w[1].spin = ee::add(turn(), from_host(1.0f));
    c.w[2].spin = flip(ee::add(turn(), turn()));
    wheel_spin(c);
    EXPECT_EQ(c.w[0].spin.bits, from_host(1.0f).bits);
    EXPECT_EQ(c.w[1].spin.bits, ee::sub(ee::add(turn(), from_host(1.0f)), turn()).bits);
    EXPECT_TRUE(ee::is_zero(c.w[2].spin));
    // Both turns were added to the previous spin too, one after the other, since the rounding of
    // two additions need not equal that of one.
    EXPECT_EQ(c.prev.spin[2].bits, ee::add(ee::add(F{}, turn()), turn()).bits);
}

TEST_P(SpinReleases, HugeAnglesEndTheWrapLoops) {
    // A turn no longer changes these: the loops stop where they stand.
    Car c = car();
    // The last value is a NaN on the host but an ordinary, very large number in the EE's
    // arithmetic, so the loop cannot rely on the host's comparisons to stop.
    for (F huge : {from_host(1e20f), from_host(-3e9f), F{0x7F7FFFFFu}, F{0xFF7FFFFFu}, F{0x7FFFFFFFu}}) {
        c.w[0].spin = huge;
        c.w[0].rim_speed = F{};
        c.prev.spin[0] = from_host(1.0f);
        wheel_spin(c);
        EXPECT_EQ(c.w[0].spin.bits, huge.bits);
        // The unchanged previous spin shows that no turn was taken: it is small enough that even
        // one would have moved it.
        EXPECT_EQ(c.prev.spin[0].bits, from_host(1.0f).bits);
    }
    // Large but still movable: wrapped down to within a turn in finite steps.
    c.w[0].spin = from_host(1000.0f);
    wheel_spin(c);
    EXPECT_LT(ee::to_host(c.w[0].spin), 6.3f);
}

TEST_P(SpinReleases, LargeAnglesWrapAsTurnByTurnDoes) {
    // The library takes the turns within a binade together; the plain form one at a time.
    kelv::test::PhaseRandom random(30810u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 120; ++n) {
        Car c = car();
        // The hold keeps the wheels from turning, so the wrap is all that changes the spin.
        c.race_hold = 1;
        for (int i = 0; i < 4; ++i) {
            // The first four rounds use magnitudes from 2^24 to 2^27, where a turn is close to
            // being lost in the rounding; the later ones draw smaller magnitudes.
            const int e = n < 4 ? 24 + n : 3 + static_cast<int>(random.u(18));
            const float top = static_cast<float>(1 << e);
            c.w[i].spin = from_host((random.u(2) ? 1.0f : -1.0f) * (top + top * static_cast<float>(random.u(1000)) / 1000.0f));
            // Now and then the value is moved up by a few units in the last place, to reach low
            // bits that the coarse fraction above does not give.
            if (random.u(8) == 0) c.w[i].spin = F{c.w[i].spin.bits + random.u(5)};
            // The previous spin gets the same turns but rounds by its own size, so it is tried
            // equal to the spin, small, up to a million and in the billions. Turns taken together
            // must give the same bits for it as turns taken singly.
            switch (random.u(4)) {
            case 0: c.prev.spin[i] = c.w[i].spin; break;
            case 1: c.prev.spin[i] = random.f(-10, 10); break;
            case 2: c.prev.spin[i] = from_host(static_cast<float>(random.u(2000000)) - 1e6f); break;
            default: c.prev.spin[i] = random.f(-3e9f, 3e9f); break;
            }
        }
        Car slow = c;
        const Car start = c;
        wheel_spin(c);
        plain::wheel_spin(slow);
        ASSERT_EQ(first_difference(c, slow), "") << n;
        // From 2^27 on a turn no longer changes an angle; below, the wrap reaches one turn.
        for (int i = 0; i < 4; ++i) {
            // 134217728 is 2^27.
            if (std::fabs(ee::to_host(start.w[i].spin)) < 134217728.0f) {
                ASSERT_LT(std::fabs(ee::to_host(c.w[i].spin)), 6.3f) << n;
            }
        }
    }
}

TEST_P(SpinReleases, TheSteeringViewFollowsTheCommandOverTheLock) {
    struct Case {
        float cmd;
        std::uint32_t view;
    };
    Car c = car();
    const float lock = ee::to_host(c.p.max_lock);
    // The view runs from 0 at full positive lock through 0.5 at the centre to 1 at full negative
    // lock. Twice and five times the lock give the same ends, so it is held to that range.
    for (const Case k : {Case{lock, 0u}, Case{-lock, kOneF.bits}, Case{0.0f, 0x3F000000u}, Case{2 * lock, 0u},
                         Case{-5 * lock, kOneF.bits}}) {
        c.steer_cmd = from_host(k.cmd);
        // Set again before each call, so that the value saved as the previous view can be told
        // from the new one.
        c.steer_view = from_host(0.3f);
        wheel_spin(c);
        EXPECT_EQ(c.steer_view.bits, k.view) << k.cmd;
        EXPECT_EQ(c.prev.steer_view.bits, from_host(0.3f).bits);
    }
}

TEST_P(SpinReleases, DrawnPositionsAreSavedAndSetInTheDrawingFrame) {
    Car c = car();
    c.p.x54 = from_host(0.5f);
    c.pos = {from_host(10.0f), from_host(-20.0f), from_host(2.0f)};
    c.fwd = {from_host(0.6f), from_host(0.8f), F{}};
    c.ground_pos = {from_host(10.0f), from_host(-20.0f), from_host(1.5f)};
    c.ground_fwd = c.fwd;
    // Old drawn positions that the call must move into the previous ones before it writes the new;
    // in the other order the previous ground z would not be 6.
    c.draw_pos = {from_host(1.0f), from_host(2.0f), from_host(3.0f)};
    c.draw_ground = {from_host(4.0f), from_host(5.0f), from_host(6.0f)};
    wheel_spin(c);
    EXPECT_EQ(c.draw_pos_prev.h.bits, from_host(2.0f).bits);
    EXPECT_EQ(c.draw_ground_prev.z.bits, from_host(6.0f).bits);
    // The drawn point lies x54 behind the car's position along its forward axis: 10 - 0.5 x 0.6 =
    // 9.7.
    EXPECT_EQ(c.draw_pos.x.bits, ee::sub(c.pos.x, ee::mul(c.p.x54, c.fwd.x)).bits);
    EXPECT_EQ(c.draw_pos.h.bits, from_host(2.0f).bits);
    // The drawing frame has the height as its own component and the car's y negated as z: -(-20 -
    // 0.5 x 0.8) = 20.4.
    EXPECT_EQ(c.draw_pos.z.bits, ee::sub(F{}, ee::sub(c.pos.y, ee::mul(c.p.x54, c.fwd.y))).bits);
    EXPECT_EQ(c.draw_ground.h.bits, from_host(1.5f).bits);
}

TEST_P(SpinReleases, TheViewFollowerAtEquilibriumChangesNothing) {
    Car c = car();
    for (float h : {0.0f, 1.0f, -3.0f}) {
        c.heading = c.lag_heading = from_host(h);
        c.pitch = c.lag_pitch = from_host(0.1f);
        c.lag_heading_rate = c.lag_heading_acc = c.lag_pitch_rate = F{};
        const Car before = c;
        view_follow(c);
        // Even at rest the lagging heading passes through the release's own angle wrap, so the
        // expected value does too.
        EXPECT_EQ(c.lag_heading.bits, angle_wrap(before.lag_heading, c.emulation.follows(torv::sim::Rule::angle_wrap)).bits);
        EXPECT_TRUE(ee::is_zero(c.lag_heading_rate));
        EXPECT_TRUE(ee::is_zero(c.lag_heading_acc));
        EXPECT_TRUE(ee::is_zero(c.lag_heading_diff));
        EXPECT_TRUE(ee::is_zero(c.lag_pitch_diff));
        EXPECT_EQ(c.lag_pitch.bits, before.lag_pitch.bits);
    }
}

TEST_P(SpinReleases, TheViewFollowerGoesTheShortWayRoundNearPi) {
    Car c = car();
    c.heading = from_host(-3.1f);
    // The plain difference is -6.2 rad, while the short way across pi is about +0.083. A follower
    // that took the plain difference would swing the view almost a full turn backwards.
    c.lag_heading = from_host(3.1f);
    view_follow(c);
    // 0.083 rad ahead across the wrap: the rate turns positive, the stored acceleration is this
    // step's own.
    EXPECT_GT(ee::to_host(c.lag_heading_rate), 0.0f);
    EXPECT_GT(ee::to_host(c.lag_heading_acc), 0.0f);
    // 30 x 0.083 is about 2.5, so the bound of 3 leaves out the long way round and any doubled
    // step.
    EXPECT_LT(ee::to_host(c.lag_heading_acc), 3.0f);
    // The stored acceleration is the step's own, not the average over two steps.
    const Car before = c;
    view_follow(c);
    const F d = angle_diff(before.heading, before.lag_heading, c.emulation.follows(torv::sim::Rule::angle_wrap));
    // The follower's rule: 30 times the heading difference less 10 times the rate, both taken as
    // they stood before the step.
    const F own = ee::sub(ee::mul(d, from_host(30.0f)), ee::mul(before.lag_heading_rate, from_host(10.0f)));
    EXPECT_EQ(c.lag_heading_acc.bits, own.bits);
    EXPECT_NE(c.lag_heading_acc.bits, ee::add(before.lag_heading_acc, own).bits);
}

// Heat and wear.

TEST(BrakeWear, HeatStaysInZeroToOneAndMinusZeroStays) {
    Car car{};
    car.dt = from_host(1.0f / 60.0f);
    car.p.brake_torque = {from_host(3000.0f), from_host(2000.0f)};
    car.p.tire_radius = {from_host(0.3f), from_host(0.3f)};
    BrakeHeatConsts k;
    k.values = {from_host(0.001f), from_host(0.05f), from_host(5.0f), from_host(0.1f)};
    // Braked hard at 0.99 this wheel would pass 1 in the step, so it tests the upper limit. Wheel
    // 1 is not braked and has almost no heat left, so it tests the lower one.
    car.w[0].brake = kOneF, car.w[0].rim_speed = from_host(-60.0f), car.w[0].brake_heat = from_host(0.99f);
    car.w[1].brake = F{}, car.w[1].rim_speed = from_host(80.0f), car.w[1].brake_heat = from_host(0.001f);
    car.w[2].brake_heat = kMinusZero;
    car.w[2].rim_speed = F{};
    car.w[3].brake_heat = from_host(0.5f);
    brake_heat(car, k);
    EXPECT_EQ(car.w[0].brake_heat.bits, kOneF.bits);
    EXPECT_EQ(car.w[1].brake_heat.bits, 0u);
    // -0 cools by (k2 x k1) x (-0 + k3): negative, so held at +0. A heat gain of -0 and no
    // cooling make a step of -0, and -0 + -0 stays -0.
    EXPECT_EQ(car.w[2].brake_heat.bits, 0u);
    // With all constants zero but the first, which is -0, neither the heating nor the cooling adds
    // anything except a signed zero.
    BrakeHeatConsts none{};
    none.values[0] = kMinusZero;
    car.w[2].brake_heat = kMinusZero;
    brake_heat(car, none);
    EXPECT_EQ(car.w[2].brake_heat.bits, kMinusZero.bits);
    // Rolling backwards heats like rolling forwards.
    Car back = car, fwd = car;
    // Two copies that differ only in the sign of the rim speed must end with the same heat.
    back.w[3].brake = fwd.w[3].brake = from_host(0.5f);
    back.w[3].rim_speed = from_host(-20.0f);
    fwd.w[3].rim_speed = from_host(20.0f);
    brake_heat(back, k);
    brake_heat(fwd, k);
    EXPECT_EQ(back.w[3].brake_heat.bits, fwd.w[3].brake_heat.bits);
}

// A car on which all four wheels wear. The byte 77 is a mark: afterwards 0 means cleared, 77 means
// not touched, and anything else means computed.
Car wearing_car() {
    Car car{};
    car.dt = from_host(1.0f / 60.0f);
    car.p.wear_load_offset = {from_host(100.0f), from_host(100.0f)};
    car.p.wear_load_gain = {from_host(0.5f), from_host(0.5f)};
    for (auto& t : car.p.tire) t.wear_rate = from_host(0.5f);
    for (auto& w : car.w) {
        w.surface = 3;
        w.load = from_host(3000.0f);
        w.slip_intensity = from_host(0.8f);
        w.wear = from_host(1000.0f);
        w.wear_byte = 77;
    }
    return car;
}

// A limit other than zero is what switches wear on; a default WearParams has it off.
WearParams wear_on() {
    WearParams p{};
    p.wear_limit = from_host(300000.0f);
    p.grip_keep = from_host(0.5f);
    p.wear_scale = from_host(1.0f);
    return p;
}

TEST(BrakeWear, NoWearOnSurfaceOneOrWithoutLoad) {
    Car car = wearing_car();
    car.w[1].surface = 1;
    car.w[2].load = F{};
    car.w[3].load = F{0x00000010u};  // a denormal is no load
    tire_wear(car, wear_on());
    EXPECT_GT(ee::to_host(car.w[0].wear), 1000.0f);
    EXPECT_EQ(car.w[0].wear_byte, 102);  // 0.8 x 0.5 x 255
    for (int i = 1; i < 4; ++i) {
        // The wear that was built up stays, while the byte goes to 0, since it shows the present
        // step and not the sum.
        EXPECT_EQ(car.w[i].wear.bits, from_host(1000.0f).bits) << i;
        EXPECT_EQ(car.w[i].wear_byte, 0) << i;
    }
    // The slip intensity is capped; so is the shown byte.
    car = wearing_car();
    // Without the cap the byte would come from 3 x 2 x 255, far more than eight bits hold.
    car.w[0].slip_intensity = from_host(3.0f);
    for (auto& t : car.p.tire) t.wear_rate = from_host(2.0f);
    tire_wear(car, wear_on());
    EXPECT_EQ(car.w[0].wear_byte, 255);
}

TEST(BrakeWear, WearOffLeavesEverythingAndBitTenClearsOnlyTheBytes) {
    Car car = wearing_car();
    const Car before = car;
    // Wear that is off returns before anything is written, so even the marks of 77 remain.
    tire_wear(car, WearParams{});
    EXPECT_EQ(first_difference(car, before), "");
    // This is the bit that ground_contact sets when wheels stand on flagged ground and its flag is
    // on; here it stops the wear and clears the bytes.
    car.x535 = 0x10;
    tire_wear(car, wear_on());
    for (const auto& w : car.w) {
        EXPECT_EQ(w.wear_byte, 0);
        EXPECT_EQ(w.wear.bits, from_host(1000.0f).bits);
    }
}

TEST(BrakeWear, PitFlagsByGripWearControlAndMode) {
    struct Case {
        std::int32_t m0, m1, m2;
        std::int8_t control;
        std::uint8_t x28, before;
        float wear, grip;
        bool wear_off;
        std::uint8_t after;
    };
    // Bit 0x04 asks for the stop and 0x08 means on the way in. A worn tyre sets both for control 1
    // or 2 but only 0x04 for control 0, and m2 at 3 holds 0x08 back. With m0 1, m1 4 and control 0
    // a nonzero x28 asks for a stop even when the tyres are good or wear is off; m1 3 does not.
    const Case cases[] = {
        {1, 0, 0, 1, 0, 0x00, 1000, 0.9f, false, 0x00},  // fine: grip above the threshold
        {1, 0, 0, 1, 0, 0x00, 1000, 0.2f, false, 0x0C},  // worn: stop and on the way in
        {1, 0, 3, 1, 0, 0x00, 1000, 0.2f, false, 0x04},  // m2 3 keeps a player car out
        {1, 0, 0, 2, 0, 0x00, 1000, 0.2f, false, 0x0C},
        {1, 0, 0, 0, 0, 0x00, 1000, 0.2f, false, 0x04},
        {1, 0, 0, 1, 0, 0x00, -5, 0.2f, false, 0x00},    // negative wear counts as fine
        {1, 0, 0, 1, 0, 0x08, 1000, 0.2f, false, 0x08},  // on the way in: nothing changes
        {0, 0, 0, 1, 0, 0x00, 1000, 0.2f, false, 0x00},  // m0 not 1
        {2, 4, 0, 0, 1, 0x00, 1000, 0.9f, false, 0x00},
        {1, 4, 0, 0, 1, 0x00, 1000, 0.9f, false, 0x04},  // the race asks
        {1, 4, 0, 0, 1, 0x00, 1000, 0.2f, true, 0x04},   // wear off: still asked
        {1, 4, 0, 1, 1, 0x00, 1000, 0.2f, true, 0x00},   // wear off, not asked: fine
        {1, 3, 0, 0, 1, 0x00, 1000, 0.9f, false, 0x00},
    };
    for (const Case& c : cases) {
        Car car = wearing_car();
        car.control = c.control;
        car.x535 = c.before;
        for (auto& w : car.w) {
            w.wear = from_host(c.wear);
            w.wear_grip = from_host(0.9f);
        }
        // Only wheel 2 gets the case's grip and the others stay at 0.9, so a single worn tyre must
        // be enough.
        car.w[2].wear_grip = from_host(c.grip);
        car.w[1].x28 = c.x28;
        const PitMode mode{static_cast<std::uint8_t>(c.m0), c.m1, static_cast<std::uint8_t>(c.m2)};
        wear_flags(car, c.wear_off ? WearParams{} : wear_on(), mode);
        // The distance from the start of the table names the failing row.
        EXPECT_EQ(car.x535, c.after) << &c - cases;
    }
}

TEST(BrakeWear, AThirdLimitOfZeroStopsWearAndTheRequestStillSetsTheStop) {
    Car car = wearing_car();
    WearParams p = wear_on();
    // A limit of -0 must count as zero and so as wear off, which a comparison of bits with +0
    // would miss.
    p.wear_limit = kMinusZero;
    const Car before = car;
    tire_wear(car, p);
    EXPECT_EQ(first_difference(car, before), "");
    car.control = 0;
    // The request sits on another wheel than in the table above and has another value: one wheel
    // with a nonzero x28 is enough.
    car.w[3].x28 = 2;
    for (auto& w : car.w) w.wear_grip = F{};
    wear_flags(car, p, PitMode{1, 4, 0});
    EXPECT_EQ(car.x535, 0x04);
}

// Flaps.

Car flapping_car() {
    Car car{};
    car.dt = from_host(1.0f / 60.0f);
    // A nonzero record for all surfaces on both axles; a record of 0 is what the cases below use
    // to take a wheel's second draw away.
    car.p.tire_index.fill(1);
    for (auto& w : car.w) {
        w.hub_vx = from_host(20.0f);
        w.rim_speed = from_host(20.0f);
        w.load = from_host(3000.0f);
        w.surface = 3;
    }
    return car;
}

// Counts the draws: the unit's state word after n draws from the same seed.
int draws(const torv::Vu0Random& start, const torv::Vu0Random& end) {
    torv::Vu0Random r = start;
    // The limit of 16 is twice the largest number of draws expected, so a wrong count is still
    // reported as a number; -1 means that the end state was not reached.
    for (int n = 0; n <= 16; ++n) {
        if (r.r == end.r) return n;
        vu0_random(r);
    }
    return -1;
}

TEST(Flaps, EachWheelDrawsOnceAndRollingLoadedWheelsTwice) {
    torv::Vu0Random seed;
    seed.init(0.1f);
    struct Case {
        const char* what;
        void (*change)(Car&);
        int draws;
    };
    // Four draws are made in any case, and one more for each wheel that rolls forward, bears load
    // and has a nonzero record. Records are found by 16 x axle + surface modulo 16: clearing 16 +
    // 3 stops both rear wheels on surface 3, which leaves 6, and moving wheel 3 to surface 4
    // brings it back to 7.
    const Case cases[] = {
        {"all rolling", [](Car&) {}, 8},
        {"record index 0", [](Car& c) { c.p.tire_index.fill(0); }, 4},
        {"the rear axle's record 0", [](Car& c) { c.p.tire_index[16 + 3] = 0; }, 6},
        {"wheel 3 on another surface", [](Car& c) { c.p.tire_index[16 + 3] = 0; c.w[3].surface = 4; }, 7},
        {"standing", [](Car& c) { for (auto& w : c.w) w.hub_vx = F{}; }, 4},
        {"reversing", [](Car& c) { for (auto& w : c.w) w.hub_vx = from_host(-3.0f); }, 4},
        {"no load", [](Car& c) { c.w[0].load = F{}; c.w[1].load = from_host(-1.0f); }, 6},
        {"surface 19 reads record 3", [](Car& c) { c.p.tire_index[3] = 0; c.w[0].surface = 19; c.w[1].surface = 4; }, 7},
    };
    for (const Case& c : cases) {
        Car car = flapping_car();
        c.change(car);
        // Each case starts from the same seed on a fresh car, so the counts do not depend on the
        // order of the rows.
        torv::Vu0Random r = seed;
        flaps(car, r);
        EXPECT_EQ(draws(seed, r), c.draws) << c.what;
    }
}

TEST(Flaps, AFlapAtRestMovesOnlyByKicksAndStopsAtItsEnds) {
    Car car = flapping_car();
    for (auto& w : car.w) w.hub_vx = w.rim_speed = F{};
    torv::Vu0Random r;
    r.init(0.1f);
    // With zero speeds a kick adds nothing: the flap stays at rest.
    flaps(car, r);
    for (const auto& w : car.w) {
        EXPECT_TRUE(ee::is_zero(w.flap));
        EXPECT_TRUE(ee::is_zero(w.flap_v));
    }
    // Driven hard against a stop: held there with no speed.
    car.a_x = from_host(1e6f);
    // Just short of the stop at 1, with an acceleration so large that one step carries the flap
    // past it. The speed has to be cleared along with the position, or the flap would keep pushing
    // into the stop.
    car.w[0].flap = from_host(0.99f);
    flaps(car, r);
    EXPECT_EQ(car.w[0].flap.bits, kOneF.bits);
    EXPECT_EQ(car.w[0].flap_v.bits, 0u);
    // One step later the opposite push takes it across its whole range to the other stop, -1, held
    // there in the same way.
    car.a_x = from_host(-1e6f);
    flaps(car, r);
    EXPECT_EQ(car.w[0].flap.bits, 0xBF800000u);
    EXPECT_EQ(car.w[0].flap_v.bits, 0u);
}

TEST(Flaps, EqualSeedsAndInputsRepeatExactly) {
    kelv::test::PhaseRandom random(30899u);
    const Car base = random.phase_car(Program::ntsc_u, random.wear_params());
    torv::Vu0Random a, b;
    a.init(0.1f);
    b.init(0.1f);
    Car x = base, y = base;
    // Fifty steps in turn on two cars with two generators: any state kept outside the car and the
    // generator passed in would be shared by both and drive them apart.
    for (int n = 0; n < 50; ++n) {
        flaps(x, a);
        flaps(y, b);
    }
    EXPECT_EQ(first_difference(x, y), "");
    EXPECT_EQ(a.r, b.r);
}

} // namespace
