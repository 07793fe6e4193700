// Binding capture (single inputs and chords) and bindings described in words, on SDL
// virtual devices.

#include "engine/input/input_manager.h"

#include "tests/support/virtual_devices.h"

#include <gtest/gtest.h>

namespace {

using kelv::test::key_event;
using kelv::test::pump;
using kelv::test::VirtualDevice;
using torv::InputManager;
using torv::InputSource;
using Kind = InputSource::Kind;
using Half = InputSource::Half;

// Builds the source a test expects to get back. The hat direction has no parameter here and keeps
// its default, so tests of hats set that field afterwards.
InputSource source(Kind kind, int code, Half half = Half::whole, std::string device = {}) {
    InputSource s;
    s.kind = kind;
    s.code = code;
    s.half = half;
    s.device = std::move(device);
    return s;
}

// The wheel goes to the first player, pad A to the second; pad B belongs to nobody.
class InputCaptureTest : public kelv::test::SdlInput {
protected:
    // Optional, because the manager must be built after the base SetUp and destroyed before the
    // base TearDown; a plain member would outlive both.
    std::optional<InputManager> made;
    VirtualDevice* wheel = nullptr;
    VirtualDevice* pad_a = nullptr;
    VirtualDevice* pad_b = nullptr;

    void SetUp() override {
        SdlInput::SetUp();
        made.emplace();
        kelv::test::VirtualOptions w = kelv::test::wheel();
        wheel = &attach(w);
        pad_a = &attach(kelv::test::gamepad("Pad A"));
        pad_b = &attach(kelv::test::gamepad("Pad B"));
        // Puts the pedal axis at its low end before the first pump, so that the pedal test later
        // finds -1.0 as the rest value.
        wheel->axis(1, -32767);
        pump(*made);
        // The tests address players by index, so a wrong assignment stops here and gtest skips the
        // test body.
        ASSERT_EQ(made->player(0).device, wheel->id);
        ASSERT_EQ(made->player(1).device, pad_a->id);
    }

    void TearDown() override {
        made.reset();
        SdlInput::TearDown();
    }

    // One frame: events are delivered first, then evaluated, so a change made just before the call
    // is visible to the capture.
    void settle() {
        pump(*made);
        made->update(0.016);
    }
};

TEST_F(InputCaptureTest, AStickHeldOffCentreNeedsAMoveBeyondItsStart) {
    InputManager& input = *made;
    pad_a->axis(SDL_GAMEPAD_AXIS_LEFTX, 9830);
    // The held position has to reach the manager before begin_capture, or it would count as
    // movement instead of as the rest value.
    pump(input);
    input.begin_capture(1);
    pad_a->axis(SDL_GAMEPAD_AXIS_LEFTX, 27852);
    settle();
    EXPECT_TRUE(input.capturing());
    EXPECT_FALSE(input.poll_capture());

    pad_a->axis(SDL_GAMEPAD_AXIS_LEFTX, -11500);
    settle();
    EXPECT_FALSE(input.capturing());
    const std::optional<InputManager::Capture> got = input.poll_capture();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->source, source(Kind::pad_axis, SDL_GAMEPAD_AXIS_LEFTX, Half::negative));
    EXPECT_FLOAT_EQ(got->rest, 9830.0f / 32767.0f);
    // A result is handed out once; the second poll finds nothing.
    EXPECT_FALSE(input.poll_capture());
}

TEST_F(InputCaptureTest, TriggersAreCapturedWholeAndPedalsByTheirHalf) {
    InputManager& input = *made;
    input.begin_capture(1);
    pad_a->axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    settle();
    std::optional<InputManager::Capture> got = input.poll_capture();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->source, source(Kind::pad_axis, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
    EXPECT_FLOAT_EQ(got->rest, 0.0f);

    // The pedal goes from -1.0 to 0, a move of 1.0. The half follows the direction of the move:
    // the final value is 0 and has no sign, yet the result is the positive half.
    input.begin_capture(0);
    wheel->axis(1, 0);
    settle();
    got = input.poll_capture();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->source, source(Kind::joy_axis, 1, Half::positive));
    EXPECT_FLOAT_EQ(got->rest, -1.0f);
}

