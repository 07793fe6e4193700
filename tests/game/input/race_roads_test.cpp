// read_player end to end: SDL virtual pads and a wheel-type joystick evaluated by the input
// manager, then read by each of the three roads; and the game's hooks into the manager (its
// settings word, the "Nitrous" extra control, the console-layout test).

#include "game/input/input_hooks.h"
#include "game/input/race_input.h"

#include "engine/input/presets.h"
#include "tests/support/virtual_devices.h"

#include <gtest/gtest.h>

namespace {

using namespace kelv::input;
using kelv::test::pump;
using kelv::test::VirtualDevice;
using torv::IniDocument;
using torv::InputManager;

// Extra control names belong to no InputManager, so a name set in one test would still be there in
// the next. The fixture therefore registers them before each test body builds its manager and
// clears them afterwards.
class RaceRoadsTest : public kelv::test::SdlInput {
protected:
    void SetUp() override {
        SdlInput::SetUp();
        register_extra_controls();
    }
    void TearDown() override {
        torv::clear_extra_controls();
        SdlInput::TearDown();
    }

    // Each device test calls this after changing a virtual device and before read_player. The pump
    // comes first so that update evaluates the new device state; update is told that 1/60 s has
    // passed.
    static void frame(InputManager& input) {
        pump(input);
        input.update(1.0 / 60.0);
    }
};

TEST_F(RaceRoadsTest, WheelRoadSteersAndNitrousPressesSpecial) {
    InputManager input;
    const VirtualDevice& wheel = attach(kelv::test::wheel());
    frame(input);
    ASSERT_TRUE(input.wheel_steering(0));
    const PortConfig port;
    const WheelSettings settings; // CHEETAH, 900 degrees

    // Right lock is negative in the race frame: 32767 on the axis gives steer -4096, as the d-pad
    // gives 2 for left and -2 for right in the pad tests.
    wheel.axis(0, 32767);
    wheel.axis(1, -32768); // accelerator pedal fully down
    wheel.button(9, true); // Start
    frame(input);
    RaceInput r = read_player(input, 0, port, settings, Mode::full);
    EXPECT_EQ(r.frame.steer, -4096);
    EXPECT_EQ(r.frame.steer_source, kSourceWheel900);
    EXPECT_EQ(r.frame.accel, 4096);
    // Steering and accelerator both come from axes here, and two bits are set. The button-only
    // read in ConsoleLayoutReadsThePadSetup gives 0.
    EXPECT_EQ(r.frame.analog, (1u << 0) | (1u << 1));
    EXPECT_EQ(r.commands, kCommandPause);
    EXPECT_EQ(r.frame.special, 0);

    wheel.button(6, true);
    frame(input);
    ASSERT_TRUE(nitrous_held(input, 0));
    r = read_player(input, 0, port, settings, Mode::full);
    EXPECT_EQ(r.frame.special, 1);

    // The same wheel read as a JAGUAR of 200 degrees: full lock already at 1/2.
    wheel.axis(0, 16384);
    // Button 6 is still held from the step before, so special stays 1 for the second device type
    // too.
    frame(input);
    r = read_player(input, 0, port, WheelSettings{Device::jaguar, 200.0f}, Mode::full);
    // The floor shows in the result: -16388 / 8 is -2048.5, and rounding toward zero would give
    // -2048.
    EXPECT_EQ(r.frame.steer, -2049); // wheel value 4096: (-16384 - 4) / 8 floors to -2049
    EXPECT_EQ(r.frame.steer_source, kSourceWheel200);
    EXPECT_EQ(r.frame.special, 1);
}

TEST_F(RaceRoadsTest, ConsoleLayoutReadsThePadSetup) {
    InputManager input;
    const VirtualDevice& pad = attach(kelv::test::gamepad("Pad One"));
    // The text goes straight to the manager without translate_config, so it must use the engine's
    // word vx3 and not the game's word original.
    input.load(IniDocument::parse("[player1]\nrace = vx3\n"));
    frame(input);
    ASSERT_FALSE(input.wheel_steering(0));
    ASSERT_TRUE(input.player(0).race_reads_menu);
    PortConfig port;
    EXPECT_TRUE(console_layout(input, 0, port));

    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);     // menu Cross: accelerate
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true); // menu Left: steer left
    frame(input);
    RaceInput r = read_player(input, 0, port, WheelSettings{}, Mode::full);
    // Buttons give small codes, 1 for a pedal and 2 or -2 for steering, where an axis gives up to
    // 4096.
    EXPECT_EQ(r.frame.accel, 1);
    EXPECT_EQ(r.frame.steer, 2);
    EXPECT_EQ(r.frame.analog, 0);

    // The port's own assignment: Cross brakes now.
    set_button(port[Device::pad], Device::pad, "CROSS", ButtonAction::brake);
    // No frame is needed before this read: the port is an argument, so the new assignment applies
    // at once to the buttons already held.
    r = read_player(input, 0, port, WheelSettings{}, Mode::full);
    EXPECT_EQ(r.frame.accel, 0);
    EXPECT_EQ(r.frame.brake, 1);
    EXPECT_EQ(read_player(input, 0, port, WheelSettings{}, Mode::no_dpad).frame.steer, 0);
}

