/*
 * Checks how sparks are made and stored: the constants and time step chosen for a release, the
 * active and free lists threaded through the pool's slots, and the bursts, car emissions and tyre
 * leaves that fill them. A creation goes through alloc, which moves a slot from the free list to
 * the head of the active list, and remove puts it back. Random cases are compared word for word
 * with the plain rules, and edge cases are built by hand, down to single bits. The generator's
 * register is checked beside the pool, since a dropped particle must not use up the draws of one
 * that was made.
 */
#include "engine/third_game_physics/sparks.h"

#include "engine/third_game_physics/vu0_math.h"
#include "tests/engine/third_game_physics/particles_fixture.h"
#include "tests/engine/third_game_physics/particles_plain.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

namespace {

namespace ee = torv::ee;
namespace plain = kelv::test::particles_plain;
using kelv::test::particles::pool_of;
using kelv::test::particles::posed_car;
using kelv::test::particles::sloped_road;
using kelv::test::particles::words;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Behaviour;
using torv::sim::own_behaviour;
using torv::sim::Program;
using torv::sim::Rule;
using namespace torv::sim::exact;

F f(float v) { return from_host(v); }

// Returned by value, so tests can keep a copy as the state before a call.
torv::Vu0Random seeded(float seed) {
    torv::Vu0Random r;
    r.init(seed);
    return r;
}

// Gives the register expected after a number of draws. The generator comes in by value, so the
// caller's own does not move.
torv::Vu0Random advanced(torv::Vu0Random r, int draws) {
    for (int i = 0; i < draws; ++i) r.next();
    return r;
}

// Body corners below a car whose drawn height puts them under the road.
const std::vector<SparkPoint> kCorners{{f(-0.8f), f(-0.45f), f(-2.0f)}, {f(0.8f), f(-0.45f), f(-2.0f)},
                                       {f(-0.8f), f(-0.30f), f(2.1f)},  {f(0.8f), f(-0.62f), f(2.1f)},
                                       {f(0.0f), f(0.5f), f(0.0f)}};

// The road's height at (x, z) is 0.1 x + 0.05 z + 1.
F road_height(float x, float z) { return f(0.1f * x + 0.05f * z + 1.0f); }

// ---- rules ----

struct SparkColumn {
    Program release;
    // Picks the second value of each pair in the test below, which applies to the two third Ombrel
    // releases.
    bool late;
    // The expected last word of the rules: 1 when sparks launch over the car's own ground plane, 0
    // when they use the course's.
    std::uint8_t car_ground;
};

class SparkRulesByRelease : public ::testing::TestWithParam<SparkColumn> {};

// The rules are flattened to words in a fixed order, so the list below follows that order. A field
// added, removed or moved in the rules needs the same change here.
TEST_P(SparkRulesByRelease, ConstantsAreTheReleaseColumnsBitForBit) {
    const SparkRules r = spark_rules(own_behaviour(GetParam().release));
    const bool late = GetParam().late;
    // In each pair the late value is one unit in the last place below the early one, a difference
    // that a comparison with a tolerance would miss.
    auto col = [late](std::uint32_t a, std::uint32_t b) { return late ? b : a; };
    const std::vector<std::uint32_t> expected{
        col(0x3EB33312u, 0x3EB33311u), col(0x411CF5C3u, 0x411CF5C2u), col(0x3EFFFFBDu, 0x3EFFFFBCu), 0x41200000u,
        0x3E999956u,                   col(0x3F333312u, 0x3F333311u), col(0x3E4CCC8Au, 0x3E4CCC89u), col(0x3C23CEA7u, 0x3C23CEA6u),
        col(0x3CF5BE5Eu, 0x3CF5BE5Du), 0x43FA0000u,                   col(0x3F199989u, 0x3F199988u), col(0x3FFFFFE7u, 0x3FFFFFE6u),
        col(0x3F199989u, 0x3F199988u), 0x3DB850DFu,                   col(0x3DE14728u, 0x3DE14727u), col(0x3F666656u, 0x3F666655u),
        col(0x3CCCCAB4u, 0x3CCCCAB3u), 0x42C80000u,                   0x43480000u,                   5u,
        20u,                           col(0x3C8EFA35u, 0x3C8EFA34u), 0x3D9E0652u,                   col(0x42652EE1u, 0x42652EE0u),
        col(0x3D4CCCCDu, 0x3D4CCCCCu), GetParam().car_ground};
    EXPECT_EQ(words(r), expected);
}

INSTANTIATE_TEST_SUITE_P(Releases, SparkRulesByRelease,
                         ::testing::Values(SparkColumn{Program::ntsc_u, false, 0}, SparkColumn{Program::pal, false, 0},
                                           SparkColumn{Program::ntsc_j, false, 0}, SparkColumn{Program::ombrel_first, false, 1},
                                           SparkColumn{Program::ombrel_second_v102, false, 1},
                                           SparkColumn{Program::ombrel_second_v200, false, 1},
                                           SparkColumn{Program::ombrel_third_europe, true, 1},
                                           SparkColumn{Program::ombrel_third_asia, true, 1}));

// Two separate rules feed the constants: Rule::sparks decides car_ground, and Rule::soft_doubles
// decides the last bit of values such as drag.
TEST(SparkRules, EachColumnFollowsItsOwnRule) {
    Behaviour b = own_behaviour(Program::ntsc_u);
    b.overrides[static_cast<int>(Rule::sparks)] = static_cast<std::uint8_t>(Program::ombrel_first);
    EXPECT_EQ(spark_rules(b).car_ground, 1);
    EXPECT_EQ(spark_rules(b).drag.bits, 0x3EB33312u);
    // The earlier override stays in place, so only the drag's last unit moves, from 0x3EB33312 to
    // 0x3EB33311.
    b.overrides[static_cast<int>(Rule::soft_doubles)] = static_cast<std::uint8_t>(Program::ombrel_third_europe);
    EXPECT_EQ(spark_rules(b).drag.bits, 0x3EB33311u);
    Behaviour c = own_behaviour(Program::ombrel_third_asia);
    // The opposite mix: a late release with the sparks rule of an early one loses the car ground.
    c.overrides[static_cast<int>(Rule::sparks)] = static_cast<std::uint8_t>(Program::ntsc_j);
    EXPECT_EQ(spark_rules(c).car_ground, 0);
}

struct DtCase {
    // The release that the behaviour starts from. Before ombrel_first the step rate has no effect
    // on the result.
    Program leaf_maker;
    // Set as an override of its own, so that a row can combine one release's leaf maker with
    // another's soft doubles.
    Program soft_doubles;
    int steps;
    std::uint32_t dt;
};

class ParticleDt : public ::testing::TestWithParam<DtCase> {};

TEST_P(ParticleDt, FollowsTheLeafMakerTheStepRateAndTheSoftDoubles) {
    Behaviour b = own_behaviour(GetParam().leaf_maker);
    b.steps_per_second = GetParam().steps;
    b.overrides[static_cast<int>(Rule::soft_doubles)] = static_cast<std::uint8_t>(GetParam().soft_doubles);
    EXPECT_EQ(particle_dt(b).bits, GetParam().dt);
}

// At 50 steps ntsc_u keeps the 60-step value 0x3C888889, while ombrel_first changes to 0x3CA3D70A.
// Late soft doubles lower the 60-step value by one unit, to 0x3C888888, but leave the 50-step
// value alone. The ntsc_j rows show that they do not count for the early releases, and the last
// row that they do from ombrel_first on.
INSTANTIATE_TEST_SUITE_P(
    Releases, ParticleDt,
    ::testing::Values(DtCase{Program::ntsc_u, Program::ntsc_u, 60, 0x3C888889u}, DtCase{Program::ntsc_u, Program::ntsc_u, 50, 0x3C888889u},
                      DtCase{Program::pal, Program::pal, 50, 0x3C888889u}, DtCase{Program::ntsc_j, Program::ombrel_third_asia, 50, 0x3C888889u},
                      DtCase{Program::ntsc_j, Program::ombrel_third_asia, 60, 0x3C888889u},
                      DtCase{Program::ombrel_first, Program::ombrel_first, 60, 0x3C888889u},
                      DtCase{Program::ombrel_first, Program::ombrel_first, 50, 0x3CA3D70Au},
                      DtCase{Program::ombrel_second_v200, Program::ombrel_second_v200, 60, 0x3C888889u},
                      DtCase{Program::ombrel_third_europe, Program::ombrel_third_europe, 50, 0x3CA3D70Au},
                      DtCase{Program::ombrel_third_europe, Program::ombrel_third_europe, 60, 0x3C888888u},
                      DtCase{Program::ombrel_third_asia, Program::ombrel_third_asia, 60, 0x3C888888u},
                      DtCase{Program::ombrel_first, Program::ombrel_third_asia, 60, 0x3C888888u}));

// ---- the pool ----

TEST(Sparks, ABuiltPoolHasNoSlotUntilReset) {
    auto p = std::make_unique<Sparks>();
    // Construction leaves the links at -1 and no free list, so reset must run before the first
    // alloc can succeed.
    EXPECT_EQ(p->alloc(), -1);
    EXPECT_EQ(p->active(), 0);
    for (const Spark& s : p->slots) EXPECT_EQ(s.next, -1);
}

TEST(Sparks, ResetEmptiesThePoolAndKeepsTheSerialAndRules) {
    auto p = pool_of(own_behaviour(Program::ombrel_first));
    // These fields are spoilt first, so that the checks after reset show which ones it restores
    // and which it keeps.
    p->serial = 41;
    p->frames = 9;
    p->is_leaf[5] = 1;
    p->active_head = 3;
    p->free_head = 77;
    p->slots[127].next = 4;
    const auto rules = words(p->rules);
    const auto leaf = words(p->leaf_rules);
    p->reset();
    // The free list is rebuilt in slot order, 0 to 127, and ends with -1. The first alloc after a
    // reset therefore gives slot 0.
    for (int i = 0; i < 127; ++i) EXPECT_EQ(p->slots[i].next, i + 1);
    EXPECT_EQ(p->slots[127].next, -1);
    EXPECT_EQ(p->free_head, 0);
    EXPECT_EQ(p->active_head, -1);
    EXPECT_EQ(p->frames, 0);
    EXPECT_EQ(p->is_leaf[5], 0);
    // The serial runs on across a reset, so particles made later do not repeat earlier numbers.
    EXPECT_EQ(p->serial, 41);
    EXPECT_EQ(p->leaves_on, 1);
    EXPECT_EQ(words(p->rules), rules);
    EXPECT_EQ(words(p->leaf_rules), leaf);
}

TEST(Sparks, LeavesFromOmbrelAOnAndTheirRulesKeptWhenOff) {
    auto p = std::make_unique<Sparks>();
    p->set_leaves(own_behaviour(Program::ntsc_j));
    EXPECT_EQ(p->leaves_on, 0);
    // Leaf rules are not filled in for a release without leaves, so they are still zero here.
    EXPECT_EQ(p->leaf_rules.carry.bits, 0u);
    p->set_leaves(own_behaviour(Program::ombrel_third_asia));
    EXPECT_EQ(p->leaves_on, 1);
    EXPECT_EQ(words(p->leaf_rules), words(plain::leaf_rules(true)));
    p->set_leaves(own_behaviour(Program::pal));
    EXPECT_EQ(p->leaves_on, 0);
    // Switching leaves off leaves the rules of the last release that had them. Code that reads
    // leaf_rules has to look at leaves_on first.
    EXPECT_EQ(words(p->leaf_rules), words(plain::leaf_rules(true)));
}

TEST(Sparks, AllocAndRemoveMoveSlotsBetweenTheLists) {
    auto p = pool_of(own_behaviour(Program::ntsc_u));
    EXPECT_EQ(p->alloc(), 0);
    EXPECT_EQ(p->alloc(), 1);
    EXPECT_EQ(p->alloc(), 2);
    EXPECT_EQ(p->active(), 3);
    // Each alloc goes in at the head, so after three the active list is 2, 1, 0 and the free list
    // starts at 3.
    EXPECT_EQ(p->active_head, 2);
    EXPECT_EQ(p->slots[2].next, 1);
    EXPECT_EQ(p->free_head, 3);
    // The arguments are the slot and the one before it in the active list. Slot 2 now links to 0,
    // and slot 1 goes to the head of the free list in front of 3.
    p->remove(1, 2);
    EXPECT_EQ(p->slots[2].next, 0);
    EXPECT_EQ(p->free_head, 1);
    EXPECT_EQ(p->slots[1].next, 3);
    // A predecessor of -1 means that the slot is the head, so active_head itself moves on to 0.
    p->remove(2, -1);
    EXPECT_EQ(p->active_head, 0);
    EXPECT_EQ(p->active(), 1);
    EXPECT_EQ(p->free_head, 2);
    // The slot freed last is handed out first.
    EXPECT_EQ(p->alloc(), 2);
    // Slots 0 and 2 are active, so 126 more fill the pool to 128.
    for (int i = 0; i < 126; ++i) ASSERT_GE(p->alloc(), 0);
    EXPECT_EQ(p->active(), 128);
    EXPECT_EQ(p->free_head, -1);
    const auto before = words(*p);
    EXPECT_EQ(p->alloc(), -1);
    // A failed alloc must leave every word as it was, including both list heads.
    EXPECT_EQ(words(*p), before);
}

TEST(Sparks, DamagedLinksStopTheWalksInsideThePool) {
    auto p = pool_of(own_behaviour(Program::ntsc_u));
    for (int i = 0; i < 10; ++i) p->alloc();
    // A long life keeps these ten from ageing out during the updates below.
    for (int i = 0; i < 10; ++i) p->slots[i].life = f(100.0f);
    // A cycle through every slot.
    for (int i = 0; i < 128; ++i) p->slots[i].next = static_cast<std::int16_t>((i + 1) % 128);
    p->active_head = 0;
    // active() follows at most 128 links, so on a ring it returns 128 instead of running for ever.
    EXPECT_EQ(p->active(), 128);
    torv::Vu0Random r = seeded(0.5f);
    p->update(F{0x3C888889u}, r);
    EXPECT_EQ(p->frames, 1);
    EXPECT_EQ(p->active(), 128);
    // Links outside the pool end the lists.
    p->slots[3].next = 300;
    // Slot 0 is the head, and its link of -7 ends the list there, which leaves one active slot. A
    // walk that stopped only at -1 would read outside the array.
    p->slots[0].next = -7;
    EXPECT_EQ(p->active(), 1);
    p->update(F{0x3C888889u}, r);
    // 128 is the first index past the slots, and -2 is negative without being the end mark. Both
    // count as an empty free list.
    p->free_head = 128;
    EXPECT_EQ(p->alloc(), -1);
    p->free_head = -2;
    EXPECT_EQ(p->alloc(), -1);
    p->active_head = 999;
    EXPECT_EQ(p->active(), 0);
    p->update(F{0x3C888889u}, r);
    const auto before = words(*p);
    p->remove(128, -1);
    // A valid slot with a predecessor outside the pool is refused as a whole. Freeing the slot
    // without unlinking it would leave it on both lists.
    p->remove(5, 200);
    p->remove(-3, 4);
    EXPECT_EQ(words(*p), before);
    // The free head is still -2, so no slot is found, and neither the serial nor any other word of
    // the pool changes.
    p->burst(Vec3{}, Vec3{f(20), F{}, F{}}, Vec3{F{}, f(1), F{}}, F{}, 10, r);
    EXPECT_EQ(words(*p), before);
}

TEST(Sparks, AFreeListLoopHandsOutAtMostOneSparkASlotPerBurst) {
    auto p = pool_of(own_behaviour(Program::ntsc_u));
    // Slot 0 first of both lists and linked to itself: every alloc finds it free again.
    p->slots[0].next = 0;
    p->free_head = 0;
    p->active_head = 0;
    torv::Vu0Random r = seeded(0.3f);
    const torv::Vu0Random before = r;
    p->burst(Vec3{}, Vec3{f(9), F{}, F{}}, Vec3{F{}, f(1), F{}}, F{}, INT_MAX, r);
    EXPECT_EQ(p->serial, 128);
    // Six draws for each of the 128 sparks, although they all landed in one slot.
    EXPECT_EQ(r.r, advanced(before, 6 * 128).r);
}

TEST(Sparks, ALeafWithAShapeOutsideTheTableIsDropped) {
    auto p = pool_of(own_behaviour(Program::ombrel_first));
    // Shapes just past the table, below it and far beyond it. An unchecked shape would be used as
    // an index outside the table.
    for (const std::int32_t shape : {8, -1, 1 << 20}) {
        const int c = p->alloc();
        p->is_leaf[c] = 1;
        p->leaves[c] = Leaf{};
        p->leaves[c].normal = Vec3{F{}, f(1), F{}};
        // The plane lies at height -10, far below the leaf, so that the shape is what decides its
        // fate.
        p->leaves[c].plane_d = f(10);
        p->leaves[c].shape = shape;
    }
    const int good = p->alloc();
    p->is_leaf[good] = 1;
    p->leaves[good].normal = Vec3{F{}, f(1), F{}};
    p->leaves[good].plane_d = f(10);
    torv::Vu0Random r = seeded(0.5f);
    p->update(F{0x3C888889u}, r);
    EXPECT_EQ(p->active(), 1);
    EXPECT_EQ(p->active_head, good);
    // The update walks 3, 2, 1, 0 and keeps slot 3. Slots 2, 1 and 0 are freed in turn, so 0 ends
    // at the head of the free list.
    EXPECT_EQ(p->free_head, 0);
}

// ---- bursts ----

// A pool with `live` random sparks made by the plain bursts.
std::unique_ptr<Sparks> partly_full(const Behaviour& b, int live, kelv::test::EeRandom& r, torv::Vu0Random& random) {
    auto p = pool_of(b);
    while (live > 0) {
        // Bursts of at most 20 build up the pool. A live count above 128 simply gives a full one,
        // since the surplus finds no slot.
        const int n = std::min(live, 20);
        // The plain burst builds the starting state, so it does not rest on the code under test.
        plain::burst(*p, Vec3{r.f(-50, 50), r.f(0, 3), r.f(-50, 50)}, Vec3{r.f(-60, 60), r.f(-3, 3), r.f(-60, 60)},
                     Vec3{r.f(-0.2f, 0.2f), r.f(0.9f, 1), r.f(-0.2f, 0.2f)}, r.f(-3, 3), n, random);
        live -= n;
    }
    return p;
}

TEST(SparksBurst, EqualsThePlainRuleOnRandomPoolsAndDrawsSixASpark) {
    kelv::test::EeRandom r(46112);
    const Program releases[] = {Program::ntsc_u, Program::ombrel_second_v200, Program::ombrel_third_asia};
    for (int i = 0; i < 300; ++i) {
        torv::Vu0Random random = seeded(0.1f + 0.001f * static_cast<float>(i));
        // Up to 139 sparks are asked for, so some of the pools start out full.
        auto a = partly_full(own_behaviour(releases[i % 3]), static_cast<int>(r.u(140)), r, random);
        auto b = std::make_unique<Sparks>(*a);
        const Vec3 pos{r.f(-100, 100), r.f(-5, 5), r.f(-100, 100)};
        const Vec3 vel{r.f(-80, 80), r.f(-10, 10), r.f(-80, 80)};
        // The normal may point anywhere and need not have unit length; the burst has to match the
        // plain rule for those as well.
        const Vec3 n{r.f(-1, 1), r.f(-1, 1), r.f(-1, 1)};
        const F d = r.f(-10, 10);
        // Runs from -2 to 23, which takes in negative counts and zero.
        const int count = static_cast<int>(r.u(26)) - 2;
        const int free_before = 128 - a->active();
        torv::Vu0Random ra = random, rb = random;
        a->burst(pos, vel, n, d, count, ra);
        plain::burst(*b, pos, vel, n, d, count, rb);
        ASSERT_EQ(words(*a), words(*b)) << i;
        ASSERT_EQ(ra.r, rb.r);
        // The sparks made are the count held between zero and the free slots. With 5 slots free
        // and a count of 23, 5 are made and 30 draws used.
        const int made = std::max(0, std::min(count, free_before));
        ASSERT_EQ(ra.r, advanced(random, 6 * made).r) << i;
        ASSERT_EQ(a->active(), 128 - free_before + made);
    }
}

TEST(SparksBurst, AFullPoolDropsBurstsAndLeavesWithoutTheirDraws) {
    auto p = pool_of(own_behaviour(Program::ombrel_first));
    torv::Vu0Random random = seeded(0.3f);
    const Vec3 vel{f(40), f(1), f(-3)};
    p->burst(Vec3{}, vel, Vec3{F{}, f(1), F{}}, F{}, 120, random);
    EXPECT_EQ(p->active(), 120);
    torv::Vu0Random before = random;
    p->burst(Vec3{}, vel, Vec3{F{}, f(1), F{}}, F{}, 20, random);
    EXPECT_EQ(p->active(), 128);
    // Only 8 of the 20 fit beside the first 120, so 6 x 8 = 48 draws are used and none for the 12
    // that were dropped.
    EXPECT_EQ(random.r, advanced(before, 6 * 8).r);
    // The serial counts sparks made, not sparks asked for.
    EXPECT_EQ(p->serial, 128);
    before = random;
    const auto full = words(*p);
    p->burst(Vec3{}, vel, Vec3{F{}, f(1), F{}}, F{}, 20, random);
    EXPECT_EQ(random.r, before.r);
    EXPECT_EQ(words(*p), full);
    // A leaf still draws its amount, then finds no slot.
    TyreEffect e;
    e.rim_speed = f(50);
    p->leaf(e, vel, random);
    // Unlike a burst, a leaf draws before it looks for a slot, so a full pool still costs one
    // draw. Asking for the slot first would shift the particles made after it.
    EXPECT_EQ(random.r, advanced(before, 1).r);
    EXPECT_EQ(words(*p), full);
}

TEST(SparksBurst, CountsBelowOneMakeNothingAndHugeCountsStopAtThePool) {
    auto p = pool_of(own_behaviour(Program::ntsc_u));
    torv::Vu0Random random = seeded(0.3f);
    const torv::Vu0Random before = random;
    // INT_MIN checks that the count is not negated or reduced in a way that wraps round to a large
    // positive number.
    for (const int count : {0, -1, INT_MIN}) p->burst(Vec3{}, Vec3{f(9), F{}, F{}}, Vec3{F{}, f(1), F{}}, F{}, count, random);
    EXPECT_EQ(random.r, before.r);
    EXPECT_EQ(p->active(), 0);
    p->burst(Vec3{}, Vec3{f(9), F{}, F{}}, Vec3{F{}, f(1), F{}}, F{}, INT_MAX, random);
    EXPECT_EQ(p->active(), 128);
    EXPECT_EQ(random.r, advanced(before, 6 * 128).r);
}

TEST(SparksBurst, SparksLeaveAroundTheShareOfTheCarVelocity) {
    auto p = pool_of(own_behaviour(Program::ntsc_u));
    torv::Vu0Random random = seeded(0.77f);
    const Vec3 vel{f(30), f(0), f(0)};
    p->burst(Vec3{f(1), f(2), f(3)}, vel, Vec3{F{}, f(1), F{}}, f(-2), 20, random);
    for (int c = p->active_head; c != -1; c = p->slots[c].next) {
        const Spark& s = p->slots[c];
        const double vx = ee::to_double(s.vel.x);
        // A spark takes a share of about 0.3 to 0.7 of the car's velocity. The factor 0.98 leaves
        // room for its direction to spread, and the sideways limit below bounds that spread.
        EXPECT_GT(vx, 0.29 * 30 * 0.98);
        EXPECT_LT(vx, 0.70 * 30);
        EXPECT_LT(std::abs(ee::to_double(s.vel.z)), 0.7 * 30 * 0.09);
        EXPECT_GE(ee::to_double(s.life), 0.599);
        EXPECT_LE(ee::to_double(s.life), 2.0);
        // A new spark has its full life, so its age, life0 - life, starts at zero.
        EXPECT_EQ(s.life.bits, s.life0.bits);
        EXPECT_EQ(s.pos.y.bits, f(2).bits);
        EXPECT_EQ(s.prev_pos.x.bits, f(1).bits);
        const double speed = std::sqrt(std::pow(ee::to_double(s.vel.x), 2) + std::pow(ee::to_double(s.vel.y), 2) +
                                       std::pow(ee::to_double(s.vel.z), 2));
        // The code holds the launch speed in units of 1/1024: 15 becomes 15360. The top speed
        // here, about 21, gives about 21500, which fits the 16-bit field.
        EXPECT_NEAR(s.speed_code, speed * 1024, 2);
    }
    EXPECT_EQ(p->serial, 20);
    // The head of the active list is the newest spark and so carries the last serial.
    EXPECT_EQ(p->slots[p->active_head].serial, 20);
}

// ---- emission ----

struct EmitSetup {
    // Must stay ahead of the query, which is built from it during member initialisation.
    torv::course::Road road = sloped_road(1);
    CourseQuery query{road};
};

TEST(SparksEmit, EqualsThePlainRuleOnRandomCars) {
    const EmitSetup s;
    kelv::test::EeRandom r(4612);
    const Program releases[] = {Program::ntsc_j, Program::ombrel_first, Program::ombrel_third_europe};
    int emitted = 0;
    for (int i = 0; i < 400; ++i) {
        const Behaviour b = own_behaviour(releases[i % 3]);
        const float x = static_cast<float>(r.u(60)) - 30.0f, z = static_cast<float>(r.u(60)) - 30.0f;
        Car car = posed_car(b, f(x), road_height(x, z), f(z), r.f(10, 80));
        // The angles are drawn anew while the previous pose keeps what posed_car gave it, so the
        // blend by flow has two different poses to work between.
        car.heading = r.f(-3.2f, 3.2f);
        car.pitch = r.f(-0.2f, 0.2f);
        car.roll = r.f(-0.2f, 0.2f);
        car.ground_pitch = r.f(-0.2f, 0.2f);
        car.flow = r.f(0, 1);
        // The car starts level with the road and is shifted by up to 0.4 either way, so that
        // corners end up both above and below the ground.
        car.draw_pos.h = ee::add(car.draw_pos.h, r.f(-0.4f, 0.4f));
        torv::Vu0Random random = seeded(0.01f * static_cast<float>(i + 1));
        auto a = partly_full(b, static_cast<int>(r.u(120)), r, random);
        auto pb = std::make_unique<Sparks>(*a);
        torv::Vu0Random ra = random, rb = random;
        // Every seventh car has emission switched off and must leave pool and generator alone.
        const bool on = i % 7 != 0;
        a->emit(car, kCorners, s.query, on, ra);
        plain::emit(*pb, car, kCorners, s.query, on, rb);
        ASSERT_EQ(words(*a), words(*pb)) << i;
        ASSERT_EQ(ra.r, rb.r);
        emitted += ra.r != random.r;
    }
    EXPECT_GT(emitted, 100);
}

// The pool is new and is not updated afterwards, so active() is the number of sparks that this one
// call made.
std::unique_ptr<Sparks> emitted(const Behaviour& b, const Car& car, const CourseQuery& q, std::span<const SparkPoint> points,
                                torv::Vu0Random& random) {
    auto p = pool_of(b);
    p->emit(car, points, q, true, random);
    return p;
}

TEST(SparksEmit, ASpeedSquaredEqualToTheThresholdEmits) {
    const EmitSetup s;
    const Behaviour b = own_behaviour(Program::ntsc_u);
    const SparkRules k = spark_rules(b);
    // The product is formed in this order because the test needs the threshold's exact bits.
    const F threshold = ee::mul(ee::mul(k.min_speed, k.min_speed), k.kmh2_to_ms2);
    // (vx, 0, 0) with vx^2 exactly the threshold, or (vx, 0, vz) with a small vz.
    std::optional<Vec3> exact;
    // The rounded root squared need not give the threshold back. The search below therefore tries
    // bit patterns on both sides of it, and small second components that nudge the sum.
    const F root = ee::sqrt(threshold);
    for (std::uint32_t d = 0; d < 4000 && !exact; ++d)
        for (const std::uint32_t bits : {root.bits - d, root.bits + d})
            for (std::uint32_t w = 0; w < 64 && !exact; ++w) {
                const F vx{bits};
                const F vy = w == 0 ? F{} : F{0x3C000000u + w * 0x1000u};
                // speed^2 = (vx vx + vz vz) + (-vy)(-vy) with vz = 0.
                const F sum = ee::add(ee::add(ee::mul(vx, vx), F{}), ee::mul(-vy, -vy));
                // Equal bits are required: a sum that is merely close would not show whether the
                // comparison includes the threshold itself.
                if (sum.bits == threshold.bits) exact = Vec3{vx, F{}, vy};
            }
    // Without an exact velocity the test would prove nothing, so it stops here.
    ASSERT_TRUE(exact.has_value());
    Car car = posed_car(b, f(5), road_height(5, 5), f(5), F{});
    car.vel = Vec3{exact->x, F{}, exact->z}; // v = (vel.x, vel.z, -vel.y)
    torv::Vu0Random random = seeded(0.2f);
    EXPECT_GT(emitted(b, car, s.query, kCorners, random)->active(), 0);
    // One unit less in the main component brings the square below the threshold. The car then
    // makes no sparks and no draws.
    car.vel.x = F{exact->x.bits - 1};
    torv::Vu0Random quiet = seeded(0.2f);
    EXPECT_EQ(emitted(b, car, s.query, kCorners, quiet)->active(), 0);
    EXPECT_EQ(quiet.r, seeded(0.2f).r);
}

// The float e steps below y.
F lowered(F y, std::uint32_t e) {
    // Zero has no smaller positive neighbour, so the count goes on from the negative zero pattern.
    // For a negative y larger bits mean a lower value, for a positive y smaller ones: 1.0,
    // 0x3F800000, one step down is 0x3F7FFFFF. A positive y needs bits of at least e, or the
    // subtraction wraps.
    if (ee::is_zero(y)) return F{0x80000000u + e};
    return (y.bits & 0x80000000u) ? F{y.bits + e} : F{y.bits - e};
}

TEST(SparksEmit, APointExactlyAtTheGroundEmitsNothingAndOneUlpBelowDoes) {
    const EmitSetup s;
    const Behaviour b = own_behaviour(Program::ntsc_u);
    const SparkRules k = spark_rules(b);
    Car car = posed_car(b, f(5), road_height(5, 5), f(5), f(40));
    // The car's pose and ground, as emit makes them (the matrix is checked against its rule
    // elsewhere).
    const F t = car.flow;
    // The order of translation, heading, pitch and roll, and the negated roll, must match emit.
    // Otherwise the point found here would not lie on the ground to the bit when emit transforms
    // it.
    Vu0Matrix m = Vu0Matrix::identity();
    m.translate(plain::drawn(car.draw_pos_prev.x, car.draw_pos.x, t), plain::drawn(car.draw_pos_prev.h, car.draw_pos.h, t),
                plain::drawn(car.draw_pos_prev.z, car.draw_pos.z, t));
    m.rotate_y(ee::mul(plain::drawn(car.prev.heading, car.heading, t), k.rad_to_deg));
    m.rotate_x(ee::mul(plain::drawn(car.prev.pitch, car.pitch, t), k.rad_to_deg));
    m.rotate_z(-ee::mul(plain::drawn(car.prev.roll, car.roll, t), k.rad_to_deg));
    Ground g{};
    g.x = m.origin.x;
    g.h = m.origin.y;
    g.z = m.origin.z;
    s.query.ground(g);
    // The query has to find the road, or the normal and plane below would mean nothing.
    ASSERT_EQ(g.miss, 0);
    std::optional<SparkPoint> on;
    std::optional<SparkPoint> under;
    // Start from the height the point needs, worked out roughly, and step by single bits.
    const Vec3 w0 = m.point(f(0.3f), F{}, f(0.2f));
    // The gap between the plane and a body point of height zero. It is only an estimate, because
    // the car's tilt shifts x and z with the height and each product rounds.
    const F y0 = f(static_cast<float>(ee::to_double(plain::plane_height(g.normal, g.plane_d, w0)) - ee::to_double(w0.y)));
    // Works outwards from the estimate one bit pattern at a time, above and below, until the
    // transformed point and the plane's height at that point have equal bits.
    for (std::uint32_t d = 0; d < 20000 && !on; ++d)
        for (const std::uint32_t bits : {y0.bits + d, y0.bits - d}) {
            const SparkPoint p{f(0.3f), F{bits}, f(0.2f)};
            const Vec3 w = m.point(p.x, p.y, p.z);
            const F gy = plain::plane_height(g.normal, g.plane_d, w);
            if (w.y.bits == gy.bits && !on) {
                on = p;
                // A single step in the body's height can vanish in the rounding of the transform.
                // The point is lowered until its world height is strictly below the plane.
                for (std::uint32_t e = 1; e < 4096 && !under; ++e) {
                    const SparkPoint q{p.x, lowered(p.y, e), p.z};
                    const Vec3 wq = m.point(q.x, q.y, q.z);
                    if (plain::lt(wq.y, plain::plane_height(g.normal, g.plane_d, wq))) under = q;
                }
            }
        }
    ASSERT_TRUE(on.has_value());
    ASSERT_TRUE(under.has_value());
    torv::Vu0Random random = seeded(0.2f);
    EXPECT_EQ(emitted(b, car, s.query, std::span(&*on, 1), random)->active(), 0);
    // A point level with the ground must not draw either.
    EXPECT_EQ(random.r, seeded(0.2f).r);
    // The shallowest contact still gives the least number of sparks for a point, 5.
    EXPECT_EQ(emitted(b, car, s.query, std::span(&*under, 1), random)->active(), 5);
}

TEST(SparksEmit, PenetrationCountsHoldBetweenFiveAndTwenty) {
    const EmitSetup s;
    const Behaviour b = own_behaviour(Program::ntsc_u);
    Car car = posed_car(b, f(0), road_height(0, 0), f(0), f(40));
    // Previous and current angles are both cleared, since emit blends the two. In a level car a
    // point's depth below the origin is then its depth in the road.
    car.pitch = car.prev.pitch = car.roll = car.prev.roll = F{};
    car.heading = car.prev.heading = F{};
    car.draw_pos_prev = car.draw_pos;
    struct Case {
        float depth;
        int sparks;
    };
    // 1 cm: to_int(2.0) raised to 5; 7.25 cm: 14; 20 cm: 40 held to 20.
    for (const Case c : {Case{0.01f, 5}, Case{0.0725f, 14}, Case{0.2f, 20}, Case{3.0f, 20}}) {
        const std::vector<SparkPoint> point{{F{}, f(-c.depth), F{}}};
        torv::Vu0Random random = seeded(0.9f);
        EXPECT_EQ(emitted(b, car, s.query, point, random)->active(), c.sparks) << c.depth;
    }
    // Depths beyond any float saturate to_int and still make 20 a point.
    const std::vector<SparkPoint> huge{{F{}, F{0xFF7FFFFFu}, F{}}, {F{}, F{0xFFFFFFFFu}, F{}}};
    torv::Vu0Random random = seeded(0.9f);
    // Two points at 20 each: the limit holds for a point, not for the whole call.
    EXPECT_EQ(emitted(b, car, s.query, huge, random)->active(), 40);
    const std::vector<SparkPoint> above{{F{}, f(3.0f), F{}}};
    EXPECT_EQ(emitted(b, car, s.query, above, random)->active(), 0);
}

class SparkSurfaces : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SparkSurfaces, OnlyTheHardSurfacesSpark) {
    const auto road = sloped_road(GetParam());
    const CourseQuery q(road);
    const Behaviour b = own_behaviour(Program::ombrel_first);
    Car car = posed_car(b, f(3), road_height(3, -4), f(-4), f(40));
    torv::Vu0Random random = seeded(0.6f);
    // Of the fourteen surfaces tried, these four spark. The end of the range below is exclusive,
    // so it covers 0 to 13.
    const bool sparks = GetParam() == 0 || GetParam() == 1 || GetParam() == 7 || GetParam() == 9;
    EXPECT_EQ(emitted(b, car, q, kCorners, random)->active() > 0, sparks);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, SparkSurfaces, ::testing::Range(0u, 14u));

