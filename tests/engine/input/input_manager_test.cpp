// Devices, assignment and per-frame evaluation of the input manager, on SDL virtual
// joysticks with SDL running headless.

#include "engine/input/input_manager.h"

#include "engine/platform/tilt.h"
#include "tests/support/virtual_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using kelv::test::key_event;
using kelv::test::pump;
using kelv::test::VirtualDevice;
using torv::DeviceKind;
using torv::InputManager;
using torv::IniDocument;
using torv::PadAxis;
using torv::PadButton;

// Each test makes its own manager as a local, which is destroyed at the end of the test body and
// so before the base TearDown.
class InputManagerTest : public kelv::test::SdlInput {
protected:
    static IniDocument ini(std::string_view text) { return IniDocument::parse(text); }

    // Sends a repeat event, which keeps a key down for the next update only. Call it again before
    // each update for as long as the key should stay held.
    static void hold(InputManager& input, SDL_Scancode code) { input.handle_event(key_event(code, true, true)); }
};

// The wheel is attached last and still goes to player 0, so the kind of device outweighs the order
// of arrival. Between the two pads the order decides, and player 1 gets the first.
TEST_F(InputManagerTest, AssignsTheWheelToTheFirstPlayerAndLogsDevices) {
    InputManager input;
    const VirtualDevice& a = attach(kelv::test::gamepad("Pad One"));
    attach(kelv::test::gamepad("Pad Two"));
    const VirtualDevice& wheel = attach(kelv::test::wheel());
    pump(input);

    ASSERT_EQ(input.devices().size(), 3u);
    EXPECT_TRUE(logged_line("Input device connected: Pad One (gamepad)"));
    EXPECT_TRUE(logged_line("Input device connected: Pad Two (gamepad)"));
    EXPECT_TRUE(logged_line("Input device connected: Test Wheel (joystick)"));
    EXPECT_EQ(input.player(0).device, wheel.id);
    EXPECT_EQ(input.player(0).kind, DeviceKind::wheel);
    EXPECT_EQ(input.player(1).device, a.id);
    EXPECT_EQ(input.player(1).kind, DeviceKind::gamepad);
    EXPECT_EQ(input.device_name(0), "Test Wheel");
}

TEST_F(InputManagerTest, RemovingTheNamedDeviceFallsBackToTheKeyboardAtOnce) {
    InputManager input;
    attach(kelv::test::gamepad("Pad One"));
    VirtualDevice& wheel = attach(kelv::test::wheel());
    pump(input);
    // The filter matches part of the name and ignores case: "WHEEL" finds "Test Wheel".
    input.set_device_filter(0, "WHEEL");
    ASSERT_EQ(input.player(0).device, wheel.id);

    detach(wheel);
    SDL_PumpEvents();
    SDL_Event e;
    bool removed = false;
    // Events are polled by hand instead of through pump, so the player can be checked right after
    // the removal event, before any later event or update. Pad One is connected but does not stand
    // in for the named wheel.
    while (SDL_PollEvent(&e)) {
        input.handle_event(e);
        if (e.type == SDL_EVENT_JOYSTICK_REMOVED) {
            removed = true;
            EXPECT_EQ(input.player(0).kind, DeviceKind::keyboard);
            EXPECT_EQ(input.player(0).device, 0u);
        }
    }
    // Without this the test would pass even if the removal event never came and the checks in the
    // loop never ran.
    ASSERT_TRUE(removed);
    EXPECT_TRUE(logged_line("Input device disconnected: Test Wheel"));
    input.update(0.016);

    const VirtualDevice& again = attach(kelv::test::wheel());
    pump(input);
    // The filter outlives the device, so a matching device that connects later is picked up
    // without another call.
    EXPECT_EQ(input.player(0).device, again.id);
    EXPECT_EQ(input.player(0).kind, DeviceKind::wheel);
}

