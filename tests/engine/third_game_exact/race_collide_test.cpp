// The exact race's collision step through scripted collision steps: which bodies meet what
// by mode and step, what the bodies receive and give back, posed cars, the hit records and
// contacts of each response kind, the strongest-hit threshold by release, responses naming
// cars past the field; and the tyre smoke and leaves of a car's chassis outputs.

#include "engine/third_game_exact/exact_race.h"

#include "tests/support/minimal_exact_race.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::collide::exact::Body;
using torv::sim::collide::exact::Response;
using Table = ProgramData::Table;

// What the scripted steps should do and what they have seen. The step functions take no context
// argument, so the tests reach them through this shared object.
struct Script {
    std::vector<Response> responses;
    int all_calls = 0;
    std::vector<int> wall_calls;
    // Flags each body gets from the step: wall contact, car contact.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> flags;
    F moved_x; // every body's x after the step
};
// One script per thread, and it outlives a single test, so SetUp has to replace it before each
// one.
thread_local Script script;

void mark(std::vector<Body>& bodies, int i) {
    auto& b = bodies[static_cast<std::size_t>(i)];
    // Bodies beyond the end of flags keep the contact values they came with, so a test that does
    // not care about touches can leave the list empty.
    if (static_cast<std::size_t>(i) < script.flags.size()) {
        b.wall_contact = script.flags[static_cast<std::size_t>(i)].first;
        b.car_contact = script.flags[static_cast<std::size_t>(i)].second;
    }
    b.pos_x = script.moved_x;
    b.in_vel_x = from_host(7.0f);
    b.in_yaw_rate = from_host(0.25f);
}

void scripted_all(std::vector<Body>& bodies, std::vector<Response>* out, int passes) {
    EXPECT_EQ(passes, 2);
    ++script.all_calls;
    for (std::size_t i = 0; i < bodies.size(); ++i) mark(bodies, static_cast<int>(i));
    out->insert(out->end(), script.responses.begin(), script.responses.end());
}

void scripted_walls(std::vector<Body>& bodies, int i, std::vector<Response>* out, int passes) {
    EXPECT_EQ(passes, 2);
    script.wall_calls.push_back(i);
    mark(bodies, i);
    // Filters as a walls-only step would: car pairs (kind 2) and responses for other bodies are
    // left out, so a scripted pair can reach the race through scripted_all alone.
    for (const Response& r : script.responses)
        if (r.kind != 2 && r.body == i) out->push_back(r);
}

class RaceCollideTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = Script{};
        // A non-zero place lets a test tell a car that took its body's position from one that kept
        // its own.
        script.moved_x = from_host(3.0f);
    }

    ExactRace race(int cars, Conductor mode) {
        ExactRace r(fixture.setup(cars, mode));
        r.step_all = scripted_all;
        r.step_walls = scripted_walls;
        for (std::size_t i = 0; i < r.cars.size(); ++i) {
            r.cars[i].index = static_cast<std::uint8_t>(i);
            r.cars[i].dt = from_host(1.0f / 60.0f);
        }
        return r;
    }

    // Fills the fields that the hits use. The contact point, direction and double strength keep
    // their defaults, and a test that checks the contact sets them itself.
    static Response response(int kind, int body, int other, int part, int other_part, float strength) {
        Response r;
        r.kind = static_cast<std::uint8_t>(kind);
        r.body = body;
        r.other = other;
        r.part = part;
        r.other_part = other_part;
        r.strength = from_host(strength);
        return r;
    }

    kelv::test::MinimalRace fixture;
};

