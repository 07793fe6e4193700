/*
 * Tests two sets of speed rules, one that moves a part between stowed and deployed and one that
 * gives a damping term for a wheel. The part tests share a fixture whose levels and state bytes
 * carry over from one step to the next, so the order of steps within a test is part of what is
 * checked. Most of them use a rate high enough to reach the target in a single step, so the level
 * shows directly which target the rule chose. The damping tests pass small hand-made tables to the
 * functions, and the last one checks how such tables are read from program bytes. Many results are
 * compared bit for bit, because the arithmetic under test does not always round as host floats do.
 */
#include "game/sim/rules/speed_part.h"

#include "game/sim/record/record.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/speed_damp.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/spec.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace kelv::sim::rules;
using kelv::sim::Spec;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::exact::Car;

F fl(float v) { return from_host(v); }

// One unit in the last place below the float nearest to 1/60, so a plain 1.0f / 60 would give
// different bits in the expected values.
constexpr F kStep{0x3C888888u}; // 1/60 s as the step keeps it

// Fills four consecutive spec bytes. The tests below show how they are read: a present byte of 0
// zeroes all parameters, both speeds are in km/h (36 becomes just under 10 m/s), and travel
// becomes a rate of 10 / travel, so 20 gives 0.5.
Spec with_part(std::uint8_t present, std::uint8_t retract, std::uint8_t deploy, std::uint8_t travel) {
    Spec s;
    s.set8(kelv::sim::spec_at::racing_24, present);
    s.set8(kelv::sim::spec_at::racing_24 + 1, retract);
    s.set8(kelv::sim::spec_at::racing_24 + 2, deploy);
    s.set8(kelv::sim::spec_at::racing_24 + 3, travel);
    return s;
}

// Holds what must survive between steps: the level, and the second level and state bytes inside
// near. The constructor takes speeds in m/s and a rate per second, so it bypasses the conversion
// from spec bytes.
struct Part {
    std::unique_ptr<Car> car = std::make_unique<Car>();
    NearExtra near;
    F level;
    Part(float retract, float deploy, float rate) {
        near.x1078 = {fl(retract), fl(deploy), fl(rate)};
        car->dt = kStep;
    }
    // Sets all four inputs on each call, so an omitted brake or a_y goes back to 0 and does not
    // keep its value from the step before.
    void step(std::uint8_t kind, float speed, float brake = 0, float a_y = 0) {
        car->speed = fl(speed);
        car->brake_pedal = fl(brake);
        car->a_y = fl(a_y);
        speed_part(*car, near, kind, level);
    }
};

TEST(SpeedPart, ParametersFromTheSpec) {
    struct Case {
        const char* note;
        Spec spec;
        std::array<std::uint32_t, 3> bits;
    };
    for (const Case& c : {
             // With no part fitted, the speeds 50 and 100 and the travel 20 are ignored.
             Case{"none", with_part(0, 50, 100, 20), {0, 0, 0}},
             Case{"travel 20", with_part(2, 36, 72, 20), {0x411FFFFFu, 0x419FFFFFu, 0x3F000000u}},
             Case{"travel 0", with_part(1, 0, 100, 0), {0, 0x41DE38E2u, 0x43960000u}},
         }) {
        NearExtra near;
        // Starts from nonzero values, so the zeros expected in the first case prove that the
        // parameters are written and not just left alone.
        near.x1078 = {fl(9), fl(9), fl(9)};
        speed_part_params(near, c.spec);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(near.x1078[i].bits, c.bits[i]) << c.note << " " << i;
    }
}

TEST(SpeedPart, ABuiltCarHoldsItsParameters) {
    for (Spec (*make)() : {kelv::test::electric_car, kelv::test::hybrid_car, kelv::test::turbo_car}) {
        const Spec spec = make();
        static const kelv::sim::Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
        Tables tables;
        tables.drive.motor.capacity = fl(50);
        kelv::sim::ConvertIn in;
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, in, *record, nullptr, nullptr);
        NearExtra near;
        speed_part_params(near, spec);
        // The built record must hold the same bits as a direct call, so both paths have to agree
        // on the conversion.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(record->extra.near.x1078[i].bits, near.x1078[i].bits) << i;
    }
    NearExtra hybrid;
    speed_part_params(hybrid, kelv::test::hybrid_car());
    EXPECT_EQ(hybrid.x1078[2], fl(0.4f)) << "10 / 25";
}

