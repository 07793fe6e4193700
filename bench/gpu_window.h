#pragma once

// A hidden window and its GPU context on a private X server with Mesa's software Vulkan, for
// the benchmarks that draw. A program keeps one (a function-level static) so SDL quits once,
// after the context and the window are gone. `context` stays empty when any step fails.

#include "engine/render/gpu_context.h"
#include "tests/support/xvfb.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>

namespace kelv::bench {

struct GpuWindow {
    kelv::test::Xvfb xvfb;
    SDL_Window* window = nullptr;
    std::unique_ptr<torv::render::GpuContext> context;

    // `screen` is the X server's screen, as "640x480x24".
    explicit GpuWindow(const char* screen) : xvfb(screen) {
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        if (xvfb.display().empty()) return;
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        if (!SDL_Init(SDL_INIT_VIDEO)) return;
        window = SDL_CreateWindow("bench", 64, 64, SDL_WINDOW_HIDDEN);
        if (window) context = torv::render::GpuContext::create(window, torv::render::GpuOptions{});
    }
    ~GpuWindow() {
        context.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    GpuWindow(const GpuWindow&) = delete;
    GpuWindow& operator=(const GpuWindow&) = delete;
};

} // namespace kelv::bench
