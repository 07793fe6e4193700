#include "engine/ui/touch_overlay.h"

#include <SDL3/SDL_stdinc.h>

namespace torv {

void TouchOverlay::load(const IniDocument&) {
    const char* show_now = SDL_getenv("TORV_TOUCH_SHOW");
    if (show_now && show_now[0] == '1') touched_ = true;
}

bool TouchOverlay::event(const SDL_Event&) { return false; }

void TouchOverlay::update(double, TouchLayout layout, bool, InputManager&) { layout_ = layout; }

void TouchOverlay::render(Ui&) {}

} // namespace torv
