#pragma once

// The console's 16-byte pad frame and two pad helpers of the core car model: a bounded slew
// toward a target and the pad's clutch request. Every byte pattern of a frame is valid.
//
// Threads: plain values and functions on the caller's records.

#include "engine/base/ee_float.h"

#include <cstdint>
#include <type_traits>

namespace torv::sim::exact {

struct Car;

struct PadFrame {
    std::uint8_t pad_flags = 0; // analog bits: 0 steer, 1 throttle, 2 brake, 3 reverse, 4 handbrake
    std::uint8_t pad_kind = 0;  // 2 stick, 3 pressure buttons, 4 wheel 200°, 6 wheel 900°
    std::int8_t pad_shift = 0;
    std::uint8_t pad_zero3 = 0;
    std::int16_t pad_steer = 0; // -4096..4096
    std::uint16_t pad_throttle = 0;
    std::int16_t pad_brake = 0;
    std::uint16_t pad_reverse = 0;
    std::int16_t pad_handbrake = 0;
    std::uint16_t pad_zero14 = 0;

    bool operator==(const PadFrame&) const = default;
};
static_assert(sizeof(PadFrame) == 16 && std::is_trivially_copyable_v<PadFrame>);

// Moves `value` toward `target` by at most `step`, landing on the target rather than passing
// it; a value comparing equal to the target stays as it is.
void slew(torv::ee::F& value, torv::ee::F target, torv::ee::F step);

// The clutch request from the pad and the car's state; style 3 takes the brake pedal as the
// clutch (and clears the brake). The handbrake and standstill thresholds follow the release
// of the car's rule "the pad's clutch request".
void pad_clutch(Car& car, const PadFrame& frame, std::uint8_t style);

} // namespace torv::sim::exact
