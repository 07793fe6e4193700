// The controls of a car a person drives: pedal ramps, channels by pedal style, the reverse
// rules, curves and limits by controller, the side brake, the aid mode's cut and the clutch
// and idle throttle by drivetrain kind, as short frame sequences on a car literal.

#include "game/sim/rules/driver_input.h"

#include "game/sim/rules/analog_pedal.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/pedal_curve.h"
#include "game/sim/rules/steering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float v) { return torv::ee::from_host(v); }

// The car's state lives in the record from one step to the next, so ramps build up over repeated
// steps, and a frame value stays pressed until the test changes it. Tables the constructor leaves
// alone stay zero.
struct Pad {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    rules::PadTables t{};
    rules::SteerTables st{};
    rules::InputRace race{};
    rules::PadFrame frame{};

    Pad() {
        r->car.dt = fl(1.0f / 60.0f);
        r->car.p.max_lock = fl(0.5f);
        // Three pairs of rise and fall per step: accelerator, brake, side brake. A held digital
        // side brake therefore reads 0.5 then 1.0, and falls to 0.75 on the first step after
        // release.
        t.ramps = {fl(0.2380952f), fl(0.3f), fl(0.25f), fl(0.5f), fl(0.5f), fl(0.25f)};
    }
    void step() { rules::pad_input(r->car, r->extra, r->layout, t, st, race, frame); }
    torv::sim::exact::Car& car() { return r->car; }
};

// Four rises of 0.2380952 give 0.9523808, and the fifth would pass 1, so it is cut to 1. Going
// down, 1.0 loses 0.3 a step to 0.1, and the next step stops at 0 instead of going negative.
TEST(PadControls, DigitalAcceleratorRampsUpAndDownToExactlyZero) {
    Pad g;
    g.frame.accel = 1;
    const float up[] = {0.2380952f, 0.4761904f, 0.7142856f, 0.9523808f, 1.0f, 1.0f};
    for (float want : up) {
        g.step();
        EXPECT_NEAR(torv::ee::to_host(g.car().throttle_pedal), want, 1e-6f);
        // The direction stays 1 while the key is held, even after the pedal has reached the top.
        EXPECT_EQ(g.r->extra.input.ramp_dir, 1);
    }
    // The tolerance above would let a value just short of full pass, so the end of the ramp is
    // checked by its bits, here 1.0.
    EXPECT_EQ(g.car().throttle_pedal.bits, 0x3F800000u);
    EXPECT_EQ(g.car().throttle.bits, 0x3F800000u);
    g.frame.accel = 0;
    const float down[] = {0.7f, 0.4f, 0.1f, 0.0f, 0.0f};
    for (float want : down) {
        g.step();
        EXPECT_NEAR(torv::ee::to_host(g.car().throttle_pedal), want, 1e-6f);
    }
    // All bits clear also rules out a negative zero or a tiny remainder of the repeated
    // subtraction.
    EXPECT_EQ(g.car().throttle_pedal.bits, 0u);
    EXPECT_EQ(g.r->extra.input.ramp_dir, 0);
}

// 16 is 0x10, whose low four bits are zero, so it counts as released although the word is not
// zero; 0x8001 has its lowest bit set and counts as pressed.
TEST(PadControls, DigitalValuesReadTheirLowFourBits) {
    struct Case {
        std::uint16_t accel;
        bool on;
    } cases[] = {{1, true}, {16, false}, {0xFFFF, true}, {0x10, false}, {0x8001, true}};
    for (const Case& c : cases) {
        Pad g;
        g.frame.accel = c.accel;
        g.step();
        EXPECT_EQ(torv::ee::is_zero(g.car().throttle_pedal), !c.on) << c.accel;
    }
}