TEST(SparksEmit, NothingOffTheRoadWhenOffOrWithoutPoints) {
    const EmitSetup s;
    const Behaviour b = own_behaviour(Program::ntsc_u);
    torv::Vu0Random random = seeded(0.6f);
    // At x = 500 the car is beyond the road, so there is no ground for its corners to touch.
    Car off = posed_car(b, f(500), road_height(500, 0), f(0), f(40));
    EXPECT_EQ(emitted(b, off, s.query, kCorners, random)->active(), 0);
    Car on = posed_car(b, f(0), road_height(0, 0), f(0), f(40));
    EXPECT_EQ(emitted(b, on, s.query, {}, random)->active(), 0);
    auto p = pool_of(b);
    // Called directly on a pool because the helper passes true for the switch.
    p->emit(on, kCorners, s.query, false, random);
    EXPECT_EQ(p->active(), 0);
    // The three calls share one generator, so this single check shows that none of them drew.
    EXPECT_EQ(random.r, seeded(0.6f).r);
    // The same car and corners do spark once nothing holds them back, so the zeros above come from
    // the conditions and not from the pose.
    EXPECT_GT(emitted(b, on, s.query, kCorners, random)->active(), 0);
}

TEST(SparksEmit, WithTheCarGroundTheSparksLaunchOverTheCarsOwnPlane) {
    const EmitSetup s;
    for (const Program release : {Program::ntsc_j, Program::ombrel_first}) {
        const Behaviour b = own_behaviour(release);
        const SparkRules k = spark_rules(b);
        Car car = posed_car(b, f(2), road_height(2, 1), f(1), f(40));
        torv::Vu0Random random = seeded(0.4f);
        auto p = emitted(b, car, s.query, kCorners, random);
        ASSERT_GT(p->active(), 0);
        const F t = car.flow;
        // Built from the heading and the ground angles, not the body's pitch and roll. No
        // translation is needed, because only the direction of the y axis is used, as the plane's
        // normal.
        Vu0Matrix g = Vu0Matrix::identity();
        g.rotate_y(ee::mul(plain::drawn(car.prev.heading, car.heading, t), k.rad_to_deg));
        g.rotate_x(ee::mul(plain::drawn(car.prev.ground_pitch, car.ground_pitch, t), k.rad_to_deg));
        g.rotate_z(-ee::mul(plain::drawn(car.prev.ground_roll, car.ground_roll, t), k.rad_to_deg));
        Ground course{};
        course.x = f(2);
        course.z = f(1);
        s.query.ground(course);
        // The newest spark stands for the rest; the branches below compare its plane with the one
        // expected for the release.
        const Spark& sp = p->slots[p->active_head];
        if (k.car_ground == 1) {
            EXPECT_EQ(sp.normal.x.bits, g.y_axis.x.bits);
            EXPECT_EQ(sp.normal.y.bits, g.y_axis.y.bits);
            EXPECT_EQ(sp.normal.z.bits, g.y_axis.z.bits);
            // Makes sure that the two planes differ here. If they were equal, the checks above
            // would pass with either one.
            EXPECT_NE(sp.normal.x.bits, course.normal.x.bits);
            // The spark starts a lift above its plane at its own x and z, not at the height of the
            // corner that scraped.
            EXPECT_EQ(sp.pos.y.bits, ee::add(plain::plane_height(sp.normal, sp.plane_d, sp.pos), k.lift).bits);
        } else {
            EXPECT_EQ(sp.normal.x.bits, course.normal.x.bits);
            EXPECT_EQ(sp.normal.y.bits, course.normal.y.bits);
            EXPECT_EQ(sp.plane_d.bits, course.plane_d.bits);
        }
    }
}

