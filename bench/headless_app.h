#pragma once

// An App started without a window, sound or real input, over the benchmark program's own
// data folder, for benchmarks of screens and their kits.

#include "bench/private_folder.h"
#include "game/app/app.h"

#include <cstdlib>

namespace kelv::bench {

struct HeadlessApp {
    kelv::App app;
    bool up = false;
    HeadlessApp() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("KELV_DATA_DIR", private_folder().c_str(), 1);
        char arg0[] = "kelv", arg1[] = "--headless", arg2[] = "--pace", arg3[] = "off";
        char* argv[] = {arg0, arg1, arg2, arg3};
        up = app.init(4, argv);
    }
    ~HeadlessApp() { app.shutdown(); }
};

} // namespace kelv::bench
