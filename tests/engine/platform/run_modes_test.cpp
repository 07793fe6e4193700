/*
 * Checks how arguments and environment variables decide whether a run is scripted, whether it has
 * a window and what pace it keeps, and which SDL event types count as real input. Variables reach
 * the run checks through a lookup built from a map, so the process environment plays no part.
 * Tables of cases feed the calls, and no row depends on another.
 */
#include "engine/platform/run_modes.h"

#include <SDL3/SDL_events.h>
#include <gtest/gtest.h>

#include <map>

using namespace torv::platform;

namespace {

// The lambda owns the map, so the pointers it hands out stay good while that lambda lives. A
// missing name gives null and an empty value gives "", which lets the cases tell unset from empty.
Getenv env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

} // namespace

TEST(RunModes, ScriptedAndWindowless) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool scripted, windowless;
    };
    // The rows fix the precedence: the later of --headless and --visible wins, TORV_VISIBLE beats
    // TORV_HEADLESS, and --visible gives a scripted run its window back without making it
    // unscripted. A --shot with no file after it and an empty variable count as absent.
    const Case cases[] = {
        {{"prog"}, {}, false, false},
        {{"prog", "--shot", "a.png"}, {}, true, true},
        {{"prog", "--shot"}, {}, false, false},
        {{"prog"}, {{"TORV_RACE", "1"}}, true, true},
        {{"prog"}, {{"TORV_RACE", ""}}, false, false},
        {{"prog"}, {{"TORV_MOD_ZIP", "x.zip"}}, true, true},
        {{"prog", "--headless"}, {}, false, true},
        {{"prog", "--headless", "--visible"}, {}, false, false},
        {{"prog", "--visible", "--headless"}, {}, false, true},
        {{"prog", "--visible"}, {{"TORV_MENU", "1"}}, true, false},
        {{"prog"}, {{"TORV_VISIBLE", "1"}, {"TORV_MENU", "1"}}, true, false},
        {{"prog"}, {{"TORV_HEADLESS", "1"}}, false, true},
        {{"prog"}, {{"TORV_HEADLESS", "yes"}}, false, false},
        {{"prog"}, {{"TORV_VISIBLE", "1"}, {"TORV_HEADLESS", "1"}}, false, false},
    };
    for (const Case& c : cases) {
        const Getenv env = env_of(c.env);
        EXPECT_EQ(scripted_run(c.args, env), c.scripted) << c.args.size();
        EXPECT_EQ(windowless_run(c.args, env), c.windowless) << c.args.size();
    }
}

TEST(RunModes, Pace) {
    struct Case {
        const char* text;
        bool valid;
        Pace::Mode mode;
        double rate;
    };
    // A fixed rate runs from 1 to 1000 inclusive, words are case-sensitive and trailing text is
    // refused. The 16-character row is refused although its digits spell 60.
    const Case cases[] = {
        {"off", true, Pace::Mode::Off, 0},       {"display", true, Pace::Mode::Display, 0},
        {"60", true, Pace::Mode::Fixed, 60},     {"1", true, Pace::Mode::Fixed, 1},
        {"1000", true, Pace::Mode::Fixed, 1000}, {"29.97", true, Pace::Mode::Fixed, 29.97},
        {"0.5", false, {}, 0},                   {"1001", false, {}, 0},
        {"60fps", false, {}, 0},                 {"", false, {}, 0},
        {"Off", false, {}, 0},                   {"0000000000000060", false, {}, 0},
        {"nan", false, {}, 0},
    };
    for (const Case& c : cases) {
        const auto pace = parse_pace(c.text);
        // Stops the test on a mismatch, so the reads below never touch an empty result.
        ASSERT_EQ(pace.has_value(), c.valid) << c.text;
        if (!pace) continue;
        EXPECT_EQ(pace->mode, c.mode) << c.text;
        if (c.mode == Pace::Mode::Fixed) {
            EXPECT_EQ(pace->rate, c.rate) << c.text;
        }
    }

    EXPECT_EQ(pace_from_args({"prog"}).rate, 60.0);
    EXPECT_EQ(pace_from_args({"prog", "--pace", "30"}).rate, 30.0);
    // A bad later value leaves the earlier 30 standing, while a valid one, as in the next check,
    // replaces it.
    EXPECT_EQ(pace_from_args({"prog", "--pace", "30", "--pace", "bad"}).rate, 30.0);
    EXPECT_EQ(pace_from_args({"prog", "--pace", "30", "--pace", "off"}).mode, Pace::Mode::Off);
    EXPECT_EQ(pace_from_args({"prog", "--pace"}).rate, 60.0);
}

TEST(RunModes, RealInput) {
    // Pointer enter and leave and focus changes count as input although SDL files them under
    // window events.
    for (std::uint32_t type : {SDL_EVENT_KEY_DOWN, SDL_EVENT_TEXT_INPUT, SDL_EVENT_MOUSE_MOTION, SDL_EVENT_GAMEPAD_BUTTON_DOWN,
                               SDL_EVENT_JOYSTICK_AXIS_MOTION, SDL_EVENT_FINGER_DOWN, SDL_EVENT_CLIPBOARD_UPDATE,
                               SDL_EVENT_DROP_FILE, SDL_EVENT_SENSOR_UPDATE, SDL_EVENT_PEN_DOWN, SDL_EVENT_WINDOW_MOUSE_ENTER,
                               SDL_EVENT_WINDOW_MOUSE_LEAVE, SDL_EVENT_WINDOW_FOCUS_GAINED, SDL_EVENT_WINDOW_FOCUS_LOST})
        EXPECT_TRUE(is_real_input(type)) << type;
    for (std::uint32_t type : {SDL_EVENT_QUIT, SDL_EVENT_WINDOW_RESIZED, SDL_EVENT_WINDOW_EXPOSED, SDL_EVENT_DISPLAY_ORIENTATION,
                               SDL_EVENT_AUDIO_DEVICE_ADDED, SDL_EVENT_RENDER_TARGETS_RESET, SDL_EVENT_USER})
        EXPECT_FALSE(is_real_input(type)) << type;
}
