#pragma once

// The on-screen touch controls drawn over the screens. This form carries the shell's calls;
// the controls themselves (layouts, placements, fingers) come with the touch controls.

#include "engine/base/ini.h"
#include "engine/input/input_manager.h"
#include "engine/input/touch_controls.h"
#include "engine/ui/ui.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_rect.h>

namespace torv {

class TouchOverlay {
public:
    // Reads the [touch] configuration; TORV_TOUCH_SHOW beginning with '1' shows the
    // controls at once.
    void load(const IniDocument& settings);
    // True when the event belongs to the controls and must not reach the screens.
    bool event(const SDL_Event& event);
    // Lays out and fades the controls and hands their pad to the first player's touch pad.
    void update(double dt, TouchLayout layout, bool fades, InputManager& input);
    void render(Ui& ui);
    // Shows the controls at once (the desktop's KELV_TOUCH switch).
    void show() { touched_ = true; }
    bool visible() const { return touched_ && layout_ != TouchLayout::None; }
    bool top_row() const { return top_row_; }
    void set_top_row(bool top_row) { top_row_ = top_row; }

    SDL_FRect safe_rect{0, 0, 0, 0};

private:
    bool touched_ = false;
    bool top_row_ = false;
    TouchLayout layout_ = TouchLayout::None;
};

} // namespace torv
