#pragma once

// The short edition's cars: every car is an arcade entry, an item of an arcade class list
// named by its arcade car code. These functions find an entry's race at a level and its
// computer-driver settings, the open cars of a class, the car of a prize key, and build, add
// and re-equip garage cars.
//
// The arcade record of a code is the first arcade-car record of the database whose label is
// the code or "_" + the code. An equipment's 55 settings words become the 52 settings: words
// 0..7 as signed 16-bit values, 8..46 as they are, word 48 as setting 47, words 51..54 as
// settings 48..51 (words 47, 49 and 50 are dropped).
//
// Missing data gives "", none, an empty list, false or an unchanged car; nothing throws.
//
// Threads: the lookups only read; the garage functions change the car or career given.

#include "engine/third_game_career/ombrel_rules.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_exact/equipment.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torv::game {

struct OmbrelEntry {
    const VxData::ArcadeCar* car = nullptr; // owned by the career data
    std::uint64_t slot = 0;                 // the item's position in its class list
};

// The conversion described above.
sim::CarSettings ombrel_settings(const sim::exact::Equipment& equipment);
// The arcade record of a code, or null.
const data::CarVariant* ombrel_arcade_record(const data::CarDatabase& db, const std::string& code);

// The race of an entry named by its code or its car label at a level (clamped to 0..2).
std::string ombrel_car_race(const VxData& data, const std::string& code, const std::string& car, std::int32_t level,
                            bool dirt);
std::optional<std::array<std::uint8_t, 16>> ombrel_cpu_driver(const VxData& data, const std::string& code,
                                                              const std::string& car, std::int32_t level, bool dirt);
std::vector<OmbrelEntry> ombrel_open_cars(const VxData& data, const OmbrelRules& rules, const OmbrelState& state,
                                          const std::string& class_name, bool dirt);
const VxData::ArcadeCar* ombrel_key_car(const VxData& data, const OmbrelRules::Key& key);

// A garage car of the entry as it comes: stock equipment and settings, normal fit, zero wear.
std::optional<GarageCar> ombrel_new_car(const VxMode& mode, const std::string& code);
// The garage's car of the entry, added when missing; null when unknown or the garage is full.
GarageCar* ombrel_garage_car(VxMode& mode, const std::string& code, bool make_current);
// The arcade record labels of the class lists' items, at most 200.
std::vector<std::string> ombrel_garage_entries(const VxMode& mode);

// Fits one goods and refreshes the settings that belong to its part table.
bool ombrel_fit(const VxMode& mode, GarageCar& car, std::int32_t goods);
void ombrel_fit_normal(const VxMode& mode, GarageCar& car);
void ombrel_fit_custom(const VxMode& mode, GarageCar& car);
void ombrel_reset_custom(const VxMode& mode, GarageCar& car);
bool ombrel_car_normal(const VxMode& mode, const GarageCar& car);
bool ombrel_cvt(const VxMode& mode, const GarageCar& car);
// Tyre types: 1 kind 0, 2 kind 3, 0 kind 7, -1 every other kind.
std::int32_t ombrel_tire_position(const VxMode& mode, const GarageCar& car, bool rear);
bool ombrel_set_tire(const VxMode& mode, GarageCar& car, bool rear, std::int32_t type);
// The car's parts with the tyres a course asks for: dirt tyres (kind 12) on a category-2
// course, racing tyres (kind 11) on one of another category but 1 when asked.
data::Parts ombrel_race_parts(const VxMode& mode, const GarageCar& car, const std::string& course,
                              bool racing_tires);

} // namespace torv::game
