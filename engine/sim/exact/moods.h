#pragma once

// The mood tables of the computer drivers: three rows of 16 bytes indexed by mood. Both car
// models read the same 48 bytes, from the program's table 22 or the full game's program bytes.

#include <array>
#include <cstdint>

namespace torv::sim::exact {

struct MoodTables {
    std::array<std::uint8_t, 16> mood_timers{}; // steps a mood lasts when entered without a time
    std::array<std::int8_t, 16> mood_kinds{};   // -1 lean down, 1 lean up, 2 nod, other neither
    std::array<std::uint8_t, 16> delay_flags{}; // a change between differing entries is delayed
};
static_assert(sizeof(MoodTables) == 48);

} // namespace torv::sim::exact
