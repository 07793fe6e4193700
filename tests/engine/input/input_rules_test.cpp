// The input manager's rules that need no device: assignment ranks, wheel and pedal
// recognition, steering curves, pad merging, menu drivability, and what the keyboard,
// touch pad and steering setters do to a player.

#include "engine/input/input_manager.h"

#include "tests/support/virtual_devices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace torv;

// A type that SDL knows decides alone, so a gamepad is no wheel even with the flag set. The flag
// matters for the unknown type.
TEST(InputRules, WheelsPedalsAndKinds) {
    EXPECT_TRUE(is_wheel(SDL_JOYSTICK_TYPE_WHEEL, false));
    EXPECT_FALSE(is_wheel(SDL_JOYSTICK_TYPE_GAMEPAD, true));
    EXPECT_TRUE(is_wheel(SDL_JOYSTICK_TYPE_UNKNOWN, true));
    EXPECT_FALSE(is_wheel(SDL_JOYSTICK_TYPE_UNKNOWN, false));

    // All three arguments have to match; each of the false cases below differs from the first in
    // just one of them.
    EXPECT_TRUE(logitech_driver_pedals(0x046D, 0xC24F, 'h'));
    EXPECT_TRUE(logitech_driver_pedals(0x046D, 0xC29B, 'h'));
    EXPECT_FALSE(logitech_driver_pedals(0x046D, 0xC24F, 'v'));
    EXPECT_FALSE(logitech_driver_pedals(0x046D, 0xC262, 'h'));
    EXPECT_FALSE(logitech_driver_pedals(0x054C, 0xC24F, 'h'));
    // Axes 1, 2 and 3 change places in a ring, and 0, 4 and -1 stay as they are. The mapping must
    // be applied only once: a second pass would turn 1 into 3 instead of 2.
    const int mapped[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 1}, {4, 4}, {-1, -1}};
    for (const auto& m : mapped) EXPECT_EQ(logitech_driver_axis(m[0]), m[1]);

    // The arguments are tested in order. Without the first, the result is the keyboard whatever
    // the others say; the second gives a gamepad even with the third set; after that either of the
    // last two is enough for a wheel.
    EXPECT_EQ(device_kind(false, true, true, true), DeviceKind::keyboard);
    EXPECT_EQ(device_kind(true, true, true, false), DeviceKind::gamepad);
    EXPECT_EQ(device_kind(true, false, false, true), DeviceKind::wheel);
    EXPECT_EQ(device_kind(true, false, true, false), DeviceKind::wheel);
    EXPECT_EQ(device_kind(true, false, false, false), DeviceKind::joystick);
}