// The reverse key both asks for reverse and works the throttle in style 0, but in style 7 it asks
// for reverse alone. The speed limit is on forward motion and includes its end: 0x40B1C71B is
// about 5.5556 m/s, or 20 km/h, and is taken, while 5.6 is refused and −30 is taken.
TEST(PadControls, ReverseChannelAndItsRules) {
    struct Case {
        const char* name;
        std::uint8_t style;
        std::uint16_t accel, reverse, hold;
        float speed;
        std::int8_t want_reverse;
        bool want_throttle;
    } cases[] = {
        {"style_0_tie_reverse_wins", 0, 1, 1, 0, 0.0f, 1, true},
        {"style_0_accel_only", 0, 1, 0, 0, 0.0f, 0, true},
        {"style_0_reverse_only", 0, 0, 1, 0, 0.0f, 1, true},
        {"above_20_kmh_ignored", 0, 0, 1, 0, 5.6f, 0, false},
        {"at_20_kmh_taken", 0, 0, 1, 0, torv::ee::to_host(F{0x40B1C71Bu}), 1, true},
        {"rolling_back_fast_taken", 0, 0, 1, 0, -30.0f, 1, true},
        {"held_ignored", 0, 0, 1, 3, 0.0f, 0, false},
        {"style_4_reverse_with_accel", 4, 1, 1, 0, 0.0f, 1, true},
        {"style_5_never_reverse", 5, 1, 1, 0, 0.0f, 0, true},
        {"style_7_reverse_without_accel", 7, 0, 1, 0, 0.0f, 1, false},
    };
    for (const Case& c : cases) {
        Pad g;
        g.car().pedal_style = c.style;
        g.car().hold = c.hold;
        // The row at the limit depends on its speed passing through to_host and fl with the same
        // bits; one step higher could land on the other side of the rule.
        g.car().speed = fl(c.speed);
        g.frame.accel = c.accel;
        g.frame.reverse = c.reverse;
        g.step();
        EXPECT_EQ(g.car().reverse_req, c.want_reverse) << c.name;
        EXPECT_EQ(!torv::ee::is_zero(g.car().throttle_pedal), c.want_throttle) << c.name;
    }
}

TEST(PadControls, CurvesAndLimitsByController) {
    const F half = fl(0.5f);
    struct Case {
        const char* name;
        std::uint8_t source, kind, setting;
        F want_throttle, want_brake;
    } cases[] = {
        {"pad_plain", 0, 0, 0, half, half},
        {"wheel_curves", 4, 0, 0, fl(0.25f), fl(0.0625f)},
        {"wheel_900_curves", 6, 0, 0, fl(0.25f), fl(0.0625f)},
        {"one_speed_wheel_keeps_accel", 4, 3, 0, half, fl(0.0625f)},
        {"pad_limited_by_ramps", 0, 0, 1, fl(0.2380952f), fl(0.25f)},
        {"wheel_not_limited", 4, 0, 1, half, half},
    };
    for (const Case& c : cases) {
        Pad g;
        g.car().p.d.kind = c.kind;
        // With this setting at 1 a pad's analog pedal may move no further in a step than the
        // digital ramp would: from rest, half travel gives 0.2380952 on the accelerator and 0.25
        // on the brake.
        g.t.settings[0] = c.setting;
        // Entry 1 shapes the accelerator and entry 2 the brake. They are filled for the pad rows
        // too, which shows that a pad does not go through them.
        g.t.pedal_curves[1] = rules::pedal_curve_of(1, 100);
        g.t.pedal_curves[2] = rules::pedal_curve_of(1, 100);
        g.frame.steer_source = c.source;
        // Bit 2 makes the accelerator analog and bit 4 the brake. Full travel is 4096, so 2048 is
        // exactly one half.
        g.frame.analog = 2 | 4;
        g.frame.accel = 2048;
        g.frame.brake = 2048;
        g.step();
        // The quadratic of full percentage bends half travel to about a quarter.
        const F curve1 = rules::pedal_curve(g.t.pedal_curves[1], half, nullptr);
        ASSERT_NEAR(torv::ee::to_host(curve1), 0.25f, 1e-6f);
        // The one-speed car brakes (above 0.1), so its clutch is open and it does not creep.
        if (c.kind == 3) {
            // A wheel's accelerator curve is skipped for this kind, so the value is still exactly
            // half; the brake below is curved all the same.
            EXPECT_EQ(g.car().throttle_pedal.bits, half.bits) << c.name;
            EXPECT_EQ(g.car().clutch_req.bits, 0u) << c.name;
        } else if (c.source == 4 || c.source == 6) {
            // The expected value comes from the curve function itself, so the bits can be compared
            // without allowing for rounding.
            EXPECT_EQ(g.car().throttle_pedal.bits, curve1.bits) << c.name;
        } else {
            EXPECT_EQ(g.car().throttle_pedal.bits, c.want_throttle.bits) << c.name;
        }
        if (c.source == 4 || c.source == 6)
            EXPECT_EQ(g.car().brake_pedal.bits, rules::pedal_curve(g.t.pedal_curves[2], half, nullptr).bits) << c.name;
        else
            EXPECT_EQ(g.car().brake_pedal.bits, c.want_brake.bits) << c.name;
        // The pedal value must also reach the wheels, after any curve or limit has been applied.
        EXPECT_EQ(g.car().w[0].brake.bits, g.car().brake_pedal.bits) << c.name;
        EXPECT_EQ(g.car().w[3].brake.bits, g.car().brake_pedal.bits) << c.name;
    }
}

