/*
 * Checks the rules for leaves thrown up by a tyre against a second, plain implementation, by float
 * bits. The path under test runs from leaf_amount, which decides from a TyreEffect whether
 * anything is thrown, through leaf_throw, which fills a Leaf from random draws, to leaf_step,
 * which advances it and returns false once it is dropped. Constants come from leaf_rules and fall
 * into two columns, chosen by release. Seeded random tests give both sides equal inputs and equal
 * random registers; hand-made cases then pin the thresholds and special angles that random input
 * would rarely hit.
 */
#include "engine/third_game_physics/leaves.h"

#include "tests/engine/third_game_physics/particles_fixture.h"
#include "tests/engine/third_game_physics/particles_plain.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

namespace ee = torv::ee;
namespace plain = kelv::test::particles_plain;
using kelv::test::particles::put;
using kelv::test::particles::words;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::own_behaviour;
using torv::sim::Program;
using namespace torv::sim::exact;

// Flattens a leaf into integers, so that one ASSERT_EQ compares by bits: +0 and -0, equal as
// floats, count as different here.
std::vector<std::uint32_t> words_of(const Leaf& l) {
    std::vector<std::uint32_t> w;
    put(w, l);
    return w;
}

// The order of the draws is part of the seed: moving a line changes the inputs of the tests that
// use it. Braced lists evaluate left to right, so the draws inside Vec3 have a fixed order as
// well.
TyreEffect random_effect(kelv::test::EeRandom& r) {
    TyreEffect e;
    e.wheel = static_cast<std::int32_t>(r.u(4));
    e.surface = r.u(16);
    e.x = r.f(-500, 500);
    e.ground = r.f(-20, 20);
    e.z = r.f(-500, 500);
    e.heading = r.f(-7, 7);
    e.ground_attr = r.f(0, 1);
    e.normal = Vec3{r.f(-0.3f, 0.3f), r.f(0.8f, 1), r.f(-0.3f, 0.3f)};
    e.plane_d = r.f(-20, 20);
    // The ranges overlap, so rims both slower and faster than the hub occur and leaf_amount is
    // tried on both sides of its threshold.
    e.hub_speed = r.f(0, 60);
    e.rim_speed = r.f(0, 80);
    e.flags = 0x20;
    return e;
}

// Besides feeding the step tests, this gives leaf_throw a leaf with old contents, so a field that
// one side writes and the other leaves alone shows up as a difference.
Leaf random_leaf(kelv::test::EeRandom& r) {
    Leaf l;
    l.angles = Vec3{r.f(0, 6.28f), r.f(0, 6.28f), r.f(0, 6.28f)};
    l.pos = Vec3{r.f(-500, 500), r.f(-10, 10), r.f(-500, 500)};
    l.vel = Vec3{r.f(-30, 30), r.f(-30, 30), r.f(-30, 30)};
    l.spin = Vec3{r.f(-10, 10), r.f(-4, 4), r.f(-10, 10)};
    l.normal = Vec3{r.f(-0.3f, 0.3f), r.f(0.8f, 1), r.f(-0.3f, 0.3f)};
    l.plane_d = r.f(-10, 10);
    l.ground_attr = r.f(0, 1);
    // Must stay below 8, because the step tests index the eight shapes with it.
    l.shape = static_cast<std::int32_t>(r.u(8));
    l.prev_angles = Vec3{r.f(0, 6), r.f(0, 6), r.f(0, 6)};
    l.prev_pos = Vec3{r.f(-5, 5), r.f(-5, 5), r.f(-5, 5)};
    return l;
}

// One row of the release table: late says which of the two constant columns the release is
// expected to use.
struct ReleaseRules {
    Program release;
    bool late;
};

class LeafRulesByRelease : public ::testing::TestWithParam<ReleaseRules> {};

