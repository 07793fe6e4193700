/*
 * Checks the computer drivers' Field piece by piece on fake cars and a fake session, from
 * construction through the start of a step, the decisions and the choice of line. Built holds what
 * a Field is made from; a test changes that first, calls make, and then sets the Field's own state
 * by hand before calling one method. Results are mostly compared as bit patterns, because the
 * arithmetic in torv::ee has its own rounding and a near value would not do. For the filter, the
 * course rate and the pedal, the plain_ functions work out the expected value a second way, and
 * random input is run through both.
 */
#include "game/sim/ai/field.h"

#include "engine/sim/exact/car.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/record/spec.h"
#include "tests/support/ee_random.h"
#include "tests/support/field_fakes.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;
using torv::ee::from_host;

// Comparing patterns also tells 0 from -0, which == on floats does not.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

using test::FakeCars;
using test::FakeSession;

// The Field is built from the members above it and is declared last, so that it is destroyed
// first. Changes to the cars, the program or the pace that are meant to affect construction have
// to come before make; afterwards the pace is reached through the Field's own copy of the name, as
// f.pace.
struct Built {
    FakeCars cars;
    course::AiData data;
    Program program;
    Pace pace;
    std::unique_ptr<Field> field;
    explicit Built(std::size_t n) : cars(n) { pace.draw_keep = pace.staggered = pace.threat_on = 1; }
    Field& make(std::vector<std::size_t> list) {
        field = std::make_unique<Field>(cars, data, program, list, pace);
        return *field;
    }
};

// A line of four points 100 m apart; the modes and offsets given.
std::vector<LinePoint> line_of(std::array<std::uint8_t, 4> modes, std::array<std::int8_t, 4> offsets = {}) {
    std::vector<LinePoint> points(4);
    for (std::size_t i = 0; i < 4; ++i) {
        // Distances are 0, 100, 200 and 300, so a position of 150 lies between points 1 and 2.
        points[i].distance = from_host(100.0f * static_cast<float>(i));
        points[i].mode = modes[i];
        points[i].speed_offset = offsets[i];
    }
    return points;
}

TEST(FieldBuild, RepeatedAndOutOfRangeCarsGetOneDriver) {
    Built b(4);
    // Car 2 is asked for twice and car 9 does not exist. There is one slot for each of the four
    // cars, and a car without a driver keeps a null slot, so the index is the car number and not
    // the place in the list.
    Field& f = b.make({2, 2, 9});
    ASSERT_EQ(f.drivers.size(), 4u);
    for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(f.drivers[i], nullptr);
    ASSERT_NE(f.drivers[2], nullptr);
    EXPECT_EQ(f.drivers[2]->car, 2u);
    EXPECT_EQ(f.drivers[2]->entry, 2);
    EXPECT_EQ(f.drivers[2]->control, 2);
    EXPECT_EQ(f.drivers[2]->line, -1); // no line has points
    EXPECT_EQ(f.places.size(), 4u);
    EXPECT_EQ(f.driver(9), nullptr);
    // These are -1000 and 1000, the values that stand before any step has looked for neighbours.
    EXPECT_EQ(f.near[0].threat_rate.bits, 0xC47A0000u);
    EXPECT_EQ(f.near[0].left_gap.bits, 0x447A0000u);
    EXPECT_EQ(f.time_scale, std::vector<F>(4, F{0x3F800000u}));
}

// The two bytes lie side by side in the car's specification: the drivetrain at drive_layout and
// the kind right after it.
struct LineSetCase {
    const char* name;
    std::uint8_t drivetrain, kind;
    std::int32_t line_set;
};

class FieldLineSet : public ::testing::TestWithParam<LineSetCase> {};

TEST_P(FieldLineSet, ComesFromTheDrivetrain) {
    Built b(1);
    b.cars.specs[0].set8(spec_at::drive_layout, GetParam().drivetrain);
    b.cars.specs[0].set8(spec_at::drive_layout + 1, GetParam().kind);
    EXPECT_EQ(b.make({0}).drivers[0]->line_set, GetParam().line_set);
}