TEST_F(RaceRoadsTest, ModernLayoutReadsTheRacePad) {
    InputManager input;
    const VirtualDevice& pad = attach(kelv::test::gamepad("Pad One"));
    frame(input);
    const PortConfig port;
    ASSERT_FALSE(console_layout(input, 0, port));

    pad.axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767); // race Cross
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    pad.button(SDL_GAMEPAD_BUTTON_START, true);
    frame(input);
    RaceInput r = read_player(input, 0, port, WheelSettings{}, Mode::full);
    EXPECT_EQ(r.frame.accel, 4096);
    EXPECT_EQ(r.frame.steer, -2);
    EXPECT_EQ(r.commands, kCommandPause);
    // Trigger, d-pad and Start are all still held, yet the result equals an empty RaceInput, so
    // this mode drops the pause command as well.
    EXPECT_EQ(read_player(input, 0, port, WheelSettings{}, Mode::sticks_only), RaceInput{});
    EXPECT_EQ(read_player(input, 0, port, WheelSettings{}, Mode::no_dpad).frame.steer, 0);

    // A port whose pad keys were changed takes the console road instead.
    PortConfig changed;
    set_button(changed[Device::pad], Device::pad, "DOWN", ButtonAction::ghost);
    EXPECT_TRUE(console_layout(input, 0, changed));
    // Right is still held and steers by -2 on this road too, since only DOWN was reassigned.
    EXPECT_EQ(read_player(input, 0, changed, WheelSettings{}, Mode::full).frame.steer, -2);
}

TEST(InputHooksTest, WordsAndTheFiveKeys) {
    EXPECT_EQ(our_word("vx3"), "original");
    EXPECT_EQ(engine_word("original"), "vx3");
    // Only the exact word is translated; another case or a trailing space passes through
    // unchanged.
    EXPECT_EQ(engine_word("Original"), "Original");
    EXPECT_EQ(engine_word("original "), "original ");
    EXPECT_EQ(our_word("modern"), "modern");

    IniDocument doc = IniDocument::parse(
        "[player1]\nrace = original\nrumble = original\ncontroller = original\n"
        "[player2]\nrace = original\nrumble = auto\n"
        "[ffb]\nwheel_mode = original\nenabled = original\n[game]\nrace = original\n");
    // The five keys are race and rumble of both players and wheel_mode of ffb. The same word under
    // controller, enabled or the game section must stay, and so must a value such as auto.
    translate_config(doc);
    EXPECT_EQ(doc.serialize(),
              "[player1]\nrace = vx3\nrumble = vx3\ncontroller = original\n\n"
              "[player2]\nrace = vx3\nrumble = auto\n\n"
              "[ffb]\nwheel_mode = vx3\nenabled = original\n\n[game]\nrace = original\n\n");
}

TEST(InputHooksTest, RegistersNitrousForTheWheelRacePreset) {
    // A leftover name in slot 2 shows that registering replaces the whole set of names: slot 2 is
    // empty afterwards.
    torv::name_extra_control(2, "Other");
    register_extra_controls();
    EXPECT_EQ(torv::extra_control_name(0), "Nitrous");
    EXPECT_EQ(torv::extra_control_name(2), "");
    const torv::Profile wheel = torv::make_race_preset("modern", "wheel");
    const torv::Profile pad = torv::make_race_preset("modern", "pad");
    const torv::Profile menu = torv::make_preset("wheel");
    // Slot 0 appears as Extra1 in a binding's target, so this collects the inputs bound to
    // Nitrous.
    const auto nitrous = [](const torv::Profile& p) {
        std::vector<std::string> sources;
        for (const torv::Binding& b : p.bindings) {
            if (b.target.to_string() == "Extra1") sources.push_back(b.source.to_string());
        }
        return sources;
    };
    EXPECT_EQ(nitrous(wheel), std::vector<std::string>{"joy.button6"});
    EXPECT_TRUE(nitrous(pad).empty());
    EXPECT_TRUE(nitrous(menu).empty());
    // This test does not use the fixture, so it has to clear the names itself.
    torv::clear_extra_controls();
}

TEST_F(RaceRoadsTest, SaveConfigWritesTheGameWord) {
    InputManager input;
    IniDocument doc = IniDocument::parse("[player1]\nrace = original\nrumble = original\n[ffb]\nwheel_mode = original\n");
    IniDocument copy = doc;
    translate_config(copy);
    input.load(copy);
    EXPECT_EQ(input.player(0).rumble_mode, "vx3");
    EXPECT_EQ(input.feedback().config.wheel_mode, "vx3");
    IniDocument saved;
    save_config(input, saved);
    EXPECT_EQ(saved.get("player1", "race"), "original");
    EXPECT_EQ(saved.get("player1", "rumble"), "original");
    EXPECT_EQ(saved.get("ffb", "wheel_mode"), "original");
    // The loaded text has no player2 section, so this is the manager's default, a word that is the
    // same on both sides.
    EXPECT_EQ(saved.get("player2", "race"), "modern");
    // Everything else is the manager's own save.
    IniDocument plain;
    input.save(plain);
    for (const auto& section : plain.sections) {
        for (const auto& [key, value] : section.entries) {
            // our_word changes only the engine's special word, so every other value must match the
            // manager's own save exactly.
            EXPECT_EQ(saved.get(section.name, key), our_word(value)) << section.name << "." << key;
        }
    }
}

} // namespace
