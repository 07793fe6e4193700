#pragma once

// The record of the part fitted for a part kind, as the settings pages read it: a missing
// record, or a value that does not lie wholly within the record, reads as 0; wider values are
// little-endian. Internal to the settings-page rules.

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/goods.h"

#include <cstdint>
#include <span>

namespace torv::game::detail {

struct SettingRecord {
    std::span<const std::uint8_t> bytes;
    bool found = false;

    std::size_t size() const { return bytes.size(); }
    std::int32_t u8(std::size_t k) const { return k < bytes.size() ? bytes[k] : 0; }
    std::int32_t u16(std::size_t k) const {
        return k < bytes.size() && bytes.size() - k >= 2 ? bytes[k] | bytes[k + 1] << 8 : 0;
    }
};

// The record of the part in the kind's slot; missing for a kind without a slot or an id that
// names no row.
inline SettingRecord fitted_record(const data::CarDatabase& db, const data::Parts& parts, data::TableId kind) {
    const std::int32_t slot = data::part_slot(static_cast<std::int32_t>(kind));
    if (slot < 0) return {};
    const auto r = db.record(kind, parts[static_cast<std::size_t>(slot)]);
    return r ? SettingRecord{*r, true} : SettingRecord{};
}

// 64-bit arithmetic brought back into the signed 32-bit range.
inline std::int32_t saturate32(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

} // namespace torv::game::detail

#include "engine/third_game_exact/gear_generator.h"

#include <optional>

namespace torv::game::detail {

// The gear generator calls of the exact car description; a database record too short for
// their accessors counts as a car without generated ratios (logged).
std::optional<sim::GearGenerator> gear_generator(const data::CarDatabase& db, const data::Parts& parts);
bool apply_gear_slider(const data::CarDatabase& db, const data::Parts& parts, sim::CarSettings& settings);

} // namespace torv::game::detail
