#pragma once

// The application's one input manager: devices, per-player bindings and pads for two
// players. Main thread only.

#include "engine/base/ini.h"
#include "engine/input/pad_state.h"

#include <SDL3/SDL_events.h>

#include <array>

namespace torv {

class InputManager {
public:
    InputManager() = default;

    // Reads bindings and device settings.
    void load(const IniDocument& settings);
    // Device arrival and removal, raw input.
    void handle_event(const SDL_Event& event);
    void window_focus_gained();
    // Polls the devices and evaluates each player's pad, merging in that player's
    // injected pad when it is active.
    void update(double dt);

    // The pad the App writes every frame before update (key script or touch overlay).
    PadState& injected(int player) { return injected_[player & 1]; }
    const PadState& pad(int player) const { return pads_[player & 1]; }
    // The combined pad of all devices.
    const PadState& any_pad() const { return any_; }
    // Whether menus read the combined pad rather than player 1's.
    bool menus_any_device() const { return menus_any_device_; }
    // The pad menus read: the combined one in any-device mode, else player 1's.
    const PadState& menu_pad() const { return menus_any_device_ ? any_ : pads_[0]; }

private:
    std::array<PadState, 2> injected_{};
    std::array<PadState, 2> pads_{};
    PadState any_;
    bool menus_any_device_ = false;
};

} // namespace torv
