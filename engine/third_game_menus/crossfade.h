#pragma once

// The quarter-sine cross-fade gain between engine-sound layers: for a step from 0 to 1024 the
// integer nearest to sin(step / 1024 × π/2) × 4096 (halves away from zero), 0 to 4096.
//
// Threads: any thread may call; the table is built once, on first use.

#include <array>
#include <cstdint>

namespace torv::sound {

inline constexpr int kCrossfadeSteps = 1024;

// Steps below 0 give entry 0, above 1024 entry 1024.
std::uint16_t crossfade_gain(int step);

// The whole table, entries 0 to 1024.
const std::array<std::uint16_t, kCrossfadeSteps + 1>& crossfade_table();

} // namespace torv::sound
