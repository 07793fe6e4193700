#pragma once

// An App with the program's screens and a window on the X server at `display`, run as a
// player runs it (not unattended, no GPU, dummy audio). Header-only.

#include "game/app/app.h"
#include "game/shell/screen_table.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL.h>

#include <string>
#include <vector>

namespace kelv::test {

struct PlayerApp {
    TempDir dir;
    App app;
    bool up = false;
    explicit PlayerApp(const std::string& display) {
        SDL_setenv_unsafe("DISPLAY", display.c_str(), 1);
        SDL_setenv_unsafe("SDL_VIDEODRIVER", "x11", 1);
        SDL_setenv_unsafe("SDL_AUDIO_DRIVER", "dummy", 1);
        SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
        std::vector<std::string> args = {"kelv", "--visible", "--no-gpu", "--pace", "off"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        app.set_screens(shell::screen_table());
        up = app.init(static_cast<int>(argv.size()), argv.data());
    }
    ~PlayerApp() {
        app.shutdown();
        SDL_unsetenv_unsafe("SDL_VIDEODRIVER");
    }
    PlayerApp(const PlayerApp&) = delete;
    PlayerApp& operator=(const PlayerApp&) = delete;
};

} // namespace kelv::test