TEST_F(InputManagerTest, NamedControllersWinTheFirstPass) {
    InputManager input;
    const VirtualDevice& alpha = attach(kelv::test::gamepad("Alpha Pad"));
    const VirtualDevice& beta = attach(kelv::test::gamepad("Beta Pad"));
    pump(input);
    input.load(ini("[player2]\ncontroller = BETA\n"));
    EXPECT_EQ(input.player(1).device, beta.id);
    EXPECT_EQ(input.player(0).device, alpha.id);

    // A name that matches nothing leaves the player without a device, rather than falling back to
    // one that is connected.
    input.set_device_filter(1, "nothing like it");
    EXPECT_EQ(input.player(1).device, 0u);
    EXPECT_EQ(input.device_name(1), "No device");
    input.set_device_filter(1, "");
    EXPECT_EQ(input.player(1).controller, "auto");
}

TEST_F(InputManagerTest, ADeviceTaggedBySecondPlayerIsNeverChosenForTheFirst) {
    InputManager input;
    const VirtualDevice& only = attach(kelv::test::gamepad("Only Pad"));
    pump(input);
    // Player 0 must hold the pad first, so that the binding below is seen to take it away.
    ASSERT_EQ(input.player(0).device, only.id);

    torv::InputSource south;
    south.kind = torv::InputSource::Kind::pad_button;
    south.code = SDL_GAMEPAD_BUTTON_SOUTH;
    // The tag ties player 1's binding to this one pad. That reserves the pad, and automatic choice
    // for player 0 has to pass it over.
    south.device = input.tag_of(only.id);
    torv::PadTarget cross;
    cross.kind = torv::PadTarget::Kind::button;
    cross.button = PadButton::Cross;
    ASSERT_TRUE(input.bind(1, cross, south, true, 0.0f));

    // The devices are reassigned within bind; no update runs in between.
    EXPECT_EQ(input.player(0).device, 0u);
    EXPECT_EQ(input.player(1).device, only.id);
    EXPECT_EQ(input.device_name(0), "Keyboard");
}

TEST_F(InputManagerTest, DeviceNamesWithoutADevice) {
    InputManager input;
    input.load(ini("[player1]\ncontroller = keyboard\nkeyboard = off\n"));
    // The first player is described as "Keyboard" even with the keyboard switched off, and the
    // second as "No device".
    EXPECT_EQ(input.device_name(0), "Keyboard");
    EXPECT_EQ(input.device_name(1), "No device");
}

// Press and release both arrive before the update, so the key is already up when the frame is
// evaluated. The press has to be remembered until then, or quick taps would be lost at low frame
// rates.
TEST_F(InputManagerTest, AKeyTappedBetweenFramesPressesForExactlyOneFrame) {
    InputManager input;
    input.update(0.016);
    input.handle_event(key_event(SDL_SCANCODE_RETURN, true));
    input.handle_event(key_event(SDL_SCANCODE_RETURN, false));
    // Set as soon as the event is handled, ahead of the update.
    EXPECT_TRUE(input.keyboard_active());
    input.update(0.016);
    EXPECT_TRUE(input.menu_pad(0).is_down(PadButton::Cross));
    EXPECT_EQ(input.menu_pad(0).pressure[static_cast<int>(PadButton::Cross)], 255);
    input.update(0.016);
    EXPECT_FALSE(input.menu_pad(0).is_down(PadButton::Cross));
}

// A key gives 0 or 1 before its modifiers. Inverted, the idle key gives 1 and presses. Scaled by
// 0.5, the held key gives 0.5, which is below full value, so the button stays up and its pressure
// stays 0.
TEST_F(InputManagerTest, DigitalSourcesPressOnlyAtFullValueAndInvertPressesWhileIdle) {
    InputManager input;
    input.load(ini("[player1]\ncontroller = keyboard\n"
                   "[player1.keyboard.bindings]\nCircle = key.K invert\nTriangle = key.L scale=0.5\n"
                   "Square = key.J scale=0.5 ramp=0.01\n"));
    input.update(0.016);
    EXPECT_TRUE(input.menu_pad(0).is_down(PadButton::Circle));
    hold(input, SDL_SCANCODE_K);
    hold(input, SDL_SCANCODE_L);
    hold(input, SDL_SCANCODE_J);
    input.update(0.016);
    const torv::PadState& pad = input.menu_pad(0);
    EXPECT_FALSE(pad.is_down(PadButton::Circle));
    EXPECT_FALSE(pad.is_down(PadButton::Triangle));
    EXPECT_EQ(pad.pressure[static_cast<int>(PadButton::Triangle)], 0);
    // With a ramp a part value presses, at its own pressure.
    EXPECT_TRUE(pad.is_down(PadButton::Square));
    // The ramp of 0.01 s is shorter than the frame of 0.016 s, so the value arrives at 0.5 within
    // one update: 0.5 * 255 = 127.5, rounded to 128.
    EXPECT_EQ(pad.pressure[static_cast<int>(PadButton::Square)], 128);
}

