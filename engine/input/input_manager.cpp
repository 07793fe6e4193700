#include "engine/input/input_manager.h"

namespace torv {

void InputManager::load(const IniDocument&) {}

void InputManager::handle_event(const SDL_Event&) {}

void InputManager::window_focus_gained() {}

void InputManager::update(double) {
    for (int p = 0; p < 2; ++p) {
        pads_[p] = injected_[p].active ? injected_[p] : PadState{};
    }
    any_ = pads_[0];
}

} // namespace torv
