/*
 * Checks the step's preparation in two ways: for equal cars against a plain form on random cases,
 * and against hand-worked values at the edges of its rules. StepRandom draws the cases from fixed
 * seeds, each form gets its own copy, and first_difference returns an empty string when the two
 * cars agree. The edge tests start from quiet_case and change the members they are about. Where
 * aero is tested alone, the test sets the step length itself, since that is otherwise prep's work.
 */
#include "game/sim/forelap/forelap.h"

#include "engine/base/ee_constants.h"
#include "tests/game/sim/forelap/step_cars.h"
#include "tests/game/sim/forelap/step_plain.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::sim::forelap {
namespace {

using test::StepCase;
using test::StepRandom;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::sim::exact::first_difference;

constexpr int kCases = 4000;

TEST(ForelapPrep, EqualsThePlainFormOnRandomCars) {
    // The fixed seed draws the same cars on each run, so the case number printed on a failure is
    // enough to find the car again.
    StepRandom rnd(0x5EED0141u);
    for (int n = 0; n < kCases; ++n) {
        const StepCase c = rnd.step_case();
        // prep writes its results into the car it is handed, so both forms need a copy; sharing
        // one would compare a car with itself.
        StepCase a = test::copy(c), b = test::copy(c);
        prep(*a.car, a.part, a.feel, a.step, a.start_hold, a.wear);
        plain::prep(*b.car, b.part, b.feel, b.step, b.start_hold, b.wear);
        ASSERT_EQ(first_difference(*a.car, *b.car), "") << n;
    }
}

TEST(ForelapPrep, PiecesEqualThePlainFormOnRandomCars) {
    StepRandom rnd(0xA3E0u);
    for (int n = 0; n < kCases; ++n) {
        const StepCase c = rnd.step_case();
        {
            StepCase a = test::copy(c), b = test::copy(c);
            aero(*a.car, a.part, a.feel, a.step);
            plain::aero(*b.car, b.part, b.feel, b.step);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "aero " << n;
        }
        {
            const F x = rnd.f(-6000.0f, 200000.0f), y = rnd.f(-7000.0f, 9000.0f);
            ASSERT_EQ(condition_factor(c.step.condition, x, y).bits, plain::condition_factor(c.step.condition, x, y).bits)
                << n;
        }
        {
            StepCase a = test::copy(c), b = test::copy(c);
            const bool fa = wear_grip(*a.car, a.part, a.wear);
            const bool fb = plain::wear_grip(*b.car, b.part, b.wear);
            // The result says whether wear applied, and prep's peak forces depend on it, so it has
            // to agree as well as the car.
            ASSERT_EQ(fa, fb) << n;
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "wear_grip " << n;
        }
        // The flag says whether each wheel's wear_grip enters its peak force.
        for (const bool use : {false, true}) {
            StepCase a = test::copy(c), b = test::copy(c);
            peak_force(*a.car, a.part, use);
            plain::peak_force(*b.car, b.part, use);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "peak_force " << n;
        }
        {
            StepCase a = test::copy(c), b = test::copy(c);
            part_downforce(*a.car, a.part, a.feel, a.step.slipstream);
            plain::part_downforce(*b.car, b.part, b.feel, b.step.slipstream);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "part_downforce " << n;
        }
    }
}

// A plain case: a four-wheeled car at rest with wear on, the tables' usual shape.
StepCase quiet_case() {
    // Members not set below keep what seed 7 draws, the same on each call. The speed is 20, so a
    // test that needs a standstill sets it to zero itself.
    StepRandom rnd(7);
    StepCase c = rnd.step_case();
    Car& car = *c.car;
    car.hold = 5;
    car.x51d = 3;
    // Bit 0x10 of x535 switches wear off, so it has to be clear here.
    car.x535 = 0;
    car.time_scale = F{0x3F800000u};
    car.speed = from_int(20);
    car.slip_target = F{};
    car.slip_filter = F{};
    c.part.layout = rules::default_wheel_layout();
    for (auto& w : car.w) w.surface = 2;
    // Four pairs of a wear limit and the grip loss there, rising from -1000 to 40000, then two
    // further words. A fourth limit other than zero also keeps wear switched on.
    c.wear = {from_int(-1000), from_host(0.1f), from_int(5000), from_host(0.05f), from_int(20000),
              from_host(0.2f),  from_int(40000), from_host(0.6f), from_host(0.7f), from_int(1)};
    // mu[11] is the floor under wear_grip. At 0.2 it lies below the lowest grip these limits give,
    // 1 - 0.6 = 0.4, so it plays no part until a test raises it.
    for (auto& t : c.part.tire.tire) t.mu[11] = from_host(0.2f);
    c.step.slipstream.values = {from_host(0.5f), from_host(0.5f), F{0x3F800000u}, F{0x3F800000u}};
    c.car->p.drag_coef = from_host(0.3f);
    return c;
}

TEST(ForelapPrep, HoldCountersAndRaceHold) {
    struct Row {
        std::uint16_t hold, hold_after;
        std::uint8_t x51d, x51d_after;
        int start_hold;
        std::uint8_t race_hold;
    };
    // Zero stays zero in both counters instead of wrapping, and 255 in x51d is left alone where
    // 254 counts down to 253. race_hold is 1 for start holds of 1 and 2 but 0 for 0 and -1, so it
    // takes a positive one.
    for (const Row r : {Row{0, 0, 255, 255, 1, 1}, Row{1, 0, 1, 0, 0, 0}, Row{7, 6, 0, 0, -1, 0},
                        Row{65535, 65534, 254, 253, 2, 1}}) {
        StepCase c = quiet_case();
        c.car->hold = r.hold;
        c.car->x51d = r.x51d;
        prep(*c.car, c.part, c.feel, c.step, r.start_hold, c.wear);
        EXPECT_EQ(c.car->hold, r.hold_after);
        EXPECT_EQ(c.car->x51d, r.x51d_after);
        EXPECT_EQ(c.car->race_hold, r.race_hold);
        // With a time scale of 1.0 the step is the float just below 1/60; rounding to nearest
        // would give 0x3C888889.
        EXPECT_EQ(c.car->dt.bits, 0x3C888888u);
    }
}

TEST(ForelapAero, DragAtRestIsMinusRAndTheFilterNeverGoesNegative) {
    StepCase c = quiet_case();
    c.car->speed = F{};
    c.car->p.drag_coef = from_host(0.3f);
    // Set by hand because prep, which otherwise writes it, is not called.
    c.car->dt = F{0x3C888888u};
    aero(*c.car, c.part, c.feel, c.step);
    // r = coef x (l x 0) is +0, so the drag is -0.
    EXPECT_EQ(c.car->drag.bits, 0x80000000u);
    EXPECT_EQ(c.car->slip_filter.bits, 0u);
    // Moving backwards the drag keeps the sign of r (it pushes forward).
    c.car->speed = from_int(-10);
    aero(*c.car, c.part, c.feel, c.step);
    EXPECT_EQ(c.car->drag.bits >> 31, 0u);
    // A drag of +0 would pass the sign test too, so the value must also be shown to be non-zero.
    EXPECT_FALSE(torv::ee::is_zero(c.car->drag));
    c.car->speed = from_int(10);
    aero(*c.car, c.part, c.feel, c.step);
    EXPECT_EQ(c.car->drag.bits >> 31, 1u);
}

TEST(ForelapAero, TheFilterRisesToOneAndFallsToZero) {
    StepCase c = quiet_case();
    // The last two words go from 1.0 to 100 so that one step covers the whole way, first 0.9 to
    // 1.0 and then 1.0 to 0. The exact bits show that the filter stops at its target instead of
    // running past it.
    c.step.slipstream.values = {from_host(0.5f), from_host(0.5f), from_int(100), from_int(100)};
    c.car->dt = F{0x3C888888u};
    c.car->slip_target = F{0x3F800000u};
    c.car->slip_filter = from_host(0.9f);
    aero(*c.car, c.part, c.feel, c.step);
    EXPECT_EQ(c.car->slip_filter.bits, 0x3F800000u);
    c.car->slip_target = F{};
    aero(*c.car, c.part, c.feel, c.step);
    EXPECT_EQ(c.car->slip_filter.bits, 0u);
}

TEST(ForelapCondition, FactorsAtTheStageEdges) {
    torv::sim::exact::Condition k;
    k.values = {from_int(-1000), from_host(0.1f), from_int(5000), from_int(50000), from_host(0.2f),
                from_int(-500),  from_host(0.05f), from_int(3000), F{}};
    const F one{0x3F800000u};
    // Wear exactly at its start and oil at or above 0 give exactly 1.0.
    EXPECT_EQ(condition_factor(k, from_int(5000), F{}).bits, one.bits);
    EXPECT_EQ(condition_factor(k, F{}, from_int(10)).bits, one.bits);
    // -0 has its sign bit set but must count as zero, not as a value below it.
    EXPECT_EQ(condition_factor(k, from_int(3), F{0x80000000u}).bits, one.bits);
    // Below break-in: 1 - loss; at or past the end: 1 - wear loss.
    EXPECT_EQ(condition_factor(k, from_int(-2000), F{}).bits, torv::ee::sub(one, from_host(0.1f)).bits);
    // The expected value uses the console subtraction as well, since the host's may round the last
    // bit another way.
    EXPECT_EQ(condition_factor(k, from_int(50000), F{}).bits, torv::ee::sub(one, from_host(0.2f)).bits);
    // Very fresh oil: 1 + gain.
    EXPECT_NEAR(torv::ee::to_host(condition_factor(k, F{}, from_int(-600))), 1.05f, 2.5e-7f);
    // Half-way through the wear stage the loss is half.
    const F mid = condition_factor(k, from_int(27500), F{});
    // 27500 - 5000 = 22500 is half of the stage's 45000, so half of 0.2 is lost.
    EXPECT_NEAR(torv::ee::to_host(mid), 0.9f, 1e-6f);
}

TEST(ForelapWearGrip, StagesLevelsClampAndFloor) {
    struct Row {
        float wear;
        std::int8_t level;
        float grip;
        float wear_after;
    };
    // Limits -1000, 5000, 20000, 40000; losses 0.1, 0.05, 0.2, 0.6.
    const Row rows[] = {
        {-1000.0f, -63, 0.9f, -1000.0f}, {0.0f, 0, 1.0f, 0.0f},        {-2000.0f, -128, 1.0f, -2000.0f},
        {40000.0f, 127, 0.4f, 40000.0f}, {90000.0f, 127, 0.4f, 40000.0f}, {-500.0f, -31, 0.95f, -500.0f},
        {5000.0f, 32, 0.95f, 5000.0f},   {20000.0f, 64, 0.8f, 20000.0f},  {2500.0f, 15, 0.975f, 2500.0f},
    };
    // At -500 the tyre is half-way from -1000 to 0, so half the loss of 0.1 remains and the grip
    // is 0.95; at 2500 it is half-way to 5000 and loses 0.05 / 2. At -2000, below the first limit,
    // the grip is 1.0 and the level -128. Wear past 40000 is cut to the limit and stored that way.
    for (const Row& r : rows) {
        StepCase c = quiet_case();
        for (auto& w : c.car->w) w.wear = from_host(r.wear);
        ASSERT_TRUE(wear_grip(*c.car, c.part, c.wear));
        for (const auto& w : c.car->w) {
            EXPECT_EQ(w.wear_level, r.level) << r.wear;
            EXPECT_NEAR(torv::ee::to_host(w.wear_grip), r.grip, 2e-6f) << r.wear;
            EXPECT_EQ(w.wear.bits, from_host(r.wear_after).bits) << r.wear;
        }
    }
    // Exactly early_limit: 1 - early_loss to the bit; exactly 0: 1.0 to the bit.
    StepCase c = quiet_case();
    c.car->w[0].wear = c.wear.start_wear;
    c.car->w[1].wear = F{};
    wear_grip(*c.car, c.part, c.wear);
    EXPECT_EQ(c.car->w[0].wear_grip.bits, torv::ee::sub(F{0x3F800000u}, c.wear.start_grip_loss).bits);
    EXPECT_EQ(c.car->w[1].wear_grip.bits, 0x3F800000u);
    // A grip below the tyre's floor is raised to it.
    for (auto& t : c.part.tire.tire) t.mu[11] = from_host(0.5f);
    // 90000 is held at the limit, which leaves 0.4, and the floor of 0.5 then wins.
    c.car->w[2].wear = from_int(90000);
    wear_grip(*c.car, c.part, c.wear);
    EXPECT_EQ(c.car->w[2].wear_grip.bits, from_host(0.5f).bits);
}

TEST(ForelapWearGrip, OffWithoutWearOrOnFlaggedGroundAndPeakForcesSkipTheWearFactor) {
    // Either cause alone must switch wear off: the flag bit, or an end limit of zero, given here
    // as -0 to show that its sign does not count.
    for (const bool flagged : {false, true}) {
        StepCase c = quiet_case();
        if (flagged)
            c.car->x535 = 0x10;
        else
            c.wear.wear_limit = F{0x80000000u};
        for (auto& w : c.car->w) {
            w.wear = from_int(30000);
            // Stale values that the call must leave as they are; a 0.25 taken into the forces by
            // mistake would show in them.
            w.wear_grip = from_host(0.25f);
            w.wear_level = 9;
            w.load = from_int(3000);
        }
        const Car before = *c.car;
        EXPECT_FALSE(wear_grip(*c.car, c.part, c.wear));
        EXPECT_EQ(first_difference(*c.car, before), "");
        StepCase p = test::copy(c), q = test::copy(c);
        prep(*p.car, p.part, p.feel, p.step, 0, p.wear);
        plain::prep(*q.car, q.part, q.feel, q.step, 0, q.wear);
        EXPECT_EQ(first_difference(*p.car, *q.car), "");
        // The peak forces are those without the wear factor.
        StepCase r = test::copy(c);
        // prep sets the step length itself, so r has to do it first. Matching p then shows that
        // prep leaves the wear factor out when wear_grip reports false.
        rules::step_length(*r.car);
        peak_force(*r.car, r.part, false);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.car->w[i].peak_force.bits, r.car->w[i].peak_force.bits) << i;
            EXPECT_EQ(p.car->w[i].wear_grip.bits, from_host(0.25f).bits);
        }
    }
}

