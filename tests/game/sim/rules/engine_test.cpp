// The engine on hand-worked cases: the condition factor's ranges, the rev limiter's two
// states, the power cap, the turbo stages and spool, and the shift points.

#include "game/sim/rules/engine.h"

#include "game/sim/record/record.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/wear.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

// Tests write inputs as host floats and convert them here once, so the rules see the F type they
// compute with.
F fl(float f) { return torv::ee::from_host(f); }
// Reads the bits back as a host float for tolerance checks. Where a result has to match exactly,
// the tests compare the bits field instead.
float host(F f) { return std::bit_cast<float>(f.bits); }

// c0..c8: running in down to -1000 losing 0.2; wear from 100 to 1100 losing 0.4; fresh oil
// down to -50 gaining 0.1; oil wear from 200 (c8) to 700 (c7).
std::array<F, 9> limits() {
    return {fl(-1000), fl(0.2f), fl(100), fl(1100), fl(0.4f), fl(-50), fl(0.1f), fl(700), fl(200)};
}

// The record lives on the heap, and fields a test does not set keep the record's initial values.
std::unique_ptr<kelv::sim::Record> record() { return std::make_unique<kelv::sim::Record>(); }

// The factor is a product of two independent parts, one from engine wear and one from oil. Most
// rows hold one part at 1 to show the other alone, and the last row varies both: 0.8 x 1.05 =
// 0.84. Fresh oil may lift the result above 1, so it is not a fraction.
TEST(ConditionFactor, EngineAndOilRanges) {
    const struct {
        float wear, oil;
        bool flag;
        double want;
    } cases[] = {
        {-5000, 0, false, 0.8},           // below c0: 1 - c1
        {-500, 0, false, 0.9},            // halfway into running in
        {0, 0, false, 1.0},
        {100, 0, false, 1.0},             // at c2
        {600, 0, false, 0.8},             // halfway through the wear range
        {1100, 0, false, 0.6},            // at c3: 1 - c4
        {9999, 0, false, 0.6},
        {0, -1.0e6f, false, 1.1},         // oil below c5: 1 + c6 however low
        {0, -50, false, 1.1},
        {0, -25, false, 1.05},
        {0, 200, false, 1.0},             // at c8
        {0, 450, false, 0.95},            // halfway: 1 - c6 x 0.5
        {0, 5000, false, 0.9},            // m taken as 1
        {0, 5000, true, 1.0},             // the flag keeps worn oil at 1
        {600, -25, false, 0.8 * 1.05},
    };
    for (const auto& k : cases) {
        auto r = record();
        r->car.engine_wear = fl(k.wear);
        r->car.oil = fl(k.oil);
        EXPECT_NEAR(host(rules::condition_factor(r->car, limits(), k.flag)), k.want, 1e-6) << k.wear << " " << k.oil;
    }
}

TEST(ConditionFactor, WearOffGivesOne) {
    auto r = record();
    r->car.engine_wear = fl(9999);
    r->car.oil = fl(-1e6f);
    // Sets the bit that switches wear off for this car. With wear on, these inputs would give 0.6
    // x 1.1 = 0.66, so a result of 1 can only come from the switch.
    r->car.x408[1] = F{0x00000001u};
    // Checked first so that a change in which bit wear_off reads fails here, and not as a puzzling
    // factor below.
    ASSERT_NE(rules::wear_off(r->car), 0);
    EXPECT_EQ(rules::condition_factor(r->car, limits(), false).bits, 0x3F800000u);
}

