#pragma once

// Tyre smoke: one tyre effect request of one wheel turned into at most one smoke puff from
// the course's Env0 tyre effect entry, the program's effect kinds and scales and the race's
// random unit, computed in console floats so that a replay draws the same smoke.
//
// Errors: an Env0 block too short for the request's entry or for the shade base throws
// torv::FormatError "read past end of buffer" (after any draws already made).
//
// Threads: a free function over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/third_game_exact/race_course.h"
#include "engine/third_game_physics/tyre_effect_requests.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::sim::exact {

struct SmokePuff {
    std::int32_t car = 0;
    std::uint32_t wheel = 0;
    std::uint8_t scale = 0; // scale index 0..7, bit 5 the wheel's bit 0
    std::uint8_t kind = 0;  // the Env0 entry
    std::uint32_t colour = 0; // red, green, blue in bits 0..23
    F amount;
    F intensity;
    F mix;
    F angle;
    F variation;
    std::int16_t rate = 0;
    std::int8_t tint = 0;
    std::int8_t variant = 0;
    std::array<F, 3> point{};
    F plane_height;
    std::array<F, 3> normal{};
    F floor;
    friend bool operator==(const SmokePuff&, const SmokePuff&) = default;
};

struct SmokeTables {
    std::span<const std::uint8_t> env0;
    const std::array<std::uint32_t, 16>* kinds = nullptr;
    const std::array<F, 8>* scales = nullptr;
};

// The shade base's byte in the Env0 block.
inline constexpr std::size_t kEnv0Shade = 2320;

// Appends the request's puff to `out` and answers true, or answers false having drawn nothing.
bool smoke(const SmokeTables& tables, int car, const TyreEffect& e, torv::Vu0Random& random, std::vector<SmokePuff>& out);

// float(n) of an unsigned word, toward zero: the top 24 significant bits.
F unsigned_float(std::uint32_t n);

} // namespace torv::sim::exact