TEST(ForelapPeakForce, FewerWheelsAndTheInLineLayout) {
    StepCase c = quiet_case();
    for (auto& w : c.car->w) {
        w.load = from_int(3000);
        // A marker pattern, so that wheels the call skipped can be told from those it wrote.
        w.peak_force = F{0x12345678u};
        w.wear_grip = F{0x12345678u};
        w.wear = from_int(100);
    }
    c.part.layout.bytes[1] = 2;
    prep(*c.car, c.part, c.feel, c.step, 0, c.wear);
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(c.car->w[i].peak_force.bits, 0x12345678u) << i;
        EXPECT_EQ(c.car->w[i].wear_grip.bits, 0x12345678u) << i;
    }
    // Without this, a prep that wrote no wheel at all would pass the loop above.
    EXPECT_NE(c.car->w[0].peak_force.bits, 0x12345678u);
    // In line (kind 1) the roll does not enter the camber: rolling the body changes nothing.
    StepCase line = quiet_case();
    line.part.layout.bytes[0] = 1;
    line.car->p.camber = {F{}, F{}};
    line.car->p.axle_grip = {F{0x3F800000u}, F{0x3F800000u}};
    line.part.tire.width = {from_int(100), from_int(100)};
    for (auto& t : line.part.tire.tire) {
        t.mu.fill(F{0x3F800000u});
        t.load_curve.n = 1;
        t.load_curve.y[0] = F{0x3F800000u};
    }
    // The curve peaks at camber 0 and falls to 0.5 on one side and 0.7 on the other, so a roll
    // that got into the camber would lower the grip whichever way it leaned. With n = 3 the fourth
    // point is unused.
    for (auto& a : line.car->p.camber_grip) {
        a.n = 3;
        a.x = {from_host(-0.1f), F{}, from_host(0.1f), F{}};
        a.y = {from_host(0.5f), from_host(1.0f), from_host(0.7f), F{}};
    }
    for (auto& w : line.car->w) w.load = from_int(3000);
    // Copied after the set-up, so that body roll is the one difference between the two cars.
    StepCase rolled = test::copy(line);
    rolled.car->roll = from_host(0.05f);
    rolled.car->ground_roll = F{};
    line.car->roll = F{};
    line.car->ground_roll = F{};
    peak_force(*line.car, line.part, false);
    peak_force(*rolled.car, rolled.part, false);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(line.car->w[i].peak_force.bits, rolled.car->w[i].peak_force.bits);
    // With wheels side by side it does.
    line.part.layout.bytes[0] = 0;
    rolled.part.layout.bytes[0] = 0;
    peak_force(*line.car, line.part, false);
    peak_force(*rolled.car, rolled.part, false);
    // The counter-check: the same pair differs once the kind is 0, so the equality above does not
    // come from a curve that ignores roll.
    EXPECT_NE(line.car->w[0].peak_force.bits, rolled.car->w[0].peak_force.bits);
}

