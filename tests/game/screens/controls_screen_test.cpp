// The controls screen on a windowless App driven by the screen harness.

#include "game/app/game_options.h"
#include "game/input/port_config.h"
#include "game/screens/controls_screen.h"
#include "game/screens/screens.h"

#include "tests/support/fake_saved_game.h"
#include "tests/support/log_capture.h"
#include "tests/support/screen_harness.h"
#include "tests/support/virtual_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;

// Drives the controls screen as a player would: a test opens it on a harness App, feeds pad
// presses, key events or virtual SDL devices frame by frame, and judges it by the draw log, the
// input manager's state and the settings file. The helpers find rows by their drawn position and
// text, so they depend on the screen's layout. Input takes effect when a frame runs, which is why
// a frame follows an event before anything is checked. Tests with a game share a fake save through
// GameOptions; the others pass a reason why there is none.
TEST(ControlsTexts, ValuesReadAsThePlayerSeesThem) {
    EXPECT_EQ(percent(0.3f), "30%");
    // The float nearest to 0.35 is slightly below it, yet the text has to read 35 and not 34.
    EXPECT_EQ(percent(0.35f), "35%");
    EXPECT_EQ(percent(2.0f), "200%");
    EXPECT_EQ(percent(0.0f), "0%");
    // The wording follows the value itself and not its two printed decimals: all three print 1.00,
    // but 1.0005 counts as straight while 1.002 and 0.998, a little further from 1, are named as
    // bent.
    EXPECT_EQ(steering_response_text(1.0005f), "1.00, as you steer");
    EXPECT_EQ(steering_response_text(1.002f), "1.00, finer near the center");
    EXPECT_EQ(steering_response_text(0.998f), "1.00, quicker off the center");
    // The fraction is dropped, not rounded: 1439.9 reads 1439.
    EXPECT_EQ(rotation_text(1439.9f), "1439 degrees");
    EXPECT_EQ(rotation_text(900.0f), "900 degrees");
}

// Stick names carry a direction suffix that depends on the axis: F is up on a Y axis and left on
// an X axis. Right has two spellings, RXL in the first table and RXB in the second, and both must
// give the same text.
TEST(ControlsTexts, KeyNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"LX", "Left stick"},         {"RY", "Right stick"},       {"LYF", "Left stick up"},
        {"LYB", "Left stick down"},   {"LXF", "Left stick left"},  {"RXL", "Right stick right"},
        {"CROSS", "Cross"},           {"L1", "L1"},                {"R2", "R2"},
        {"TRIANGLE", "Triangle"},     {"LEFT", "Left"},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(key_text(name), text) << name;
    const std::pair<const char*, const char*> layout[] = {
        {"LYF", "Left stick up"}, {"RXB", "Right stick right"}, {"RX", "Right stick"}, {"L1", "L1"}, {"CROSS", "Cross"}};
    for (const auto& [name, text] : layout) EXPECT_EQ(key_text(name), text) << name;
    // An empty list still gives a word, so a row without keys does not look blank.
    EXPECT_EQ(keys_text({}), "none");
    EXPECT_EQ(keys_text({"CROSS", "RYF"}), "Cross, Right stick up");
}

// Options without a save behind them. The reason passed in is what the screen shows in place of
// the game's own rows, so tests look for that same sentence among the drawn texts.
std::shared_ptr<GameOptions> no_game(const std::string& why) {
    return std::shared_ptr<GameOptions>(saved_game_options(nullptr, why, ""));
}

TEST(ControlsScreen, PlayerAndBackTextsFollowHowItWasOpened) {
    struct Case {
        int player;
        bool from_game;
        const char *title, *back, *footer_end;
    };
    // Player numbers count from 0 and are brought into the range of two players: 5 becomes index
    // 1, shown as PLAYER 2, and -1 becomes index 0, shown as PLAYER 1. Whether the screen was
    // opened from the game changes the back button and the end of the footer, not the title.
    const Case cases[] = {
        {5, true, "PLAYER 2'S CONTROLS", "< Back to game", "{Triangle}: keep and go back to the game"},
        {-1, false, "PLAYER 1'S CONTROLS", "< Back", "{Triangle}: keep and go back"},
        {0, false, "PLAYER 1'S CONTROLS", "< Back", "{Triangle}: keep and go back"},
    };
    for (const Case& c : cases) {
        ScreenHarness h;
        ASSERT_TRUE(h.up());
        h.open(make_controls_screen(h.app(), c.player, c.from_game, ControlsSection::None, no_game("No save.")));
        // The log is empty of this screen until a frame has drawn it.
        h.frame();
        EXPECT_NE(h.text(c.title), nullptr) << c.title;
        const std::vector<torv::UiDraw> buttons = h.drawn(torv::UiDraw::Kind::Button);
        EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), [&](const torv::UiDraw& d) { return d.text == c.back; }))
            << c.back;
        const std::vector<torv::UiDraw> footers = h.drawn(torv::UiDraw::Kind::Footer);
        ASSERT_EQ(footers.size(), 1u);
        // Just the end is compared, because the footer may begin with hints for the focused row.
        EXPECT_TRUE(footers[0].text.ends_with(c.footer_end)) << footers[0].text;
    }
}

// Every text the rows draw while the focus walks down the whole list.
std::set<std::string> walk(ScreenHarness& h, int steps) {
    std::set<std::string> seen;
    for (int i = 0; i < steps; ++i) {
        // The press comes before the texts are read, so the frame drawn before the first press is
        // not part of the result. Gathering over many frames is needed because one frame's log
        // shows just what was drawn in it.
        h.frame(ScreenHarness::press(PadButton::Down));
        for (const std::string& t : h.texts()) seen.insert(t);
    }
    return seen;
}

// Asks for the wheel section with no wheel connected: the screen must still open and list the
// pad's rows. The hidden labels include "Off", since without a saved game there is no vibration
// option to switch off.
TEST(ControlsScreen, APlayerWithoutWheelSeesPadRowsAndTheReasonThereIsNoGame) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::Wheel, no_game("There is no saved game.")));
    const std::set<std::string> seen = walk(h, 70);
    for (const char* shown : {"Race controls", "Try the motors", "Triggers", "Keyboard", "There is no saved game.",
                              "Accelerate", "Shift up", "Look back", "Next song", "Song before", "Cross (confirm)",
                              "Every menu button", "What the race reads"})
        EXPECT_TRUE(seen.count(shown)) << shown;
    for (const char* hidden : {"Wheel driven as", "Force model", "Right paddle", "Active steering", "Off"})
        EXPECT_FALSE(seen.count(hidden)) << hidden;
}

