#pragma once

// A database record read as the console's car code reads it: a byte past the end of the
// record, or any byte of a missing record, reads as 0; wider values are put together from
// such bytes, little-endian. Internal to the exact car description.

#include "engine/third_game_data/car_database.h"

#include <cstdint>
#include <span>

namespace torv::sim::detail {

struct PartRecord {
    std::span<const std::uint8_t> bytes;
    bool found = false;

    std::size_t size() const { return bytes.size(); }
    std::uint8_t b(std::size_t k) const { return k < bytes.size() ? bytes[k] : 0; }
    std::uint16_t u16(std::size_t k) const { return static_cast<std::uint16_t>(b(k) | b(k + 1) << 8); }
    std::int16_t s16(std::size_t k) const { return static_cast<std::int16_t>(u16(k)); }
    std::uint32_t u32(std::size_t k) const { return u16(k) | static_cast<std::uint32_t>(u16(k + 2)) << 16; }
    std::uint64_t u64(std::size_t k) const { return u32(k) | static_cast<std::uint64_t>(u32(k + 4)) << 32; }
};

// The record of that id, whatever the id (0 included).
inline PartRecord part_record(const data::CarDatabase& db, data::TableId table, std::uint64_t id) {
    const auto r = db.record(table, id);
    return r ? PartRecord{*r, true} : PartRecord{};
}

// The record of a slot's part; missing when the slot is empty.
inline PartRecord slot_record(const data::CarDatabase& db, const data::Parts& parts, std::size_t slot) {
    if (parts[slot] == 0) return {};
    return part_record(db, data::kCarPartTables[slot], parts[slot]);
}

} // namespace torv::sim::detail