// Compares with the plain rules and also with literals written here, so an error made alike in
// both implementations would still fail.
TEST_P(LeafRulesByRelease, ConstantsAreTheReleaseColumnsBitForBit) {
    const LeafRules r = leaf_rules(own_behaviour(GetParam().release));
    const bool late = GetParam().late;
    EXPECT_EQ(words(r), words(plain::leaf_rules(late)));
    // The lowered column is one or two units in the last place nearer zero, except the fifth
    // entry, pitch_range, which is the same in both.
    const std::uint32_t early[9] = {0x3F59999Au, 0x3E4CCCCDu, 0x3F060A8Bu, 0xBE860A8Bu, 0x3E32B8B0u,
                                    0xBFBDE444u, 0x40C90FDBu, 0x411CF5C3u, 0x3F7FBE77u};
    const std::uint32_t lowered[9] = {0x3F599999u, 0x3E4CCCCCu, 0x3F060A89u, 0xBE860A89u, 0x3E32B8B0u,
                                      0xBFBDE442u, 0x40C90FDAu, 0x411CF5C2u, 0x3F7FBE76u};
    // The order must match the two literal tables above, since the loop pairs them by index.
    const F got[9] = {r.carry, r.scatter, r.yaw_range, r.yaw_offset, r.pitch_range, r.pitch_offset, r.full_turn, r.gravity, r.spin_keep};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i].bits, late ? lowered[i] : early[i]) << i;
    // Shapes 0 and 1 have the same size in both columns; shapes 2 to 7 are one unit lower in the
    // late one, for example 0x3DCCCCCD against 0x3DCCCCCC for 0.1.
    const std::uint32_t sizes_early[8] = {0x3DF5C28Fu, 0x3E051EB8u, 0x3E0F5C29u, 0x3DCCCCCDu, 0x3DCCCCCDu, 0x3DCCCCCDu, 0x3DCCCCCDu, 0x3DCCCCCDu};
    const std::uint32_t sizes_late[8] = {0x3DF5C28Fu, 0x3E051EB8u, 0x3E0F5C28u, 0x3DCCCCCCu, 0x3DCCCCCCu, 0x3DCCCCCCu, 0x3DCCCCCCu, 0x3DCCCCCCu};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.shapes[i].size_x.bits, late ? sizes_late[i] : sizes_early[i]) << i;
        EXPECT_EQ(r.shapes[i].size_z.bits, r.shapes[i].size_x.bits);
        EXPECT_EQ(r.shapes[i].mass.bits, late ? 0x3A83126Eu : 0x3A83126Fu);
        // Corners at half the size, the plate flat in its own frame.
        EXPECT_EQ(r.shapes[i].corners[3].x.bits, ee::mul(r.shapes[i].size_x, F{0x3F000000u}).bits);
        // Flipping the sign bit negates exactly: a size of 0.1 puts corner 3 at x = 0.05 and
        // corner 0 at x = -0.05.
        EXPECT_EQ(r.shapes[i].corners[0].x.bits, r.shapes[i].corners[3].x.bits ^ 0x80000000u);
        EXPECT_EQ(r.shapes[i].corners[1].y.bits, 0u);
    }
}

// A new release needs its row here with the right late flag; just the two ombrel_third releases
// use the late column.
INSTANTIATE_TEST_SUITE_P(Releases, LeafRulesByRelease,
                         ::testing::Values(ReleaseRules{Program::ntsc_u, false}, ReleaseRules{Program::pal, false},
                                           ReleaseRules{Program::ntsc_j, false}, ReleaseRules{Program::ombrel_first, false},
                                           ReleaseRules{Program::ombrel_second_v102, false},
                                           ReleaseRules{Program::ombrel_second_v200, false},
                                           ReleaseRules{Program::ombrel_third_europe, true},
                                           ReleaseRules{Program::ombrel_third_asia, true}));

