#pragma once

// An App with the program's screens, brought up the way a scripted run without a window is.

#include "game/app/app.h"
#include "game/shell/screen_table.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelv::test {

struct RunningApp {
    TempDir dir;
    App app;
    bool up = false;
    // `before_init` may write into the data folder (a config.ini, a mods folder) first. A test
    // that gives its own `table` needs no screen library beyond the ones its table names. With
    // `gpu` the App draws through the GPU on the X server the test started (tests/support/xvfb.h).
    explicit RunningApp(std::vector<std::string> extra = {},
                        const std::function<void(const std::filesystem::path& data)>& before_init = {},
                        ScreenTable (*table)() = &shell::screen_table, bool gpu = false) {
        if (before_init) before_init(dir.path());
        SDL_setenv_unsafe("SDL_VIDEODRIVER", gpu ? "x11" : "offscreen", 1);
        SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
        std::vector<std::string> args = {"kelv", "--headless", "--pace", "off"};
        if (!gpu) args.push_back("--no-gpu");
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        app.set_screens(table());
        up = app.init(static_cast<int>(argv.size()), argv.data());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) app.iterate();
    }
};

} // namespace kelv::test