// With first at 0 the mode decides between the full step and walls only. With first at 1 even
// single_player meets walls only, and the bodies visited begin at 1, so three cars give the calls
// 1 and 2.
TEST_F(RaceCollideTest, SoloModesAndExtraStepsMeetWallsOnly) {
    struct Case {
        Conductor mode;
        int first;
        bool all;
    };
    const Case cases[] = {{Conductor::single_player, 0, true},  {Conductor::battle_split, 0, true},
                          {Conductor::battle_link, 0, true},    {Conductor::free_practice, 0, true},
                          {Conductor::licence_pace_car, 0, true}, {Conductor::time_trial, 0, false},
                          {Conductor::licence, 0, false},       {Conductor::free_run, 0, false},
                          {Conductor::machine_test, 0, false},  {Conductor::single_player, 1, false}};
    for (const auto& c : cases) {
        // The reset clears the call counts of the previous row, which would otherwise add up over
        // the loop.
        script = Script{};
        // Two overlapping cars with a pair response scripted: walls only make no contact.
        script.responses = {response(2, 0, 1, 1, 2, 15000.0f)};
        ExactRace r = race(3, c.mode);
        r.collide(c.first);
        EXPECT_EQ(script.all_calls, c.all ? 1 : 0) << static_cast<int>(c.mode);
        if (c.all) {
            EXPECT_TRUE(script.wall_calls.empty());
            EXPECT_EQ(r.contacts.size(), 1u);
        } else {
            EXPECT_EQ(script.wall_calls, c.first == 0 ? (std::vector<int>{0, 1, 2}) : (std::vector<int>{1, 2}));
            EXPECT_TRUE(r.contacts.empty());
            EXPECT_TRUE(r.hits.empty());
        }
    }
}

TEST_F(RaceCollideTest, BodiesTakeTheCarsAndGiveBackTheirPlaceAndTouches) {
    ExactRace r = race(3, Conductor::single_player);
    r.cars[1].pos = {from_host(1.0f), from_host(2.0f), from_host(3.0f)};
    r.cars[1].vel.z = from_host(-4.0f);
    r.cars[1].road_seg = 5;
    r.cars[1].steer_pct = -30;
    // The body carries ghost as a plain 0 or 1, so the car's 9 has to arrive there as 1.
    r.cars[1].ghost = 9;
    r.cars[1].control = 2;
    // Car 0 touches a wall, car 1 another car, car 2 nothing. The touched list joins both kinds
    // and gives 1, 1, 0, while wall_touched keeps walls only and gives 1, 0, 0.
    script.flags = {{1, 0}, {0, 1}, {0, 0}};
    // Check what the step saw.
    r.step_all = [](std::vector<Body>& bodies, std::vector<Response>* out, int passes) {
        const Body& b = bodies[1];
        EXPECT_EQ(b.pos_y.bits, from_host(2.0f).bits);
        EXPECT_EQ(b.in_vel_z.bits, from_host(-4.0f).bits);
        EXPECT_EQ(b.road_seg, 5);
        EXPECT_EQ(b.steer_pct, -30);
        EXPECT_EQ(b.ghost, 1);
        EXPECT_EQ(b.control, 2);
        EXPECT_EQ(b.in_dt.bits, from_host(1.0f / 60.0f).bits);
        ASSERT_NE(b.rumble_out, nullptr);
        *b.rumble_out = from_host(0.5f);
        scripted_all(bodies, out, passes);
    };
    r.collide(0);
    EXPECT_EQ(r.cars[1].hit_rumble.bits, from_host(0.5f).bits);
    // The pointer into the car is lent for the length of the step and taken back afterwards, so
    // the stored body holds no address of a car between steps.
    EXPECT_EQ(r.bodies[1].rumble_out, nullptr);
    EXPECT_EQ(r.touched, (std::vector<std::uint8_t>{1, 1, 0}));
    EXPECT_EQ(r.wall_touched, (std::vector<std::uint8_t>{1, 0, 0}));
    for (const Car& c : r.cars) {
        EXPECT_EQ(c.pos.x.bits, from_host(3.0f).bits);
        EXPECT_EQ(c.vel.x.bits, from_host(7.0f).bits);
        EXPECT_EQ(c.yaw_rate.bits, from_host(0.25f).bits);
    }
}

