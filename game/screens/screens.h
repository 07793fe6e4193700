#pragma once

// The program's own screens.

#include "game/app/screen.h"
#include "game/course/course_model.h"

#include <memory>
#include <string>

namespace kelv {

class App;
class GameOptions;
// The row the controls screen focuses on opening; callers pass the plain ints, any other
// value counts as None.
struct ControlsSection {
    enum Value : int { None = 0, Wheel = 1, Rumble = 2, ActiveSteering = 3 };
    int value = None;
    constexpr ControlsSection(int v = None) : value(v) {}
};

// The home screen; with `tools` its developer-tools page.
ScreenPtr make_hub_screen(bool tools);
// The first-run screen that asks for a disc image and shows the App's disc_error.
ScreenPtr make_setup_screen();
// The asset browser, opened at a path of the virtual file system (empty: the root).
ScreenPtr make_browser_screen(const std::string& path);
// The viewers of the disc's cars and courses in 3D.
ScreenPtr make_cars_screen(App& app);
ScreenPtr make_courses_screen(App& app);
// The course viewers' model options (the Courses viewer's and the asset browser's): `parts`
// with the texture pack in use, none when texture packs are off.
course::ModelOptions viewer_course_options(App& app, course::ModelOptions parts);
// Player 0 or 1 (any number above 0 is 1); without options the saved game's are used.
ScreenPtr make_controls_screen(App& app, int player, bool back_to_game, ControlsSection section,
                               std::shared_ptr<GameOptions> options);
ScreenPtr make_database_screen(App& app);
// Page 5 with a path is the mods page installing that archive.
ScreenPtr make_settings_screen(App& app, int page, const std::string& path);
ScreenPtr make_sweep_screen(const std::string& list, const std::string& out);
ScreenPtr make_save_editor(App& app, const std::string& path);

} // namespace kelv