TEST_F(InputManagerTest, BindingsOnOneAxisAddAndClamp) {
    InputManager input;
    const VirtualDevice& pad = attach(kelv::test::gamepad("Pad One"));
    pump(input);
    input.load(ini("[player1]\ncontroller = auto\n[player1.keyboard.bindings]\nLX+ = key.D\n"));
    ASSERT_EQ(input.player(0).device, pad.id);

    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, -16384);
    pump(input);
    hold(input, SDL_SCANCODE_D);
    input.update(0.016);
    // The stick passes through a dead zone of 0.08 and is rescaled so that full deflection still
    // gives 1: (0.5 - 0.08) / 0.92 is about 0.457. Against the key's +1 that leaves about 0.543.
    const float stick = (16384.0f / 32767.0f - 0.08f) / 0.92f;
    EXPECT_NEAR(input.menu_pad(0).fine[0], 1.0f - stick, 1e-4);

    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 16384);
    pump(input);
    hold(input, SDL_SCANCODE_D);
    input.update(0.016);
    // Now both push the same way: 1 + 0.457 is clamped to 1, which is 255 in the byte axis.
    EXPECT_EQ(input.menu_pad(0).fine[0], 1.0f);
    EXPECT_EQ(input.menu_pad(0).axes[0], 255);
}

TEST_F(InputManagerTest, ARampReachesFullLockAndReturnsTwiceAsFast) {
    InputManager input;
    input.load(ini("[player1]\ncontroller = keyboard\n[player1.keyboard.race]\nLX+ = key.D ramp=0.5\n"));
    // With ramp=0.5 a frame of 0.05 s moves the axis by 0.05 / 0.5 = 0.1, so full lock takes ten
    // frames. The return moves 0.2 a frame and takes five.
    const double dt = 0.05;
    for (int frame = 1; frame <= 10; ++frame) {
        hold(input, SDL_SCANCODE_D);
        input.update(dt);
        // At 0.9 after nine frames the axis must not be full yet, which keeps the ramp from being
        // too quick.
        if (frame == 9) {
            EXPECT_LT(input.race_pad(0).axes[0], 255);
        }
    }
    EXPECT_EQ(input.race_pad(0).axes[0], 255);
    for (int frame = 1; frame <= 5; ++frame) {
        input.update(dt);
        // One frame before the end 0.2 is still left; 128 is the centre of the byte axis.
        if (frame == 4) {
            EXPECT_GT(input.race_pad(0).axes[0], 128);
        }
    }
    EXPECT_EQ(input.race_pad(0).axes[0], 128);
}

// An axis that has not moved yet can read 0, which on a pedal would mean half pressed. Until the
// first real movement the pedal therefore counts as released, and Cross must stay up.
TEST_F(InputManagerTest, AnUntouchedPedalReadingCentredStaysReleased) {
    InputManager input;
    const VirtualDevice& wheel = attach(kelv::test::wheel());
    pump(input);
    ASSERT_EQ(input.player(0).kind, DeviceKind::wheel);
    input.update(0.016);
    EXPECT_FALSE(input.menu_pad(0).is_down(PadButton::Cross));

    // The limit for having moved lies at 0.05: 1638 / 32767 is just below it and 1639 / 32767 just
    // above.
    wheel.axis(1, -1638);
    pump(input);
    input.update(0.016);
    EXPECT_FALSE(input.menu_pad(0).is_down(PadButton::Cross));

    wheel.axis(1, -1639);
    pump(input);
    input.update(0.016);
    // The axis now counts with its real value, about half of the pedal's travel, and that is
    // enough to press Cross.
    EXPECT_TRUE(input.menu_pad(0).is_down(PadButton::Cross));

    // Once moved, its real value counts also at rest.
    wheel.axis(1, 0);
    pump(input);
    input.update(0.016);
    // The same reading of 0 left Cross up at the start; the difference is that the axis has moved
    // since.
    EXPECT_TRUE(input.menu_pad(0).is_down(PadButton::Cross));
}