// ---- leaves in the pool ----

TEST(SparksLeaf, EqualsThePlainRuleAndThrowsOnlyWhenOn) {
    kelv::test::EeRandom r(4614);
    int thrown = 0;
    for (int i = 0; i < 600; ++i) {
        // One case in four is a release without leaves, the others one with them.
        const Behaviour b = own_behaviour(i % 4 == 0 ? Program::pal : Program::ombrel_second_v102);
        torv::Vu0Random random = seeded(0.003f * static_cast<float>(i + 1));
        // Up to 129 sparks are asked for, so a leaf sometimes meets a full pool.
        auto a = partly_full(b, static_cast<int>(r.u(130)), r, random);
        auto pb = std::make_unique<Sparks>(*a);
        TyreEffect e;
        e.x = r.f(-50, 50);
        e.ground = r.f(-2, 2);
        e.z = r.f(-50, 50);
        e.heading = r.f(-3, 3);
        e.normal = Vec3{r.f(-0.2f, 0.2f), r.f(0.9f, 1), r.f(-0.2f, 0.2f)};
        e.plane_d = r.f(-2, 2);
        e.hub_speed = r.f(0, 20);
        e.rim_speed = r.f(0, 30);
        const Vec3 v{r.f(-40, 40), r.f(-2, 2), r.f(-40, 40)};
        torv::Vu0Random ra = random, rb = random;
        a->leaf(e, v, ra);
        plain::leaf(*pb, e, v, rb);
        ASSERT_EQ(words(*a), words(*pb)) << i;
        ASSERT_EQ(ra.r, rb.r);
        if (!a->leaves_on) {
            // With leaves off the call returns before the draw for the amount, unlike the full
            // pool, which costs one.
            ASSERT_EQ(ra.r, random.r);
        }
        // The starting pool holds only sparks, so a leaf at the head can only have come from this
        // call.
        if (a->active_head >= 0 && a->is_leaf[a->active_head]) ++thrown;
    }
    EXPECT_GT(thrown, 50);
}

} // namespace
