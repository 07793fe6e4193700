// The controls screen on a windowless App driven by the screen harness.

#include "game/app/game_options.h"
#include "game/screens/controls_screen.h"
#include "game/screens/screens.h"

#include "tests/support/screen_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;

TEST(ControlsTexts, ValuesReadAsThePlayerSeesThem) {
    EXPECT_EQ(percent(0.3f), "30%");
    EXPECT_EQ(percent(0.35f), "35%");
    EXPECT_EQ(percent(2.0f), "200%");
    EXPECT_EQ(percent(0.0f), "0%");
    EXPECT_EQ(steering_response_text(1.0005f), "1.00, as you steer");
    EXPECT_EQ(steering_response_text(1.002f), "1.00, finer near the center");
    EXPECT_EQ(steering_response_text(0.998f), "1.00, quicker off the center");
    EXPECT_EQ(rotation_text(1439.9f), "1439 degrees");
    EXPECT_EQ(rotation_text(900.0f), "900 degrees");
}

TEST(ControlsTexts, KeyNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"LX", "Left stick"},         {"RY", "Right stick"},       {"LYF", "Left stick up"},
        {"LYB", "Left stick down"},   {"LXF", "Left stick left"},  {"RXL", "Right stick right"},
        {"CROSS", "Cross"},           {"L1", "L1"},                {"R2", "R2"},
        {"TRIANGLE", "Triangle"},     {"LEFT", "Left"},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(key_text(name), text) << name;
    EXPECT_EQ(keys_text({}), "none");
    EXPECT_EQ(keys_text({"CROSS", "RYF"}), "Cross, Right stick up");
}

std::shared_ptr<GameOptions> no_game(const std::string& why) {
    return std::shared_ptr<GameOptions>(saved_game_options(nullptr, why, ""));
}

TEST(ControlsScreen, PlayerAndBackTextsFollowHowItWasOpened) {
    struct Case {
        int player;
        bool from_game;
        const char *title, *back, *footer_end;
    };
    const Case cases[] = {
        {5, true, "PLAYER 2'S CONTROLS", "< Back to game", "{Triangle}: keep and go back to the game"},
        {-1, false, "PLAYER 1'S CONTROLS", "< Back", "{Triangle}: keep and go back"},
        {0, false, "PLAYER 1'S CONTROLS", "< Back", "{Triangle}: keep and go back"},
    };
    for (const Case& c : cases) {
        ScreenHarness h;
        ASSERT_TRUE(h.up());
        h.open(make_controls_screen(h.app(), c.player, c.from_game, ControlsSection::None, no_game("No save.")));
        h.frame();
        EXPECT_NE(h.text(c.title), nullptr) << c.title;
        const std::vector<torv::UiDraw> buttons = h.drawn(torv::UiDraw::Kind::Button);
        EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), [&](const torv::UiDraw& d) { return d.text == c.back; }))
            << c.back;
        const std::vector<torv::UiDraw> footers = h.drawn(torv::UiDraw::Kind::Footer);
        ASSERT_EQ(footers.size(), 1u);
        EXPECT_TRUE(footers[0].text.ends_with(c.footer_end)) << footers[0].text;
    }
}

// Every text the rows draw while the focus walks down the whole list.
std::set<std::string> walk(ScreenHarness& h, int steps) {
    std::set<std::string> seen;
    for (int i = 0; i < steps; ++i) {
        h.frame(ScreenHarness::press(PadButton::Down));
        for (const std::string& t : h.texts()) seen.insert(t);
    }
    return seen;
}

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
    h.frame(ScreenHarness::press(PadButton::Triangle));
    h.frame();
    EXPECT_EQ(h.text("PLAYER 1'S CONTROLS"), nullptr);
    EXPECT_EQ(file_text((h.app().data_dir() + "config.ini")), before);
}

} // namespace
} // namespace kelv
