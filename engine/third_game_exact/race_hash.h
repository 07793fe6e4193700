#pragma once

// One 64-bit value for the whole state of an exact race, so that a replay can tell whether
// it reproduced the recorded race bit for bit: 64-bit FNV-1a from kRaceHashBasis over every
// car's console image (and its Car::Later block when not all zero), the first 8 to 32 words
// of the order, the flow's clock, run-on, licence grade and time and new-record word, the
// random unit, the start countdown and, with spark points or leaves, the spark pool.
//
// Threads: reads the race only; any thread while no other changes it.

#include "engine/third_game_exact/exact_race.h"

#include <cstdint>
#include <vector>

namespace torv::sim::exact {

inline constexpr std::uint64_t kRaceHashBasis = 0x14650FB0739D0383ull;

std::uint64_t race_hash(const ExactRace& race);

namespace detail {
// The bytes race_hash hashes, in order.
std::vector<std::uint8_t> race_hash_bytes(const ExactRace& race);
} // namespace detail

} // namespace torv::sim::exact