TEST_F(InputManagerTest, TheWheelCurveAppliesToWheelsAndNotToPads) {
    InputManager input;
    const VirtualDevice& wheel = attach(kelv::test::wheel());
    const VirtualDevice& pad = attach(kelv::test::gamepad("Pad One"));
    pump(input);
    // Both players get the same wheel curve, so a difference in the results can only come from the
    // kind of device. The dead zone is set to 0 to keep it out of the pad's value.
    input.load(ini("[player1]\nwheel_steering_curve = 1.5\nsteering_deadzone = 0\n"
                   "[player2]\nwheel_steering_curve = 1.5\nsteering_deadzone = 0\n"));
    ASSERT_EQ(input.player(0).device, wheel.id);
    ASSERT_EQ(input.player(1).device, pad.id);
    EXPECT_TRUE(input.wheel_steering(0));
    EXPECT_FALSE(input.wheel_steering(1));

    wheel.axis(0, 16384);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 16384);
    pump(input);
    input.update(0.016);
    const double x = 16384.0 / 32767.0;
    // The curve raises x + 0.1 to the exponent, then shifts and scales the result so that 0 stays
    // 0 and 1 stays 1. For x of about 0.5 and exponent 1.5 it gives about 0.386, while the pad
    // keeps 0.5.
    const double curved = (std::pow(x + 0.1, 1.5) - std::pow(0.1, 1.5)) / (std::pow(1.1, 1.5) - std::pow(0.1, 1.5));
    EXPECT_NEAR(input.race_pad(0).fine[0], curved, 1e-5);
    EXPECT_NEAR(input.race_pad(1).fine[0], x, 1e-5);
    // At half lock that is the curve of 0.5 itself.
    EXPECT_NEAR(torv::curved_steering(0.5f, 1.5f),
                (std::pow(0.6, 1.5) - std::pow(0.1, 1.5)) / (std::pow(1.1, 1.5) - std::pow(0.1, 1.5)), 1e-6);
}

TEST_F(InputManagerTest, AGamepadMenuWithoutCrossTurnsToTheAnyDevicePad) {
    InputManager input;
    const VirtualDevice& pad = attach(kelv::test::gamepad("Pad One"));
    pump(input);
    input.update(0.016);
    // The default bindings can drive the menus, so the player's own pad is used.
    EXPECT_FALSE(input.menus_any_device());

    // These bindings have Up but no Cross, and the keyboard is off, so this player could move
    // through a menu but not confirm anything.
    input.load(ini("[player1]\ncontroller = auto\nkeyboard = off\n"
                   "[player1.bindings]\nUp = pad.dpup\nCircle = pad.east\n"));
    input.update(0.016);
    EXPECT_TRUE(input.menus_any_device());

    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pump(input);
    input.update(0.016);
    // South is not bound for this player, so the player's own pad shows nothing. The any-device
    // pad still maps it to Cross, and menu_pad without a player index now returns that result.
    EXPECT_FALSE(input.menu_pad(0).is_down(PadButton::Cross));
    EXPECT_TRUE(input.any_pad().is_down(PadButton::Cross));
    EXPECT_TRUE(input.menu_pad().is_down(PadButton::Cross));
}