// The body is moved ahead by one dt of 0.5: x is 10 + 6 * 0.5 = 13, y is 20 - 3 * 0.5 = 18.5, z is
// 0.5 + 1 * 0.5 = 1 and the heading is 1 + 0.6 * 0.5 = 1.3.
TEST_F(RaceCollideTest, APosedCarsBodyMovesToThePredictedPlaceButTheCarKeepsItsOwn) {
    ExactRace r = race(2, Conductor::single_player);
    Car& c = r.cars[1];
    c.pos = {from_host(10.0f), from_host(20.0f), from_host(0.5f)};
    c.vel = {from_host(6.0f), from_host(-3.0f), from_host(1.0f)};
    c.heading = from_host(1.0f);
    c.yaw_rate = from_host(0.6f);
    c.dt = from_host(0.5f);
    r.posed[1] = 1;
    // Left over from an earlier step on purpose: the placed mark and the point flags belong to the
    // old place and must be cleared before the posed body is used.
    r.bodies[1].placed = 1;
    r.bodies[1].points[3].flags = 3;
    r.step_all = [](std::vector<Body>& bodies, std::vector<Response>* out, int passes) {
        const Body& b = bodies[1];
        EXPECT_EQ(b.pos_x.bits, from_host(13.0f).bits);
        EXPECT_EQ(b.pos_y.bits, from_host(18.5f).bits);
        EXPECT_EQ(b.pos_z.bits, from_host(1.0f).bits);
        EXPECT_EQ(b.heading.bits, from_host(1.3f).bits);
        EXPECT_EQ(b.placed, 0);
        for (const auto& p : b.points) EXPECT_EQ(p.flags, 0u);
        scripted_all(bodies, out, passes);
    };
    r.collide(0);
    // The step wrote 3 into both bodies. Car 1 is posed and keeps its 10, while car 0 takes the 3,
    // so the write-back is skipped for the posed car alone.
    EXPECT_EQ(c.pos.x.bits, from_host(10.0f).bits);
    EXPECT_EQ(c.vel.x.bits, from_host(6.0f).bits);
    EXPECT_EQ(c.heading.bits, from_host(1.0f).bits);
    EXPECT_EQ(r.cars[0].pos.x.bits, from_host(3.0f).bits);
}

// A wall response gives one hit and a pair gives two, one for each car, plus a contact. The
// unknown kind 7 gives nothing, which leaves four hits and one contact.
TEST_F(RaceCollideTest, ResponsesBecomeHitsAndContacts) {
    Response pair = response(2, 0, 1, 2, 5, 15000.0f);
    pair.at_x = 1.25;
    pair.at_y = -2.5;
    pair.dir_x = 0.6;
    pair.dir_y = -0.8;
    pair.strength_d = 3.0;
    script.responses = {response(0, 1, -1, 3, 0, 25000.0f), response(1, 0, -1, 4, 0, 100.0f), pair,
                        response(7, 0, 1, 0, 0, 1.0f)};
    ExactRace r = race(2, Conductor::single_player);
    r.collide(0);
    ASSERT_EQ(r.hits.size(), 4u);
    EXPECT_EQ(r.hits[0], (HitRecord{1, 0, 3, from_host(25000.0f)}));
    // Part numbers shift by 8 for kind 1 and for the first car of a pair: 4 becomes 12 and 2
    // becomes 10. Kind 0 and the second car of a pair keep theirs, 3 and 5.
    EXPECT_EQ(r.hits[1], (HitRecord{0, 0, 12, from_host(100.0f)}));
    EXPECT_EQ(r.hits[2], (HitRecord{0, 1, 10, F{0x3F800000u}}));
    EXPECT_EQ(r.hits[3], (HitRecord{1, 1, 5, F{0x3F800000u}}));
    ASSERT_EQ(r.contacts.size(), 1u);
    const ContactRecord& k = r.contacts[0];
    EXPECT_EQ(k.a, 0);
    EXPECT_EQ(k.b, 1);
    EXPECT_EQ(k.at_x, 1.25f);
    EXPECT_EQ(k.at_y, -2.5f);
    // The impulse is the direction times the negated double strength, worked out in double and
    // then narrowed: 0.6 * -3 gives -1.8 and -0.8 * -3 gives 2.4.
    EXPECT_EQ(k.impulse_x, static_cast<float>(0.6 * -3.0));
    EXPECT_EQ(k.impulse_y, static_cast<float>(-0.8 * -3.0));
    // s = 1.0, r = 2.0, v = 1.0 for both cars.
    EXPECT_EQ(r.cars[0].feedback.bits, 0x3F800000u);
    EXPECT_EQ(r.cars[0].hit_kind, 1);
    EXPECT_EQ(r.cars[0].hit_part, 10);
    // Car 1 had 25000 / 50000 = 0.5 from its wall hit. The pair's doubled strength, capped at 1,
    // beats that and replaces the part as well.
    EXPECT_EQ(r.cars[1].feedback.bits, 0x3F800000u);
    EXPECT_EQ(r.cars[1].hit_part, 5);
}

