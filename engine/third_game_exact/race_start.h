#pragma once

// The race start's records and calls in their least form: one car's start entry, the
// start's inputs and result, the placing of the cars on the grid, the ranking, a car's nose
// progress, the course-out reset and a car's electric drive (car_start.h has the per-car
// start operations). The race record stores and
// restores every entry field; the race start gives them their meaning.
//
// start_cars calls the placer set by set_start_cars; with none set it gives every car a
// zero image and block and the order 0, 1, 2 ... (the grid is the race start's to build).
//
// Threads: plain values; set_start_cars may run at any time, and a start_cars that runs at
// the same time sees either placer.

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
    std::uint32_t word = 0;
    std::uint8_t flag = 0;
    std::uint32_t grid_slot = 0; // below kGridSlots
    std::array<std::uint32_t, 3> words_a{};
    std::uint8_t flag_a = 0;
    std::uint8_t flag_b = 0;
    std::array<std::uint32_t, 10> words_b{};
    std::array<std::uint8_t, 16> block{};
    std::uint8_t has_block = 0;
    friend bool operator==(const StartEntry&, const StartEntry&) = default;
};

struct StartRace {
    const data::CarDatabase* database = nullptr;
    const CourseQuery* course = nullptr;
    const AiCourse* ai_course = nullptr;
    const torv::course::DriverSets* driver_sets = nullptr;
    const ProgramData* program = nullptr;
    RaceConfig config{};
    WearParams wear{};
    std::uint8_t course_category = 0;
    std::uint8_t flow_gate = 0;
    std::int32_t start_type = 0;
    Conductor mode = Conductor::single_player;
    std::uint32_t option = 0;
    std::uint8_t pits = 0;
    std::array<std::uint32_t, 5> start_words{}; // the fourth is 48040 in a race
    std::uint8_t grid = 0;
    const CourseCollision* collision = nullptr;
    std::uint8_t level = 0; // computer-driver level: 1 and 2 pick the second and third driver set
};

struct StartResult {
    std::vector<std::vector<std::uint8_t>> images; // one kImageSize console car image a car
    std::vector<Car::Later> later;                 // one a car
    std::array<std::int32_t, kGridSlots> order{};  // the first race order
};

using StartCars = StartResult (*)(const StartRace& start, std::span<const StartEntry> entries);

StartResult start_cars(const StartRace& start, std::span<const StartEntry> entries);
// The placer start_cars calls; null restores the least form.
void set_start_cars(StartCars placer);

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
