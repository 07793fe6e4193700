#pragma once

#include "engine/input/pad_state.h"

#include <cstdint>

namespace torv {

// Menu navigation of one frame: the buttons that went down, and the four directions with
// key repeat (0.35 s delay, then every 0.07 s). The owner updates it once a frame on the
// main thread; readers only test `pressed` and `held`.
struct MenuInput {
    std::uint16_t held = 0;
    std::uint16_t pressed = 0;
    double repeat_up = 0.0;
    double repeat_down = 0.0;
    double repeat_left = 0.0;
    double repeat_right = 0.0;
    // One-shot: the buttons held at the next update are ignored until released.
    bool ignore_held = false;
    std::uint16_t ignored = 0;

    void update(const PadState& pad, double dt);
    int vertical() const;
    int horizontal() const;
};

} // namespace torv
