// The program's entry: SDL's main-callback mode drives one App with the program's screens.

#define SDL_MAIN_HANDLED
#include "game/app/app.h"
#include "game/app/command_line.h"
#include "game/app/run_mode.h"
#include "game/app/version.h"
#include "game/shell/screen_table.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// SDL calls this once, before the other callbacks. The version and help branches end the program
// here with `*state` unset, so no App exists and app_quit has nothing to free.
SDL_AppResult app_init(void** state, int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    kelv::settings::CommandLine command_line = kelv::settings::CommandLine::parse(args);
    if (command_line.version) {
        std::printf("%s %s (engine %s)\n", kelv::kProductName, kelv::version(), kelv::engine_version());
        return SDL_APP_SUCCESS;
    }
    if (command_line.help) {
        std::printf("%s %s\n\n%s\n", kelv::kProductName, kelv::version(), kelv::settings::kUsage);
        return SDL_APP_SUCCESS;
    }
    // A failed allocation comes back as null and leaves as SDL_APP_FAILURE rather than as an
    // exception through SDL's C code. The pointer goes into `*state` before init runs, so an App
    // whose init fails still reaches app_quit.
    auto* app = new (std::nothrow) kelv::App();
    if (!app) return SDL_APP_FAILURE;
    *state = app;
    app->set_screens(kelv::shell::screen_table());
    return app->init(std::move(command_line)) ? SDL_APP_CONTINUE : SDL_APP_FAILURE;
}

SDL_AppResult app_iterate(void* state) { return static_cast<kelv::App*>(state)->iterate(); }

SDL_AppResult app_event(void* state, SDL_Event* event) { return static_cast<kelv::App*>(state)->event(*event); }

// SDL also calls this when app_init failed or ended early, hence the null test. shutdown has to
// run while the App still exists.
void app_quit(void* state, SDL_AppResult) {
    if (auto* app = static_cast<kelv::App*>(state)) {
        app->shutdown();
        delete app;
    }
}

} // namespace

extern "C" int SDL_main(int argc, char** argv) {
    return SDL_EnterAppMainCallbacks(argc, argv, app_init, app_iterate, app_event, app_quit);
}

int main(int argc, char** argv) { return SDL_RunApp(argc, argv, SDL_main, nullptr); }
