/*
 * Runs the spark step and the pool update beside their plain transcription and compares the
 * results as raw words, together with the random generator's register. Single sparks are stepped
 * first, with hand-built cases for dying, bouncing and kicking, then whole pools with their linked
 * lists, then a scripted run that carries both pools forward from frame to frame. Draw order is
 * part of the result: a draw too many or too few shifts the register, and with it the sparks that
 * follow. Tests therefore copy the generator before a call and replay it from the copy.
 */
#include "engine/third_game_physics/sparks.h"

#include "tests/engine/third_game_physics/particles_fixture.h"
#include "tests/engine/third_game_physics/particles_plain.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

namespace ee = torv::ee;
namespace plain = kelv::test::particles_plain;
using kelv::test::particles::digest;
using kelv::test::particles::pool_of;
using kelv::test::particles::posed_car;
using kelv::test::particles::put;
using kelv::test::particles::sloped_road;
using kelv::test::particles::words;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Behaviour;
using torv::sim::own_behaviour;
using torv::sim::Program;
using namespace torv::sim::exact;

F f(float v) { return from_host(v); }
// The same bits that particle_dt gives for a 60 steps a second release without the late soft
// doubles.
constexpr F kDt{0x3C888889u};

// Comparing words instead of float values tells +0 from -0 and catches a difference of one unit in
// the last place.
std::vector<std::uint32_t> words_of(const Spark& s) {
    std::vector<std::uint32_t> w;
    put(w, s);
    return w;
}

// Returned by value, so a test can copy the generator and replay the same draws on another spark
// or pool.
torv::Vu0Random seeded(float seed) {
    torv::Vu0Random r;
    r.init(seed);
    return r;
}

// The calls inside each Vec3 brace list run left to right, so the seed fixes which draw fills
// which component. Reordering the assignments changes the sparks that a seed stands for.
Spark random_spark(kelv::test::EeRandom& r) {
    Spark s;
    s.next = static_cast<std::int16_t>(r.u(128));
    s.speed_code = static_cast<std::int16_t>(r.u(32768));
    s.pos = Vec3{r.f(-100, 100), r.f(-2, 4), r.f(-100, 100)};
    s.vel = Vec3{r.f(-40, 40), r.f(-10, 10), r.f(-40, 40)};
    s.inv_mass = r.f(1, 4000);
    s.size = r.f(0.01f, 0.03f);
    s.normal = Vec3{r.f(-0.3f, 0.3f), r.f(0.7f, 1), r.f(-0.3f, 0.3f)};
    s.plane_d = r.f(-3, 3);
    s.life0 = r.f(0.6f, 2);
    // About a third of the sparks get an age, life0 - life, of 0.08 to 0.12, close to the narrow
    // kick window that a free choice would rarely hit. The rest range from already dead (-0.1) to
    // 2.
    s.life = r.u(3) == 0 ? ee::sub(s.life0, r.f(0.08f, 0.12f)) : r.f(-0.1f, 2);
    s.prev_pos = Vec3{r.f(-1, 1), r.f(-1, 1), r.f(-1, 1)};
    s.serial = static_cast<std::int32_t>(r.u(100000));
    return s;
}

TEST(SparkStep, EqualsThePlainRuleOnRandomSparks) {
    kelv::test::EeRandom r(46113);
    const SparkRules rules[2] = {spark_rules(own_behaviour(Program::ntsc_u)), spark_rules(own_behaviour(Program::ombrel_third_asia))};
    auto pool = std::make_unique<Sparks>();
    int kicked_window = 0;
    for (int i = 0; i < 40000; ++i) {
        pool->rules = rules[i % 2];
        Spark got = random_spark(r);
        Spark want = got;
        // The rules alternate with i % 2 and the steps with i % 4, so random steps meet the first
        // rules, 0x3CA3D70A meets the second, and kDt meets both.
        const F dt = i % 4 == 0 ? r.f(0, 0.05f) : (i % 4 == 1 ? F{0x3CA3D70Au} : kDt);
        torv::Vu0Random ra, rb;
        // Both generators start from one register value: the exponent bits of 1.0 with a random
        // mantissa.
        ra.r = rb.r = 0x3F800000u | r.u(0x800000);
        const torv::Vu0Random start = ra;
        const bool alive = pool->step(got, dt, ra);
        ASSERT_EQ(alive, plain::step(pool->rules, want, dt, rb)) << i;
        ASSERT_EQ(words_of(got), words_of(want)) << i;
        ASSERT_EQ(ra.r, rb.r) << i;
        kicked_window += ra.r != start.r;
    }
    // A moved register marks a spark that reached the kick's draw. Without enough of them the
    // comparison would say little about the kick.
    EXPECT_GT(kicked_window, 1000);
}

