#pragma once

// The result and note numbers of a run, as the calendar, the race record, the licence
// rankings and the race booking store them: a 4-bit result (0 to 7 the places "1" to "8",
// 8 "abandon", 9 "gold", 10 "silver", 11 "bronze", 12 "red", 13 "failed", 14 "view",
// 15 "NONE"; lower is better among the places and among the medals) and the day's note.
//
// Threads: plain functions; any thread.

#include "game/script/value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelv::menu {

inline constexpr std::array<std::string_view, 16> kResults = {
    "1", "2", "3", "4", "5", "6", "7", "8", "abandon", "gold", "silver", "bronze", "red", "failed", "view", "NONE"};
inline constexpr std::array<std::string_view, 15> kNotes = {
    "1",          "2",          "3",          "4",          "5",          "6",
    "7",          "8",          "license_0b", "license_0a", "license_ib", "license_ia",
    "license_0s", "new_record_time", "NONE"};
inline constexpr std::uint32_t kNoResult = 15;
inline constexpr std::uint32_t kNoNote = 14;

// An integer's low 4 bits; nil 15; any other value's text form by exact match in `kResults`
// (15 for "NONE" and no match).
std::uint32_t result_number(const script::Value& value);
// An integer as it is; nil 14; any other value's text form by exact match in `kNotes`
// (14 for "NONE" and no match).
std::int32_t name_number(const script::Value& value);

// The position of a name in a table; none when absent.
template <std::size_t N>
std::optional<std::size_t> name_index(const std::array<std::string_view, N>& table, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == name) return i;
    return std::nullopt;
}
// The name at a position; the empty text beyond the table.
template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& table, std::uint64_t index) {
    return index < N ? table[index] : std::string_view();
}

} // namespace kelv::menu