TEST(EngineTorques, CurveTimesConditionAndFriction) {
    auto r = record();
    auto& e = r->extra.drive.e;
    e.torque.n = 3;
    e.torque.x = {fl(0), fl(100), fl(200)};
    e.torque.y = {fl(100), fl(300), fl(200)};
    e.friction = fl(0.5f);
    r->car.omega = fl(50);
    r->car.engine_wear = fl(600); // 0.8
    rules::engine_torques(r->car, r->extra.drive, limits(), false);
    EXPECT_NEAR(host(r->car.torque_wot), 160.0, 1e-4);
    EXPECT_EQ(r->car.torque_friction.bits, fl(25).bits);
    // More than 24 points reads 24; none reads nothing.
    e.torque.n = 30000;
    // The 24 points end at x = 23, so omega 50 lies past the curve and the last value holds. All y
    // are 7, which gives 7 x 0.8 = 5.6.
    for (int k = 0; k < 24; ++k) e.torque.x[k] = fl(static_cast<float>(k)), e.torque.y[k] = fl(7);
    rules::engine_torques(r->car, r->extra.drive, limits(), false);
    EXPECT_NEAR(host(r->car.torque_wot), 5.6, 1e-5);
    e.torque.n = -4;
    rules::engine_torques(r->car, r->extra.drive, limits(), false);
    EXPECT_EQ(r->car.torque_wot.bits, 0u);
}

// The limiter has a 500 rpm band. Once on, it stays on down to 7500 and lets go at 7499; once off,
// it comes on at 8000. Between the two, the stored state decides, so the same rpm can give either
// torque.
TEST(EngineOutput, RevLimiterStates) {
    const struct {
        std::uint8_t limiter;
        std::int16_t rpm;
        bool cut;
        std::uint8_t after;
    } cases[] = {
        {1, 7500, true, 1}, {1, 7499, false, 0}, {1, 9000, true, 1},
        {0, 8000, true, 1}, {0, 7999, false, 0}, {0, -100, false, 0},
    };
    for (const auto& k : cases) {
        auto r = record();
        auto& c = r->car;
        rules::EngineCopy e;
        e.rev_limit = 8000;
        c.rev_limiter = k.limiter;
        c.rpm = k.rpm;
        c.torque_wot = fl(300);
        c.torque_friction = fl(20);
        const F t = rules::engine_output(c, e, fl(0.5f));
        // A cut leaves the friction alone, -20. Without a cut, half throttle gives 0.5 x 300 - 0.5
        // x 20 = 140.
        EXPECT_EQ(t.bits, k.cut ? fl(-20).bits : fl(140).bits) << k.rpm;
        EXPECT_EQ(c.rev_limiter, k.after) << k.rpm;
    }
}

// The cap bends in before it bites. With a cap of 100000 and a soft share of 0.2, the knee starts
// at 80000 and the output levels off at 90000. At P = 100000 the knee formula gives 100000 -
// 20000^2 / 40000 = 90000, so the two pieces meet without a step.
TEST(EngineOutput, PowerCapKneeAndIdleAtZeroSpeed) {
    auto r = record();
    auto& c = r->car;
    rules::EngineCopy e;
    e.rev_limit = 9000;
    e.power_cap_on = 1;
    e.power_cap = fl(100000);
    e.power_cap_soft = fl(0.2f);
    c.torque_wot = fl(500);
    c.torque_friction = F{};
    // Well below the limiter's 9000, so only the power cap can change the torque. The test sets
    // omega on its own and does not keep it in step with rpm.
    c.rpm = 3000;
    // P = 500 x 400 = 200000, above the cap: Z = 100000 x 0.9, t = 90000 / 400.
    c.omega = fl(400);
    EXPECT_NEAR(host(rules::engine_output(c, e, fl(1))), 225.0, 1e-3);
    // P = 90000 in the knee: Z = 90000 - 10000^2 / 40000 = 87500.
    c.omega = fl(180);
    EXPECT_NEAR(host(rules::engine_output(c, e, fl(1))), 87500.0 / 180.0, 1e-3);
    // Below the knee: uncapped.
    c.omega = fl(100);
    // P is 500 x 100 = 50000, under the 80000 where the knee starts, so the torque comes back bit
    // for bit.
    EXPECT_EQ(rules::engine_output(c, e, fl(1)).bits, fl(500).bits);
    // Standing engine: P is zero, the cap idles.
    c.omega = F{};
    // The capped torque is a power divided by omega, so zero speed has to take the uncapped path.
    EXPECT_EQ(rules::engine_output(c, e, fl(1)).bits, fl(500).bits);
    // At omega 400 the cap took the torque down to 225 above, so 500 here shows that the switch
    // alone turns it off.
    e.power_cap_on = 0;
    c.omega = fl(400);
    EXPECT_EQ(rules::engine_output(c, e, fl(1)).bits, fl(500).bits);
}

