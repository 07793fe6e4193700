// The rumble model's motor levels from a car's wheels, impacts and surfaces, and the simple
// control mapper. Expected levels are worked by hand from the model's constants.

#include "engine/input/rumble_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using torv::PadButton;
using torv::PadRumble;
using torv::race::RumbleControls;
using torv::race::RumbleModel;
using torv::race::RumbleState;
using torv::race::RumbleTelemetry;

RumbleTelemetry valid() {
    RumbleTelemetry t;
    t.valid = true;
    return t;
}

TEST(RumbleModelTest, ImpactsAboveOneAndAHalfRumbleForAQuarterSecond) {
    RumbleModel m;
    const RumbleTelemetry t = valid();
    m.update({}, &t, {false, false, 1.5f}, {}, 0.01);
    EXPECT_EQ(m.impact, 0.0f);
    EXPECT_EQ(m.impact_time, 0.0f);

    m.update({}, &t, {false, false, 2.0f}, {}, 0.0);
    EXPECT_FLOAT_EQ(m.impact, 0.25f);
    EXPECT_FLOAT_EQ(m.impact_time, 0.25f);
    EXPECT_FLOAT_EQ(m.low, 0.25f);
    m.update({}, &t, {}, {}, 0.125);
    EXPECT_FLOAT_EQ(m.impact, 0.25f);
    m.update({}, &t, {}, {}, 0.125);
    EXPECT_EQ(m.impact, 0.0f);
    EXPECT_EQ(m.low, 0.0f);
    EXPECT_DOUBLE_EQ(m.clock, 0.26);
}

TEST(RumbleModelTest, MotorPairsOfTheThreeForms) {
    RumbleModel m;
    m.low = 0.5f;
    m.high = 0.0f;
    EXPECT_EQ(m.rumble(false, false), (PadRumble{44, 127}));
    EXPECT_EQ(m.rumble(false, true), (PadRumble{89, 127}));
    m.console = {3, 90};
    EXPECT_EQ(m.rumble(true, false), (PadRumble{3, 90}));
}

TEST(RumbleModelTest, SlipsSurfacesAndTheConsoleLevel) {
    RumbleModel m;
    RumbleState s;
    s.wheels[0] = {true, 0.7f};  // braking: b = (0.7 - 0.2) x 2 = 1
    s.wheels[1] = {false, 5.0f}; // no contact: ignored
    s.wheels[2] = {true, -0.3f}; // spinning: s = (0.3 - 0.15) x 2 = 0.3
    RumbleTelemetry t = valid();
    t.motor_level = 300;
    m.update(s, &t, {}, RumbleControls{0.25f, 0.25f}, 0.0);
    // high = max(0, 0.3 x 0.5 x 0.4, 1 x 0.5 x 0.35) = 0.175
    EXPECT_FLOAT_EQ(m.high, 0.175f);
    EXPECT_EQ(m.console[0], 0);
    EXPECT_EQ(m.console[1], 127);

    t.second_slip = {0.8f, 0, 0, 0}; // a = 0.45, f = 0.5 x 0.4 = 0.2
    m.update(s, &t, {}, {}, 0.0);
    EXPECT_FLOAT_EQ(m.high, 0.2f);

    // A strip at 36 km/h (10 m/s): min(10 / 150, 0.2) + 0.18.
    s = {};
    s.speed_kmh = 36.0f;
    m.update(s, &t, {false, true, 0.0f}, {}, 0.0);
    EXPECT_FLOAT_EQ(m.low, 10.0f / 150.0f + 0.18f);

    // A rough surface pulses at v x 0.4 + 4 per second: on in the first half of each period.
    RumbleModel r;
    t = valid();
    r.update(s, &t, {true, false, 0.0f}, {}, 0.01); // x = 0.01 x 8
    EXPECT_FLOAT_EQ(r.high, 0.63f);
    r.update(s, &t, {true, false, 0.0f}, {}, 0.06); // x = 0.07 x 8 = 0.56
    EXPECT_EQ(r.high, 0.0f);

    // Without telemetry, or with it invalid, the motors stay off.
    m.update(s, nullptr, {true, true, 9.0f}, {}, 0.0);
    EXPECT_EQ(m.low, 0.0f);
    EXPECT_EQ(m.high, 0.0f);
    EXPECT_GT(m.impact, 0.0f);
    m.reset();
    EXPECT_EQ(m.impact, 0.0f);
    EXPECT_EQ(m.impact_time, 0.0f);
}

TEST(RumbleModelTest, NonFiniteInputsKeepTheLevelsInRange) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    RumbleModel m;
    RumbleState s;
    s.speed_kmh = NAN;
    s.wheels[0] = {true, NAN};
    s.wheels[1] = {true, -inf};
    RumbleTelemetry t = valid();
    t.second_slip = {inf, NAN, 0, 0};
    m.update(s, &t, {true, true, inf}, {NAN, inf}, NAN);
    for (float v : {m.low, m.high, m.impact}) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    EXPECT_EQ(m.clock, 0.0);
}

TEST(ControlMapperTest, MapsStickPedalsAndNewShifts) {
    EXPECT_EQ(torv::race::stick_to_steer(128, 0.1f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(torv::race::stick_to_steer(255, 0.1f, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(torv::race::stick_to_steer(0, 0.0f, 1.0f), -1.0f);
    EXPECT_EQ(torv::race::pressure_to_pedal(false, 200, 10), 0.0f);
    EXPECT_EQ(torv::race::pressure_to_pedal(true, 0, 10), 1.0f);
    EXPECT_FLOAT_EQ(torv::race::pressure_to_pedal(true, 155, 55), 0.5f);

    torv::race::ControlMapper mapper;
    torv::PadState pad;
    pad.press(PadButton::Left);
    pad.press(PadButton::R2);
    pad.press(PadButton::Cross, 1.0f);
    pad.press(PadButton::Circle);
    const torv::race::DriveControls first = mapper.map(pad);
    EXPECT_EQ(first.steer, -1.0f);
    EXPECT_EQ(first.shift, 1);
    EXPECT_EQ(first.throttle, 1.0f);
    EXPECT_TRUE(first.hand_brake);
    EXPECT_EQ(mapper.map(pad).shift, 0);
    pad.press(PadButton::L2);
    EXPECT_EQ(mapper.map(pad).shift, -1);
}

} // namespace