TEST(SparkStep, ALifeReachingZeroLivesOneMoreStepAndTheDeadAreNotMoved) {
    // The pool is const, so this also holds step to being a const member: it works on the spark
    // and the generator handed to it.
    const Sparks pool = [] {
        Sparks p;
        p.rules = spark_rules(own_behaviour(Program::ntsc_u));
        return p;
    }();
    Spark s{};
    s.pos = Vec3{f(1), f(2), f(3)};
    s.vel = Vec3{f(4), f(0), f(0)};
    s.inv_mass = f(100);
    s.size = f(0.02f);
    s.normal = Vec3{F{}, f(1), F{}};
    // With an upward normal the plane lies at height -plane_d, here -5. The spark at height 2
    // stays clear of it and no bounce alters its life.
    s.plane_d = f(5);
    // One step takes the life to exactly zero, which still counts as alive. The next takes it to
    // -kDt, and the step returns false before it touches position or velocity.
    s.life = kDt;
    s.life0 = f(1.5f);
    torv::Vu0Random r = seeded(0.5f);
    ASSERT_TRUE(pool.step(s, kDt, r));
    EXPECT_TRUE(ee::is_zero(s.life));
    EXPECT_EQ(s.prev_pos.x.bits, f(1).bits);
    const Vec3 moved = s.pos;
    EXPECT_NE(moved.x.bits, f(1).bits);
    const Vec3 vel = s.vel;
    EXPECT_FALSE(pool.step(s, kDt, r));
    EXPECT_EQ(s.life.bits, ee::sub(F{}, kDt).bits);
    EXPECT_EQ(s.pos.x.bits, moved.x.bits);
    EXPECT_EQ(s.prev_pos.x.bits, f(1).bits);
    EXPECT_EQ(s.vel.x.bits, vel.x.bits);
}

// A spark at rest at height 1 on a level plane: normal (0, 1, 0) and plane_d -1 put the plane at
// height 1. Tests move one field to lift the spark, lower the plane or start a bounce.
Spark resting_on_plane() {
    Spark s{};
    s.pos = Vec3{f(3), f(1), f(-2)};
    s.inv_mass = f(100);
    s.size = f(0.02f);
    s.normal = Vec3{F{}, f(1), F{}};
    s.plane_d = f(-1);
    s.life = f(1);
    s.life0 = f(1.5f);
    return s;
}

TEST(SparkStep, ASparkOnItsPlaneDoesNotBounceAndOneBelowDoes) {
    Sparks pool;
    pool.rules = spark_rules(own_behaviour(Program::ntsc_u));
    Spark on = resting_on_plane();
    torv::Vu0Random r = seeded(0.5f);
    ASSERT_TRUE(pool.step(on, kDt, r));
    EXPECT_EQ(on.life.bits, ee::sub(f(1), kDt).bits);
    // The height is unchanged although the velocity has picked up gravity: the position moves by
    // the velocity from before the step, here zero.
    EXPECT_EQ(on.pos.y.bits, f(1).bits);
    EXPECT_EQ(on.vel.y.bits, ee::add(F{}, -ee::mul(pool.rules.gravity, kDt)).bits);
    Spark below = resting_on_plane();
    // Adding 1 to the bits of a negative float makes it more negative, so the plane rises one unit
    // in the last place above the spark. That is enough for a bounce, which scales the life after
    // the step has been taken off.
    below.plane_d = F{f(-1).bits + 1}; // -1.0000001
    ASSERT_TRUE(pool.step(below, kDt, r));
    EXPECT_EQ(below.life.bits, ee::mul(ee::sub(f(1), kDt), pool.rules.bounce_life).bits);
}