std::string file_text(const std::string& path) {
    // Binary mode keeps line endings as they are, so two readings compare byte for byte. A file
    // that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ControlsScreen, LeavingWithoutAChangeWritesNothingAndPops) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    const std::string before = file_text((h.app().data_dir() + "config.ini"));
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    h.frame();
    ASSERT_NE(h.text("PLAYER 1'S CONTROLS"), nullptr);
    // Triangle leaves the screen. The next frame is drawn without it, which is why the title is
    // looked for after that one, and the file is compared with its text from before the screen was
    // opened.
    h.frame(ScreenHarness::press(PadButton::Triangle));
    h.frame();
    EXPECT_EQ(h.text("PLAYER 1'S CONTROLS"), nullptr);
    EXPECT_EQ(file_text((h.app().data_dir() + "config.ini")), before);
}

using torv::UiDraw;

// The label of the focused row, empty when none is drawn focused.
std::string focused(const ScreenHarness& h) {
    // The focus is recognized by its highlight bar at x 20; the label is the text 10 to the right
    // and 3 below the bar's corner. A bar at (20, 100) therefore belongs to the text at (30, 103).
    // Moving the row's text in the screen's layout means changing these offsets too.
    for (const UiDraw& f : h.log)
        if (f.kind == UiDraw::Kind::Fill && f.color == torv::colors::kHighlight && f.x == 20)
            for (const UiDraw& t : h.log)
                if (t.kind == UiDraw::Kind::Text && t.x == f.x + 10 && t.y == f.y + 3) return t.text;
    return {};
}

// Moves the focus down (or up) until the row labelled so has it.
bool focus(ScreenHarness& h, const std::string& label, PadButton way = PadButton::Down) {
    // The label is tested before a press, so a row that already has the focus costs none. The
    // limit of 120 ends the loop for a label that cannot take the focus, and the last comparison
    // then returns false.
    for (int i = 0; i < 120 && focused(h) != label; ++i) h.frame(ScreenHarness::press(way));
    return focused(h) == label;
}


// The row labelled so as drawn: its label's entry and the value right-aligned on its line.
const UiDraw* row_label(const ScreenHarness& h, const std::string& label) {
    // Labels start at x 30, which tells a row from the same words drawn elsewhere. The result
    // points into the harness's log, so it must be used before another frame changes that log; it
    // is null when the row is not drawn.
    for (const UiDraw& d : h.log)
        if (d.kind == UiDraw::Kind::Text && d.text == label && d.x == 30) return &d;
    return nullptr;
}
std::string row_value(const ScreenHarness& h, const std::string& label) {
    const UiDraw* l = row_label(h, label);
    // A missing row gives this marker, while a row that has no value gives an empty string, so a
    // failed comparison tells the two apart.
    if (l == nullptr) return "(no row)";
    std::string value;
    float right = -1;
    // Takes the rightmost text on the label's line, leaving out the arrows around a choice. Of two
    // texts at x 300 and x 380 the second wins. The bound of 430 keeps out the panel on the right,
    // whose texts start at 446.
    for (const UiDraw& d : h.log)
        if (d.kind == UiDraw::Kind::Text && &d != l && d.y == l->y && d.x > l->x && d.x < 430 && d.text != "<" &&
            d.text != ">" && d.x > right) {
            right = d.x;
            value = d.text;
        }
    return value;
}

// Steps a pick row to the choice shown so.
bool choose(ScreenHarness& h, const std::string& label, const std::string& shown) {
    // The row may lie above the present focus, so a walk down that fails is followed by a walk up.
    if (!focus(h, label) && !focus(h, label, PadButton::Up)) return false;
    // Presses Right alone, so a choice that lies to the left is reached by the row wrapping round.
    // Six presses bound the search; the caller learns from the result whether the choice was
    // found.
    for (int i = 0; i < 6 && row_value(h, label) != shown; ++i) h.frame(ScreenHarness::press(PadButton::Right));
    return row_value(h, label) == shown;
}

// Counts whole texts, not parts of them. Tests use it to show that a single row is waiting for
// input.
int count_text(const ScreenHarness& h, const std::string& text) {
    const std::vector<std::string> all = h.texts();
    return static_cast<int>(std::count(all.begin(), all.end(), text));
}

// Hands the event straight to the App, so no keyboard or window focus is needed. The caller runs a
// frame afterwards to let the screen act on it.
void key(ScreenHarness& h, SDL_Scancode code, bool down) { h.app().event(test::key_event(code, down)); }

// A button that is down without being newly pressed: just the held bits are set. It stands for the
// frames in which a player has not yet let go.
ScreenHarness::Input held(PadButton b) {
    ScreenHarness::Input input;
    input.menu.held = torv::pad_bit(b);
    return input;
}

// The race profile's descriptions of one target's keyboard and other inputs.
struct Bound {
    // Everything that is not a keyboard key lands in others, in the order of the profile, so a
    // test can show that a change to one group left the other alone.
    std::vector<std::string> keys, others;
};
// Looks at player index 0. The whole target has to match, including the half of an axis, so the
// bindings for steering left are not counted among those for the full steering axis.
Bound bound(ScreenHarness& h, const torv::PadTarget& target) {
    Bound out;
    const torv::InputManager& in = *h.app().input();
    for (const torv::Binding& b : in.race_profile(0).bindings)
        if (b.target == target)
            (b.source.kind == torv::InputSource::Kind::key ? out.keys : out.others).push_back(in.describe(0, b.source));
    return out;
}

// Fields other than kind and button keep their defaults, as they take part in the comparison with
// the profile's targets.
torv::PadTarget button(PadButton b) {
    torv::PadTarget t;
    t.kind = torv::PadTarget::Kind::button;
    t.button = b;
    return t;
}