// The check is made for each car and not for the whole response: the pair of 1 and 40 still hits
// car 1. Contacts are kept whatever the car numbers, so both pairs leave one, and code that reads
// them has to check a and b itself.
TEST_F(RaceCollideTest, ResponsesNamingCarsPastTheFieldAreDropped) {
    script.responses = {response(0, 5, -1, 0, 0, 1.0f), response(2, -1, 9, 0, 0, 1.0f), response(2, 1, 40, 0, 0, 1.0f)};
    ExactRace r = race(2, Conductor::single_player);
    r.collide(0);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].car, 1);
    EXPECT_EQ(r.contacts.size(), 2u);
}

// Feedback starts at about 0.2 and is capped at 1. For a wall, 10000 / 50000 just reaches it,
// while 0x461C3000, or 9996, stays at zero. For a car hit, 0x3DCCCCCC doubles to 0x3E4CCCCC, which
// release 6 accepts and release 5 does not.
TEST_F(RaceCollideTest, TheStrongestHitThresholdByRelease) {
    struct Case {
        int release;
        int kind;
        std::uint32_t strength;
        std::uint32_t feedback;
    };
    // A car hit doubles the strength; a wall hit divides it by 50000.
    const Case cases[] = {
        {5, 1, 0x3DCCCCCCu, 0u},          {6, 1, 0x3DCCCCCCu, 0x3E4CCCCCu}, {0, 1, 0x3DCCCCCDu, 0x3E4CCCCDu},
        {7, 1, 0x3DCCCCCDu, 0x3E4CCCCDu}, {0, 1, 0x3F000000u, 0x3F800000u}, {0, 1, 0x7F7FFFFFu, 0x3F800000u},
        {0, 1, 0x80000000u, 0u},          {0, 0, 0x461C4000u, 0x3E4CCCCDu}, {0, 0, 0x461C3000u, 0u},
        {0, 0, 0x4B000000u, 0x3F800000u}, {6, 1, 0xBF000000u, 0u}};
    for (const auto& c : cases) {
        ExactRace r = race(1, Conductor::single_player);
        r.cars[0].emulation.overrides[static_cast<std::size_t>(Rule::soft_doubles)] = static_cast<std::uint8_t>(c.release);
        r.hit(0, c.kind, 6, F{c.strength});
        EXPECT_EQ(r.cars[0].feedback.bits, c.feedback) << c.release << " " << std::hex << c.strength;
        EXPECT_EQ(r.cars[0].hit_part, c.feedback != 0 ? 6 : 0);
        // The hit is recorded even when it is too weak to give feedback.
        EXPECT_EQ(r.hits.size(), 1u);
    }
    // Feedback only grows.
    ExactRace r = race(1, Conductor::single_player);
    r.hit(0, 1, 2, F{0x3F000000u});
    // This wall hit passes the threshold with 0.2 but is weaker than the 1.0 already held, so both
    // the feedback and part 2 stay.
    r.hit(0, 0, 9, F{0x461C4000u});
    EXPECT_EQ(r.cars[0].feedback.bits, 0x3F800000u);
    EXPECT_EQ(r.cars[0].hit_part, 2);
    // Car 3 is not in this one-car race, so the count of hits stays at two.
    r.hit(3, 0, 0, F{0x3F800000u});
    EXPECT_EQ(r.hits.size(), 2u);
}

