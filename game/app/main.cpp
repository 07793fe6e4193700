// The program's entry: SDL's main-callback mode drives one App.

#define SDL_MAIN_HANDLED
#include "game/app/app.h"
#include "game/app/run_mode.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr const char* kVersion = "0.1.0";
constexpr const char* kEngineVersion = "0.9.0";

// Answers --version and --help before an App exists, so neither starts the game. The version loop
// runs first and wins when both are given.
SDL_AppResult app_init(void** state, int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kelvara %s (engine %s)\n", kVersion, kEngineVersion);
            return SDL_APP_SUCCESS;
        }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Kelvara %s\n\n%s\n", kVersion, kelv::settings::kUsage);
            return SDL_APP_SUCCESS;
        }
    // The pointer is handed to SDL before init() runs, so app_quit() shuts down and deletes the
    // App even when init() fails.
    auto* app = new (std::nothrow) kelv::App();
    if (!app) return SDL_APP_FAILURE;
    *state = app;
    return app->init(argc, argv) ? SDL_APP_CONTINUE : SDL_APP_FAILURE;
}

SDL_AppResult app_iterate(void* state) { return static_cast<kelv::App*>(state)->iterate(); }

SDL_AppResult app_event(void* state, SDL_Event* event) { return static_cast<kelv::App*>(state)->event(*event); }

void app_quit(void* state, SDL_AppResult) {
    // SDL calls this after an early exit too, and the state is then still null.
    if (auto* app = static_cast<kelv::App*>(state)) {
        app->shutdown();
        delete app;
    }
}

} // namespace

extern "C" int SDL_main(int argc, char** argv) {
    return SDL_EnterAppMainCallbacks(argc, argv, app_init, app_iterate, app_event, app_quit);
}

// SDL_MAIN_HANDLED leaves main() to the program, so SDL's own platform setup is reached through
// SDL_RunApp(), which then calls SDL_main().
int main(int argc, char** argv) { return SDL_RunApp(argc, argv, SDL_main, nullptr); }