// Two stages with different knees and shapes: at their own knees they give 0.5 and 0.25, together
// 0.75, which is more than boost_max allows. Tests change single fields from this base.
rules::EngineCopy turbo() {
    rules::EngineCopy e;
    e.rev_limit = 9000;
    e.turbo_knee = {4000, 3000};
    e.turbo_shape = {0, 2};
    e.turbo_peak = {fl(0.5f), fl(0.25f)};
    e.turbo_rate = {fl(2), fl(4)};
    e.turbo_coef = {fl(1.0e-8f), fl(2.0e-8f)};
    e.boost_max = fl(0.6f);
    return e;
}

// Below the knee, stage 0 at 2000 has d = 2000 and loses 2000^2 x 1e-8 = 0.04. Stage 1 at 1500 is
// halfway to its knee of 3000 and gives half its peak, 0.125.
TEST(TurboStage, ShapesKneeAndThreeKnees) {
    rules::EngineCopy e = turbo();
    // Shape 0 below the knee: p - d^2 q at 2000 below.
    EXPECT_NEAR(host(rules::turbo_stage(e, 2000, 0)), 0.5 - 0.04, 1e-6);
    // Shape 2 below the knee: linear to the peak.
    EXPECT_NEAR(host(rules::turbo_stage(e, 1500, 1)), 0.125, 1e-7);
    // Shape 1: x^2 q.
    e.turbo_shape[0] = 1;
    EXPECT_NEAR(host(rules::turbo_stage(e, 2000, 0)), 0.04, 1e-7);
    // A shape other than 0, 1 or 2 gives no boost below the knee.
    e.turbo_shape[0] = 3;
    EXPECT_EQ(rules::turbo_stage(e, 2000, 0).bits, 0u);
    // From the knee: p - d^2 q / 4, nothing at three knees and above.
    EXPECT_NEAR(host(rules::turbo_stage(e, 6000, 0)), 0.5 - 0.01, 1e-6);
    // Shape is still 3 for stage 0, yet it gives boost here, so the shape matters only below the
    // knee. At 11999 the stage still gives about 0.5 - 0.16 = 0.34, and at 12000 it drops straight
    // to zero.
    EXPECT_NE(rules::turbo_stage(e, 11999, 0).bits, 0u);
    EXPECT_EQ(rules::turbo_stage(e, 12000, 0).bits, 0u);
    EXPECT_EQ(rules::turbo_stage(e, 32767, 0).bits, 0u);
    // Stage 1 has its knee at 3000, so its own cutoff is 9000.
    EXPECT_EQ(rules::turbo_boost(e, 9000, 1).bits, 0u);
}

TEST(Boost, CappedAndWithoutStages) {
    rules::EngineCopy e = turbo();
    EXPECT_NEAR(host(rules::boost(e, 4000, 3000)), 1.6, 1e-6) << "0.75 of boost capped at 0.6";
    e.boost_max = fl(2);
    EXPECT_NEAR(host(rules::boost_capped(e, 4000, 3000)), 1.75, 1e-6);
    // Zero peaks mean no stages, though the coefficients stay nonzero. Shape 0 at speed 0 would
    // otherwise give 0 - 4000^2 x 1e-8 = -0.16, so the multiplier must be exactly 1 at each speed,
    // negative ones included.
    e.turbo_peak = {F{}, F{}};
    for (std::int16_t s : {std::int16_t{0}, std::int16_t{4000}, std::int16_t{-3}})
        EXPECT_EQ(rules::boost(e, s, s).bits, 0x3F800000u);
}