// The outputs carry smoke, the leaf flag and a fast rim, so the effects setting is what holds them
// back. The random state is compared too: a single draw here would shift the results of everything
// that draws later.
TEST_F(RaceCollideTest, EmitWithEffectsOffDoesNothingNotEvenLeaves) {
    ExactRace r = race(1, Conductor::single_player);
    auto b = torv::sim::own_behaviour(Program::ntsc_u);
    b.overrides[static_cast<std::size_t>(Rule::leaf_maker)] = 3;
    r.sparks.set_leaves(b);
    ChassisOutputs out;
    for (auto& e : out.effects) {
        e.smoke = from_host(0.5f);
        e.flags = kLeafFlag;
        e.rim_speed = from_host(40.0f);
        e.normal.y = from_host(1.0f);
    }
    r.effects_on = 2;
    const std::uint32_t before = r.random.r;
    r.emit(0, out);
    EXPECT_EQ(r.random.r, before);
    EXPECT_TRUE(r.smoke.empty());
    EXPECT_EQ(r.sparks.active(), 0);
}

TEST_F(RaceCollideTest, EachWheelsLeafFollowsItsPuff) {
    ExactRace r = race(2, Conductor::single_player);
    ASSERT_EQ(r.effects_on, 1);
    auto b = torv::sim::own_behaviour(Program::ntsc_u);
    b.overrides[static_cast<std::size_t>(Rule::leaf_maker)] = 3;
    r.sparks.set_leaves(b);
    r.cars[1].vel = {from_host(1.0f), from_host(2.0f), from_host(3.0f)};
    ChassisOutputs out;
    for (std::size_t w = 0; w < 4; ++w) {
        TyreEffect& e = out.effects[w];
        e.wheel = static_cast<std::int32_t>(w);
        e.surface = 0;
        e.smoke = from_host(0.5f);
        e.rim_speed = from_host(40.0f);
        e.normal.y = from_host(1.0f);
        e.flags = w < 2 ? kLeafFlag : 0;
    }
    out.effects[1].surface = 2;
    out.effects[3].surface = 2;

    // The expected run starts from copies of the race's generator and sparks, taken before emit()
    // changes them.
    torv::Vu0Random want = r.random;
    Sparks sparks = r.sparks;
    std::vector<SmokePuff> puffs;
    const SmokeTables tables{r.course->env0, &r.effect_kinds, &r.effect_scales};
    // The leaf gets the car's velocity with the axes rearranged: (1, 2, 3) becomes (x, z, -y),
    // which is (1, 3, -2).
    const Vec3 v{from_host(1.0f), from_host(3.0f), from_host(-2.0f)};
    // Smoke and leaves draw from one generator, so the order per wheel matters: puff, then leaf,
    // then the next wheel. The second wheel's puff thus depends on the draws of the first wheel's
    // leaf.
    for (const TyreEffect& e : out.effects) {
        smoke(tables, 1, e, want, puffs);
        if (e.flags & kLeafFlag) sparks.leaf(e, v, want);
    }
    r.emit(1, out);
    EXPECT_EQ(r.random.r, want.r);
    EXPECT_EQ(r.smoke, puffs);
    // Without this, two empty lists would count as a match.
    EXPECT_GE(r.smoke.size(), 2u);
    EXPECT_EQ(r.sparks.active(), sparks.active());
    EXPECT_GT(r.sparks.active(), 0);

    // All puffs before the leaves would draw another sequence.
    torv::Vu0Random other = r.random;
    other = want;
    torv::Vu0Random reordered;
    // The race's own generator has moved on by now, so the reordered run begins again from the
    // race seed.
    reordered.init(std::bit_cast<float>(kRaceSeedBits));
    Sparks s2 = r.sparks;
    // The sparks were copied after emit(), so the leaves already in the air are cleared before the
    // reordered run.
    s2.reset();
    s2.set_leaves(b);
    std::vector<SmokePuff> p2;
    for (const TyreEffect& e : out.effects) smoke(tables, 1, e, reordered, p2);
    for (const TyreEffect& e : out.effects)
        if (e.flags & kLeafFlag) s2.leaf(e, v, reordered);
    EXPECT_NE(p2, puffs);
}

} // namespace