// The car's own release is an early one, yet overriding this single rule gives the whole late
// column, so the choice follows the rule and not the release.
TEST(LeafRules, TheSoftDoublesOverrideChoosesTheColumn) {
    auto b = own_behaviour(Program::ombrel_first);
    b.overrides[static_cast<int>(torv::sim::Rule::soft_doubles)] = static_cast<std::uint8_t>(Program::ombrel_third_asia);
    EXPECT_EQ(words(leaf_rules(b)), words(plain::leaf_rules(true)));
    // Shapes 0 and 1 keep their sizes but follow the mass.
    const LeafRules early = leaf_rules(own_behaviour(Program::ntsc_u));
    const LeafRules late = leaf_rules(b);
    EXPECT_EQ(early.shapes[0].size_x.bits, late.shapes[0].size_x.bits);
    // The inverse mass and the inertia change with the mass although the size does not.
    EXPECT_NE(early.shapes[0].inv_mass.bits, late.shapes[0].inv_mass.bits);
    EXPECT_NE(early.shapes[1].inertia.y.bits, late.shapes[1].inertia.y.bits);
}

// The amount is compared even when nothing is thrown, and equal registers afterwards show that
// both sides made the same draws.
TEST(LeafAmount, EqualsThePlainRuleAndDrawsOnce) {
    kelv::test::EeRandom r(46114);
    for (int i = 0; i < 5000; ++i) {
        const TyreEffect e = random_effect(r);
        torv::Vu0Random a, b;
        // The register holds a float from 1 up to 2: a fixed exponent with 23 random mantissa
        // bits.
        a.r = b.r = 0x3F800000u | r.u(0x800000);
        F amount, expected;
        const bool thrown = leaf_amount(e, a, amount);
        ASSERT_EQ(thrown, plain::amount(e, b, expected));
        ASSERT_EQ(amount.bits, expected.bits);
        ASSERT_EQ(a.r, b.r);
    }
}

TEST(LeafAmount, ARimBelowTheHubThrowsNothingAndExactlyTwoThrows) {
    TyreEffect e;
    torv::Vu0Random zero; // a register of mantissa 0 draws 0: f = 0.5
    e.hub_speed = from_host(10.0f);
    e.rim_speed = from_host(9.0f);
    F amount;
    EXPECT_FALSE(leaf_amount(e, zero, amount));
    EXPECT_TRUE(plain::negative(amount));
    // With f = 0.5 the amount is (4 - 0) x 0.5 = 2, which still throws. The next float below 4
    // gives slightly less than 2 and throws nothing, so the threshold is inclusive.
    e.hub_speed = F{};
    e.rim_speed = from_host(4.0f);
    EXPECT_TRUE(leaf_amount(e, zero, amount));
    EXPECT_EQ(amount.bits, 0x40000000u);
    e.rim_speed = F{0x407FFFFFu};
    EXPECT_FALSE(leaf_amount(e, zero, amount));
}

TEST(LeafThrow, EqualsThePlainRuleOnRandomEffectsAndDrawsTwelve) {
    kelv::test::EeRandom r(1141);
    // One early and one late column, alternated by i % 2 below.
    const LeafRules rules[2] = {leaf_rules(own_behaviour(Program::ombrel_first)), leaf_rules(own_behaviour(Program::ombrel_third_asia))};
    for (int i = 0; i < 5000; ++i) {
        const TyreEffect e = random_effect(r);
        const Vec3 v{r.f(-80, 80), r.f(-5, 5), r.f(-80, 80)};
        // The range takes in negative amounts and amounts under 2, which leaf_amount would refuse;
        // leaf_throw makes no such check here and must still match.
        const F amount = r.f(-30, 30);
        torv::Vu0Random a, b, count;
        a.r = b.r = count.r = 0x3F800000u | r.u(0x800000);
        Leaf got = random_leaf(r), want = got;
        leaf_throw(e, v, amount, rules[i % 2], a, got);
        plain::throw_leaf(e, v, amount, rules[i % 2], b, want);
        ASSERT_EQ(words_of(got), words_of(want)) << i;
        ASSERT_EQ(a.r, b.r);
        // Advancing a third register twelve times fixes the number of draws itself. One more or
        // one less would shift the random sequence for whatever draws next.
        for (int k = 0; k < 12; ++k) count.next();
        ASSERT_EQ(a.r, count.r);
        ASSERT_GE(got.shape, 0);
        ASSERT_LE(got.shape, 7);
    }
}