// Follows one row through Cross (replace the keys), Square (add a key) and Select (clear). Brake
// is bound to the pad's Square button, so that is the target whose bindings are read, while the
// Square press further down is a menu command on the focused row.
TEST(ControlsScreen, CapturingAKeyReplacesOnlyTheKeysAndTheEndingCrossDoesNotRunTheRow) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    ASSERT_TRUE(focus(h, "Brake"));
    const Bound before = bound(h, button(PadButton::Square));
    ASSERT_FALSE(before.keys.empty());

    h.frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(row_value(h, "Brake"), "press it now");
    EXPECT_EQ(count_text(h, "press it now"), 1);
    ASSERT_EQ(h.drawn(UiDraw::Kind::Footer).size(), 1u);
    EXPECT_EQ(h.drawn(UiDraw::Kind::Footer)[0].text, "Press it now (Esc: leave it as it is)");

    key(h, SDL_SCANCODE_F, true);
    // Cross is still down when the key arrives. If its release counted as a new command, the row
    // would start waiting again and show "press it now" once more.
    h.frame(held(PadButton::Cross));
    key(h, SDL_SCANCODE_F, false);
    for (int i = 0; i < 3; ++i) h.frame(held(PadButton::Cross)); // still waiting for the release
    h.frame();
    h.frame();
    const Bound after = bound(h, button(PadButton::Square));
    EXPECT_EQ(after.keys, std::vector<std::string>{"Key F"});
    // Replacing the keys must not cost the player the pad's own bindings for the brake.
    EXPECT_EQ(after.others, before.others);
    EXPECT_NE(row_value(h, "Brake"), "press it now");
    // Looks for a part of the value, because the row may name the remaining inputs beside the key.
    EXPECT_NE(row_value(h, "Brake").find("Key F"), std::string::npos) << row_value(h, "Brake");

    // Square adds one more beside it.
    h.frame(ScreenHarness::press(PadButton::Square));
    EXPECT_EQ(row_value(h, "Brake"), "press it now");
    key(h, SDL_SCANCODE_G, true);
    h.frame();
    key(h, SDL_SCANCODE_G, false);
    h.frame();
    h.frame();
    // The added key comes after the existing one; a second replacement would have left Key G
    // alone.
    EXPECT_EQ(bound(h, button(PadButton::Square)).keys, (std::vector<std::string>{"Key F", "Key G"}));

    // Select clears both binding sets.
    h.frame(ScreenHarness::press(PadButton::Select));
    h.frame();
    // A lone dash is how a row without bindings reads, and both groups must be empty for it.
    EXPECT_EQ(row_value(h, "Brake"), "-");
    EXPECT_TRUE(bound(h, button(PadButton::Square)).keys.empty());
    EXPECT_TRUE(bound(h, button(PadButton::Square)).others.empty());
}

// Esc ends the wait and must not itself become the binding. The row's text and its keys are
// compared with what they were before the capture, and the footer must have gone back to its
// normal text.
TEST(ControlsScreen, EscLeavesTheBindingAsItWasAndAButtonCannotSteerAnAxis) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    ASSERT_TRUE(focus(h, "Accelerate"));
    const Bound before = bound(h, button(PadButton::Cross));
    const std::string shown = row_value(h, "Accelerate");
    h.frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_EQ(row_value(h, "Accelerate"), "press it now");
    key(h, SDL_SCANCODE_ESCAPE, true);
    h.frame();
    key(h, SDL_SCANCODE_ESCAPE, false);
    h.frame();
    h.frame();
    EXPECT_EQ(row_value(h, "Accelerate"), shown);
    EXPECT_EQ(bound(h, button(PadButton::Cross)).keys, before.keys);
    ASSERT_EQ(h.drawn(UiDraw::Kind::Footer).size(), 1u);
    EXPECT_NE(h.drawn(UiDraw::Kind::Footer)[0].text, "Press it now (Esc: leave it as it is)");
}

// A target of kind axis with its other fields left at their defaults is the full steering axis,
// not one half. A key ends the capture here without changing either group, and the row returns to
// the text it had before.
TEST(ControlsScreen, AKeyCapturedForTheWholeSteeringAxisBindsNothing) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    ASSERT_TRUE(focus(h, "Steer (an axis)"));
    torv::PadTarget steer;
    steer.kind = torv::PadTarget::Kind::axis;
    const Bound before = bound(h, steer);
    const std::string shown = row_value(h, "Steer (an axis)");
    h.frame(ScreenHarness::press(PadButton::Cross));
    key(h, SDL_SCANCODE_H, true);
    h.frame();
    key(h, SDL_SCANCODE_H, false);
    h.frame();
    h.frame();
    EXPECT_EQ(bound(h, steer).keys, before.keys);
    EXPECT_EQ(bound(h, steer).others, before.others);
    EXPECT_EQ(row_value(h, "Steer (an axis)"), shown);
}

TEST(ControlsScreen, AChordShowsWhatIsHeldAndBindsTheSongKey) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    ASSERT_TRUE(focus(h, "Next song"));
    h.frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(row_value(h, "Next song"), "press it now");
    EXPECT_EQ(count_text(h, "press it now"), 1);

    // True when the text is drawn in the accent color at height 330 with its right edge at x 626.
    // The edge is the start plus the text's width, a sum of floats, hence the small tolerance.
    auto right_at = [&h](const std::string& text) {
        const UiDraw* d = h.text(text);
        return d != nullptr && std::abs(d->x + torv::Ui::text_width(text, 1) - 626) < 0.01f && d->y == 330 &&
               d->color == torv::colors::kAccent;
    };
    key(h, SDL_SCANCODE_LSHIFT, true);
    h.frame();
    EXPECT_TRUE(right_at("Key Left Shift"));
    key(h, SDL_SCANCODE_F, true);
    h.frame();
    EXPECT_TRUE(right_at("Key Left Shift + Key F"));
    // The chord is taken once its keys are released. The frames that follow let the capture end,
    // after which the combination leaves the panel and stands in the row.
    key(h, SDL_SCANCODE_F, false);
    key(h, SDL_SCANCODE_LSHIFT, false);
    h.frame();
    h.frame();
    h.frame();
    EXPECT_FALSE(right_at("Key Left Shift + Key F"));
    EXPECT_EQ(row_value(h, "Next song"), "Key Left Shift + Key F");
    h.frame(ScreenHarness::press(PadButton::Down));
    // The neighboring row still reads as unbound, so the chord went to one song key and not to
    // both.
    EXPECT_EQ(row_value(h, "Song before"), "-");
    // Select clears the chord.
    h.frame(ScreenHarness::press(PadButton::Up));
    h.frame(ScreenHarness::press(PadButton::Select));
    h.frame();
    EXPECT_EQ(row_value(h, "Next song"), "-");
}

