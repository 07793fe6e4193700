#pragma once

// What the exact simulation knows of one third-game car before its spec is built: the car's
// database id, the id of every fitted part by database table and 55 settings words, in the
// layout of the console's own equipment record.
//
// The console equipment record (little-endian, at least 464 bytes; bytes 8..23, 232..239 and
// 460..463 are not read): 0 car id; 24 + 8n the part ids of tables 0, 1, 3, 6, 13, 17, 18,
// 21, 28, 29, 2, 4, 5, 7, 8, 9, 10, 11, 12, 14, 15, 16, 20, 19, 23, 22 (n = 0..25); 240 + 4k
// settings word k. Tables 24..27 are not in it and stay 0.
//
// The 272-byte car variant record: 0 the variant's id, 8 the base car's id, 16 + 8s the part
// of slot s, then settings bytes from 232 (see kVariantWords in equipment.cpp).
//
// Errors: `equipment_image` throws torv::FormatError "car equipment record too short" under
// 464 bytes; `course_tires` throws "read past end of buffer" for a tyre record too short while
// it scans (under 16 bytes, or under 17 with the car's id). Database exceptions pass through.
// No operation changes the database.
//
// Threads: every call reads the database only; any thread.

#include "engine/sim/exact/car_settings.h"
#include "engine/third_game_data/car_database.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::sim::exact {

inline constexpr std::size_t kEquipmentParts = 30;
inline constexpr std::size_t kSettingsWords = 55;
inline constexpr std::size_t kEquipmentRecordSize = 464;
inline constexpr std::size_t kVariantRecordSize = 272;

// Settings words: 0..7 the ratios' low 16 bits, 8..46 settings fields 8..46, 48 the
// traction-control level (field 47), 50 a torque scale override (only a variant sets it),
// 51..54 the stability-control levels (fields 48..51); 47 and 49 are not set.
struct Equipment {
    std::uint64_t car = 0;
    std::array<std::uint64_t, kEquipmentParts> part{}; // by TableId 0..29; 0 = none
    std::array<std::uint32_t, kSettingsWords> settings{};
    friend bool operator==(const Equipment&, const Equipment&) = default;
};

Equipment make_equipment(const data::CarDatabase& db, const std::string& label, const data::Parts& parts,
                         const CarSettings& settings);
Equipment equipment_image(std::span<const std::uint8_t> record);
// The stock settings clamped into the ranges the parts' records give; a clamped gear slider
// or final drive regenerates the ratios when the gear record asks for generated ones.
Equipment stock_equipment(const data::CarDatabase& db, const std::string& label, const data::Parts& parts);
Equipment variant_equipment(const data::CarDatabase& db, const data::CarVariant& variant);
std::vector<std::uint8_t> variant_record(const data::CarDatabase& db, const std::string& label,
                                         const std::string& base_label, const data::Parts& parts);
// Fits the tyres of the car's own that suit course category 1, or 2 (a dirt course); true
// when it changed the equipment.
bool course_tires(const data::CarDatabase& db, Equipment& equipment, std::uint8_t category);

namespace detail {
// The own id (u64 at 0) of the first record of the tyre table whose car id (u64 at 8) is `car`
// and whose compound (byte 16) is `compound`; 0 when none. Throws as `course_tires` does.
std::uint64_t find_car_tire(const data::CarDatabase& db, data::TableId table, std::uint64_t car, std::uint8_t compound);
} // namespace detail

} // namespace torv::sim::exact