// Negating both the pitch range and the pitch offset mirrors the pitch, so a throw of -amount
// under the normal rules must equal a throw of +amount under the mirrored ones, bit for bit. The
// amounts run from 2 to 51.75.
TEST(LeafThrow, ANegativeAmountFlipsThePitchAndThrowsWithItsMagnitude) {
    kelv::test::EeRandom r(77);
    const LeafRules rules = leaf_rules(own_behaviour(Program::ombrel_second_v200));
    LeafRules mirrored = rules;
    mirrored.pitch_range = -rules.pitch_range;
    mirrored.pitch_offset = -rules.pitch_offset;
    for (int i = 0; i < 200; ++i) {
        const TyreEffect e = random_effect(r);
        const Vec3 v{r.f(-80, 80), r.f(-5, 5), r.f(-80, 80)};
        const F amount = from_host(2.0f + static_cast<float>(i) * 0.25f);
        torv::Vu0Random a, b;
        a.r = b.r = 0x3F800000u | r.u(0x800000);
        Leaf negative, flipped;
        leaf_throw(e, v, -amount, rules, a, negative);
        leaf_throw(e, v, amount, mirrored, b, flipped);
        ASSERT_EQ(words_of(negative), words_of(flipped));
    }
}

TEST(LeafThrow, TheLastShapeIsTheHighestDraw) {
    // A register whose next draw is 1 - 2^-23: r9 x 8 truncates to 7.
    const LeafRules rules = leaf_rules(own_behaviour(Program::ombrel_first));
    TyreEffect e;
    e.normal = Vec3{F{}, from_host(1.0f), F{}};
    // Sweeps 257 starting mantissas over the whole register range to show that the truncated draw
    // stays a valid index from 0 to 7.
    for (std::uint32_t m = 0; m < 0x800000u; m += 0x7FFFu) {
        torv::Vu0Random a;
        a.r = 0x3F800000u | m;
        Leaf l;
        leaf_throw(e, Vec3{}, from_host(3.0f), rules, a, l);
        ASSERT_GE(l.shape, 0);
        ASSERT_LE(l.shape, 7);
        // Adding the diagonal to the plane's d lets the leaf's centre sink that far below the
        // ground plane before it is dropped, so the offset has to belong to the shape that was
        // drawn.
        EXPECT_EQ(l.plane_d.bits, ee::add(e.plane_d, rules.shapes[l.shape].diagonal).bits);
    }
}

TEST(LeafMatrix, EqualsThePlainRuleAndIsARotation) {
    kelv::test::EeRandom r(3);
    for (int i = 0; i < 5000; ++i) {
        const Vec3 a{r.f(-7, 7), r.f(-7, 7), r.f(-7, 7)};
        const auto got = leaf_matrix(a);
        const auto want = plain::matrix(a);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(got[k].x.bits, want[k].x.bits);
            ASSERT_EQ(got[k].y.bits, want[k].y.bits);
            ASSERT_EQ(got[k].z.bits, want[k].z.bits);
        }
    }
    const auto m = leaf_matrix(Vec3{from_host(0.4f), from_host(1.1f), from_host(-2.0f)});
    for (int k = 0; k < 3; ++k) {
        const double x = ee::to_double(m[k].x), y = ee::to_double(m[k].y), z = ee::to_double(m[k].z);
        // A rotation has rows of length 1; the tolerance covers the rounding of single precision.
        EXPECT_NEAR(x * x + y * y + z * z, 1.0, 1e-5);
    }
    // Zero angles must give exactly 1.0 on the diagonal, not merely a value close to it.
    const auto id = leaf_matrix(Vec3{});
    EXPECT_EQ(id[0].x.bits, 0x3F800000u);
    EXPECT_EQ(id[1].y.bits, 0x3F800000u);
    EXPECT_EQ(id[2].z.bits, 0x3F800000u);
}