// A virtual device handed to the App the way SDL reports its arrival.
test::VirtualDevice plug(ScreenHarness& h, const test::VirtualOptions& o, bool gamepad) {
    test::VirtualDevice d = test::attach_virtual(o);
    // SDL announces a gamepad twice, first as a joystick and then as a gamepad; a wheel gets just
    // the first event. The device number sits at the same place in both event types, so filling
    // jdevice serves for either.
    for (const SDL_EventType type : {SDL_EVENT_JOYSTICK_ADDED, SDL_EVENT_GAMEPAD_ADDED}) {
        if (type == SDL_EVENT_GAMEPAD_ADDED && !gamepad) continue;
        SDL_Event e{};
        e.type = type;
        e.jdevice.which = d.id;
        h.app().event(e);
    }
    h.frame();
    return d;
}

// The devices' pending events handed to the App, as SDL's event loop would.
void sync(ScreenHarness& h) {
    // The virtual device's new axis and button values become queued events here, so this has to
    // come before the queue is emptied. A test that changes the wheel calls this and then runs a
    // frame.
    SDL_UpdateJoysticks();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) h.app().event(e);
}

// Closes the open handle before the device itself is taken away. No event is passed on to the App
// here, so tests do this as one of their last steps.
void unplug(test::VirtualDevice& d) {
    SDL_CloseJoystick(d.joystick);
    SDL_DetachVirtualJoystick(d.id);
}

TEST(ControlsScreen, TheMotorTestRunsBothMotorsHalfASecondThenStopsThemOnce) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::VirtualDevice pad = plug(h, test::gamepad("Motor Pad"), true);
    ASSERT_EQ(h.app().input()->device_name(0), "Motor Pad");
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    ASSERT_TRUE(focus(h, "Try the motors"));
    const std::set<std::string> pad_rows = walk(h, 0);
    // Forgets whatever was sent when the pad was connected or the screen opened, so that the
    // counts below cover the motor test alone.
    pad.log->rumble.clear();
    h.frame(ScreenHarness::press(PadButton::Cross));
    const std::uint64_t started = h.app().frame_time_ns();
    // An 8-bit strength widened to SDL's 16 bits: times 257 maps 255 to 65,535, and 160 to 41,120.
    // Both motors get the same value.
    const std::pair<Uint16, Uint16> stop{0, 0}, run{160 * 257, 160 * 257};
    // Runs until the last command sent is a stop. The limit of three seconds of the App's own
    // frame time ends the loop if no stop comes.
    while (h.app().frame_time_ns() - started < 3'000'000'000u &&
           (pad.log->rumble.empty() || pad.log->rumble.back() != stop))
        h.frame();
    const std::uint64_t stopped = h.app().frame_time_ns();
    ASSERT_FALSE(pad.log->rumble.empty());
    EXPECT_EQ(pad.log->rumble.back(), stop);
    // The lower bound leaves one millisecond for rounding below half a second; the upper bound is
    // wide because the stop can go out no sooner than the frame after the time is up.
    EXPECT_GE(stopped - started, 499'000'000u);
    EXPECT_LT(stopped - started, 1'500'000'000u);
    EXPECT_GE(std::count(pad.log->rumble.begin(), pad.log->rumble.end(), run), 1);
    EXPECT_EQ(std::count(pad.log->rumble.begin(), pad.log->rumble.end(), stop), 1);
    // The run commands and the single stop must account for the whole log: with five runs it would
    // hold six entries. Another strength in between would break the sum.
    EXPECT_EQ(static_cast<std::size_t>(std::count(pad.log->rumble.begin(), pad.log->rumble.end(), run)) + 1,
              pad.log->rumble.size());
    const std::size_t sent = pad.log->rumble.size();
    // Once stopped, further frames must send nothing, not even a repeated stop.
    for (int i = 0; i < 10; ++i) h.frame();
    EXPECT_EQ(pad.log->rumble.size(), sent);
    unplug(pad);
}

TEST(ControlsScreen, AGamepadOffersTiltAndAddsItBesideTheStick) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::VirtualOptions o = test::gamepad("Tilt Pad");
    // The tilt row depends on the pad having this sensor.
    o.accelerometer = true;
    test::VirtualDevice pad = plug(h, o, true);
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    torv::PadTarget steer;
    steer.kind = torv::PadTarget::Kind::axis;
    const Bound before = bound(h, steer);
    ASSERT_TRUE(focus(h, "Tilting the controller"));
    EXPECT_EQ(row_value(h, "Tilting the controller"), "Does nothing");
    h.frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(row_value(h, "Tilting the controller"), "Steers");
    const Bound after = bound(h, steer);
    EXPECT_EQ(after.keys, before.keys);
    ASSERT_EQ(after.others.size(), before.others.size() + 1);
    // The earlier inputs must still be there, in their old order, at the front of the list. The
    // size is asserted first, so the comparison cannot run past the end.
    EXPECT_TRUE(std::equal(before.others.begin(), before.others.end(), after.others.begin()));
    unplug(pad);
}

// The 16 race binding rows of a wheel player, and the pad list's own labels.
const char* const kWheelRows[] = {"Steer (an axis)", "Steer left", "Steer right", "Accelerate", "Brake", "Handbrake",
                                  "Reverse", "Right paddle", "Left paddle", "Lever: shift up", "Lever: shift down",
                                  "Change view", "Look back (wheel's Down)", "Ghost (wheel's Up)", "Pause", "Nitrous"};

