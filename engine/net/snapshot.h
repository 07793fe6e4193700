#pragma once

// One car's state as it travels once a step during an online race: where the car is and how
// it moves (console float patterns, a few values as 16-bit fixed point), how the receiver
// drives it, and the last three pad inputs, newest first. The codec writes 92 bytes plus the
// input records; an input equal to the one before it is one byte.
//
// Bad input: read_snapshot refuses a short message, an input count above 3, a first input
// byte above 31 (0xFF only repeats a previous input) and motion words that are infinite or NaN.
//
// Threads: plain values and functions.

#include "engine/base/ee_float.h"
#include "engine/net/message.h"

#include <array>
#include <cstdint>

namespace torv::net {

struct CarMotion {
    std::array<ee::F, 3> pos{};
    std::array<ee::F, 3> vel{};
    ee::F heading, pitch, roll, yaw_rate, omega, steer_cmd;
    std::array<ee::F, 2> axle_speed{};
    std::int16_t pitch_rate_q = 0; // the rate times 1,024
    std::int16_t roll_rate_q = 0;
    std::array<std::int16_t, 4> rim_speed_q{}; // times 128
    std::array<std::int16_t, 4> susp_q{};      // times 65,536
    std::uint8_t gear = 0;
    std::uint8_t clutch = 0;
    bool operator==(const CarMotion&) const = default;
};

struct CarEntry {
    std::uint8_t pedal_style = 0;
    std::uint8_t steer_mode = 0;
    bool asm_ = false;
    bool tcs = false;
    std::uint8_t control = 0; // non-zero: a computer driver's car, inputs are pedal values
    std::uint8_t driver_kind = 0;
    bool operator==(const CarEntry&) const = default;
};

struct PadInput {
    std::uint8_t buttons = 0; // 0..31
    std::uint8_t modes = 0;   // bits 0-2 the steering source, bit 3 the special button
    std::int8_t shift = 0;
    std::int16_t steer = 0;
    std::uint16_t throttle = 0;
    std::uint16_t brake = 0;
    std::uint16_t aux_a = 0;
    std::uint16_t aux_b = 0;
    bool operator==(const PadInput&) const = default;
};

struct CarSnapshot {
    std::uint8_t car = 0;
    std::uint32_t counter = 0;
    std::int32_t tick = 0; // race ticks of 1/3000 s
    CarMotion motion;
    CarEntry entry;
    std::uint8_t laps = 0;
    bool rev_limit = false;
    bool jumped = false;
    std::array<PadInput, 3> inputs{}; // newest first
    std::uint8_t input_count = 0;
    // Derived, never sent.
    float seconds = 0;
    std::array<float, 3> world_pos{};
    std::array<float, 3> world_vel{};
};

inline constexpr std::size_t kSnapshotBytes = 92;

// The fourteen full motion words in wire order.
std::array<ee::F, 14> motion_words(const CarMotion& motion);
// True when one of the fourteen words has an all-ones exponent.
bool has_non_finite(const CarMotion& motion);

void write_snapshot(Writer& writer, const CarSnapshot& snapshot);
bool read_snapshot(Reader& reader, CarSnapshot& snapshot);

} // namespace torv::net