TEST(ForelapPrep, HostileCountsReadOnlyTheirTables) {
    StepRandom rnd(99);
    for (int n = 0; n < 300; ++n) {
        StepCase c = rnd.step_case();
        // Remainders by 2 and by 3 bring each torque count together with each camber count over
        // the run: zero, negative and far too large.
        c.car->p.e.torque.n = static_cast<std::int16_t>(n % 2 ? 32767 : 0);
        for (auto& a : c.car->p.camber_grip) a.n = static_cast<std::int16_t>(n % 3 ? -5 : 1000);
        for (auto& t : c.part.tire.tire) t.load_curve.n = static_cast<std::int16_t>(n % 2 ? 0 : 255);
        c.part.layout.bytes[1] = 255;
        // The console's floats have no NaN or infinity, so this pattern is simply the largest
        // number.
        c.car->speed = F{0x7FFFFFFFu};
        for (auto& w : c.car->w) w.surface = static_cast<std::uint8_t>(24 + n % 200);
        StepCase b = test::copy(c);
        prep(*c.car, c.part, c.feel, c.step, 1, c.wear);
        plain::prep(*b.car, b.part, b.feel, b.step, 1, b.wear);
        ASSERT_EQ(first_difference(*c.car, *b.car), "") << n;
        // A torque curve of no points gives +0.
        if (n % 2 == 0) {
            // The mask drops the sign bit, so a zero of either sign passes.
            EXPECT_EQ(c.car->torque_wot.bits & 0x7FFFFFFFu, 0u);
        }
    }
}

} // namespace
} // namespace kelv::sim::forelap