TEST(SparkStep, AStraightDownBounceEndsWithTheReversedScaledVelocity) {
    Sparks pool;
    pool.rules = spark_rules(own_behaviour(Program::ombrel_first));
    Spark s = resting_on_plane();
    // At -5 the spark falls about 0.083 in one step, so from 0.01 above the plane it ends below it
    // and bounces.
    s.pos.y = f(1.01f);
    s.vel = Vec3{F{}, f(-5), F{}};
    torv::Vu0Random r = seeded(0.5f);
    Spark want = s;
    torv::Vu0Random rp = r;
    ASSERT_TRUE(pool.step(s, kDt, r));
    plain::step(pool.rules, want, kDt, rp);
    EXPECT_EQ(words_of(s), words_of(want));
    // No tangential part: vel = -e v of the velocity after drag and gravity.
    const F k = ee::mul(ee::mul(ee::mul(-s.size, s.size), pool.rules.drag), ee::mul(s.inv_mass, kDt));
    // k is negative, so k x 25 is negative and its negation points up, against the fall. The
    // products keep this grouping because the result is compared bit for bit and another order
    // could round differently.
    const F drag = plain::neg(ee::mul(ee::mul(k, f(-5)), f(-5)));
    // Drag and gravity are added to each other first and then to the old velocity; the grouping
    // again decides the last bit.
    const F vy = ee::add(f(-5), ee::add(drag, -ee::mul(pool.rules.gravity, kDt)));
    EXPECT_EQ(s.vel.y.bits, ee::mul(-pool.rules.restitution, vy).bits);
    EXPECT_TRUE(ee::is_zero(s.vel.x));
    EXPECT_TRUE(ee::is_zero(s.vel.z));
    EXPECT_GT(ee::to_double(s.vel.y), 0.0);
    EXPECT_EQ(s.pos.y.bits, f(1).bits); // put back on the plane
}

// The window is open at both ends: an age equal to kick_from or kick_until makes no draw, while
// one unit inside either bound does.
TEST(SparkStep, TheKickWindowIsStrictAtBothEnds) {
    Sparks pool;
    pool.rules = spark_rules(own_behaviour(Program::ntsc_u));
    const SparkRules& k = pool.rules;
    struct Case {
        F life0;
        bool draws;
    };
    // A step of 0 from a life of 0: the age is life0 itself.
    for (const Case c : {Case{k.kick_from, false}, Case{k.kick_until, false}, Case{F{k.kick_from.bits + 1}, true},
                         Case{F{k.kick_until.bits - 1}, true}, Case{F{k.kick_from.bits - 1}, false}}) {
        Spark s = resting_on_plane();
        // The plane at height -5 keeps the bounce out, which leaves the age to decide what
        // happens.
        s.plane_d = f(5);
        s.life = F{};
        s.life0 = c.life0;
        torv::Vu0Random r = seeded(0.3f);
        const torv::Vu0Random before = r;
        ASSERT_TRUE(pool.step(s, F{}, r));
        // The draw comes before the chance is tested, so a changed register means that the age was
        // in the window, whether or not the spark was kicked.
        EXPECT_EQ(r.r != before.r, c.draws) << std::hex << c.life0.bits;
    }
}

TEST(SparkStep, AKickInTheWindowLiftsTheSpark) {
    Sparks pool;
    pool.rules = spark_rules(own_behaviour(Program::ntsc_u));
    Spark s = resting_on_plane();
    s.plane_d = f(5);
    s.speed_code = 20000;
    s.life0 = f(1.5f);
    // The step takes kDt off again, so the age at the kick test is about 0.1, inside the window.
    s.life = ee::add(ee::sub(s.life0, f(0.1f)), kDt);
    Spark without = s;
    torv::Vu0Random r;
    r.r = 0x3F800000u | 0x100u; // draws 2^-14: below the chance
    ASSERT_TRUE(pool.step(s, kDt, r));
    // With a chance of zero the twin spark still draws but is not kicked. The equal registers
    // below show that a kick costs no draw beyond the one that decides it.
    pool.rules.kick_chance = F{};
    torv::Vu0Random q;
    q.r = 0x3F800100u;
    ASSERT_TRUE(pool.step(without, kDt, q));
    EXPECT_EQ(r.r, q.r);
    EXPECT_GT(ee::to_double(s.vel.y), ee::to_double(without.vel.y));
}