// A rate of 0 makes each step zero long, so the levels stay put whatever target the kind picks.
// The start values 0.3 and -0.2 are neither stowed nor fully out, so a jump to either end would
// show.
TEST(SpeedPart, WithoutAPartTheLevelNeverMoves) {
    Part p(0, 0, 0);
    for (std::uint8_t kind = 1; kind <= 7; ++kind) {
        p.level = fl(0.3f);
        p.near.level2 = fl(-0.2f);
        for (float speed : {0.0f, 10.0f, 80.0f})
            for (float brake : {0.0f, 1.0f}) p.step(kind, speed, brake, 20);
        EXPECT_EQ(p.level, fl(0.3f)) << int(kind);
        EXPECT_EQ(p.near.level2, fl(-0.2f)) << int(kind);
    }
    // Retract and deploy are both 0 here, which leaves no span to divide by. The share then acts
    // as a switch: 0 at speed 0 and 1 just above it.
    EXPECT_EQ(speed_part_share(p.near, fl(0)).bits, 0u);
    EXPECT_EQ(speed_part_share(p.near, fl(0.001f)), fl(1));
}

TEST(SpeedPart, KindZeroDoesNothing) {
    Part p(10, 20, 300);
    p.near.speed_part_state = {3, 3};
    p.level = fl(0.5f);
    p.step(0, 50, 1, 20);
    EXPECT_EQ(p.level, fl(0.5f));
    EXPECT_EQ(p.near.speed_part_state[0], 3);
}

TEST(SpeedPart, ShareBetweenRetractAndDeploy) {
    Part p(10, 30, 300);
    EXPECT_EQ(speed_part_share(p.near, fl(10)).bits, 0u);
    EXPECT_EQ(speed_part_share(p.near, fl(20)), fl(0.5f));
    EXPECT_EQ(speed_part_share(p.near, fl(30)), fl(1));
    // (25 - 10) / (30 - 10) = 0.75.
    EXPECT_EQ(speed_part_share(p.near, fl(25)), fl(0.75f));
}

TEST(SpeedPart, NoLevelOvershoots) {
    Part p(10, 30, 300); // 300 x 1/60 is a step of 5.0
    // The gap to the target is 0.01 while a step could cover 5.0, so the move must be cut to the
    // gap. The second call checks the same from above, starting at 0.9.
    p.level = fl(0.74f);
    p.step(2, 25); // target 0.75
    EXPECT_EQ(p.level, fl(0.75f));
    p.level = fl(0.9f);
    p.step(2, 25);
    EXPECT_EQ(p.level, fl(0.75f));

    Part slow(10, 30, 0.5f);
    slow.level = fl(1);
    slow.step(3, 50);
    // One step moves 0.5 x 1/60, about 0.0083. The expected value goes through the same arithmetic
    // as the code, so the rounding matches too.
    EXPECT_EQ(slow.level, torv::ee::sub(fl(1), torv::ee::mul(fl(0.5f), kStep))) << "down at the same rate";
}

// The gap between the two speeds is a hysteresis band. At 15 a stowed part stays stowed, while a
// deployed one stays out down to and including 10, so the outcome depends on the state byte as
// well as the speed.
TEST(SpeedPart, KindOneDeploysAboveDeployAndStowsBelowRetract) {
    Part p(10, 20, 300);
    p.step(1, 15);
    EXPECT_EQ(p.level.bits, 0u);
    p.step(1, 20);
    EXPECT_EQ(p.level, fl(1));
    EXPECT_EQ(p.near.speed_part_state[0], 1);
    p.step(1, 10);
    EXPECT_EQ(p.level, fl(1)) << "kept down to the retract speed";
    p.step(1, 9.9f);
    EXPECT_EQ(p.level.bits, 0u);
    EXPECT_EQ(p.near.speed_part_state[0], 0);
}

// The brake has its own band: 0.5 puts the part out, 0.1 still holds it and 0.09 lets it go, all
// at a speed above the deploy speed.
TEST(SpeedPart, KindFiveNeedsTheBrake) {
    Part p(10, 20, 300);
    p.step(5, 30, 0.49f);
    EXPECT_EQ(p.level.bits, 0u);
    p.step(5, 30, 0.5f);
    EXPECT_EQ(p.level, fl(1));
    p.step(5, 30, 0.1f);
    EXPECT_EQ(p.level, fl(1));
    p.step(5, 30, 0.09f);
    EXPECT_EQ(p.level.bits, 0u);
}