TEST(EngineTorque, WithoutStagesKeepsTheLags) {
    auto r = record();
    auto& c = r->car;
    r->extra.drive.e = turbo();
    r->extra.drive.e.turbo_peak = {F{}, F{}};
    c.turbo_lag = {1234, -7};
    c.rpm = 5000;
    c.dt = fl(1.0f / 60);
    c.turbo_load = fl(0.7f);
    rules::engine_torque(c, r->extra.drive, fl(1));
    EXPECT_EQ(c.turbo_lag[0], 1234);
    EXPECT_EQ(c.turbo_lag[1], -7);
    EXPECT_EQ(c.turbo_load.bits, fl(1).bits) << "throttle x 1.0";
    // The load found on entry moves to turbo_load_prev before the new one is stored.
    EXPECT_EQ(c.turbo_load_prev.bits, fl(0.7f).bits);
}

TEST(EngineTorque, LagPast32767ResetsAndSpoolStaysInRange) {
    auto r = record();
    auto& c = r->car;
    r->extra.drive.e = turbo();
    c.rpm = 8000;
    // A whole second in one step and a load of 8 force a lag increase large enough to leave the
    // 16-bit range.
    c.dt = fl(1);
    c.turbo_load = fl(8);
    c.turbo_lag = {32000, 100};
    rules::engine_torque(c, r->extra.drive, fl(1));
    EXPECT_EQ(c.turbo_lag[0], 0) << "32000 + about 16700 has bit 15 set";
    EXPECT_GE(c.turbo_spool, 1);
    EXPECT_LE(c.turbo_spool, 127);
    // A small step adds its truncated integer.
    c.turbo_lag = {1000, 100};
    c.turbo_load = fl(0.25f);
    r->extra.drive.e.turbo_rate = {fl(0.01f), fl(0.01f)};
    rules::engine_torque(c, r->extra.drive, fl(1));
    EXPECT_GT(c.turbo_lag[0], 1000);
    EXPECT_LT(c.turbo_lag[0], 1003);
    // The pitch follows whichever stage has the larger lag.
    EXPECT_EQ(c.turbo_pitch, static_cast<std::uint16_t>(std::max(c.turbo_lag[0], c.turbo_lag[1])));
    // Spool sound at a big torque and load: f = e, level saturates to 127; small gives 1.
    for (float load : {0.5f, 3.0f, 100.0f}) {
        // Set again on each pass because engine_torque overwrites the load; the spool level
        // depends on the load found on entry.
        c.turbo_load = fl(load);
        c.torque_wot = fl(5000);
        c.rev_limiter = 0;
        rules::engine_torque(c, r->extra.drive, fl(1));
        EXPECT_GE(c.turbo_spool, 1) << load;
        EXPECT_LE(c.turbo_spool, 127) << load;
        if (load == 0.5f) {
            EXPECT_EQ(c.turbo_spool, 1);
        }
        if (load == 100.0f) {
            EXPECT_EQ(c.turbo_spool, 127);
        }
    }
    // No turbocharger: spool 0, load the throttle.
    r->extra.drive.e.boost_max = F{};
    rules::engine_torque(c, r->extra.drive, fl(0.3f));
    EXPECT_EQ(c.turbo_spool, 0);
    EXPECT_EQ(c.turbo_load.bits, fl(0.3f).bits);
    // Here the previous load is the new throttle value too, unlike a turbocharged engine whose
    // stages are zero, where it keeps the old load.
    EXPECT_EQ(c.turbo_load_prev.bits, fl(0.3f).bits);
}