TEST(SparksUpdate, EqualsThePlainRuleOverManyFramesOfSparksAndLeaves) {
    kelv::test::EeRandom r(4613);
    for (const Program release : {Program::ntsc_u, Program::ombrel_first, Program::ombrel_third_europe}) {
        const Behaviour b = own_behaviour(release);
        auto a = pool_of(b);
        torv::Vu0Random ra = seeded(0.123f);
        for (int frame = 0; frame < 400; ++frame) {
            auto pb = std::make_unique<Sparks>();
            torv::Vu0Random rb;
            if (frame % 5 == 0)
                a->burst(Vec3{r.f(-5, 5), r.f(0, 1), r.f(-5, 5)}, Vec3{r.f(-60, 60), r.f(-2, 2), r.f(-60, 60)},
                         Vec3{r.f(-0.1f, 0.1f), r.f(0.95f, 1), r.f(-0.1f, 0.1f)}, r.f(-1, 0.5f), static_cast<int>(r.u(20)), ra);
            if (frame % 3 == 0) {
                TyreEffect e;
                e.x = r.f(-5, 5);
                e.ground = r.f(0, 1);
                e.z = r.f(-5, 5);
                e.heading = r.f(-3, 3);
                e.normal = Vec3{r.f(-0.1f, 0.1f), r.f(0.95f, 1), r.f(-0.1f, 0.1f)};
                e.plane_d = ee::sub(F{}, e.ground);
                e.hub_speed = r.f(0, 10);
                e.rim_speed = r.f(5, 30);
                a->leaf(e, Vec3{r.f(-30, 30), F{}, r.f(-30, 30)}, ra);
            }
            // The creations are checked elsewhere; the step starts from the same pool.
            *pb = *a;
            // Copied after the burst and the leaf have drawn, so both updates start from the same
            // register as well as the same pool. Each frame is thus checked on its own, without
            // differences carried over from an earlier one.
            rb = ra;
            a->update(particle_dt(b), ra);
            plain::update(*pb, particle_dt(b), rb);
            ASSERT_EQ(words(*a), words(*pb)) << frame;
            ASSERT_EQ(ra.r, rb.r) << frame;
        }
        // Enough particles must have been made for the 400 comparisons to mean something.
        EXPECT_GT(a->serial, 200);
        EXPECT_EQ(a->frames, 400);
    }
}