// The second output is signed and has its own state byte: state 1 aims at 1 for positive a_y,
// state 2 at -1 for negative. It takes more than 0.3 g to enter a state (0.6 g does), but 0.3 g is
// enough to stay in it.
TEST(SpeedPart, KindFourSecondOutputMovesTwiceAsFastAndFollowsLateralG) {
    Part p(10, 20, 0.5f);
    const F g = fl(9.799999f);
    p.step(4, 30, 1, torv::ee::to_host(torv::ee::mul(fl(0.6f), g)));
    EXPECT_EQ(p.level, torv::ee::mul(fl(0.5f), kStep));
    EXPECT_EQ(p.near.level2, torv::ee::mul(fl(1), kStep)) << "rate 0.5 doubled";
    EXPECT_EQ(p.near.speed_part_state[1], 1);

    const float g03 = torv::ee::to_host(torv::ee::mul(fl(0.3f), g));
    p.step(4, 30, 1, g03);
    EXPECT_EQ(p.near.speed_part_state[1], 1) << "0.3 g keeps it out";
    EXPECT_EQ(p.near.level2, torv::ee::add(torv::ee::mul(fl(1), kStep), torv::ee::mul(fl(1), kStep)));

    Part q(10, 20, 0.5f);
    q.step(4, 30, 0, g03);
    EXPECT_EQ(q.near.speed_part_state[1], 0) << "0.3 g does not put it out";
    EXPECT_EQ(q.near.level2.bits, 0u);

    Part r(10, 20, 300);
    r.step(4, 30, 0, -torv::ee::to_host(torv::ee::mul(fl(0.6f), g)));
    EXPECT_EQ(r.near.speed_part_state[1], 2);
    EXPECT_EQ(r.near.level2, fl(-1));
    r.step(4, 30, 0, -g03);
    EXPECT_EQ(r.near.speed_part_state[1], 2);
    // With no lateral acceleration the state clears and the level returns to 0 from the negative
    // side.
    r.step(4, 30, 0, 0);
    EXPECT_EQ(r.near.speed_part_state[1], 0);
    EXPECT_EQ(r.near.level2.bits, 0u);
}

// Three states: 0 stowed, 1 at a partial rest level of about 0.154, and 2 fully out under braking.
// State 2 outlasts the retract speed: with the brake held it stays out at 5, well below the
// retract speed of 10.
TEST(SpeedPart, KindSixRestsThenBrakes) {
    const F rest{0x3E1D89D8u};
    Part p(10, 20, 300);
    p.step(6, 19.9f);
    EXPECT_EQ(p.level.bits, 0u);
    p.step(6, 20);
    EXPECT_EQ(p.level.bits, rest.bits);
    EXPECT_EQ(p.near.speed_part_state[0], 1);
    p.step(6, 30, 0.5f);
    EXPECT_EQ(p.level, fl(1)) << "a hard brake";
    EXPECT_EQ(p.near.speed_part_state[0], 2);
    p.step(6, 5, 0.1f);
    EXPECT_EQ(p.level, fl(1));
    p.step(6, torv::ee::to_host(F{0x3F0E38E3u}), 0.1f);
    EXPECT_EQ(p.level, fl(1)) << "kept down to 0.5555555";
    // Below about 0.556 the part goes straight from state 2 to stowed, although the brake is still
    // at 0.1.
    p.step(6, 0.5f, 0.1f);
    EXPECT_EQ(p.level.bits, 0u);
    EXPECT_EQ(p.near.speed_part_state[0], 0);

    Part q(10, 20, 300);
    q.near.speed_part_state[0] = 2;
    q.level = fl(1);
    q.step(6, 15, 0.05f);
    EXPECT_EQ(q.near.speed_part_state[0], 1) << "brake released above the retract speed";
    EXPECT_EQ(q.level.bits, rest.bits);
}

