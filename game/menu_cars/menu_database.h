#pragma once

// The menus' view of the disc's car and race database: the SpecDb in the menus' language,
// the name tables and release of the disc's main program, the catalogue's car and course
// lists, the showroom and caches of spec rows and stock figures by car.
//
// Database codes are 64-bit: the kind in the upper 32 bits (0 GENERIC_CAR, 34 COURSE,
// 35 RACE, 38 ENEMY_CARS, other numbers part tables), the row id in the lower; -1 unknown.
// Every lookup answers none, -1 or the empty text when nothing is loaded.
//
// Notes through the Runtime: "the program's tables were not read: " and "no car
// database: ", each followed by the error's message.
//
// Threads: used by the thread of its Runtime (or of the catalogue owning it); no lock.

#include "game/db/spec_db.h"
#include "game/program/name_lists.h"
#include "game/mod_cars/mod_cars.h"
#include "game/program/program.h"
#include "game/sim/showroom.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class Runtime;
struct RuntimeConfig;

inline constexpr std::int64_t kKindCar = 0;
inline constexpr std::int64_t kKindCourse = 34;
inline constexpr std::int64_t kKindRace = 35;
inline constexpr std::int64_t kKindEnemyCars = 38;
// Races at this position of the RACE table or later have no race unit.
inline constexpr std::size_t kRaceUnits = 768;

// The database language name of a two-letter language code ("american" for others).
std::string database_language(std::string_view code);

class Database {
public:
    struct Paint {
        std::string name;
        std::array<std::uint8_t, 3> rgb{};
        std::array<std::uint8_t, 8> extra{};
        std::array<std::uint8_t, 16> block{};
    };

    struct Spec {
        bool valid = false;
        std::uint32_t power = 0;
        float torque = 0;
        std::string displacement_text;
        std::string engine_type_text;
        std::string valve_text;
        std::string engine_text;
        std::string power_text;
        std::string torque_text;
        std::int32_t drivetrain = 0;
        std::int32_t chassis_a = 0;
        std::int32_t chassis_b = 0;
        std::int32_t mass = 0;
        std::vector<Paint> paints;
    };

    Runtime* runtime = nullptr;
    std::unique_ptr<db::SpecDb> db;
    std::string language = "american";
    bool loaded = false;
    std::vector<db::CarEntry> cars;
    std::map<std::string, std::size_t, std::less<>> car_index;
    std::vector<db::CourseEntry> courses;
    ProgramTables tables;
    sim::Program program;
    std::map<std::string, Spec, std::less<>> specs;
    std::vector<std::weak_ptr<script::Module>> car_lists;
    // The label each garage slot was parked with in this run, by slot.
    std::map<std::size_t, std::string> parked_labels;
    std::unique_ptr<sim::Showroom> showroom_cache;
    std::map<std::string, std::optional<sim::ShowroomFigures>, std::less<>> stock;
    // How the database builds the mod cars and makers of the next load.
    db::ModBuilders mod_builders = db::standard_mod_builders();

    // Loads on the first call and again when the language maps to another database
    // language; a failed load is not retried. Returns `db`.
    db::SpecDb* get(const RuntimeConfig& config);

    const db::CarEntry* car(std::string_view label) const;
    std::optional<std::span<const std::uint8_t>> row(const std::string& table, std::string_view label);
    std::optional<std::span<const std::uint8_t>> car_row(std::string_view label) { return row("GENERIC_CAR", label); }
    const db::Labels* labels_of(std::int64_t kind);
    std::int64_t code(std::int64_t kind, std::string_view label);
    std::string label(std::int64_t code);
    std::int32_t race_unit(std::string_view label);
    // The program was identified (the showroom needs it).
    bool program_identified() const { return program.full_game && program.release_known; }
    sim::Showroom* showroom();
    std::optional<sim::ShowroomFigures> stock_showroom(const std::string& label);
    const Spec& spec(const std::string& label);
    // The named table; null when missing or malformed.
    const db::Table* table_of(const std::string& name);
    // The text at the index of the string pool; empty when either is missing.
    std::string pool_text(const char* pool, std::uint64_t index);

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Label to position in each label list, rebuilt when the list changes size or storage.
    struct LabelIndex {
        const void* storage = nullptr;
        std::size_t size = 0;
        std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> positions;
    };
    std::optional<std::uint32_t> id_of(const db::Labels& labels, std::string_view label);
    const db::Labels* list_of(std::int64_t kind);
    void fill_spec(const std::string& label, Spec& spec);

    std::map<const db::Labels*, LabelIndex> label_index_;
    // The label lists of the kinds asked for, found once a load.
    std::map<std::int64_t, const db::Labels*> kind_labels_;
    // The label list and table of the names asked for by `row`, found once a load.
    std::map<std::string, std::pair<const db::Labels*, const db::Table*>, std::less<>> named_;
};

// A peak engine-speed text the catalogue shows: not empty and not beginning with "-".
bool shown_speed(const std::string& text);
// A power in PS in a unit: console float product with the factor, truncated as the console
// does.
std::int32_t power_in_unit(float ps, float factor);
// A torque in hundredths of a unit: the torque × 100 rounded (halves away from zero), then a
// console float product with the factor, truncated. The sheet and the curve's peak both use it.
std::int32_t torque_in_unit(float torque, float factor);
// The catalogue power of a spec in a unit (`power_in_unit` of the spec's power).
std::int32_t catalogue_power(const Database::Spec& spec, float factor);
// The catalogue torque of a spec in hundredths of a unit (`torque_in_unit` of its torque).
std::int32_t catalogue_torque(const Database::Spec& spec, float factor);
// A peak engine-speed text with "rpm" once: a text that already ends in "rpm" (with or
// without a space) keeps its number and gets the unit back without the space.
std::string speed_text(std::string_view text);

} // namespace kelv::menu
