// Rumble routing, focus resends, force-feedback hand-off and background reading, observed
// through the callbacks of SDL virtual gamepads.

#include "engine/input/input_manager.h"

#include "tests/support/virtual_devices.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <utility>

namespace {

using kelv::test::pump;
using kelv::test::VirtualDevice;
using torv::InputManager;
using torv::PadRumble;

using Pair = std::pair<Uint16, Uint16>;

// Adds nothing to SdlInput but a suite name; FeedbackTest below extends it with a ready-made
// state.
class InputRumbleTest : public kelv::test::SdlInput {};

TEST_F(InputRumbleTest, TheAdaptiveTriggerPadGetsAStrongerSmallMotor) {
    InputManager input;
    const VirtualDevice& ds = attach(kelv::test::dualsense_pad());
    const VirtualDevice& pad = attach(kelv::test::gamepad("Pad One"));
    pump(input);
    ASSERT_EQ(input.player(0).device, ds.id);
    ASSERT_TRUE(input.dualsense(0));
    ASSERT_EQ(input.player(1).device, pad.id);
    ASSERT_FALSE(input.dualsense(1));

    // The logged pairs hold SDL's low-frequency motor first, so the second PadRumble level leads:
    // {100, 40} on the plain pad logs {40 * 257, 100 * 257}. The factor 257 spreads a byte over 16
    // bits, 255 * 257 being 65535. On the DualSense a small-motor level of 100 is raised to 175,
    // while 255 is already the ceiling and stays.
    input.set_rumble(0, PadRumble{100, 40});
    input.set_rumble(0, PadRumble{255, 60});
    input.set_rumble(1, PadRumble{100, 40});
    EXPECT_EQ(ds.log->rumble, (std::vector<Pair>{{40 * 257, 175 * 257}, {60 * 257, 255 * 257}}));
    EXPECT_EQ(pad.log->rumble, (std::vector<Pair>{{40 * 257, 100 * 257}}));
    EXPECT_EQ(input.player(1).rumble, (PadRumble{100, 40}));

    // The packed form keeps the raised small level in the low byte and the large one in the byte
    // above: 175 + 40 * 256 = 10415.
    EXPECT_EQ(torv::dualsense_rumble(PadRumble{100, 40}), 175 | (40 << 8));
    EXPECT_EQ(torv::dualsense_rumble(PadRumble{255, 0}), 255);
    // This helper matches exact case. Loading settings lowers the mode word first, so a config
    // file may still say VX3.
    EXPECT_TRUE(torv::vx3_rumble("vx3"));
    EXPECT_FALSE(torv::vx3_rumble("VX3"));
}

TEST_F(InputRumbleTest, FocusGainResendsNowAndAgainLaterAndSilencesOtherDevices) {
    InputManager input;
    std::uint64_t now = 5000;
    // The lambda reads now by reference, so the test moves the resend clock by changing it; the
    // seconds passed to update() do not.
    input.feedback().ticks = [&] { return now; };
    const VirtualDevice& one = attach(kelv::test::gamepad("Pad One"));
    const VirtualDevice& two = attach(kelv::test::gamepad("Pad Two"));
    const VirtualDevice& spare = attach(kelv::test::gamepad("Pad Three"));
    pump(input);
    ASSERT_EQ(input.player(0).device, one.id);
    ASSERT_EQ(input.player(1).device, two.id);
    input.set_rumble(0, PadRumble{0, 200});
    input.set_rumble(1, PadRumble{255, 0});
    // No player holds the third pad, so it is set rumbling through SDL directly, which gives the
    // focus handling something to silence.
    SDL_RumbleJoystick(spare.joystick, 999, 999, 1000);
    // The set-up levels are dropped here so that the exact comparisons below see just what the
    // focus change sends.
    one.log->rumble.clear();
    two.log->rumble.clear();
    spare.log->rumble.clear();

    input.window_focus_gained();
    // SDL does not hand the driver a level equal to the current one, so an unchanged level would
    // never reach the pad. Sending {1, 0} first makes the wanted level count as a change.
    const std::vector<Pair> first_one = {{1, 0}, {200 * 257, 0}};
    const std::vector<Pair> first_two = {{1, 0}, {0, 255 * 257}};
    EXPECT_EQ(one.log->rumble, first_one);
    EXPECT_EQ(two.log->rumble, first_two);
    EXPECT_EQ(spare.log->rumble, (std::vector<Pair>{{1, 0}, {0, 0}}));

    input.update(0.016);
    EXPECT_EQ(one.log->rumble.size(), 2u);
    // Focus came at 5000, so 5099 is too early and 5100 is due. The last update, still at 5100,
    // adds nothing: a focus gain is followed by one later send, not a repeating one.
    now += 99;
    input.update(0.016);
    EXPECT_EQ(one.log->rumble.size(), 2u); // not yet: the second send comes 100 ms after
    now += 1;
    input.update(0.016);
    EXPECT_EQ(one.log->rumble, (std::vector<Pair>{{1, 0}, {200 * 257, 0}, {1, 0}, {200 * 257, 0}}));
    EXPECT_EQ(spare.log->rumble.size(), 4u);
    input.update(0.016);
    EXPECT_EQ(one.log->rumble.size(), 4u);
}

class FeedbackTest : public InputRumbleTest {
protected:
    // Fields not set here keep their defaults; a test that needs more, such as wheel_spin, adds it
    // to the returned copy.
    torv::ForceFeedbackState braking() {
        torv::ForceFeedbackState s;
        s.speed = 30.0f;
        s.triggers_on = true;
        return s;
    }
};

TEST_F(FeedbackTest, EffectsLastAQuarterSecondAfterTheLastState) {
    InputManager input;
    const VirtualDevice& ds = attach(kelv::test::dualsense_pad());
    pump(input);
    // 4 and 5 are SDL's left and right trigger axes. The report checks below depend on this
    // mapping, since the brake's effect goes to whichever trigger carries Square.
    ASSERT_EQ(input.pedal_trigger(0, torv::PadButton::Square), 4);
    ASSERT_EQ(input.pedal_trigger(0, torv::PadButton::Cross), 5);

    input.set_force_feedback(0, braking());
    input.update(0.1);
    ASSERT_EQ(ds.log->effects.size(), 1u);
    const std::vector<std::uint8_t>& report = ds.log->effects[0];
    ASSERT_EQ(report.size(), 47u);
    EXPECT_EQ(report[0], 0x0C);
    EXPECT_EQ(report[21], 1); // left trigger: the brake's resistance
    EXPECT_EQ(report[22], 51);
    EXPECT_EQ(report[23], 77);
    EXPECT_EQ(report[10], 5); // right trigger: nothing to feel

    // The first three updates of 0.1 s keep the effect and the fourth releases it. That fits an
    // age checked before the step is added: 0, 0.1, 0.2, then 0.3, which is past a quarter second.
    input.update(0.1);
    input.update(0.1);
    EXPECT_EQ(ds.log->effects.size(), 1u);
    input.update(0.1);
    ASSERT_EQ(ds.log->effects.size(), 2u);
    EXPECT_EQ(ds.log->effects[1][21], 5);
    EXPECT_EQ(ds.log->effects[1][10], 5);
    // The release is reported once; further idle updates must not send it again.
    for (int i = 0; i < 5; ++i) input.update(0.1);
    EXPECT_EQ(ds.log->effects.size(), 2u);

    // A new state starts the effects again.
    input.set_force_feedback(0, braking());
    input.update(0.1);
    EXPECT_EQ(ds.log->effects.size(), 3u);
}

TEST_F(FeedbackTest, RumbleLevelsReachTheReportOnlyWhileRecent) {
    InputManager input;
    std::uint64_t now = 5000;
    input.feedback().ticks = [&] { return now; };
    const VirtualDevice& ds = attach(kelv::test::dualsense_pad());
    pump(input);
    input.set_rumble(0, PadRumble{255, 200});
    input.set_force_feedback(0, braking());
    input.update(0.016);
    ASSERT_EQ(ds.log->effects.size(), 1u);
    // Compared with 0x0C in the test above, the two low bits are added when the report carries
    // rumble. The levels are halved and rounded down: 255 gives 127 and 200 gives 100.
    EXPECT_EQ(ds.log->effects[0][0], 0x0F);
    EXPECT_EQ(ds.log->effects[0][2], 127);
    EXPECT_EQ(ds.log->effects[0][3], 100);

    // An enormous age makes the next update send the release report, so the braking state set
    // afterwards is sent afresh. Hence the count goes from 1 to 3, and later to 5.
    input.player(0).feedback_age = 1e9;
    input.update(0.016);
    // The clock still reads 5000 here, so the two checks fall at 5199 and 5200, on either side of
    // the 200 ms limit.
    input.set_rumble(0, PadRumble{255, 201});
    now += 199;
    input.set_force_feedback(0, braking());
    input.update(0.016);
    ASSERT_EQ(ds.log->effects.size(), 3u);
    EXPECT_EQ(ds.log->effects[2][0], 0x0F); // still recent at 199 ms
    now += 1;
    input.player(0).feedback_age = 1e9;
    input.update(0.016);
    input.set_force_feedback(0, braking());
    input.update(0.016);
    ASSERT_EQ(ds.log->effects.size(), 5u);
    EXPECT_EQ(ds.log->effects[4][0], 0x0C); // 200 ms after the last rumble: left out
    EXPECT_EQ(ds.log->effects[4][2], 0);
}

TEST_F(FeedbackTest, OtherPadsDriveTheirTriggerMotors) {
    InputManager input;
    const VirtualDevice& pad = attach(kelv::test::gamepad("Pad One"));
    pump(input);
    torv::ForceFeedbackState s = braking();
    s.wheel_spin = 1.0f;
    input.set_force_feedback(0, s);
    input.update(0.016);
    ASSERT_EQ(pad.log->triggers.size(), 1u);
    // The pair is left motor, then right. Full wheel spin drives the right one to its maximum, and
    // the brake leaves the left at rest.
    EXPECT_EQ(pad.log->triggers[0], (Pair{0, 65535}));
    input.player(0).feedback_age = 1e9;
    input.update(0.016);
    input.update(0.016);
    EXPECT_EQ(pad.log->triggers.back(), (Pair{0, 0}));
    EXPECT_EQ(pad.log->triggers.size(), 2u);
}

TEST_F(FeedbackTest, ATaggedSteeringWheelIsFedBesideThePlayersPad) {
    InputManager input;
    const VirtualDevice& ds = attach(kelv::test::dualsense_pad());
    const VirtualDevice& wheel = attach(kelv::test::wheel());
    pump(input);
    input.set_device_filter(0, "dualsense");
    ASSERT_EQ(input.player(0).device, ds.id);

    torv::InputSource steer;
    steer.kind = torv::InputSource::Kind::joy_axis;
    steer.code = 0;
    // The tag ties the binding to this one wheel, which is how tagged_steering() finds it while
    // the player's own device stays the DualSense.
    steer.device = input.tag_of(wheel.id);
    torv::PadTarget lx;
    lx.kind = torv::PadTarget::Kind::axis;
    lx.axis = torv::PadAxis::LX;
    ASSERT_TRUE(input.bind_race(0, lx, steer, true, 0.0f));
    // The other player's automatic choice never takes the wheel that player 0 names.
    EXPECT_EQ(input.player(1).device, 0u);
    ASSERT_NE(input.tagged_steering(0), nullptr);
    EXPECT_EQ(input.tagged_steering(0)->id, wheel.id);
    EXPECT_TRUE(input.wheel_steering(0));

    wheel.axis(0, -32767);
    pump(input);
    input.set_force_feedback(0, braking());
    input.update(0.016);
    // Full left on the wheel arrives as 0 on the race pad's LX, while the trigger report still
    // goes to the DualSense.
    EXPECT_EQ(input.race_pad(0).axes[0], 0);
    ASSERT_EQ(ds.log->effects.size(), 1u);
    EXPECT_EQ(ds.log->effects[0][21], 1);
}

TEST_F(InputRumbleTest, BackgroundReadingFollowsBothSwitches) {
    InputManager input;
    const char* hint = "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS";
    input.set_background(false);
    // Either switch is enough: the hold turns reading on although the setting is off, and
    // releasing it falls back to the setting.
    input.hold_background(true);
    EXPECT_TRUE(input.reads_background());
    ASSERT_NE(SDL_GetHint(hint), nullptr);
    EXPECT_STREQ(SDL_GetHint(hint), "1");
    input.hold_background(false);
    EXPECT_FALSE(input.reads_background());
    EXPECT_TRUE(SDL_GetHint(hint) == nullptr || std::string(SDL_GetHint(hint)) != "1");
    input.set_background(true);
    EXPECT_TRUE(input.reads_background());
    EXPECT_STREQ(SDL_GetHint(hint), "1");
    input.load(torv::IniDocument::parse("[input]\nbackground = off\n"));
    EXPECT_FALSE(input.reads_background());
}

TEST_F(InputRumbleTest, PhoneVibrationWithoutAPhoneChangesNothingElse) {
    InputManager input;
    EXPECT_FALSE(InputManager::phone_vibration_available());
    input.set_phone_vibration(true);
    input.set_rumble(0, PadRumble{255, 255});
    input.set_phone_vibration(false);
    EXPECT_FALSE(input.phone_vibration());
    // The vibrator is chosen for the first player alone, and not when the last argument is true.
    // Strength here is the level over 255: 51 / 255 = 0.2.
    EXPECT_TRUE(torv::use_phone_vibrator(true, 0, false));
    EXPECT_FALSE(torv::use_phone_vibrator(true, 1, false));
    EXPECT_FALSE(torv::use_phone_vibrator(true, 0, true));
    EXPECT_FLOAT_EQ(torv::phone_vibration_strength(PadRumble{0, 51}), 0.2f);
}

} // namespace