TEST(PadControls, AnalogPedalResponseAndSideBrake) {
    Pad g;
    // The jump lifts a pressed pedal by its share of the travel that is left: 1024 is 0.25, and
    // 0.25 + 0.1 × 0.75 gives 0.325.
    g.t.analog_jump = fl(0.1f);
    // Bit 16 makes the side brake analog, as bit 2 does for the accelerator.
    g.frame.analog = 2 | 16;
    g.frame.accel = 1024;
    g.frame.side_brake = 0x8000;
    g.step();
    EXPECT_EQ(g.car().throttle_pedal.bits, kelv::sim::rules::analog_pedal(g.t, fl(0.25f)).bits);
    EXPECT_NEAR(torv::ee::to_host(g.car().throttle_pedal), 0.25f + 0.1f * 0.75f, 1e-6f);
    // Signed: 0x8000 is −8.0 before the response.
    EXPECT_EQ(g.car().handbrake.bits, kelv::sim::rules::analog_pedal(g.t, fl(-8.0f)).bits);
    // Digital side brake ramps by its own pair.
    Pad h;
    h.frame.side_brake = 1;
    h.step();
    h.step();
    h.step();
    EXPECT_EQ(h.car().handbrake.bits, 0x3F800000u);
    h.frame.side_brake = 0;
    h.step();
    EXPECT_EQ(h.car().handbrake.bits, fl(0.75f).bits);
}

// With the brake pressed, the cut wins over both other pedals: neither the reverse request nor any
// throttle is left.
TEST(PadControls, AidModeFourCutsReverseAndAccelWhileBraking) {
    Pad g;
    g.r->extra.aid.car_category = 4;
    g.frame.accel = 1;
    g.frame.reverse = 1;
    g.frame.brake = 1;
    g.step();
    EXPECT_EQ(g.car().reverse_req, 0);
    EXPECT_EQ(g.car().throttle_pedal.bits, 0u);
    // A brake value negative as a signed word leaves the accelerator.
    Pad h;
    h.r->extra.aid.car_category = 4;
    h.frame.accel = 1;
    h.frame.brake = 0x8000;
    h.step();
    EXPECT_FALSE(torv::ee::is_zero(h.car().throttle_pedal));
}

TEST(PadControls, ClutchAndIdleThrottleByKind) {
    // Kind 4 with the race holding the car.
    Pad g;
    g.car().p.d.kind = 4;
    g.car().race_hold = 1;
    g.frame.accel = 1;
    g.step();
    // The pressed accelerator is dropped while the race holds the car, and the clutch request goes
    // to full.
    EXPECT_EQ(g.car().throttle_pedal.bits, 0u);
    EXPECT_EQ(g.car().clutch_req.bits, 0x3F800000u);

    // With no pedal pressed, kinds 1 and 2 give themselves a little throttle and kind 0 does not.
    // The side brake stops that at a standstill but not at a speed of 5. Gear 0 asks for reverse
    // without the reverse key.
    struct Case {
        const char* name;
        std::uint8_t kind;
        float handbrake_steps; // digital side-brake presses
        float speed;
        std::uint8_t gear;
        bool idle;
        std::int8_t want_reverse;
    } cases[] = {
        {"kind_1_idle", 1, 0, 0.0f, 1, true, 0},
        {"kind_2_idle", 2, 0, 0.0f, 1, true, 0},
        {"kind_0_no_idle", 0, 0, 0.0f, 1, false, 0},
        {"kind_1_side_brake_still_no_idle", 1, 4, 0.0f, 1, false, 0},
        {"kind_1_side_brake_moving_idle", 1, 4, 5.0f, 1, true, 0},
        {"kind_1_reverse_gear_asks_reverse", 1, 0, 0.0f, 0, true, 1},
    };
    for (const Case& c : cases) {
        Pad h;
        h.car().p.d.kind = c.kind;
        h.car().p.e.idle = 800;
        h.car().rpm = 700;
        h.car().torque_wot = fl(300.0f);
        h.car().torque_friction = fl(30.0f);
        h.car().speed = fl(c.speed);
        h.car().gear = c.gear;
        h.frame.side_brake = c.handbrake_steps > 0 ? 1 : 0;
        // Two steps already bring the digital side brake to full, so after four it is surely held
        // when the idle throttle is worked out. Rows without it need one step.
        for (int i = 0; i < (c.handbrake_steps > 0 ? 4 : 1); ++i) h.step();
        // q = ((800 + 500) − 700) × 0.0005 + 30 / 330.
        const float q = 600.0f * 0.0005f + 30.0f / 330.0f;
        EXPECT_NEAR(torv::ee::to_host(h.car().throttle_pedal), c.idle ? q : 0.0f, 1e-5f) << c.name;
        EXPECT_EQ(h.car().reverse_req, c.want_reverse) << c.name;
    }
}

} // namespace