TEST(ControlsScreen, AWheelPlayerSeesTheWheelRowsAndTheForceModelHidesTheUndersteerRowAtOnce) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::VirtualDevice wheel = plug(h, test::wheel(), false);
    wheel.axis(1, -32767);
    SDL_UpdateJoysticks();
    h.frame();
    ASSERT_TRUE(h.app().input()->wheel_steering(0)) << h.app().input()->device_name(0);
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::Wheel, no_game("No save.")));
    h.frame();
    // Opening with a section puts the focus on that section's first row without a press.
    EXPECT_EQ(focused(h), "Wheel driven as");
    const std::set<std::string> seen = walk(h, 90);
    for (const char* label : kWheelRows) EXPECT_TRUE(seen.count(label)) << label;
    for (const char* shown : {"Wheel's rotation, as its driver has it", "Force feedback", "Force model", "Strength",
                              "Steering force", "Centering spring", "Lighter in understeer by", "Force's direction",
                              "900 degrees"})
        EXPECT_TRUE(seen.count(shown)) << shown;
    // Texts are compared whole, so the wheel's "Look back (wheel's Down)" does not count as the
    // pad's "Look back".
    for (const char* hidden : {"Triggers", "Brake trigger's resistance", "Try the motors", "Tilting the controller",
                               "Shift up", "Look back", "Modern"})
        EXPECT_FALSE(seen.count(hidden)) << hidden;

    // The focus label was taken once: walking back up does not jump to it again.
    for (int i = 0; i < 90; ++i) h.frame(ScreenHarness::press(PadButton::Up));
    EXPECT_NE(focused(h), "Wheel driven as");

    ASSERT_TRUE(focus(h, "Force model"));
    for (int i = 0; i < 4 && row_value(h, "Force model") != "Pistaro 4 original"; ++i)
        h.frame(ScreenHarness::press(PadButton::Right));
    ASSERT_EQ(row_value(h, "Force model"), "Pistaro 4 original");
    // The row disappears in the same frame as the choice, with no need to leave the screen, and
    // comes back below when Modern is chosen.
    EXPECT_EQ(row_label(h, "Lighter in understeer by"), nullptr);
    // The configuration holds a short name of its own, not the text shown in the row.
    EXPECT_EQ(h.app().input()->feedback().config.wheel_mode, "vx3");
    h.frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(row_value(h, "Force model"), "Modern");
    EXPECT_NE(row_label(h, "Lighter in understeer by"), nullptr);
    unplug(wheel);
}

// The live panel's steering bar: its accent fill on the track at y 62.
const UiDraw* steering_bar(const ScreenHarness& h) {
    // The track and other accent drawings are told apart by color and height. The pointer is into
    // the log, so it is fetched again after later frames.
    for (const UiDraw& d : h.log)
        if (d.kind == UiDraw::Kind::Fill && d.y == 62 && d.color == torv::colors::kAccent) return &d;
    return nullptr;
}

// The panel's line is found by its fixed place, since its text changes with the device and the
// buttons held. An empty result means it was not drawn.
std::string steered_line(const ScreenHarness& h) {
    for (const UiDraw& d : h.log)
        if (d.kind == UiDraw::Kind::Text && d.x == 446 && d.y == 156) return d.text;
    return {};
}

TEST(ControlsScreen, TheLivePanelFollowsTheWheel) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    // The windowless App reads no real input: the joysticks' state is brought up here, and
    // it never has the focus, so the wheel's moves count in the background.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
    h.app().input()->set_background(true);
    test::VirtualDevice wheel = plug(h, test::wheel(), false);
    wheel.axis(1, -32767);
    SDL_UpdateJoysticks();
    h.frame();
    ASSERT_TRUE(h.app().input()->wheel_steering(0));
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    wheel.axis(0, -24000);
    sync(h);
    h.frame();
    h.frame();
    const UiDraw* bar = steering_bar(h);
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->w, 10.0f);
    // The track's center is at x 536. Steered left, the bar ends there; steered right, it starts
    // there, as checked further down. The hundredth allows for float rounding.
    EXPECT_LE(bar->x + bar->w, 536.01f);
    EXPECT_EQ(steered_line(h), "Steered by a wheel, 900 degrees");

    // The buttons bound to the right paddle and the handbrake, held.
    const torv::InputManager& in = *h.app().input();
    std::vector<int> hold;
    // Reads the button numbers from the profile rather than fixing them here. The break takes one
    // number for a target, so two targets give two entries, which the assertion below relies on.
    for (const PadButton b : {PadButton::R1, PadButton::Circle})
        for (const torv::Binding& binding : in.race_profile(0).bindings)
            if (binding.target == button(b) && binding.source.kind == torv::InputSource::Kind::joy_button) {
                hold.push_back(binding.source.code);
                break;
            }
    ASSERT_EQ(hold.size(), 2u);
    for (const int b : hold) wheel.button(b, true);
    wheel.axis(0, 24000);
    sync(h);
    h.frame();
    h.frame();
    bar = steering_bar(h);
    ASSERT_NE(bar, nullptr);
    EXPECT_GE(bar->x, 535.99f);
    // The line is cut to the panel's width.
    EXPECT_EQ(steered_line(h), torv::Ui::elide("Steered by a wheel, 900 degrees, shift up, handbrake", 180));
    EXPECT_NE(steered_line(h), "Steered by a wheel, 900 degrees");
    for (const int b : hold) wheel.button(b, false);
    unplug(wheel);
    // Balances the SDL_InitSubSystem above, after the wheel has been closed and detached.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

std::unique_ptr<GameOptions> with_game(test::FakeSave*& fake, const std::string& fail) {
    auto save = std::make_unique<test::FakeSave>();
    // The raw pointer is taken before the save is moved into the options, which then own it. It is
    // good for as long as those options live, so a test must not read it after their last owner is
    // gone.
    fake = save.get();
    fake->fail = fail;
    return saved_game_options(std::move(save), "", "");
}

// The first Triangle tries to write, fails and stays so that the player can read why; the second
// leaves without the save having been written. A change is made first, because there must be
// something to save.
TEST(ControlsScreen, AFailedSavedGameWriteStaysWithTheReasonAndTheNextTriangleLeaves) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::FakeSave* fake = nullptr;
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::ActiveSteering,
                                std::shared_ptr<GameOptions>(with_game(fake, "disk full"))));
    h.frame();
    ASSERT_EQ(focused(h), "Active steering");
    // With a game the rumble can be switched off and the steering options are the game's.
    const std::set<std::string> seen = walk(h, 0);
    EXPECT_EQ(row_value(h, "Active steering"), "Not used");
    h.frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(row_value(h, "Active steering"), "Helps against spins");
    // Counted with the screen open: staying keeps this number, and leaving lowers it by one.
    const std::size_t screens = h.app().screen_count();
    h.frame(ScreenHarness::press(PadButton::Triangle));
    h.frame();
    EXPECT_EQ(h.app().screen_count(), screens);
    // Read while the screen is still open, because the screen was given the options and the test
    // keeps no share of them.
    EXPECT_EQ(fake->writes, 1);
    bool shown = false;
    // The message is known by its color and its place in the right panel; just its beginning is
    // fixed, as the rest may carry the reason.
    for (const UiDraw& d : h.log)
        if (d.kind == UiDraw::Kind::Text && d.color == torv::colors::kBad && d.x == 446 &&
            d.text.starts_with("Your saved game could not"))
            shown = true;
    EXPECT_TRUE(shown);
    h.frame(ScreenHarness::press(PadButton::Triangle));
    h.frame();
    EXPECT_EQ(h.app().screen_count(), screens - 1);
}

