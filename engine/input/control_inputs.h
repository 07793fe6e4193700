#pragma once

// The driver inputs of a car that has no pad this step, already mapped from the player's
// devices. Header-only plain record.

#include <cstdint>

namespace torv::sim {

struct ControlInputs {
    float steer = 0;             // -1 full left .. 1 full right
    std::uint8_t steer_kind = 0; // 3: pressure-sensitive direction buttons
    float throttle = 0;          // 0 .. 1
    float brake = 0;             // 0 .. 1
    bool handbrake = false;
    bool shift_up = false;
    bool shift_down = false;
    std::uint8_t alt_pedals = 0;
};

} // namespace torv::sim