// A source on the capturing player's own device carries no tag, and one on another device carries
// that device's. The same wheel is therefore untagged for player 0 and tagged for player 1.
TEST_F(InputCaptureTest, OtherDevicesAreStoredWithTheirTag) {
    InputManager& input = *made;
    input.begin_capture(1);
    pad_b->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    settle();
    std::optional<InputManager::Capture> got = input.poll_capture();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->source, source(Kind::pad_button, SDL_GAMEPAD_BUTTON_SOUTH, Half::whole, "Pad B"));
    EXPECT_EQ(input.describe(1, got->source), "Pad B: A");

    input.begin_capture(1);
    pad_a->button(SDL_GAMEPAD_BUTTON_EAST, true);
    settle();
    got = input.poll_capture();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->source, source(Kind::pad_button, SDL_GAMEPAD_BUTTON_EAST));

    input.begin_capture(0);
    wheel->button(5, true);
    settle();
    got = input.poll_capture();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->source, source(Kind::joy_button, 5));

    // Buttons pressed in the earlier steps are still down. Pad A's button belongs to this player
    // and is not captured again, so only a change after begin_capture counts.
    input.begin_capture(1);
    wheel->hat(0, SDL_HAT_LEFTDOWN);
    settle();
    got = input.poll_capture();
    ASSERT_TRUE(got);
    InputSource hat = source(Kind::joy_hat, 0, Half::whole, "Test Wheel");
    // The hat reports left and down together, but a source holds a single direction; here down is
    // the one kept.
    hat.hat = SDL_HAT_DOWN;
    EXPECT_EQ(got->source, hat);
}

TEST_F(InputCaptureTest, AChordOfTwoKeysEndsWhenBothAreReleased) {
    InputManager& input = *made;
    input.begin_chord_capture(0);
    input.handle_event(key_event(SDL_SCANCODE_LSHIFT, true));
    input.update(0.016);
    // A key counts as down in an update only if an event for it arrived since the last one, so
    // Shift needs a repeat event to stay held.
    input.handle_event(key_event(SDL_SCANCODE_LSHIFT, true, true));
    input.handle_event(key_event(SDL_SCANCODE_F, true));
    // A button on a pad that belongs to nobody does not join this player's chord, as the result
    // below shows.
    pad_b->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pump(input);
    input.update(0.016);
    EXPECT_TRUE(input.capturing());
    // No action fires while a capture is running.
    EXPECT_EQ(input.action_pressed(0), 0);
    // No key event came in before this update, so both keys read as released and the chord is
    // complete.
    input.update(0.016);
    EXPECT_FALSE(input.capturing());
    const std::optional<std::vector<InputSource>> chord = input.poll_chord();
    ASSERT_TRUE(chord);
    // Keys are listed in the order they were pressed. Sorted by scancode, F (9) would come before
    // Left Shift (225).
    EXPECT_EQ(*chord, (std::vector<InputSource>{source(Kind::key, SDL_SCANCODE_LSHIFT),
                                                 source(Kind::key, SDL_SCANCODE_F)}));
    EXPECT_EQ(input.describe(0, *chord), "Key Left Shift + Key F");
    EXPECT_FALSE(input.poll_chord());
}

TEST_F(InputCaptureTest, EscapeCancelsOnlyAnEmptyChord) {
    InputManager& input = *made;
    input.begin_chord_capture(0);
    input.handle_event(key_event(SDL_SCANCODE_ESCAPE, true));
    EXPECT_FALSE(input.capturing());
    EXPECT_FALSE(input.poll_chord());

    input.begin_chord_capture(0);
    input.handle_event(key_event(SDL_SCANCODE_A, true));
    // With A already in the chord, Escape neither cancels nor joins it.
    input.handle_event(key_event(SDL_SCANCODE_ESCAPE, true));
    EXPECT_TRUE(input.capturing());
    // The first update sees A down, the second sees it released and finishes the chord.
    input.update(0.016);
    input.update(0.016);
    const std::optional<std::vector<InputSource>> chord = input.poll_chord();
    ASSERT_TRUE(chord);
    EXPECT_EQ(*chord, (std::vector<InputSource>{source(Kind::key, SDL_SCANCODE_A)}));

    // The back key cancels a single capture.
    input.begin_capture(0);
    input.handle_event(key_event(282, true));
    // Cancelling happens inside handle_event; no update is needed.
    EXPECT_FALSE(input.capturing());
    EXPECT_FALSE(input.poll_capture());
}

