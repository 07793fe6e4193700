#pragma once

// The race start's records and calls: one car's start entry, the start's inputs and result,
// the placing of the cars on the grid, the ranking, a car's nose progress, the course-out
// reset and a car's electric drive (car_start.h has the per-car start operations). The race
// record stores and restores every entry field; the race start gives them their meaning.
//
// start_cars refuses, before it builds any car, an entry list outside 1 to 32 ("race start: a
// race has 1 to 32 cars"), a race without its car database or program data ("race start: the
// race has no car database or no program data") and one without its course or AI course
// ("race start: the race has no course"). Its other errors, all std::runtime_error:
// "race start: free practice's grid slots must be 0 .. cars - 1", "race start: a grid slot
// outside the grid", "race start: the course's stop line has no pit box for the car",
// "race start: the flying start's line is not on the course"; the spec builder's, the
// parameter converter's and short program tables' errors pass through. No record is returned
// on any error.
//
// Threads: start_cars runs on the caller's thread over its inputs; set_start_cars may run at
// any time, and a start_cars that runs at the same time sees either placer.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/equipment.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::data {
class CarDatabase;
}
namespace torv::course {
struct DriverSets;
}
namespace torv::sim {
class CourseCollision;
}

namespace torv::sim::exact {

class CourseQuery;
class AiCourse;

inline constexpr std::uint32_t kGridSlots = 32;

struct StartEntry {
    Equipment equipment;
    std::uint32_t record_tag = 0; // console record bytes 12 to 15
    std::uint8_t player = 0;      // bit 0: a player's entry
    std::uint32_t grid_slot = 0;  // below kGridSlots; in free practice the running order
    std::int32_t pedal_style = 0;
    std::int32_t spec_option = 0;
    std::int32_t wheel_type = 0;
    std::uint8_t entry_flag_a = 0; // bit 0 clear: spec byte 265 cleared
    std::uint8_t entry_flag_b = 0; // bit 0 clear: spec byte 272 cleared
    // odometer, engine_wear, oil, dirt, x408[0..3]
    std::array<F, 8> condition{};
    std::uint32_t best_lap = 0;     // free practice: the best lap the car starts with (ms)
    std::int32_t driver_address = 0; // console record bytes 3788 to 3791
    std::array<std::uint8_t, 16> driver_overrides{}; // replace configuration bytes 12 to 27
    std::uint8_t driver_overrides_on = 0;
    friend bool operator==(const StartEntry&, const StartEntry&) = default;
};

struct StartRace {
    const data::CarDatabase* database = nullptr;
    const CourseQuery* course = nullptr;
    const AiCourse* ai_course = nullptr;
    const torv::course::DriverSets* driver_sets = nullptr; // null: program table 5
    const ProgramData* program = nullptr;
    RaceConfig config{};
    WearParams wear{};
    std::uint8_t drive_mode = 0; // 2: a player's entry driven by the computer; 3: also with the pad's values
    std::int32_t start_type = 0; // 3: a rolling start of a single race
    Conductor conductor = Conductor::single_player;
    std::int32_t handicap = 0; // battle start handicap in metres
    bool has_pits = true;
    std::int32_t car_count = 0; // set by start_cars
    std::array<std::uint32_t, 3> record_words{};
    std::int32_t record_offset = 0; // added to the second record word for record word 3792
    std::uint32_t slot_key = 0;
    std::uint8_t grid_mode = 0; // 0 own slots only; 1 made by the earlier rules; 2 by the current
    const CourseCollision* walls = nullptr; // null: no walls
    std::uint8_t level = 0; // 1 and 2 pick the second and third driver set, 255 counts as 0; the spec builder's course category
};

struct StartedCars {
    std::vector<std::vector<std::uint8_t>> images; // one kImageSize console car record a car
    std::vector<Car::Later> laters;                // one a car
    std::array<std::int32_t, kGridSlots> order{};  // order[p]: the car in place p; unused -1
};

using StartCars = StartedCars (*)(const StartRace& start, std::span<const StartEntry> entries);

// Builds every car of the race, in entry order, placed, ranked and stored as console records.
StartedCars start_cars(const StartRace& start, std::span<const StartEntry> entries);
// Builds the index-th car of the race into a console record; `later`, when given, gets its
// host-only values. `race.car_count` must be the race's number of cars.
std::vector<std::uint8_t> start_car(const StartRace& race, const StartEntry& entry, int index, Car::Later* later);
// A placer start_cars hands the start to instead (tests plug a grid in); null restores the
// race start. Returns the placer it replaces.
StartCars set_start_cars(StartCars placer);

// A stable insertion sort of the first cars.size() entries of `order` (at most 32): more
// laps less lap_base first; on equal laps two running cars by course progress (f3e4,
// further first), a running car before a finished one, two finished ones by the signed
// difference of their lap start times x530 (earlier first); ties keep their order. Each
// car's rank is then its place from 1. An order naming a car outside the span is left as
// it is.
void rank(std::span<Car> cars, std::array<std::int32_t, kGridSlots>& order);

void clear_course_out(Car& car);
// The course progress of the car's nose point, pos + p.body_front x fwd.
F nose_progress(const Car& car, const CourseQuery& course);
// An electric mod car's regeneration, when the equipment keeps the catalogue car's engine;
// all zero with no database, for any other car, or for a value no console float holds.
Electric electric_drive(const data::CarDatabase* database, const Equipment& equipment);

} // namespace torv::sim::exact