// A state byte that no rule names takes the rules as written: kinds 1, 4 and 5 hold their target
// at 1.0 only in state 1 and keep any other nonzero state while the speed (and brake) hold;
// kind 4's lateral rule leaves state 2 on a positive g and keeps a state above 2 with target 0;
// kind 6 holds 1.0 in state 2 while braking and has no rule for a state above 2 (target 0);
// kinds 3 and above 6 stow. At 30 m/s, brake 0.3, g = 3 / 9.8 and a rate of 300 per second
// the level lands on its target in one step.
TEST(SpeedPart, AnyStateByteIsSafe) {
    struct Case {
        std::uint8_t kind, state;
        float level;
        std::uint8_t state_after, state2_after;
    };
    // Brake 0.3 is too weak to put kind 5 out but strong enough to hold it, and 3 / 9.8 is about
    // 0.31 g, which likewise holds kind 4's second output without starting it. The results
    // therefore come from the seeded state.
    const Case cases[] = {
        {1, 2, 0, 2, 2},     {1, 7, 0, 7, 7},     {1, 255, 0, 255, 255}, {1, 1, 1, 1, 1},
        {4, 2, 0, 2, 0},     {4, 7, 0, 7, 7},     {4, 255, 0, 255, 255}, {4, 1, 1, 1, 1},
        {5, 2, 0, 2, 2},     {5, 7, 0, 7, 7},     {5, 255, 0, 255, 255}, {5, 1, 1, 1, 1},
        {6, 2, 1, 2, 2},     {6, 7, 0, 7, 7},     {6, 255, 0, 255, 255},
        {3, 1, 0, 1, 1},     {9, 2, 0, 2, 2},     {255, 255, 0, 255, 255},
    };
    for (const Case& c : cases) {
        Part p(10, 20, 300);
        p.near.speed_part_state = {c.state, c.state};
        // Both levels start halfway, so reaching 0 and reaching 1 are each a visible move.
        p.level = fl(0.5f);
        p.near.level2 = fl(0.5f);
        p.step(c.kind, 30, 0.3f, 3);
        const std::string note = std::to_string(c.kind) + " in state " + std::to_string(c.state);
        EXPECT_EQ(p.level.bits, fl(c.level).bits) << note;
        EXPECT_EQ(p.near.speed_part_state[0], c.state_after) << note;
        EXPECT_EQ(p.near.speed_part_state[1], c.state2_after) << note;
        // Only kind 4 moves the second output: towards 1.0 in state 1 (g is above 0.19999999),
        // towards 0 otherwise.
        const F level2 = c.kind != 4 ? fl(0.5f) : c.state == 1 ? fl(1) : fl(0);
        EXPECT_EQ(p.near.level2.bits, level2.bits) << note;
    }
}

// Doubling adds one to the exponent field. A field of 0 counts as zero and is left alone, and a
// field already at 255 saturates to the largest magnitude. The last case moves from 254 to 255 and
// is still an ordinary result in this format.
TEST(Twice, RaisesTheExponent) {
    EXPECT_EQ(twice(fl(1.5f)), fl(3));
    EXPECT_EQ(twice(fl(-0.25f)), fl(-0.5f));
    EXPECT_EQ(twice(F{0x80000001u}).bits, 0x80000001u) << "a zero keeps its bits";
    EXPECT_EQ(twice(F{0x7F800000u}).bits, 0x7FFFFFFFu);
    EXPECT_EQ(twice(F{0xFF000000u}).bits, 0xFF800000u);
}

// --- Speed damping ---

SpeedDampTables damp_tables() {
    SpeedDampTables t;
    t.entries[0] = {2, fl(0.5f), fl(1), fl(0.5f), fl(0.25f), fl(0.25f), fl(10), fl(30)};
    t.entries[1] = {3, fl(0.5f), fl(1), fl(0.5f), fl(0.25f), fl(0.25f), fl(0), fl(0)};
    t.entries[2] = {1, fl(0.5f), fl(1), fl(0.5f), fl(0.25f), fl(0.25f), fl(0), fl(0)};
    t.entries[4] = {2, fl(0.5f), fl(1), fl(0.5f), fl(0.25f), fl(0.25f), fl(10), fl(30)};
    t.exempt_surfaces[5] = 1;
    return t;
}

TEST(SpeedDamp, SpeedOffsetRisesFromLowToHigh) {
    const auto t = damp_tables();
    Car car;
    struct Case {
        float speed;
        float offset;
    };
    // Entry 0 ramps its offset of 0.25 between 10 and 30, so 20 gives half of it, 0.125. Outside
    // that range the offset is held at 0 or 0.25.
    for (const Case c : {Case{0, 0}, Case{10, 0}, Case{20, 0.125f}, Case{30, 0.25f}, Case{45, 0.25f}}) {
        car.speed = fl(c.speed);
        EXPECT_EQ(speed_damp_term(car, t, 0, 0), fl(c.offset)) << c.speed;
    }
}

