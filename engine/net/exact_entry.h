#pragma once

// The entry bytes an online snapshot carries for a third-game exact car. Header only: it
// reads the car record's fields and links nothing.
//
// Threads: a pure function; any thread.

#include "engine/net/snapshot.h"
#include "engine/sim/exact/car.h"

#include <cstdint>

namespace torv::race {

// The pedal style, wheel type, the two entry flags (given), control and driver kind, each
// cut to the bits the snapshot carries.
inline net::CarEntry car_entry(const sim::exact::Car& car, bool flag_a, bool flag_b) {
    net::CarEntry e;
    e.pedal_style = static_cast<std::uint8_t>(car.pedal_style & 7u);
    e.steer_mode = static_cast<std::uint8_t>(static_cast<std::uint8_t>(car.wheel_type) & 7u);
    e.asm_ = flag_a;
    e.tcs = flag_b;
    e.control = static_cast<std::uint8_t>(static_cast<std::uint8_t>(car.control) & 3u);
    e.driver_kind = static_cast<std::uint8_t>(car.driver_kind & 15u);
    return e;
}

} // namespace torv::race