// Holding the chord keeps the action held in each frame but reports it as pressed only in the
// first. Q and E also have menu buttons of their own, which must not fire along with the chord.
TEST_F(InputManagerTest, AHeldChordPressesItsActionOnceAndHidesItsKeys) {
    InputManager input;
    input.load(ini("[player1]\ncontroller = keyboard\n[player1.actions]\nnext_song = key.Q+key.E\n"));
    input.update(0.016);
    for (int frame = 0; frame < 3; ++frame) {
        hold(input, SDL_SCANCODE_Q);
        hold(input, SDL_SCANCODE_E);
        input.update(0.016);
        EXPECT_EQ(input.action_held(0), 1);
        EXPECT_EQ(input.action_pressed(0), frame == 0 ? 1 : 0);
        EXPECT_FALSE(input.menu_pad(0).is_down(PadButton::L1));
        EXPECT_FALSE(input.menu_pad(0).is_down(PadButton::R1));
    }
    // No key is held for this update, so the chord ends and the action is released.
    input.update(0.016);
    EXPECT_EQ(input.action_held(0), 0);
    // Q alone does not complete the chord, so it acts as L1 again; a key is hidden only while its
    // chord is held.
    hold(input, SDL_SCANCODE_Q);
    input.update(0.016);
    EXPECT_TRUE(input.menu_pad(0).is_down(PadButton::L1));
}

TEST_F(InputManagerTest, AccelerometerDataBecomesTiltThroughTheRollFilter) {
    InputManager input;
    kelv::test::VirtualOptions options = kelv::test::gamepad("Tilt Pad");
    options.accelerometer = true;
    const VirtualDevice& pad = attach(options);
    pump(input);
    ASSERT_EQ(input.devices().size(), 1u);
    ASSERT_TRUE(input.devices()[0].accel);

    // A second filter gets the same readings with the same time step, and its output is the
    // expected value. The two must stay in step: one update of the manager for each call here.
    torv::platform::RollFilter filter;
    // The first reading is gravity leaning sideways by 30 degrees: 4.9 / 9.8 = 0.5, the sine of 30
    // degrees.
    const float readings[][3] = {{-4.9f, 0.0f, 8.487f}, {-2.0f, 1.0f, 9.5f}};
    for (const auto& r : readings) {
        pad.accel(r[0], r[1], r[2]);
        pump(input);
        input.update(0.02);
        const float angle = filter.filter(torv::platform::steering_roll(r), 0.02f);
        EXPECT_FLOAT_EQ(input.tilt_angle(0), angle);
        // Full tilt is a quarter of pi, or 45 degrees, so an angle of 30 degrees gives about 0.67
        // and anything beyond 45 is clamped.
        EXPECT_FLOAT_EQ(input.player(0).tilt, std::clamp(angle / 0.785398f, -1.0f, 1.0f));
    }
    const float kept = input.player(0).tilt;
    // Readings that are not finite must be dropped before they reach the tilt: std::clamp would
    // let a NaN through, because its comparisons are all false.
    pad.accel(std::numeric_limits<float>::quiet_NaN(), 0.0f, std::numeric_limits<float>::infinity());
    pump(input);
    input.update(0.02);
    EXPECT_EQ(input.player(0).tilt, kept);
}

TEST_F(InputManagerTest, SurvivesBadBindingsBadKeysAndVanishingDevices) {
    InputManager input;
    VirtualDevice& wheel = attach(kelv::test::wheel());
    pump(input);
    // Most of these bindings name an axis, button or hat the wheel does not have. They must read
    // as idle: Cross up, also for the missing pedal axis, and LX centred at 128.
    input.load(ini("[player1]\ncontroller = auto\n"
                   "[player1.wheel.bindings]\nLX = joy.axis31\nCross = joy.button40 | joy.axis30 pedal\n"
                   "Up = joy.hat7.up\nDown = pad.dpdown\nCircle = mouse.x99\n"));
    ASSERT_EQ(input.player(0).kind, DeviceKind::wheel);
    // SDL scancodes run from 0 to 511, so 511 is the last one in range and the other four lie
    // outside it.
    for (const int code : {511, 512, 600, 70000, -5}) {
        input.handle_event(key_event(code, true));
    }
    input.update(0.016);
    EXPECT_FALSE(input.menu_pad(0).is_down(PadButton::Cross));
    EXPECT_EQ(input.menu_pad(0).axes[0], 128);

    // Gone before its removal event was handled.
    detach(wheel);
    // The removal event is still queued, so the manager evaluates a device that no longer exists.
    input.update(0.016);
    // A NaN time step must not upset the following frames either.
    input.update(std::numeric_limits<double>::quiet_NaN());
    pump(input);
    input.update(0.016);
    EXPECT_EQ(input.player(0).kind, DeviceKind::keyboard);
}

} // namespace