// pick_auto_device returns an index into the list, or -1 for an empty one. The best rank wins
// wherever it stands, and among equals the first one does: of the gamepads at 1 and 2 it picks 1.
TEST(InputRules, AutomaticChoiceAndReservations) {
    using R = AutoRank;
    EXPECT_EQ(pick_auto_device({}), -1);
    EXPECT_EQ(pick_auto_device({R::joystick, R::gamepad, R::gamepad}), 1);
    EXPECT_EQ(pick_auto_device({R::quest, R::joystick, R::wheel, R::sdl_wheel}), 3);
    EXPECT_EQ(pick_auto_device({R::joystick, R::quest}), 1);

    // "Pad#2" means the second device with that name, which is index 1. A tag that matches nothing
    // reserves nothing, and the result has one entry for each device.
    const std::vector<DeviceId> ids = {{"Pad", "", ""}, {"Pad", "", ""}, {"Wheel", "", ""}};
    EXPECT_EQ(reserved_devices(ids, {"Pad#2", "Missing"}), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(reserved_devices(ids, {}), (std::vector<bool>{false, false, false}));
}

TEST(InputRules, SteeringCurve) {
    // An exponent of 1 must return the input exactly, so this is compared without a tolerance.
    EXPECT_EQ(curved_steering(0.37f, 1.0f), 0.37f);
    // For each exponent the ends and the centre stay fixed, and left mirrors right.
    for (const float c : {0.1f, 0.5f, 1.5f, 2.5f}) {
        EXPECT_NEAR(curved_steering(0.0f, c), 0.0f, 1e-6) << c;
        EXPECT_NEAR(curved_steering(1.0f, c), 1.0f, 1e-6) << c;
        EXPECT_NEAR(curved_steering(-1.0f, c), -1.0f, 1e-6) << c;
        EXPECT_NEAR(curved_steering(-0.3f, c), -curved_steering(0.3f, c), 1e-7) << c;
    }
    // Above 1 the curve softens small movements, below 1 it sharpens them. For 0.3, exponent 2
    // gives (0.16 - 0.01) / (1.21 - 0.01) = 0.125, and exponent 0.5 gives about 0.43.
    EXPECT_LT(curved_steering(0.3f, 2.0f), 0.3f);
    EXPECT_GT(curved_steering(0.3f, 0.5f), 0.3f);
}

// Buttons are joined and the stronger pressure wins. On each axis the value farther from the
// centre is taken, not the sum: -0.25 against 0.75 gives 0.75. One active pad makes the result
// active.
TEST(InputRules, MergingPads) {
    PadState a;
    a.active = true;
    a.press(PadButton::Cross, 0.5f);
    a.set_axis(PadAxis::LX, 0.5f);
    a.set_axis(PadAxis::LY, -0.25f);
    PadState b;
    b.press(PadButton::Cross, 1.0f);
    b.press(PadButton::Up);
    b.extra_controls = 4;
    b.set_axis(PadAxis::LX, -0.5f);
    b.set_axis(PadAxis::LY, 0.75f);
    // The order of the list matters, since LX is 0.5 in one pad and -0.5 in the other.
    const PadState m = InputManager::merge_pads({a, b});
    EXPECT_TRUE(m.active);
    EXPECT_EQ(m.buttons, pad_bit(PadButton::Cross) | pad_bit(PadButton::Up));
    EXPECT_EQ(m.pressure[static_cast<int>(PadButton::Cross)], 255);
    EXPECT_EQ(m.extra_controls, 4);
    EXPECT_EQ(m.fine[0], 0.5f); // the earlier pad wins a tie
    EXPECT_EQ(m.fine[1], 0.75f);
    // The byte value must come from the same pad as the fine value, or the two would disagree.
    EXPECT_EQ(m.axes[1], b.axes[1]);
    EXPECT_EQ(InputManager::merge_pads({}), PadState{});
}

// A menu needs Cross plus some way up or down, both from sources that are available. The three
// flags stand for pad, joystick and keyboard sources in that order, and a stick axis such as LY
// serves as vertical input.
TEST(InputRules, MenusNeedCrossAndAVerticalInputThatCanBeUsed) {
    Profile pad;
    pad.add("Cross", "pad.south");
    pad.add("LY", "pad.lefty");
    EXPECT_TRUE(InputManager::menus_drivable(pad, true, false, false));
    EXPECT_FALSE(InputManager::menus_drivable(pad, false, true, true));
    // Cross is tied to another device here, so it does not count although a pad is available.
    Profile tagged;
    tagged.add("Cross", "pad.south device=Other");
    tagged.add("Down", "pad.dpdown");
    EXPECT_FALSE(InputManager::menus_drivable(tagged, true, false, false));
    Profile keys;
    keys.add("Cross", "key.Return");
    // Mouse buttons count together with the keyboard.
    keys.add("Up", "mouse.left");
    EXPECT_TRUE(InputManager::menus_drivable(keys, false, false, true));
    EXPECT_FALSE(InputManager::menus_drivable(keys, true, true, false));
    Profile joy;
    joy.add("Cross", "joy.button1");
    joy.add("Up", "joy.hat0.up");
    EXPECT_TRUE(InputManager::menus_drivable(joy, false, true, false));
    EXPECT_FALSE(InputManager::menus_drivable(Profile{}, true, true, true));
}

// These rules need a running SDL but start without any device attached.
class InputPlayerRules : public kelv::test::SdlInput {};

TEST_F(InputPlayerRules, KeyboardActivityFollowsTheDecidingInput) {
    InputManager input;
    struct Step {
        SDL_Event event;
        bool want;
    };
    SDL_Event axis_small{};
    axis_small.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    // The limit for an axis is 16000 in either direction: 16000 itself changes nothing, and -16001
    // hands activity to the pad.
    axis_small.gaxis.value = 16000;
    SDL_Event axis_big = axis_small;
    axis_big.gaxis.value = -16001;
    SDL_Event button{};
    button.type = SDL_EVENT_JOYSTICK_BUTTON_DOWN;
    // The steps share one manager, so each starts from the state the previous one left. The
    // ignored keys come while the state is false, where a key wrongly accepted would show.
    const Step steps[] = {
        {kelv::test::key_event(SDL_SCANCODE_A, true), true},
        {axis_small, true},
        {axis_big, false},
        {kelv::test::key_event(SDL_SCANCODE_A, true, true), false}, // a repeat decides nothing
        {kelv::test::key_event(128, true), false},                  // volume keys neither
        {kelv::test::key_event(257, true), false},
        {kelv::test::key_event(130, true), true},
        {button, false},
        {kelv::test::key_event(256, true), true},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        input.handle_event(steps[i].event);
        EXPECT_EQ(input.keyboard_active(), steps[i].want) << "step " << i;
    }
}

TEST_F(InputPlayerRules, TheTouchPadIsMergedIntoBothPads) {
    InputManager input;
    // This is a reference to the manager's own touch state: writing to it is how touch input gets
    // in, and the next update merges it.
    PadState& touch = input.touch_pad(0);
    touch.active = true;
    touch.press(PadButton::Circle, 200.0f / 255.0f);
    touch.set_axis(PadAxis::LX, 0.5f);
    input.update(0.016);
    for (const PadState* pad : {&input.menu_pad(0), &input.race_pad(0)}) {
        EXPECT_TRUE(pad->is_down(PadButton::Circle));
        EXPECT_EQ(pad->pressure[static_cast<int>(PadButton::Circle)], 200);
        // The touch axis arrives unchanged. Passed through the sticks' dead zone of 0.08, 0.5
        // would come out as about 0.457.
        EXPECT_FLOAT_EQ(pad->fine[0], 0.5f);
    }
    // Player 1 has neither a device nor the keyboard: its pad is active only through touch.
    EXPECT_FALSE(input.menu_pad(1).active);
    input.touch_pad(1).active = true;
    input.update(0.016);
    EXPECT_TRUE(input.menu_pad(1).active);
}

// Values are rounded to two decimals and kept within 0.1 to 2.5 for the curve and 0 to 0.3 for the
// dead zone. A NaN is ignored, so the earlier 2.5 stays.
TEST_F(InputPlayerRules, SteeringSettersRoundAndClampByTheSteeringDevice) {
    InputManager input;
    input.set_steering_curve(0, 1.234f);
    EXPECT_FLOAT_EQ(input.player(0).steering_curve, 1.23f);
    input.set_steering_curve(0, 9.0f);
    EXPECT_FLOAT_EQ(input.steering_curve(0), 2.5f);
    input.set_steering_curve(0, std::nanf(""));
    EXPECT_FLOAT_EQ(input.steering_curve(0), 2.5f);
    input.set_steering_curve(0, -3.0f);
    EXPECT_FLOAT_EQ(input.steering_curve(0), 0.1f);
    input.set_steering_deadzone(1, 0.456f);
    EXPECT_FLOAT_EQ(input.player(1).steering_deadzone, 0.3f);
    input.set_steering_deadzone(1, -1.0f);
    EXPECT_FLOAT_EQ(input.steering_deadzone(1), 0.0f);
    EXPECT_FLOAT_EQ(input.player(1).wheel_steering_deadzone, 0.0f);
    // Four calls have changed the curve of player 0, yet the wheel's value is untouched, because
    // no wheel is steering.
    EXPECT_FLOAT_EQ(input.player(0).wheel_steering_curve, 1.0f);

    const kelv::test::VirtualDevice& wheel = attach(kelv::test::wheel());
    (void)wheel;
    // The wheel reaches player 0 only once its events have been delivered; from then on the same
    // setter writes the wheel's curve.
    kelv::test::pump(input);
    ASSERT_TRUE(input.wheel_steering(0));
    input.set_steering_curve(0, 1.5f);
    EXPECT_FLOAT_EQ(input.player(0).wheel_steering_curve, 1.5f);
    // The curve for other devices keeps the 0.1 set before the wheel arrived.
    EXPECT_FLOAT_EQ(input.player(0).steering_curve, 0.1f);
}

} // namespace