// The pulse comes once per lift: throttle under 0.75 in state 0 fires it and moves to state 1, and
// further steps with the throttle closed give nothing. Only throttle above 0.9 returns to state 0.
// Both marks are strict, which the inputs one float below 0.75 and one float above 0.9 pin down.
TEST(EngineTorque, BlowOffPulseOnLiftAndRearmAboveNineTenths) {
    auto r = record();
    auto& c = r->car;
    r->extra.drive.e = turbo();
    c.rpm = 4000;
    c.dt = fl(1.0f / 60);
    c.turbo_load = fl(1.05f);
    c.blowoff_state = 0;
    rules::engine_torque(c, r->extra.drive, F{0x3F3FFFFFu});
    EXPECT_EQ(c.blowoff_state, 1);
    EXPECT_NEAR(host(c.blowoff), 0.25 / 256, 1e-7) << "from the previous step's load";
    rules::engine_torque(c, r->extra.drive, F{});
    EXPECT_EQ(c.blowoff.bits, 0u) << "one step's pulse";
    rules::engine_torque(c, r->extra.drive, fl(0.9f));
    EXPECT_EQ(c.blowoff_state, 1);
    rules::engine_torque(c, r->extra.drive, F{0x3F666667u});
    EXPECT_EQ(c.blowoff_state, 0);
    rules::engine_torque(c, r->extra.drive, F{0x3F400000u}); // 0.75 is above the lift mark
    EXPECT_EQ(c.blowoff_state, 0);
}

TEST(EngineTorque, FuelStateIsTheFuelUseOfACopy) {
    auto r = record();
    auto& c = r->car;
    r->extra.drive.e = turbo();
    r->extra.drive.d.kind = 2;
    r->extra.drive.fuel.fuel = fl(40);
    r->extra.drive.fuel.consumption = fl(0.125f);
    c.rpm = 6000;
    c.dt = fl(1.0f / 60);
    c.torque_wot = fl(300);
    // Copied before the step, so the copy's fuel state is the one engine_torque starts from.
    auto copy = std::make_unique<kelv::sim::Record>(*r);
    const F t = rules::engine_torque(c, r->extra.drive, fl(0.8f));
    // The torque t is the only result of the step handed to the copy, so equal bytes show that
    // engine_torque burns fuel for the torque it returns.
    rules::fuel_use(copy->car, copy->extra.drive.fuel, 2, t);
    EXPECT_EQ(std::memcmp(&r->extra.drive.fuel, &copy->extra.drive.fuel, sizeof(rules::FuelState)), 0);
}

// A scale of 64 halves the points, 7000 to 3500 and 4000 to 2000. The down point is scaled
// whenever control is 1, while the up point also needs driver_kind 0, as the second row shows.
TEST(ShiftPoints, ScaledForThePlayersCarOnly) {
    const struct {
        std::int8_t control;
        std::uint8_t driver_kind;
        int up, down;
    } cases[] = {{1, 0, 3500, 2000}, {1, 1, 7000, 2000}, {0, 0, 7000, 4000}, {2, 0, 7000, 4000}};
    for (const auto& k : cases) {
        auto r = record();
        r->extra.drive.shift_scale = 64;
        r->extra.drive.d.up_rpm = 7000;
        r->extra.drive.d.down_rpm = {4000, 1, 2, 3, 4, 5, 6, 7};
        r->car.control = k.control;
        r->car.driver_kind = k.driver_kind;
        // The int casts make the small fields print as numbers; streamed as they are, they would
        // come out as characters.
        EXPECT_EQ(rules::up_shift_rpm(r->car, r->extra.drive), k.up) << int{k.control} << int{k.driver_kind};
        EXPECT_EQ(rules::down_shift_rpm(r->car, r->extra.drive, 2), k.down);
    }
}

TEST(ShiftPoints, DownShiftEntriesStopAtTheLast) {
    auto r = record();
    r->extra.drive.d.down_rpm = {10, 11, 12, 13, 14, 15, 16, 17};
    // Gear 2 reads entry 0 and gear 9 reads entry 7. Gears outside that range read the last entry,
    // also those below it: gear 1 gives 17, not 10.
    const int gears[] = {2, 5, 9, 1, 10, 0, 255, -40};
    const int want[] = {10, 13, 17, 17, 17, 17, 17, 17};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(rules::down_shift_rpm(r->car, r->extra.drive, gears[k]), want[k]) << gears[k];
}

} // namespace