TEST_F(InputCaptureTest, ADeviceVanishingDuringCaptureIsSkipped) {
    InputManager& input = *made;
    input.begin_capture(1);
    detach(*pad_a);
    // This update runs before the removal event is delivered, so the manager still lists a device
    // that is already gone. The capture must survive both this and the removal itself.
    input.update(0.016);
    pump(input);
    input.update(0.016);
    EXPECT_TRUE(input.capturing());
    pad_b->axis(SDL_GAMEPAD_AXIS_LEFTY, 32767);
    settle();
    const std::optional<InputManager::Capture> got = input.poll_capture();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->source.code, SDL_GAMEPAD_AXIS_LEFTY);
}

TEST_F(InputCaptureTest, Descriptions) {
    InputManager& input = *made;
    InputSource hat = source(Kind::joy_hat, 0);
    // 8 is SDL_HAT_LEFT.
    hat.hat = 8;
    struct Case {
        int player;
        InputSource source;
        const char* want;
    };
    // The device decides the wording: south is "A" for player 1 on a gamepad, but stays
    // "pad.south" for player 0 on a wheel. Buttons without a label, such as start, keep their
    // binding text. Keys ignore a device tag, a scancode outside SDL's range gives an empty name,
    // and a tag whose device is absent is still printed.
    const Case cases[] = {
        {0, source(Kind::joy_button, 5), "Button 5"},
        {0, source(Kind::joy_axis, 2, Half::negative), "Axis 2 -"},
        {0, source(Kind::joy_axis, 0), "Axis 0"},
        {1, source(Kind::pad_axis, 4), "Left trigger"},
        {1, source(Kind::pad_axis, 1, Half::positive), "Left stick Y +"},
        {1, source(Kind::pad_button, SDL_GAMEPAD_BUTTON_SOUTH), "A"},
        {1, source(Kind::pad_button, SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1), "Right paddle"},
        {1, source(Kind::pad_button, SDL_GAMEPAD_BUTTON_START), "pad.start"},
        {0, source(Kind::pad_button, SDL_GAMEPAD_BUTTON_SOUTH), "pad.south"},
        {0, source(Kind::key, SDL_SCANCODE_RETURN, Half::whole, "Pad B"), "Key Return"},
        {0, source(Kind::key, 600), "Key "},
        {0, hat, "joy.hat0.left"},
        {0, source(Kind::pad_button, SDL_GAMEPAD_BUTTON_NORTH, Half::whole, "Pad B"), "Pad B: Y"},
        {0, source(Kind::pad_axis, 0, Half::whole, "Gone Pad"), "Gone Pad: Left stick X"},
    };
    for (const Case& c : cases) EXPECT_EQ(input.describe(c.player, c.source), c.want) << c.want;
}

// The name has 30 characters; the label keeps the first 22 and adds two dots, 24 in all. Only the
// tag is cut. The button is named after the tagged device, so south reads "Cross" here even though
// player 0 holds the wheel.
TEST_F(InputCaptureTest, LongTagLabelsAreShortened) {
    InputManager& input = *made;
    const VirtualDevice& ds = attach(kelv::test::dualsense_pad("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"));
    pump(input);
    const std::string tag = input.tag_of(ds.id);
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(input.describe(0, source(Kind::pad_button, SDL_GAMEPAD_BUTTON_SOUTH, Half::whole, tag)),
              "ABCDEFGHIJKLMNOPQRSTUV..: Cross");
}

} // namespace
