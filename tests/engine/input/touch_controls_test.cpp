/*
 * Drives the on-screen controls as the game does: configure and set_layout build the widgets,
 * finger events record touches, and update turns those touches and the device's tilt into the pad
 * state. Presses are read from pad after an update, not straight after a finger event. The tests
 * take touch points from the widgets themselves, so most of them do not depend on exact screen
 * positions. Further tests cover visibility and fading, which share the finger list with the
 * presses, and the placing of groups from a TouchConfig.
 */
#include "engine/input/touch_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace torv {
namespace {

using Kind = TouchControls::Kind;

// Mode On is the default here because Auto keeps the controls hidden until the first touch.
TouchControls make_controls(TouchLayout layout, TouchSteering steering = TouchSteering::Buttons,
                            TouchMode mode = TouchMode::On) {
    TouchControls c;
    TouchConfig config;
    config.mode = mode;
    config.steering = steering;
    c.configure(config);
    c.set_layout(layout);
    return c;
}

// nth is counted down on matching keys alone, since the key is compared first: nth 1 gives the
// second widget of a group. A missing key records a failure and returns the first widget so that
// the test can go on, which needs a layout with at least one widget. The reference points into
// c.widgets.
const TouchControls::Widget& group(const TouchControls& c, std::string_view key, int nth = 0) {
    for (const auto& w : c.widgets) {
        if (w.key == key && nth-- == 0) return w;
    }
    ADD_FAILURE() << "no control " << key;
    return c.widgets.front();
}

// A point inside the control.
std::pair<float, float> centre(const TouchControls::Widget& w) {
    // Round widgets store their centre in x and y, the others their top left corner.
    if (w.round) return {w.x, w.y};
    return {w.x + w.w / 2.0f, w.y + w.h / 2.0f};
}

// The finger is gone before the first update, yet the press must still reach the game. It is held
// for one update and cleared by the next.
TEST(TouchControls, QuickTapPressesForExactlyOneUpdate) {
    TouchControls c = make_controls(TouchLayout::Menu);
    const auto [x, y] = centre(group(c, "menu.start"));
    ASSERT_TRUE(c.finger_down(1, x, y, 1.0f));
    c.finger_up(1);
    c.update(1.0 / 60, 0.0f);
    EXPECT_TRUE(c.pad.is_down(PadButton::Start));
    EXPECT_TRUE(c.pad.active);
    c.update(1.0 / 60, 0.0f);
    EXPECT_FALSE(c.pad.is_down(PadButton::Start));
    EXPECT_TRUE(c.fingers.empty());
}

TEST(TouchControls, SlidingMovesThePressButNotOntoTapOnlyOrOffTheSteerZone) {
    TouchControls c = make_controls(TouchLayout::Drive);
    const auto [gx, gy] = centre(group(c, "drive.gas"));
    const auto [bx, by] = centre(group(c, "drive.brake"));
    ASSERT_TRUE(c.finger_down(1, gx, gy, 1.0f));
    c.update(0.016, 0.0f);
    EXPECT_TRUE(c.pad.is_down(PadButton::Cross));
    c.finger_move(1, bx, by, 1.0f);
    c.update(0.016, 0.0f);
    EXPECT_FALSE(c.pad.is_down(PadButton::Cross));
    EXPECT_TRUE(c.pad.is_down(PadButton::Square));

    const auto [rx, ry] = centre(group(c, "drive.reverse"));
    // Reverse answers to a new touch but not to a finger sliding onto it, so the finger goes on
    // pressing the control it had before, the brake.
    c.finger_move(1, rx, ry, 1.0f);
    c.update(0.016, 0.0f);
    EXPECT_FALSE(c.pad.is_down(PadButton::Triangle));
    EXPECT_TRUE(c.pad.is_down(PadButton::Square));

    // In drag steering the finger belongs to the steer zone from the moment it goes down. Moving
    // 500 units right gives full steer, and the gas under the finger stays unpressed.
    TouchControls d = make_controls(TouchLayout::Drive, TouchSteering::Drag);
    ASSERT_TRUE(d.finger_down(2, 100, 300, 1.0f));
    d.finger_move(2, 600, 300, 1.0f); // over the pedals
    d.update(0.016, 0.0f);
    EXPECT_FLOAT_EQ(d.pad.axis_fine(PadAxis::LX), 1.0f);
    EXPECT_FALSE(d.pad.is_down(PadButton::Cross));
}

TEST(TouchControls, DragSteeringRange) {
    TouchControls c = make_controls(TouchLayout::Drive, TouchSteering::Drag);
    ASSERT_TRUE(c.finger_down(1, 100, 300, 1.0f));
    // Full steer takes 0.14 of the 640 unit width, the default steer_range: 0.14 x 640 = 89.6
    // units from where the finger went down. The fine value 1 matches 255 on the byte axis, and 0
    // matches 128.
    c.finger_move(1, 189.6f, 300, 1.0f);
    c.update(0.016, 0.0f);
    EXPECT_FLOAT_EQ(c.pad.fine[0], 1.0f);
    EXPECT_EQ(c.pad.axes[0], 255);
    c.finger_move(1, 100, 300, 1.0f);
    c.update(0.016, 0.0f);
    EXPECT_FLOAT_EQ(c.pad.fine[0], 0.0f);
    EXPECT_EQ(c.pad.axes[0], 128);
}

TEST(TouchControls, PedalPositionTravel) {
    TouchControls c = make_controls(TouchLayout::Drive);
    const auto& gas = group(c, "drive.gas");
    const float x = gas.x + gas.w / 2.0f;
    // Just inside the lower edge, so that the touch still hits the pedal.
    const float bottom = gas.y + gas.h - 0.001f;
    ASSERT_TRUE(c.finger_down(1, x, bottom, 1.0f));
    c.update(0.016, 0.0f);
    // The bottom of the pedal already gives pedal_min, 0.35 by default: 0.35 x 255 = 89.25, stored
    // as 89. Pressure grows upwards and is full a fifth of the way down from the top.
    EXPECT_EQ(c.pad.pressure[static_cast<int>(PadButton::Cross)], 89);
    EXPECT_NEAR(group(c, "drive.gas").value, 0.35f, 1e-3f);
    c.finger_move(1, x, gas.y + gas.h * 0.2f, 1.0f);
    c.update(0.016, 0.0f);
    EXPECT_EQ(c.pad.pressure[static_cast<int>(PadButton::Cross)], 255);
    EXPECT_FLOAT_EQ(group(c, "drive.gas").value, 1.0f);
}

TEST(TouchControls, TiltSteering) {
    TouchControls c = make_controls(TouchLayout::Drive, TouchSteering::Tilt);
    const float degree = std::numbers::pi_v<float> / 180.0f;
    const auto steer = [&](float tilt) {
        c.update(0.016, tilt);
        return c.pad.fine[0];
    };
    // With a range of 45 degrees and a dead zone of 0.04, 22.5 degrees is 0.5 of the range, and
    // (0.5 - 0.04) / (1 - 0.04) = 0.479. One degree is 0.022, inside the dead zone. Angles past
    // the range are clamped, and NaN steers straight.
    EXPECT_NEAR(steer(22.5f * degree), 0.479f, 5e-4f);
    EXPECT_NEAR(steer(-22.5f * degree), -0.479f, 5e-4f);
    EXPECT_FLOAT_EQ(steer(1.0f * degree), 0.0f);
    EXPECT_FLOAT_EQ(steer(60.0f * degree), 1.0f);
    EXPECT_FLOAT_EQ(steer(-90.0f * degree), -1.0f);
    EXPECT_FLOAT_EQ(steer(NAN), 0.0f);
}

TEST(TouchControls, DPadDeadCentrePressesNothing) {
    TouchControls c = make_controls(TouchLayout::Menu);
    const auto& dpad = group(c, "menu.dpad");
    const auto [x, y] = centre(dpad);
    // Offsets are fractions of the pad's width, and y grows downwards. At 0.1 on both axes the
    // finger is in the dead centre. At 0.1 across and 0.3 up the smaller part does not count, so
    // Up is pressed without Right.
    ASSERT_TRUE(c.finger_down(1, x + 0.1f * dpad.w, y - 0.1f * dpad.w, 1.0f));
    c.update(0.016, 0.0f);
    EXPECT_EQ(c.pad.buttons, 0);
    c.finger_move(1, x + 0.1f * dpad.w, y - 0.3f * dpad.w, 1.0f);
    c.update(0.016, 0.0f);
    EXPECT_EQ(c.pad.buttons, pad_bit(PadButton::Up));
}

TEST(TouchControls, LeftHandedMirrorsButKeepsSteeringOrder) {
    TouchControls c;
    TouchConfig config;
    config.left_handed = true;
    c.configure(config);
    c.set_layout(TouchLayout::Drive);
    const auto& gas = group(c, "drive.gas");
    const auto& brake = group(c, "drive.brake");
    EXPECT_FLOAT_EQ(gas.x, 14.0f);
    EXPECT_GT(brake.x, gas.x);
    // The steering group changes sides as a whole, but its two arrows must not swap, or the left
    // arrow would sit to the right of the right one.
    const auto& left = group(c, "drive.steer", 0);
    const auto& right = group(c, "drive.steer", 1);
    ASSERT_EQ(left.button, PadButton::Left);
    EXPECT_LT(left.x, right.x);
}

TEST(TouchControls, GamepadUseHidesAutoControlsAndReleasesTouches) {
    TouchControls c = make_controls(TouchLayout::Menu, TouchSteering::Buttons, TouchMode::Auto);
    EXPECT_FALSE(c.visible());
    const auto [x, y] = centre(group(c, "menu.start"));
    ASSERT_TRUE(c.finger_down(1, x, y, 1.0f));
    EXPECT_TRUE(c.visible());
    c.update(0.016, 0.0f);
    EXPECT_TRUE(c.pad.is_down(PadButton::Start));
    // Hiding the controls also drops the fingers. Otherwise Start would stay down with no visible
    // control to release it.
    c.note_other_input();
    EXPECT_FALSE(c.visible());
    EXPECT_TRUE(c.fingers.empty());
    c.update(0.016, 0.0f);
    EXPECT_EQ(c.pad, PadState{});
}

TEST(TouchControls, FadesOutAndWakesWithoutPressing) {
    TouchControls c = make_controls(TouchLayout::Menu);
    c.set_fade(true);
    // These times are exact in binary, so 2.875 + 0.125 reaches 3 s without rounding. The update
    // that reaches it counts in full towards the 0.6 s fade.
    c.update(2.875, 0.0f);
    EXPECT_FLOAT_EQ(c.alpha, 1.0f);
    c.update(0.125, 0.0f); // 3 s without fingers: the fade begins
    EXPECT_NEAR(c.alpha, 1.0f - 0.125f / 0.6f, 1e-5f);
    c.update(0.25, 0.0f);
    EXPECT_GT(c.alpha, 0.0f);
    c.update(0.25, 0.0f); // 0.625 s into the fade
    EXPECT_FLOAT_EQ(c.alpha, 0.0f);

    const auto [x, y] = centre(group(c, "menu.start"));
    // Faded controls still take touches. The first one is consumed and wakes them but is not kept
    // as a finger, so a player cannot press a button that was invisible.
    EXPECT_TRUE(c.hit(x, y));
    EXPECT_TRUE(c.finger_down(1, x, y, 1.0f));
    EXPECT_TRUE(c.fingers.empty());
    c.update(0.15, 0.0f);
    EXPECT_FLOAT_EQ(c.alpha, 1.0f);
    EXPECT_FALSE(c.pad.is_down(PadButton::Start));
}

// Offsets of zero put the bounds of the whole group, not the centre of a button, in the corner.
TEST(TouchControls, CornerPlacementKeepsTheGroupOnScreen) {
    TouchControls c;
    TouchConfig config;
    config.mode = TouchMode::On;
    config.set_placement("menu.buttons", TouchPlacement::parse("left 0 top 0"));
    c.configure(config);
    c.set_layout(TouchLayout::Menu);
    const TouchRect b = c.group_bounds("menu.buttons");
    EXPECT_NEAR(b.x, 0.0f, 1e-3f);
    EXPECT_NEAR(b.y, 0.0f, 1e-3f);
    EXPECT_GT(b.w, 0.0f);
}

TEST(TouchControls, PlacementAtRoundTripsThroughApply) {
    TouchControls c = make_controls(TouchLayout::Drive);
    const TouchPlacement p = c.placement_at("drive.camera", 500, 200);
    EXPECT_EQ(p.anchor, TouchPlacement::Right);
    EXPECT_TRUE(p.from_bottom);
    // Starting from the current config changes this one group and keeps the mode and steering.
    TouchConfig config = c.config;
    config.set_placement("drive.camera", p);
    c.configure(config);
    const TouchRect b = c.group_bounds("drive.camera");
    EXPECT_NEAR(b.x + b.w / 2.0f, 500.0f, 0.5f);
    EXPECT_NEAR(b.y + b.h / 2.0f, 200.0f, 0.5f);
}

TEST(TouchControls, ClearAboveLeavesAFreeRectangleAndLiftsACoveredOne) {
    TouchControls c = make_controls(TouchLayout::Menu);
    const TouchRect free{200, 100, 200, 40};
    EXPECT_EQ(c.clear_above(free), free);
    const auto& dpad = group(c, "menu.dpad");
    // This strip spans the screen and covers the D-pad, so it is lifted until its bottom edge is
    // at least 10 units above the pad's top. The small term allows for float rounding.
    const TouchRect lifted = c.clear_above({0, 300, 640, 40});
    EXPECT_LE(lifted.y + lifted.h, dpad.y - 10.0f + 1e-3f);
}

TEST(TouchControls, HostileFingers) {
    TouchControls c = make_controls(TouchLayout::Drive, TouchSteering::Drag);
    c.set_fade(true);
    // Seven ids share 50 touches, so each id goes down again without having been lifted.
    for (std::uint64_t id = 0; id < 50; ++id) c.finger_down(id % 7, static_cast<float>(id * 13 % 640), 300, NAN);
    c.finger_down(99, NAN, NAN, NAN);
    c.finger_move(3, NAN, INFINITY, NAN);
    c.finger_up(12345);
    c.update(NAN, NAN);
    c.update(1e300, -INFINITY);
    for (float v : c.pad.fine) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(c.alpha));
    TouchControls none;
    // Without a layout there is nothing to hit: the touch is refused and the pad stays at its
    // default.
    EXPECT_FALSE(none.finger_down(1, 10, 10, 1));
    none.update(0.016, 0);
    EXPECT_EQ(none.pad, PadState{});
}

} // namespace
} // namespace torv
