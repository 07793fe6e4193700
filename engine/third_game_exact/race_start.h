#pragma once

// The race start's records in their least form: one car's start entry and the start's
// inputs. The race record stores and restores every entry field; the race start gives them
// their meaning.
//
// Threads: plain values.

#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/equipment.h"

#include <array>
#include <cstdint>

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
};

} // namespace torv::sim::exact
