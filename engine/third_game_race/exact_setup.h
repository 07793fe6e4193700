#pragma once

// What an exact race needs before its first step: the disc's program data, decoded from
// "disc/.core.vx3" (ahead on a thread of its own, or on the spot and cached while the file's
// bytes stay the same), and what a race screen or the online side asks the field to race.
//
// Logs: INFO "Race: Pistaro 3 physics" after a decode, with " (this disc's own physics isn't
// supported yet)" for an unsupported core; WARN "Race: exact physics unavailable: %s" when a
// decode fails. exact_program_data hands out "the disc's program (CORE.VX3) cannot be read".
//
// Threads: one process-wide mutex guards the prepared decode and the cached program data;
// every program-data call may run on any thread, and the program data handed out is shared
// read-only. A prepared decode runs on a detached thread and is awaited outside the mutex.
// exact_course shares that mutex and holds it while it loads; a failed load keeps the cached
// course. The other car-source calls read the database only. ExactCarSource is a plain value.
//
// Car sources name an unknown car with "unknown car " + the label.

#include "engine/sim/exact/car_settings.h"
#include "engine/sim/exact/program_data.h"
#include "engine/third_game_cars/online_car.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/engine_condition.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/race_course.h"
#include "engine/third_game_exact/race_start.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace torv {
class Vfs;
}

namespace torv::race {

struct ExactCarSource {
    // A car label, a car variant label, or a variant label without its leading underscore.
    std::string label;
    // Present for a built car: the chosen parts in the car database's part-table order.
    std::optional<std::array<std::uint64_t, 27>> parts;
    // Present only with `parts`.
    std::optional<sim::CarSettings> settings;
    // -1 for none; else the letter index ('a' + index) of the variant's tyre pair to fit.
    std::int32_t tire_index = -1;
};

// The catalogue car a car, variant or underscore-less variant label stands for; empty for none.
std::string exact_base_car(const data::CarDatabase& database, const std::string& label);
std::optional<sim::exact::Equipment> exact_equipment(const data::CarDatabase& database, const ExactCarSource& source,
                                                     std::string* error);
// The source of an online car; condition, when given, receives its engine condition.
ExactCarSource exact_online_source(const data::CarDatabase& database, const game::OnlineCar& car,
                                   const std::string& course, sim::EngineCondition* condition);
// The course loaded from its bytes for the program, shared while bytes, name and program stay.
std::shared_ptr<const sim::exact::RaceCourse> exact_course(std::span<const std::uint8_t> bytes, const std::string& name,
                                                           const sim::exact::ProgramData& program);
// The cache key of a course: a word hash of the bytes folded with the name's FNV-1a.
std::uint64_t exact_course_key(std::span<const std::uint8_t> bytes, const std::string& name);
// The course row's category; 0 without a row of at least 9 bytes.
std::uint8_t exact_course_category(const data::CarDatabase& database, const std::string& course_label);
// The car's grid figure for ordering a grid (smaller is stronger), from its showroom build.
std::int32_t exact_grid_figure(const data::CarDatabase& database, const sim::exact::ProgramData& program,
                               const sim::exact::Equipment& equipment, bool shown_unit);
// More than three points on the stop line.
bool exact_has_pit_box(const sim::exact::RaceCourse& course);
// FNV-1a over the course bytes and every database row the entries' cars are built from.
std::uint64_t exact_data_fingerprint(const data::CarDatabase& database, std::span<const sim::exact::StartEntry> entries,
                                     std::span<const std::uint8_t> course_bytes);

enum class RaceCore : std::uint8_t { pistaro3 = 0 };

using ProgramDataPtr = std::shared_ptr<const sim::exact::ProgramData>;

// Starts decoding the file system's program file on a thread of its own; a missing or empty
// file, or a thread that cannot start, leaves the prepared decode as it was.
void prepare_program_data(const Vfs& vfs);
// Drops the prepared decode after it has finished.
void forget_program_data();
// The disc's program data, or null with the reason in error (when given).
ProgramDataPtr exact_program_data(const Vfs& vfs, std::string* error);
// The program data a recording with this fingerprint needs: data itself, its built-in-table
// copy, or null.
ProgramDataPtr record_program_data(const ProgramDataPtr& data, std::uint64_t fingerprint);
std::optional<RaceCore> race_physics(const sim::exact::ProgramData& data);
// Core 0 for the full game's three releases.
std::optional<RaceCore> online_rules(const sim::exact::ProgramData& data);
// The short edition's data as it is; the full game's on the built-in tables with the NTSC-U
// rules at 60 steps a second. Null for null.
ProgramDataPtr online_program_data(const ProgramDataPtr& data);
const char* race_core_name(RaceCore core);

// Tests only: the step from the program file's bytes to program data (it may throw); an
// empty function restores the image decode. Taken when a decode starts.
using ProgramDecoder = std::function<sim::exact::ProgramData(std::span<const std::uint8_t>)>;
void set_program_decoder(ProgramDecoder decoder);

} // namespace torv::race