TEST(ControlsScreen, ACapturedBindingIsWrittenOnceAndReadsBackInPython) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    ASSERT_TRUE(focus(h, "Handbrake"));
    h.frame(ScreenHarness::press(PadButton::Cross));
    key(h, SDL_SCANCODE_J, true);
    h.frame();
    key(h, SDL_SCANCODE_J, false);
    h.frame();
    h.frame();
    ASSERT_NE(row_value(h, "Handbrake").find("Key J"), std::string::npos);
    // The search goes up because this row lies above Handbrake.
    ASSERT_TRUE(focus(h, "Race controls", PadButton::Up));
    EXPECT_EQ(row_value(h, "Race controls"), "Custom"); // the captured binding is in use
    ASSERT_TRUE(choose(h, "Race controls", "Pistaro 4 original"));
    ASSERT_TRUE(choose(h, "Rumble", "Pistaro 4 original"));
    // Set directly in the input manager, in its short form. The file has to carry the readable
    // name instead, which the script's output shows.
    h.app().input()->feedback().config.wheel_mode = "vx3";
    // Taken after the choices and before leaving, so the difference found below comes from the
    // write on Triangle.
    const std::string before = h.config();
    h.frame(ScreenHarness::press(PadButton::Triangle));
    h.frame();
    const std::string written = h.config();
    ASSERT_NE(written, before);
    const std::filesystem::path script = h.data_dir() / "check.py";
    {
        // The inner block closes the stream, so the whole script is on disk before Python starts.
        std::ofstream out(script);
        // Another INI reader checks the file, so a mistake shared by the program's own writer and
        // reader would still show. Interpolation is off so that a percent sign in a value is taken
        // as it stands.
        out << "import configparser, sys\n"
               "c = configparser.ConfigParser(interpolation=None)\n"
               "c.read(sys.argv[1])\n"
               "for s in c.sections():\n"
               "    if s.startswith('player1'):\n"
               "        for k, v in c[s].items():\n"
               "            if 'circle' in k.lower(): print(s + ':' + k + '=' + v)\n"
               "print('race=' + c['player1'].get('race', ''))\n"
               "print('rumble=' + c['player1'].get('rumble', ''))\n"
               "print('wheel_mode=' + c['ffb'].get('wheel_mode', ''))\n"
               "print('kind=' + c['wheel'].get('kind', ''))\n"
               "print('rotation=' + c['wheel'].get('rotation', ''))\n";
    }
    const std::string out_file = (h.data_dir() / "out.txt").string();
    ASSERT_EQ(std::system(("python3 " + script.string() + " " + (h.data_dir() / "config.ini").string() + " > " +
                           out_file).c_str()),
              0);
    const std::string printed = file_text(out_file);
    // The captured key stays in the file although the race layout was then set back to the
    // original. The line ends are part of the match, so "rotation=900" cannot be satisfied by a
    // longer number.
    for (const char* line : {"player1.keyboard.race:circle=key.J\n", "race=original\n", "rumble=original\n", "wheel_mode=original\n",
                             "kind=driving_force_pro\n", "rotation=900\n"})
        EXPECT_NE(printed.find(line), std::string::npos) << line;
}

TEST(ControlsScreen, AnUnpluggedFilterIsOfferedOnlyWhileItIsChosen) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    // Names a device that is not connected, as a settings file from an earlier session could.
    h.app().input()->set_device_filter(0, "Gone Pad");
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    ASSERT_TRUE(focus(h, "Controller"));
    EXPECT_EQ(row_value(h, "Controller"), "Gone Pad (not connected)");
    h.frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(row_value(h, "Controller"), "Keyboard only");
    EXPECT_EQ(h.app().input()->player(0).controller, torv::InputManager::kKeyboardOnly);
    std::set<std::string> offered;
    // With two choices left, six presses go round the list more than once, so the missing pad
    // would turn up if it were still offered.
    for (int i = 0; i < 6; ++i) {
        h.frame(ScreenHarness::press(PadButton::Left));
        offered.insert(row_value(h, "Controller"));
    }
    EXPECT_EQ(offered, (std::set<std::string>{"Automatic", "Keyboard only"}));
}

TEST(ControlsScreen, APadRaceOnTheGamesLayoutListsTheSavedKeys) {
    // With a game: thirteen read-only rows and a restore row that cannot take the focus.
    {
        // The block ends this App before the second one is brought up.
        ScreenHarness h;
        ASSERT_TRUE(h.up());
        h.app().input()->set_race_layout(0, "vx3");
        // This layout makes the race read the menu's buttons, which is the condition for listing
        // the saved keys in place of the binding rows.
        ASSERT_TRUE(h.app().input()->player(0).race_reads_menu);
        test::FakeSave* fake = nullptr;
        h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None,
                                    std::shared_ptr<GameOptions>(with_game(fake, ""))));
        std::set<std::string> seen, focus_went;
        for (int i = 0; i < 90; ++i) {
            h.frame(ScreenHarness::press(PadButton::Down));
            for (const std::string& t : h.texts()) seen.insert(t);
            // Two sets are kept because being drawn and taking the focus are separate: a read-only
            // row must be in the first and absent from the second.
            focus_went.insert(focused(h));
        }
        for (const char* label : {"Steer", "Steer left", "Steer right", "Accelerate", "Brake", "Reverse", "Handbrake",
                                  "Shift up", "Shift down", "Look back", "Change view", "Nitrous", "Ghost",
                                  "Restore the game's layout", "as it comes"})
            EXPECT_TRUE(seen.count(label)) << label;
        for (const char* binding : {"Steer (an axis)", "Pause", "As your saved game has them"})
            EXPECT_FALSE(seen.count(binding)) << binding;
        EXPECT_FALSE(focus_went.count("Restore the game's layout"));
        EXPECT_FALSE(focus_went.count("Brake"));
        EXPECT_TRUE(focus_went.count("Every race control"));
    }
    // Without one: the explanation and the reason.
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    h.app().input()->set_race_layout(0, "vx3");
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("The disc has no saved game.")));
    const std::set<std::string> seen = walk(h, 90);
    // Without a save there are no keys to list, so one explanatory line and the caller's reason
    // take their place; neither the restore row nor the binding rows appear.
    EXPECT_TRUE(seen.count("As your saved game has them"));
    EXPECT_TRUE(seen.count("The disc has no saved game."));
    EXPECT_FALSE(seen.count("Restore the game's layout"));
    EXPECT_FALSE(seen.count("Steer (an axis)"));
}