// The burst fills slots 0 to 5 and the active list runs 5, 4, 3, 2, 1, 0. The update frees them in
// that order, each at the head of the free list, so slot 0 is freed last and comes out first, with
// the untouched slots from 6 on behind.
TEST(SparksUpdate, ParticlesDyingTogetherGoToTheFreeListOldestFirst) {
    auto p = pool_of(own_behaviour(Program::ntsc_u));
    torv::Vu0Random r = seeded(0.5f);
    p->burst(Vec3{}, Vec3{f(30), F{}, F{}}, Vec3{F{}, f(1), F{}}, f(1), 6, r);
    for (Spark& s : p->slots) s.life = F{0x3C000000u}; // below one step
    ASSERT_EQ(p->active(), 6);
    p->update(kDt, r);
    EXPECT_EQ(p->active_head, -1);
    EXPECT_EQ(p->active(), 0);
    std::vector<int> free;
    // The limit of ten ends the walk even if the list were to loop.
    for (int c = p->free_head; c != -1 && free.size() < 10; c = p->slots[c].next) free.push_back(c);
    EXPECT_EQ(free, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(SparksUpdate, TheNewestParticleStepsFirst) {
    auto p = pool_of(own_behaviour(Program::ntsc_u));
    torv::Vu0Random r = seeded(0.3f);
    p->burst(Vec3{f(0), f(2), f(0)}, Vec3{f(30), F{}, F{}}, Vec3{F{}, f(1), F{}}, f(5), 2, r);
    // Both sparks inside the kick window, so each step draws once; only the smaller of the two
    // draws kicks.
    for (const int c : {0, 1}) {
        p->slots[c].life0 = f(1.0f);
        // After the step the life is about 0.9 of 1.0, which gives both sparks an age of about
        // 0.1.
        p->slots[c].life = ee::add(f(0.9f), kDt);
    }
    // A copy reads the two coming draws ahead, so the update still starts from the untouched
    // register.
    torv::Vu0Random peek = r;
    const F d1 = plain::draw(peek), d2 = plain::draw(peek);
    ASSERT_NE(d1.bits, d2.bits);
    // The chance is set to the larger draw and the test is strict, so the larger draw itself does
    // not kick. Which spark is kicked then depends on which one draws first.
    p->rules.kick_chance = plain::lt(d1, d2) ? d2 : d1;
    const Spark older = p->slots[0], newer = p->slots[1];
    const torv::Vu0Random start = r;
    p->update(kDt, r);
    Spark a = newer, b = older;
    // One generator passes through the newer spark and then the older one, as the update walks
    // from the head of the active list.
    torv::Vu0Random first = start;
    ASSERT_TRUE(p->step(a, kDt, first));
    ASSERT_TRUE(p->step(b, kDt, first));
    EXPECT_EQ(words_of(p->slots[1]), words_of(a));
    EXPECT_EQ(words_of(p->slots[0]), words_of(b));
    EXPECT_EQ(r.r, first.r);
    // The other order gives other velocities.
    Spark c = older;
    torv::Vu0Random other = start;
    p->step(c, kDt, other);
    // Given the first draw instead of the second, the older spark has the opposite kick outcome.
    // This shows that the checks above really depend on the order.
    EXPECT_NE(words_of(c), words_of(b));
}

// ---- a scripted race of sparks and leaves ----

struct Script {
    // The road is declared before the query because members are initialised in that order and the
    // query is built from the road. Surface 7 is one of those that spark.
    torv::course::Road road = sloped_road(7);
    CourseQuery query{road};
};

// 600 frames of one car sliding down the road with its corners scraping and its tyres
// throwing leaves; every frame the plain rules run beside it.
TEST(SparksScript, SixHundredFramesPinTheWholePool) {
    const Script s;
    const Behaviour b = own_behaviour(Program::ombrel_second_v200);
    auto pool = pool_of(b);
    // This copy is made once and then lives through the whole run, so a difference in any frame
    // would stay in the pool and grow.
    auto plain_pool = std::make_unique<Sparks>(*pool);
    torv::Vu0Random random = seeded(0.1f);
    torv::Vu0Random plain_random = random;
    const std::vector<SparkPoint> corners{{f(-0.8f), f(-0.42f), f(-2.0f)}, {f(0.8f), f(-0.40f), f(-2.0f)},
                                          {f(-0.8f), f(-0.36f), f(2.1f)},  {f(0.8f), f(-0.45f), f(2.1f)}};
    int peak = 0, leaves = 0, shrank = 0;
    float x = -30.0f;
    for (int frame = 0; frame < 600; ++frame) {
        x += 0.1f;
        const float z = 10.0f * std::sin(static_cast<float>(frame) * 0.01f);
        // The height follows the slope of the road with a swing of 0.3 on top, which varies how
        // deep the corners reach and so how many sparks they throw.
        Car car = posed_car(b, f(x), f(0.1f * x + 0.05f * z + 1.0f + 0.3f * std::sin(frame * 0.05f)), f(z), f(35.0f));
        // The chassis step throws leaves before the frame's sparks, as the race runs them.
        for (int w = 0; w < 4; ++w) {
            TyreEffect e;
            e.wheel = w;
            e.x = f(x + (w % 2 ? 0.8f : -0.8f));
            e.ground = f(0.1f * x + 0.05f * z + 1.0f);
            e.z = f(z + (w < 2 ? 1.3f : -1.3f));
            e.heading = car.heading;
            e.normal = Vec3{f(-0.0995f), f(0.9925f), f(-0.0496f)};
            e.plane_d = ee::sub(F{}, e.ground);
            e.hub_speed = f(20.0f);
            e.rim_speed = f(20.0f + static_cast<float>(frame % 13));
            // Leaves come in spells of ten frames out of twenty, so the pool sees sparks with and
            // without them.
            e.flags = frame % 20 < 10 ? kLeafFlag : 0;
            if (!(e.flags & kLeafFlag)) continue;
            // Both sides must draw in one order: the leaves wheel by wheel, then the emission,
            // then the update. Moving one call on one side alone would give its particles other
            // draws.
            pool->leaf(e, Vec3{car.vel.x, car.vel.z, -car.vel.y}, random);
            plain::leaf(*plain_pool, e, Vec3{car.vel.x, car.vel.z, -car.vel.y}, plain_random);
        }
        // Ten frames in forty emit no sparks, which gives the pool time to drain.
        const bool on = frame % 40 < 30;
        pool->emit(car, corners, s.query, on, random);
        plain::emit(*plain_pool, car, corners, s.query, on, plain_random);
        pool->update(particle_dt(b), random);
        plain::update(*plain_pool, particle_dt(b), plain_random);
        ASSERT_EQ(words(*pool), words(*plain_pool)) << frame;
        ASSERT_EQ(random.r, plain_random.r);
        // Counts the frames with fewer particles than the highest number seen before, a sign that
        // some have died.
        shrank += pool->active() < peak;
        peak = std::max(peak, pool->active());
        int now = 0;
        for (int c = pool->active_head; c != -1; c = pool->slots[c].next) now += pool->is_leaf[c];
        leaves = std::max(leaves, now);
    }
    // The run did what it stands for: the pool filled, leaves flew, and particles died.
    EXPECT_EQ(pool->frames, 600);
    EXPECT_EQ(peak, 128);
    EXPECT_GT(leaves, 10);
    EXPECT_GT(pool->serial, 1000);
    EXPECT_GT(shrank, 10);
    // The fast and the plain code would still agree if both were changed alike; the digest then
    // fails. It also depends on the script above, so a new seed, corner or frame count changes it
    // too.
    EXPECT_EQ(digest(*pool), 0x82a935ce68c8eea1ull);
}

} // namespace