// For drivetrain 2 the kind decides: 0 gives set 1, 3 gives 3, 5 gives 0 and 7 gives 2. Drivetrain
// 1 gives set 1 even with kind 9, and the other codes give 0 whatever kind stands beside them
// here.
INSTANTIATE_TEST_SUITE_P(Cases, FieldLineSet,
                         ::testing::Values(LineSetCase{"code1", 1, 9, 1}, LineSetCase{"awd0", 2, 0, 1},
                                           LineSetCase{"awd3", 2, 3, 3}, LineSetCase{"awd5", 2, 5, 0},
                                           LineSetCase{"awd7", 2, 7, 2}, LineSetCase{"code0", 0, 3, 0},
                                           LineSetCase{"code3", 3, 0, 0}, LineSetCase{"code255", 255, 5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FieldBuild, BalanceSettingsFromTheEventBytes) {
    Built b(2);
    // Bytes 0 and 1 go to balance[6] and [7]; bytes 2 to 7 go to balance[0] to [5] in order. Bytes
    // 0 and 5 are scaled by 0.01, bytes 4 and 7 by 10, and bytes 3 and 6 are taken as they are.
    b.pace.balance_bytes = {50, 7, 0, 3, 2, 250, 9, 1};
    Field& f = b.make({0});
    // 50 x 0.01 (0x3C23D70A) = 0.49999998882...: truncated to 0x3EFFFFFF.
    EXPECT_EQ(f.balance[6], 0x3EFFFFFFu);
    EXPECT_EQ(f.balance[7], 7u);
    EXPECT_EQ(f.balance[0], 0u);          // a 0 byte gives 0
    EXPECT_EQ(f.balance[1], 0x40400000u); // 3
    EXPECT_EQ(f.balance[2], 0x41A00000u); // 2 x 10
    EXPECT_EQ(f.balance[4], 0x41100000u); // 9
    EXPECT_EQ(f.balance[5], 0x41200000u); // 1 x 10
    EXPECT_TRUE(f.balance_on);
    // 250 x 0.01 = 2.49999994412...: the float below 2.5.
    EXPECT_EQ(f.balance[3], 0x401FFFFFu);

    Built z(1);
    z.pace.balance_bytes = {0, 0, 0, 0, 0, 0, 0, 0};
    z.pace.solo = 1;
    Field& g = z.make({0});
    // A 0 byte counts as 100: 0.99999997764... truncates to 0x3F7FFFFF.
    EXPECT_EQ(g.balance[6], 0x3F7FFFFFu);
    EXPECT_FALSE(g.balance_on);
}

struct ForelapBalanceCase {
    const char* name;
    std::array<std::uint8_t, 8> bytes;
    bool on;
};

class FieldForelapBalance : public ::testing::TestWithParam<ForelapBalanceCase> {};

// Without a Forelap driver context, balancing is on only when the event asks for it.
TEST_P(FieldForelapBalance, OnlyWhenTheEventBalances) {
    Built b(2);
    b.program.forelap = true;
    b.pace.balance_bytes = GetParam().bytes;
    EXPECT_EQ(b.make({0, 1}).balance_on, GetParam().on);
}

// In the first case only bytes 0, 2 and 5 are 0, which shows that the others do not switch
// balancing on. 100 in byte 0 counts as no request, as 0 does, but 99 is one; a 1 in byte 2 or 5
// is enough by itself.
INSTANTIATE_TEST_SUITE_P(Cases, FieldForelapBalance,
                         ::testing::Values(ForelapBalanceCase{"none", {0, 9, 0, 9, 9, 0, 9, 9}, false},
                                           ForelapBalanceCase{"hundred", {100, 0, 0, 0, 0, 0, 0, 0}, false},
                                           ForelapBalanceCase{"slow_pct", {0, 0, 1, 0, 0, 0, 0, 0}, true},
                                           ForelapBalanceCase{"fast_pct", {0, 0, 0, 0, 0, 1, 0, 0}, true},
                                           ForelapBalanceCase{"band", {99, 0, 0, 0, 0, 0, 0, 0}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FieldBuild, DrawKeepZeroClearsTheDrawSwitches) {
    Built b(1);
    // Built switches draw_keep on, so it has to be cleared before make for the constructor to see
    // it.
    b.pace.draw_keep = 0;
    Field& f = b.make({0});
    EXPECT_EQ(f.tables.tuning.corner_draw, 0);
    EXPECT_EQ(f.tables.tuning.braking_draw, 0);
    EXPECT_TRUE(f.stepped);
}

TEST(FieldBuild, SurfaceAvoidAndLayoutByEdition) {
    // A default Program stands for the first edition, where the surfaces and the wheel row are
    // fixed values; further down a program image is given and both are read from its tables.
    Built forelap(1);
    Field& f = forelap.make({0});
    for (std::size_t k = 0; k < 32; ++k) EXPECT_EQ(f.surface_avoid[k], k == 2 || k == 3 || k == 4 || k == 6 ? 1u : 0u);
    const Field::Driver& d = *f.drivers[0];
    EXPECT_EQ(d.wheel_layout.wheels.bytes[43], 1);
    EXPECT_EQ(d.wheel_layout.wheels.bytes[44], 1);
    EXPECT_EQ(d.wheel_layout.wheels.bytes[45], 0xFF);
    EXPECT_EQ(d.wheel_layout.wheels.bytes[46], 0xFF);
    EXPECT_EQ(d.wheel_layout.wheels.bytes[0], 0);
    for (std::size_t k = 0; k < 84; ++k)
        EXPECT_EQ(d.wheel_layout.row[k], k == 29 || k == 31 || k == 60 || k == 61 ? 1 : 0) << k;

    test::FakeProgram fake;
    // Fills 32 words although the Field takes only the first 24, so that reading too far would
    // show up as something other than 0 in the rest.
    for (std::uint32_t k = 0; k < 32; ++k) fake.put32(0x622430u + 4 * k, 0x01020300u + k);
    // Rows are 84 bytes long, and row 3 is the one the car's wheel_layout byte picks below. Each
    // byte holds k + 1, so a read shifted by one place or taken from another row does not match.
    for (std::uint32_t k = 0; k < 84; ++k) fake.put8(0x620478u + 84u * 3 + k, static_cast<std::uint8_t>(k + 1));
    Built full(1);
    full.program = test::test_program(fake.image(0x620000u, 0x624000u));
    full.cars.specs[0].set8(spec_at::wheel_layout, 3);
    Field& g = full.make({0});
    for (std::uint32_t k = 0; k < 32; ++k) EXPECT_EQ(g.surface_avoid[k], k < 24 ? 0x01020300u + k : 0u) << k;
    for (std::uint32_t k = 0; k < 84; ++k) EXPECT_EQ(g.drivers[0]->wheel_layout.row[k], k + 1) << k;
    EXPECT_EQ(g.drivers[0]->wheel_layout.wheels, rules::wheel_layout(full.program, 3));
}

TEST(FieldBuild, AThrowReleasesWhatWasBuilt) {
    Built b(3);
    // The fake throws when its specification is asked for, so the constructor ends part way. The
    // exception goes through make before the assignment, which leaves the field pointer null.
    b.cars.throw_on_spec = true;
    EXPECT_THROW(b.make({0, 1, 2}), std::runtime_error);
}

TEST(FieldStep, StepsAndClockAdvanceOnlyOnOrdinarySteps) {
    Built b(2);
    Field& f = b.make({1});
    FakeSession s(b.cars);
    std::vector<race::CarInput> inputs(2);
    f.step(s, inputs, -1, 0);
    EXPECT_EQ(f.steps, 1u);
    EXPECT_EQ(f.clock, 50u);
    // On a held step the phase is stored and the session is told of the hold, but neither count
    // moves.
    f.step(s, inputs, -1, 3);
    EXPECT_EQ(f.steps, 1u);
    EXPECT_EQ(f.clock, 50u);
    EXPECT_EQ(f.hold_phase, 3u);
    EXPECT_EQ(s.holds, 1);
    // Adding 50 would give 1,080,000,040, so the clock stops at its ceiling of 1,079,999,997 and
    // stays there.
    f.clock = 1'079'999'990u;
    f.step(s, inputs, -1, 0);
    EXPECT_EQ(f.clock, 1'079'999'997u);
    f.step(s, inputs, -1, 0);
    EXPECT_EQ(f.clock, 1'079'999'997u);
    // Here adding 50 in 32 bits would wrap round to 34; the result has to be the ceiling all the
    // same.
    f.clock = 0xFFFFFFF0u;
    f.step(s, inputs, -1, 0);
    EXPECT_EQ(f.clock, 1'079'999'997u);
}

TEST(FieldStep, KeptCarAndShadowKeepTheirInputsWhileTheirDriversDecide) {
    Built b(3);
    for (auto& r : b.cars.records) r.speed = from_host(10.0f); // above the zero target speeds
    Field& f = b.make({0, 1, 2});
    f.drivers[1]->control = 0; // a racing shadow
    f.drivers[1]->kind = 0;
    FakeSession s(b.cars);
    std::vector<race::CarInput> inputs(3);
    // Values that no decision here produces, so that an input the Field has written over can be
    // told from one it left alone.
    for (auto& in : inputs) {
        in.steer = 0.75f;
        in.aux = 9;
    }
    // Car 0 is the kept car by the third argument, car 1 is left alone because of its control and
    // kind of 0, and car 2 is driven in the ordinary way.
    f.step(s, inputs, 0, 0);
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(s.seen[i].steer, 0.75f) << i;
        EXPECT_EQ(s.seen[i].aux, 9) << i;
        EXPECT_TRUE(f.drivers[i]->suggestion.present) << "car " << i << " still decided";
    }
    EXPECT_EQ(s.seen[2].aux, 0);
    EXPECT_EQ(s.seen[2].steer, -0.0f);
    EXPECT_EQ(s.seen[2].control, 2);
    EXPECT_EQ(s.seen[2].computer, 1);
    EXPECT_EQ(s.headings, (std::vector<std::size_t>{0, 1, 2}));
    // A keep beyond the cars and a short input span.
    std::vector<race::CarInput> one(1);
    f.step(s, one, 99, 0);
    // The session still has an input for each of the three cars, although the caller passed just
    // one.
    EXPECT_EQ(s.seen.size(), 3u);
}

TEST(FieldStep, TimeScalesResetOnlyBeforeTheFirstSessionStep) {
    Built b(2);
    Field& f = b.make({0});
    FakeSession s(b.cars);
    std::vector<race::CarInput> inputs(2);
    // The session has already taken steps when the Field first runs, so the scale of 2 is passed
    // on to the car and the pending reset is dropped.
    s.count = 4;
    f.time_scale[1] = from_host(2.0f);
    f.step(s, inputs, -1, 0);
    EXPECT_EQ(b.cars.records[1].time_scale.bits, bits(2.0f));
    EXPECT_FALSE(f.reset_pending);

    Built c(2);
    Field& g = c.make({0});
    FakeSession t(c.cars);
    g.time_scale[1] = from_host(2.0f);
    g.step(t, inputs, -1, 0);
    EXPECT_EQ(c.cars.records[1].time_scale.bits, bits(1.0f));
    g.time_scale[1] = from_host(3.0f);
    // The count is put back to 0 to show that the Field remembers its first step itself and does
    // not reset again.
    t.count = 0;
    g.step(t, inputs, -1, 0);
    EXPECT_EQ(c.cars.records[1].time_scale.bits, bits(3.0f)) << "only the first step resets";
}

TEST(FieldBegin, CourseRateAcrossTheLine) {
    Built b(1);
    // Set before make, because the constructor takes the present distance as the last one for the
    // first rate.
    b.cars.states[0].distance = 495.0f;
    Field& f = b.make({0});
    b.cars.states[0].distance = 10.0f;
    f.begin_step(false);
    // From 495 to 10 on a lap of 500 is 15 m forwards over the line, not 485 m back; times 60
    // steps a second that is 900.
    EXPECT_EQ(f.course_rate[0].bits, bits(900.0f));
    b.cars.states[0].distance = 490.0f; // backwards over the line: 490 - (10 + 500)
    f.begin_step(false);
    EXPECT_EQ(f.course_rate[0].bits, bits(-20.0f * 60.0f));
}

TEST(FieldBegin, PlacesSortByProgressStablyWithNonFiniteLast) {
    Built b(5);
    const float d[] = {100, 300, 100, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < 5; ++i) b.cars.states[i].distance = d[i];
    // One crossing adds a lap of 500 to the car's 100 m.
    b.cars.states[0].crossings = 1;
    Field& f = b.make({});
    f.begin_step(false);
    // Car 0: 600; car 1: 300; car 2: 100; cars 3 and 4 last in car order.
    EXPECT_EQ(f.places, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    b.cars.states[0].crossings = 0;
    // Cars 0, 1 and 2 are now level at 100 m, so their order has to fall back on the car number.
    b.cars.states[1].distance = 100;
    f.begin_step(false);
    EXPECT_EQ(f.places, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    b.cars.lap = 0;
    b.cars.states[2].distance = 200;
    f.begin_step(false);
    // places[i] is the place of car i, not the car in place i: car 2 leads with 200 m, so the 1
    // stands at index 2. A lap length of 0 must not upset the sorting.
    EXPECT_EQ(f.places, (std::vector<std::int32_t>{2, 3, 1, 4, 5}));
}

// One console operation a line, in the order of the rules.
void plain_filter(F a, F& vel, F& pos) {
    // A damped spring that draws pos towards a, with stiffness 200, damping 20 and a step of 1/60
    // cut off to the float below. The velocity is updated first and the position moves with the
    // new one: from rest with a = 1, vel becomes about 3.33 and pos about 0.056. Each operation
    // rounds by itself, so regrouping them would change the last bits.
    const F k{0x3C888888u};
    const F d = ee::sub(a, pos);
    const F e = ee::mul(d, F{0x43480000u});
    const F g = ee::mul(vel, F{0x41A00000u});
    const F eg = ee::sub(e, g);
    const F step = ee::mul(eg, k);
    vel = ee::add(vel, step);
    const F move = ee::mul(vel, k);
    pos = ee::add(pos, move);
}

F plain_rate(F d, F c, F L) {
    // A change of more than half a lap is taken as a crossing of the line, and one lap is added to
    // the smaller distance before subtracting. For d = 490, c = 10 and L = 500, 10 + 250 is below
    // 490, so x = 490 - 510 = -20. Exactly half a lap is left as it is. The last factor is 60, for
    // steps to seconds.
    const F h = ee::mul(L, F{0x3F000000u});
    F x;
    if (ee::compare(d, c) < 0) {
        const F dh = ee::add(d, h);
        if (ee::compare(dh, c) < 0) {
            const F dl = ee::add(d, L);
            x = ee::sub(dl, c);
        } else {
            x = ee::sub(d, c);
        }
    } else {
        const F ch = ee::add(c, h);
        if (ee::compare(ch, d) < 0) {
            const F cl = ee::add(c, L);
            x = ee::sub(d, cl);
        } else {
            x = ee::sub(d, c);
        }
    }
    return ee::mul(x, F{0x42700000u});
}

TEST(FieldBegin, FilterAndCourseRateMatchAPlainTranscription) {
    test::EeRandom r(122);
    for (int round = 0; round < 400; ++round) {
        Built b(1);
        b.cars.lap = ee::to_host(r.f(1.0f, 5000.0f));
        b.cars.states[0].distance = ee::to_host(r.f(-100.0f, 5000.0f));
        Field& f = b.make({});
        F vel = r.f(-50.0f, 50.0f), pos = r.f(-50.0f, 50.0f);
        f.lat_vel[0] = vel;
        f.lat_pos[0] = pos;
        // Taken from the Field, as its constructor has already stored the car's first distance.
        F last = f.last_distance[0];
        // Three steps in a row on one Field also check that velocity, position and last distance
        // are carried over from step to step.
        for (int k = 0; k < 3; ++k) {
            const F a = r.f(-30.0f, 30.0f);
            b.cars.records[0].a_y = a;
            b.cars.states[0].distance = ee::to_host(r.f(-100.0f, 5000.0f));
            f.begin_step(false);
            plain_filter(a, vel, pos);
            ASSERT_EQ(f.lat_vel[0].bits, vel.bits) << round;
            ASSERT_EQ(f.lat_pos[0].bits, pos.bits) << round;
            const F d = from_host(b.cars.states[0].distance);
            ASSERT_EQ(f.course_rate[0].bits, plain_rate(d, last, from_host(b.cars.lap)).bits) << round;
            last = d;
        }
    }
}

F plain_pedal(F t, F p, F s, int kind, bool direct) {
    // Only kinds 1 and 2 limit the pedal; otherwise the wanted value applies at once. Within the
    // limit the pedal moves by s at most and never goes past t: from 0.75 down to 0 with s = 0.5
    // gives 0.25, and from 0.25 it gives 0.
    if (direct || (kind != 1 && kind != 2)) return t;
    if (ee::compare(p, t) < 0) {
        const F up = ee::add(p, s);
        return ee::compare(up, t) < 0 ? up : t;
    }
    const F down = ee::sub(p, s);
    return ee::compare(t, down) < 0 ? down : t;
}

TEST(FieldPedal, MovesByAtMostOneStepInArcsUnlessDirect) {
    test::EeRandom r(7);
    Built b(1);
    Field& f = b.make({0});
    Field::Driver& d = *f.drivers[0];
    for (int i = 0; i < 2000; ++i) {
        d.throttle = r.f(0.0f, 1.0f);
        d.last_kind = static_cast<std::int32_t>(r.u(5));
        b.cars.records[0].throttle_pedal = r.f(0.0f, 1.0f);
        b.cars.records[0].dt = r.f(0.0f, 0.1f);
        f.tables.tuning.pedal_direct = r.u(4) == 0 ? 1 : 0;
        const F want = plain_pedal(d.throttle, b.cars.records[0].throttle_pedal, b.cars.records[0].dt, d.last_kind,
                                   f.tables.tuning.pedal_direct != 0);
        ASSERT_EQ(f.pedal(d).bits, want.bits) << i;
    }
    // By hand: 0.25 towards 1 by 0.5 in an arc gives 0.75; on a straight, 1 at once.
    d.throttle = from_host(1.0f);
    b.cars.records[0].throttle_pedal = from_host(0.25f);
    b.cars.records[0].dt = from_host(0.5f);
    f.tables.tuning.pedal_direct = 0;
    d.last_kind = 2;
    EXPECT_EQ(f.pedal(d).bits, bits(0.75f));
    d.last_kind = 0;
    EXPECT_EQ(f.pedal(d).bits, bits(1.0f));
}

struct SteerCase {
    const char* name;
    float steer, lock_hi, lock_lo, max_lock, want;
};

class FieldSteer : public ::testing::TestWithParam<SteerCase> {};

TEST_P(FieldSteer, InputSteeringIsTheShareOfTheLimit) {
    const SteerCase& c = GetParam();
    Built b(1);
    Field& f = b.make({0});
    auto& rec = b.cars.records[0];
    rec.lock_hi = from_host(c.lock_hi);
    rec.lock_lo = from_host(c.lock_lo);
    rec.p.max_lock = from_host(c.max_lock);
    // Without a line the decision keeps the car's own steering.
    rec.steer_cmd = from_host(c.steer);
    race::CarInput in;
    f.decide_car(0, in);
    EXPECT_FLOAT_EQ(in.steer, c.want);
    // The angle keeps the steering as decided, neither scaled nor turned round.
    EXPECT_EQ(in.steer_angle, c.steer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldSteer,
    ::testing::Values(SteerCase{"lock_hi", 0.2f, 0.5f, 0, 0.4f, -0.4f}, SteerCase{"small_lock_hi", 0.2f, 0.005f, 0, 0.4f, -0.5f},
                      SteerCase{"lock_lo", -0.2f, 0.5f, -0.8f, 0.4f, 0.25f},
                      SteerCase{"small_lock_lo", -0.2f, 0.5f, -0.005f, 0.4f, 0.5f},
                      SteerCase{"zero_limit", 0.0005f, 0, 0, 0, -0.5f}, SteerCase{"clamped", 0.9f, 0.5f, 0, 0, -1.0f},
                      SteerCase{"clamped_left", -0.9f, 0, -0.5f, 0, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldDecide, ResetsTheInputAndSetsTheDriverByte) {
    Built b(2);
    Field& f = b.make({0});
    race::CarInput in;
    // Leftovers from an earlier step, in the input here and in the driver's outputs below, which
    // the decision has to clear.
    in.aux = in.shift_up = in.shift_down = 1;
    const std::uint8_t pad[32] = {};
    in.pad_bytes = pad;
    f.drivers[0]->reverse = 1;
    f.drivers[0]->shift_lock = 0x1234;
    f.drivers[0]->brake = from_host(0.5f);
    b.cars.records[0].driver_kind = 1;
    f.decide_car(0, in);
    EXPECT_EQ(in.aux + in.shift_up + in.shift_down, 0);
    EXPECT_EQ(in.pad_bytes, nullptr);
    EXPECT_EQ(in.control, 2);
    EXPECT_EQ(in.computer, 1);
    // The decision starts from released outputs, and a driver without a line keeps them.
    EXPECT_EQ(in.reverse, 0);
    EXPECT_EQ(in.shift_lockout, 0);
    EXPECT_EQ(in.brake, 0.0f);
    EXPECT_EQ(f.drivers[0]->shift_lock, 0);
    // With control 0 the computer byte depends on the record's driver_kind: 1 gives 0, and 0 gives
    // 1. With control 2 it was 1 although driver_kind was 1.
    f.drivers[0]->control = 0;
    f.decide_car(0, in);
    EXPECT_EQ(in.computer, 0);
    b.cars.records[0].driver_kind = 0;
    f.decide_car(0, in);
    EXPECT_EQ(in.computer, 1);
    f.drivers[0]->control = 1;
    f.decide_car(0, in);
    EXPECT_EQ(in.control, 1);
    // No driver: the input is not touched.
    race::CarInput other;
    other.aux = 5;
    f.decide_car(1, other);
    f.decide_car(7, other);
    EXPECT_EQ(other.aux, 5);
}

TEST(FieldReplan, SkipsMarkerPointsAndStepsTheRandom) {
    Built b(1);
    b.cars.records[0].p.top_speed = from_host(70.0f);
    Field& f = b.make({0});
    // An offset of -128 makes point 1 a marker, which is skipped whether it lies behind the car or
    // ahead of it.
    f.lines.lines[6] = line_of({1, 2, 0, 2}, {0, -128, 0, 0});
    Field::Driver& d = *f.drivers[0];
    d.line = 6;
    d.random = 1;
    d.position = from_host(150.0f);
    f.replan(d);
    // The segment is the index of the first point ahead, and it still counts marker points.
    EXPECT_EQ(d.segment, 2);
    EXPECT_EQ(d.last_kind, 1); // point 1 is a marker: point 0
    EXPECT_EQ(d.next_kind, 0);
    EXPECT_EQ(d.random, 16838); // (1103515245 + 12345) >> 16, 15 bits
    EXPECT_EQ(d.next_speed.bits, bits(70.0f));
    d.position = from_host(50.0f);
    f.replan(d);
    EXPECT_EQ(d.segment, 1);
    EXPECT_EQ(d.last_kind, 1);
    EXPECT_EQ(d.next_kind, 0); // the marker ahead moves on to point 2
    // Past the last point at 300 m the segment equals the number of points, 4, and the next point
    // is looked up from the start of the line.
    d.position = from_host(350.0f);
    f.replan(d);
    EXPECT_EQ(d.segment, 4);
    EXPECT_EQ(d.last_kind, 2);
    EXPECT_EQ(d.next_kind, 1); // wraps to point 0
}

TEST(FieldLines, RequestsResolveBlendAndCount) {
    Built b(1);
    Field& f = b.make({0});
    f.lines.lines[6] = line_of({0, 0, 0, 0});
    f.lines.lines[2] = line_of({0, 0, 0, 0});
    Field::Driver& d = *f.drivers[0];
    d.line = 6;
    d.prev_line = 2;
    d.line_change = from_host(0.25f);
    EXPECT_TRUE(f.request_line(d, 2, false));
    EXPECT_EQ(d.line_change.bits, bits(0.75f));
    EXPECT_EQ(d.prev_line, 6);
    EXPECT_EQ(d.line, 2);
    EXPECT_EQ(d.incidents.line_changes, 1u);
    EXPECT_TRUE(f.request_line(d, 1, false)); // line 1 has no points: 6 stands in
    EXPECT_EQ(d.line_change.bits, bits(1.0f));
    EXPECT_EQ(d.line, 6);
    EXPECT_EQ(d.prev_line, 2);
    // With the last argument true the change is immediate: both lines become 2 and nothing is left
    // to blend, but it still counts as a change.
    EXPECT_TRUE(f.request_line(d, 2, true));
    EXPECT_EQ(d.line, 2);
    EXPECT_EQ(d.prev_line, 2);
    EXPECT_EQ(d.line_change.bits, 0u);
    const Field::Driver before = d;
    // Refused requests return false and leave the lines and the count of three alone.
    EXPECT_FALSE(f.request_line(d, 5, false));
    EXPECT_FALSE(f.request_line(d, 3, true));
    EXPECT_EQ(d.line, before.line);
    EXPECT_EQ(d.prev_line, before.prev_line);
    EXPECT_EQ(d.incidents.line_changes, 3u);
}

} // namespace
} // namespace kelv::sim::ai