// With a save, "None" is stored in the game's own option and the input manager's switch stays on.
// The test keeps its own share of the options so that it can read the port after the screen has
// changed it.
TEST(ControlsScreen, WithAGameNoForceFeedbackLeavesTheWheelSwitchAndRumbleCanBeOff) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::VirtualDevice wheel = plug(h, test::wheel(), false);
    ASSERT_TRUE(h.app().input()->wheel_steering(0));
    test::FakeSave* fake = nullptr;
    auto options = std::shared_ptr<GameOptions>(with_game(fake, ""));
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, options));
    ASSERT_TRUE(h.app().input()->feedback().config.wheel);
    ASSERT_TRUE(choose(h, "Force feedback", "None"));
    EXPECT_TRUE(h.app().input()->feedback().config.wheel);
    EXPECT_FALSE(input::get_option(options->port(0), "WHEEL FEEDBACK"));
    ASSERT_TRUE(choose(h, "Rumble", "Off"));
    EXPECT_FALSE(input::get_option(options->port(0), "VIBRATION"));
    unplug(wheel);
}

TEST(ControlsScreen, WithAGameFromTheRoadTurnsTheOptionAndTheWheelSwitchOn) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::VirtualDevice wheel = plug(h, test::wheel(), false);
    ASSERT_TRUE(h.app().input()->wheel_steering(0));
    test::FakeSave* fake = nullptr;
    auto options = std::shared_ptr<GameOptions>(with_game(fake, ""));
    // Switched off before the screen opens, so the row has to start at "None". Choosing "From the
    // road" must then turn on both this switch and the game's option, as forces need the two
    // together.
    h.app().input()->feedback().config.wheel = false;
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, options));
    ASSERT_TRUE(focus(h, "Force feedback"));
    EXPECT_EQ(row_value(h, "Force feedback"), "None");
    ASSERT_TRUE(choose(h, "Force feedback", "From the road"));
    EXPECT_TRUE(h.app().input()->feedback().config.wheel);
    EXPECT_TRUE(input::get_option(options->port(0), "WHEEL FEEDBACK"));
    // The other force rows copy the switch along with their own change.
    ASSERT_TRUE(focus(h, "Strength"));
    // Changing the strength stores the force settings again; with a stale copy, this would put the
    // switch back to off.
    h.frame(ScreenHarness::press(PadButton::Left));
    EXPECT_TRUE(h.app().input()->feedback().config.wheel);
    unplug(wheel);
}

// With no save to hold the option, the same row turns the input manager's switch off and on
// directly.
TEST(ControlsScreen, WithoutAGameForceFeedbackIsTheWheelSwitchAndRumbleHasNoOff) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::VirtualDevice wheel = plug(h, test::wheel(), false);
    ASSERT_TRUE(h.app().input()->wheel_steering(0));
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    ASSERT_TRUE(h.app().input()->feedback().config.wheel);
    ASSERT_TRUE(choose(h, "Force feedback", "None"));
    EXPECT_FALSE(h.app().input()->feedback().config.wheel);
    ASSERT_TRUE(choose(h, "Force feedback", "From the road"));
    EXPECT_TRUE(h.app().input()->feedback().config.wheel);
    ASSERT_TRUE(focus(h, "Rumble"));
    std::set<std::string> offered;
    for (int i = 0; i < 5; ++i) {
        // The value is noted before the press, so five rounds cover the starting choice and four
        // steps, enough to go round three choices. "Off" must not be among them.
        offered.insert(row_value(h, "Rumble"));
        h.frame(ScreenHarness::press(PadButton::Right));
    }
    EXPECT_EQ(offered, (std::set<std::string>{"Automatic (Modern)", "Modern", "Pistaro 4 original"}));
    unplug(wheel);
}

// Two separate stores are involved: the vibration option in the save and the style in the player's
// settings. "Off" changes the first and keeps the second, so the style is not lost; picking a
// style writes both.
TEST(ControlsScreen, RumbleOffKeepsTheStyleAndAStyleTurnsVibrationBackOn) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::FakeSave* fake = nullptr;
    auto options = std::shared_ptr<GameOptions>(with_game(fake, ""));
    h.app().input()->player(0).rumble_mode = "vx3";
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::Rumble, options));
    h.frame();
    ASSERT_EQ(focused(h), "Rumble");
    EXPECT_EQ(row_value(h, "Rumble"), "Pistaro 4 original");
    ASSERT_TRUE(choose(h, "Rumble", "Off"));
    EXPECT_FALSE(input::get_option(options->port(0), "VIBRATION"));
    EXPECT_EQ(h.app().input()->player(0).rumble_mode, "vx3");
    ASSERT_TRUE(choose(h, "Rumble", "Modern"));
    EXPECT_TRUE(input::get_option(options->port(0), "VIBRATION"));
    EXPECT_EQ(h.app().input()->player(0).rumble_mode, "modern");
}