TEST(LeafStep, EqualsThePlainRuleOnRandomLeaves) {
    kelv::test::EeRandom r(9114);
    const LeafRules rules[2] = {leaf_rules(own_behaviour(Program::ombrel_first)), leaf_rules(own_behaviour(Program::ombrel_third_europe))};
    for (int i = 0; i < 20000; ++i) {
        Leaf got = random_leaf(r);
        Leaf want = got;
        // Steps cycle through a random length up to 0.1 s, 1/60 s and 1/50 s. As 3 and 2 share no
        // factor, each kind of step meets both rule columns.
        const F dt = i % 3 == 0 ? r.f(0, 0.1f) : (i % 3 == 1 ? F{0x3C888889u} : F{0x3CA3D70Au});
        const LeafRules& k = rules[i % 2];
        const bool alive = leaf_step(got, k.shapes[got.shape], k, dt);
        ASSERT_EQ(alive, plain::leaf_step(want, k.shapes[want.shape], k, dt)) << i;
        // Compared for dropped leaves too, so both sides must leave the same state behind on the
        // last step.
        ASSERT_EQ(words_of(got), words_of(want)) << i;
    }
}

// An angle whose sincos cosine is a zero, near a quarter or three quarters of a turn.
std::optional<F> zero_cosine_angle() {
    // The centres are the floats nearest to pi/2, 3pi/2 and -pi/2. The search moves outward one
    // float at a time on both sides and gives up after 200000.
    for (const std::uint32_t centre : {0x3FC90FDBu, 0x4096CBE4u, 0xBFC90FDBu})
        for (std::uint32_t d = 0; d < 200000; ++d)
            for (const std::uint32_t bits : {centre + d, centre - d}) {
                F s, c;
                ee::sincos(F{bits}, s, c);
                if (ee::is_zero(c)) return F{bits};
            }
    return std::nullopt;
}

TEST(LeafStep, AZeroCosineKeepsTheAnglesButTheSpinStillChanges) {
    const auto x = zero_cosine_angle();
    if (!x) GTEST_SKIP() << "no angle with a zero sincos cosine near the quarter turns";
    const LeafRules k = leaf_rules(own_behaviour(Program::ombrel_first));
    Leaf l{};
    // The x angle has the zero cosine. The spin below would normally turn the leaf within the
    // step, so unchanged angles show that their update was left out, while the changed spin shows
    // the rest of the step ran.
    l.angles = Vec3{*x, from_host(1.0f), from_host(2.0f)};
    l.spin = Vec3{from_host(3.0f), from_host(-1.0f), from_host(2.0f)};
    l.normal = Vec3{F{}, from_host(1.0f), F{}};
    l.plane_d = from_host(5.0f);
    Leaf want = l;
    ASSERT_TRUE(leaf_step(l, k.shapes[0], k, F{0x3C888889u}));
    plain::leaf_step(want, k.shapes[0], k, F{0x3C888889u});
    EXPECT_EQ(words_of(l), words_of(want));
    EXPECT_EQ(l.angles.x.bits, x->bits);
    EXPECT_EQ(l.angles.y.bits, from_host(1.0f).bits);
    EXPECT_EQ(l.angles.z.bits, from_host(2.0f).bits);
    EXPECT_NE(l.spin.x.bits, from_host(3.0f).bits);
}

