// The App's input start: the game's extra controls exist before the input manager, the
// manager reads the engine's word for "original" while config.ini keeps the game's word, and
// the wheel settings are read.

#include "game/app/app.h"
#include "game/shell/screen_table.h"
#include "engine/input/presets.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AppInput, ManagerReadsTheEngineWordAndTheFileKeepsOurs) {
    kelv::test::TempDir dir;
    const std::string config = "[player1]\nrace = original\nrumble = original\n\n[ffb]\nwheel_mode = original\n\n"
                               "[wheel]\nkind = driving_force\nrotation = 45\n\n";
    kelv::test::write_file(dir / "config.ini", config);
    // The extra controls are process-wide, so clearing them here means the name at index 0 below
    // can only come from this init. The clearing on the last line leaves none behind for the next
    // test.
    torv::clear_extra_controls();
    SDL_setenv_unsafe("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
    std::vector<std::string> args = {"kelv", "--headless", "--pace", "off", "--no-gpu"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    kelv::App app;
    app.set_screens(kelv::shell::screen_table());
    ASSERT_TRUE(app.init(static_cast<int>(argv.size()), argv.data()));

    EXPECT_EQ(torv::extra_control_name(0), "Nitrous");
    EXPECT_EQ(app.wheel_settings().kind, kelv::input::Device::jaguar);
    // The stored 45 is not taken as it stands: it reads back as 90.
    EXPECT_EQ(app.wheel_settings().rotation, 90.0f);
    const torv::InputManager& input = *app.input();
    // The one word in [player1] race sets two things, the layout name and the switch that makes
    // the race read the menu's controls.
    EXPECT_EQ(input.player(0).bindings.race_layout, "vx3");
    EXPECT_TRUE(input.player(0).race_reads_menu);
    EXPECT_EQ(input.player(0).rumble_mode, "vx3");
    EXPECT_EQ(input.feedback().config.wheel_mode, "vx3");
    // Had init put the engine's word into this document, the next save would write it to the
    // player's file.
    EXPECT_EQ(app.settings().get("player1", "race"), "original");
    EXPECT_EQ(app.settings().get("player1", "rumble"), "original");
    app.iterate();
    app.shutdown();
    // Reading after shutdown covers whatever the frame and the shutdown saved.
    const std::string saved = kelv::test::read_file(dir / "config.ini");
    EXPECT_NE(saved.find("[player1]\nrace = original\nrumble = original\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("vx3"), std::string::npos) << saved;
    torv::clear_extra_controls();
}

} // namespace