TEST(ControlsScreen, SteeringResponseReadsHowItBends) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    h.app().input()->set_steering_curve(0, 1.0f);
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    ASSERT_TRUE(focus(h, "Steering response"));
    EXPECT_EQ(row_value(h, "Steering response"), "1.00, as you steer");
    // A press moves the value by 0.05: ten lead from 1.00 to 1.50, and twenty back to 0.50. Twenty
    // more would pass zero, so the row stops at 0.10.
    for (int i = 0; i < 10; ++i) h.frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(row_value(h, "Steering response"), "1.50, finer near the center");
    // The steps add up in floats, so the comparison allows for the last bits.
    EXPECT_FLOAT_EQ(h.app().input()->steering_curve(0), 1.5f);
    for (int i = 0; i < 20; ++i) h.frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(row_value(h, "Steering response"), "0.50, quicker off the center");
    for (int i = 0; i < 20; ++i) h.frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(row_value(h, "Steering response"), "0.10, quicker off the center");
}

TEST(ControlsScreen, TheWheelsRotationStopsAt180And1440) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::VirtualDevice wheel = plug(h, test::wheel(), false);
    ASSERT_TRUE(h.app().input()->wheel_steering(0));
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    const std::string label = "Wheel's rotation, as its driver has it";
    ASSERT_TRUE(focus(h, label));
    EXPECT_EQ(row_value(h, label), "900 degrees");
    // The way down from 900 to 180 is 720 degrees and the way up to 1440 is 1,260, so more presses
    // are made to the right than to the left.
    for (int i = 0; i < 30; ++i) h.frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(row_value(h, label), "180 degrees");
    for (int i = 0; i < 50; ++i) h.frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(row_value(h, label), "1440 degrees");
    // Written to section wheel when the screen is left.
    h.frame(ScreenHarness::press(PadButton::Triangle));
    h.frame();
    // The limit reached in the row is also the number saved, without the word "degrees".
    EXPECT_NE(h.config().find("rotation = 1440"), std::string::npos) << h.config();
    unplug(wheel);
}

// Turning the tilt off takes away the binding it had added and empties the keys of the full
// steering axis, while the pad's stick stays. Keys for steering left belong to a separate target
// and must survive.
TEST(ControlsScreen, TiltDoesNothingClearsOnlyTheKeyboardSetOfTheSteering) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    test::VirtualOptions o = test::gamepad("Tilt Pad");
    o.accelerometer = true;
    test::VirtualDevice pad = plug(h, o, true);
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    torv::PadTarget steer;
    steer.kind = torv::PadTarget::Kind::axis;
    const Bound before = bound(h, steer);
    // These three assertions make sure there is something to lose; on empty lists the later
    // comparisons would prove nothing.
    ASSERT_FALSE(before.others.empty());
    torv::PadTarget left = steer;
    left.half = torv::InputSource::Half::negative;
    const Bound left_before = bound(h, left);
    ASSERT_FALSE(left_before.keys.empty());
    ASSERT_TRUE(choose(h, "Tilting the controller", "Steers"));
    ASSERT_EQ(bound(h, steer).others.size(), before.others.size() + 1);
    ASSERT_TRUE(choose(h, "Tilting the controller", "Does nothing"));
    const Bound after = bound(h, steer);
    EXPECT_EQ(after.others, before.others);
    EXPECT_TRUE(after.keys.empty());
    EXPECT_EQ(bound(h, left).keys, left_before.keys);
    unplug(pad);
}

TEST(ControlsScreen, SettingsOutOfRangeOrNotNumbersOpenWithinTheRowsLimits) {
    // The callback writes the file before the App starts, so these values go through the normal
    // loading: a very long device name, numbers far outside the range, words where numbers belong,
    // and unknown choices.
    ScreenHarness h({}, [](const std::filesystem::path& data) {
        std::ofstream out(data / "config.ini");
        out << "[player1]\ndevice = " << std::string(300, 'x') << "\nsteering_curve = 1e30\n"
            << "steering_deadzone = -5\nrumble = loud\nrace = sideways\n"
            << "[wheel]\nkind = 77\nrotation = nonsense\n[ffb]\nstrength = nan\nwheel_mode = sideways\n";
    });
    ASSERT_TRUE(h.up());
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::Rumble, no_game("No save.")));
    const std::set<std::string> seen = walk(h, 90);
    EXPECT_TRUE(seen.count("What the race reads"));
    ASSERT_TRUE(focus(h, "Steering response", PadButton::Up));
    const std::string response = row_value(h, "Steering response");
    // Either outcome is accepted for 1e30: brought down to the row's upper limit, 2.50, or
    // replaced by the default, 1.00.
    EXPECT_TRUE(response.starts_with("2.50") || response.starts_with("1.00")) << response;
    ASSERT_TRUE(focus(h, "Steering dead zone", PadButton::Up));
    // A loaded -5 must not reach the row, so no minus sign may be shown.
    EXPECT_EQ(row_value(h, "Steering dead zone").find('-'), std::string::npos) << row_value(h, "Steering dead zone");
    h.frame(ScreenHarness::press(PadButton::Triangle));
    h.frame();
}

TEST(ControlsScreen, ASettingsFileThatCannotBeWrittenIsLoggedAndTheScreenLeaves) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    h.open(make_controls_screen(h.app(), 0, false, ControlsSection::None, no_game("No save.")));
    // The number of screens once this one has gone, worked out while it is still open.
    const std::size_t screens = h.app().screen_count() - 1;
    ASSERT_TRUE(focus(h, "Reverse"));
    // Binds a key first, because leaving without a change writes nothing and the failure would not
    // come up.
    h.frame(ScreenHarness::press(PadButton::Cross));
    key(h, SDL_SCANCODE_K, true);
    h.frame();
    key(h, SDL_SCANCODE_K, false);
    h.frame();
    h.frame();
    ASSERT_NE(row_value(h, "Reverse").find("Key K"), std::string::npos);
    // A folder where the file goes: nothing can replace it.
    std::filesystem::remove(h.data_dir() / "config.ini");
    std::filesystem::create_directory(h.data_dir() / "config.ini");
    // Starts after the setup, so the count covers what is logged while leaving.
    test::LogCapture log;
    h.frame(ScreenHarness::press(PadButton::Triangle));
    h.frame();
    // Unlike a failed write of the saved game, this one does not hold the player back: the screen
    // goes at the first Triangle and the log has one message.
    EXPECT_EQ(h.app().screen_count(), screens);
    EXPECT_EQ(log.count_containing("Could not save"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(h.data_dir() / "config.ini"));
}

} // namespace
} // namespace kelv