TEST(LeafStep, AnglesWrapAtAFullTurnAndZeroStays) {
    const LeafRules k = leaf_rules(own_behaviour(Program::ombrel_second_v102));
    // The full turn itself wraps to +0, so the limit is inclusive, while -0.5 gains a turn and
    // becomes about 5.78.
    Leaf l{};
    // No spin: the angles change by zeros only, then wrap.
    l.angles = Vec3{k.full_turn, F{}, from_host(-0.5f)};
    l.normal = Vec3{F{}, from_host(1.0f), F{}};
    l.plane_d = from_host(5.0f);
    ASSERT_TRUE(leaf_step(l, k.shapes[3], k, F{0x3C888889u}));
    EXPECT_EQ(l.angles.x.bits, 0u);
    EXPECT_EQ(l.angles.y.bits, 0u);
    EXPECT_EQ(l.angles.z.bits, ee::add(from_host(-0.5f), k.full_turn).bits);
    // The previous angles keep the value from before the step, not the wrapped one.
    EXPECT_EQ(l.prev_angles.x.bits, k.full_turn.bits);
    // Just below a full turn stays.
    l.angles.x = F{k.full_turn.bits - 1};
    leaf_step(l, k.shapes[3], k, F{0x3C888889u});
    EXPECT_EQ(l.angles.x.bits, k.full_turn.bits - 1);
}

TEST(LeafStep, ALeafOnItsDropPlaneLivesAndOneBelowIsDropped) {
    const LeafRules k = leaf_rules(own_behaviour(Program::ombrel_first));
    Leaf l{};
    l.pos = Vec3{from_host(3.0f), from_host(1.0f), from_host(-2.0f)};
    l.normal = Vec3{F{}, from_host(1.0f), F{}};
    // The height over the plane is 1 x 1 - 1 = 0, and a leaf at exactly 0 lives.
    l.plane_d = from_host(-1.0f);
    Leaf below = l;
    // Still at the start of the step: the position moves with the starting velocity of 0.
    ASSERT_TRUE(leaf_step(l, k.shapes[0], k, F{0x3C888889u}));
    EXPECT_EQ(l.pos.y.bits, from_host(1.0f).bits);
    EXPECT_TRUE(plain::negative(l.vel.y)); // gravity from the next step on
    // Adding 1 to the bits of a negative float moves it away from zero, so d is just below -1 and
    // the height just below 0.
    below.plane_d = F{from_host(-1.0f).bits + 1};
    EXPECT_FALSE(leaf_step(below, k.shapes[0], k, F{0x3C888889u}));
}

// Runs the whole path from throw to drop over flat ground at height 2, with a fixed random start
// so that the flight repeats.
TEST(LeafStep, AThrownLeafFallsAndTumblesBackToTheGround) {
    const LeafRules k = leaf_rules(own_behaviour(Program::ombrel_first));
    TyreEffect e;
    e.x = from_host(10.0f);
    e.ground = from_host(2.0f);
    e.normal = Vec3{F{}, from_host(1.0f), F{}};
    e.plane_d = from_host(-2.0f);
    e.heading = from_host(0.5f);
    torv::Vu0Random random;
    random.init(0.37f);
    Leaf l;
    leaf_throw(e, Vec3{from_host(20.0f), F{}, F{}}, from_host(12.0f), k, random, l);
    EXPECT_GT(ee::to_double(l.vel.y), 0.5); // thrown upward
    int steps = 0;
    double top = ee::to_double(l.pos.y);
    // The bound of 6000 steps, 100 seconds at 1/60 s, ends the loop if the leaf is not dropped,
    // and the check after it then fails.
    while (leaf_step(l, k.shapes[l.shape], k, F{0x3C888889u}) && steps < 6000) {
        ++steps;
        top = std::max(top, ee::to_double(l.pos.y));
    }
    EXPECT_GT(steps, 10);
    EXPECT_LT(steps, 6000);
    EXPECT_GT(top, 2.05);
    EXPECT_GT(ee::to_double(l.pos.x), 10.0);
}

} // namespace