TEST(SpeedDamp, SurfaceOffsetUnlessExempt) {
    const auto t = damp_tables();
    Car car;
    // Surface 5 is the one marked exempt in the table. Surface bytes as high as 255 must still
    // give the full offset.
    for (const auto& [surface, offset] : {std::pair{0, 0.25f}, {5, 0.0f}, {6, 0.25f}, {24, 0.25f}, {255, 0.25f}}) {
        car.w[1].surface = static_cast<std::uint8_t>(surface);
        EXPECT_EQ(speed_damp_term(car, t, 1, 1), fl(offset)) << surface;
    }
}

TEST(SpeedDamp, TermsOfOneWheel) {
    const auto t = damp_tables();
    auto car = std::make_unique<Car>();
    // All wheels get the same suspension, so a difference between front and rear can come only
    // from the divisors.
    for (auto& s : car->p.susp) {
        s.knee = fl(1);
        s.x_static = fl(0.25f);
        s.k = fl(16);
        s.k2 = fl(8);
    }
    car->speed = fl(40);
    struct Case {
        const char* note;
        std::uint8_t index;
        int wheel;
        float travel;
        float result;
    };
    for (const Case& c : {
             // At speed 40 entry 0 gives its full offset of 0.25. Added to the static travel of
             // 0.25 that makes 0.5, the travel used here, so the load term drops out.
             Case{"at the static travel: spring and knee only", 0, 0, 0.5f, -6},
             Case{"load term within reach", 2, 0, 0, 42},
             Case{"load term beyond reach", 2, 0, -0.5f, 82},
             Case{"rear divisor", 2, 2, -0.5f, 182},
             Case{"index 5", 5, 0, -0.5f, 0},
             Case{"kind 0", 3, 0, -0.5f, 0},
             Case{"wheel past the car", 2, 4, -0.5f, 0},
         }) {
        EXPECT_EQ(speed_damp(*car, t, c.index, fl(100), c.wheel, fl(c.travel)), fl(c.result)) << c.note;
    }
    EXPECT_EQ(speed_damp_term(*car, t, 5, 0).bits, 0u);
}

TEST(SpeedDamp, TablesComeFromTheFullProgramOnly) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    const std::uint8_t entry[8] = {2, 30, 150, 50, 25, 20, 36, 72};
    // Entries are 8 bytes apart, so this fills entry 4 alone and entry 0 must still read as kind
    // 0. Distances are scaled by about 0.001, factors and divisors are in hundredths, and the two
    // speeds are in km/h.
    for (int i = 0; i < 8; ++i) bytes[kSpeedDampAt + 8 * 4 + i] = entry[i];
    bytes[kExemptSurfacesAt + 23] = 1;
    const auto t = speed_damp_tables(kelv::test::spec_program(bytes));
    const SpeedDampEntry& e = t.entries[4];
    EXPECT_EQ(e.damp_kind, 2);
    EXPECT_EQ(e.reach, torv::ee::mul(fl(30), F{0x3A83126Eu}));
    EXPECT_EQ(e.load_factor, fl(1.5f));
    EXPECT_EQ(e.front_divisor, fl(0.5f));
    EXPECT_EQ(e.rear_divisor, fl(0.25f));
    EXPECT_EQ(e.ride_offset, torv::ee::mul(fl(20), F{0x3A83126Eu}));
    EXPECT_EQ(e.low_speed.bits, 0x411FFFFFu);
    EXPECT_EQ(e.high_speed.bits, 0x419FFFFFu);
    EXPECT_EQ(t.exempt_surfaces[23], 1);
    EXPECT_EQ(t.entries[0].damp_kind, 0);

    // The same bytes are supplied again, so only the program flags can explain why the tables stay
    // zero.
    kelv::test::ProgramFlags forelap;
    forelap.full_game = false;
    forelap.forelap = true;
    const auto none = speed_damp_tables(kelv::test::spec_program(bytes, forelap));
    EXPECT_EQ(none.entries[4].damp_kind, 0);
    EXPECT_EQ(none.entries[4].high_speed.bits, 0u);
    EXPECT_EQ(none.exempt_surfaces[23], 0);
}

} // namespace
