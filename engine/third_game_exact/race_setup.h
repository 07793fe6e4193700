#pragma once

// What an exact third-game race is built from: the caller fills a RaceSetup, the race reads
// it only while it is built (ExactRace). `program` and `database` are borrowed for the
// construction; `course` is shared; `event` and `config` must outlive the construction.
//
// Threads: a plain value.

#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/race_course.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_start.h"
#include "engine/third_game_exact/solo_recorders.h"
#include "engine/third_game_physics/sparks.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torv::data {
class CarDatabase;
}

namespace torv::sim::exact {

struct RaceSetup {
    const ProgramData* program = nullptr;
    const data::CarDatabase* database = nullptr;
    std::shared_ptr<const RaceCourse> course;
    std::span<const std::uint8_t> event;
    std::uint8_t course_category = 0;
    Conductor mode = Conductor::single_player;
    std::uint8_t flow_gate = 0;
    std::int32_t laps = 0;          // 0 or more replaces configuration byte 1
    std::int32_t start_type = 0;
    std::int32_t start_seconds = 0;
    std::int32_t battle_laps = 0;
    std::int32_t battle_wear = 0;
    std::uint32_t start_option = 0;
    std::int32_t battle_catch_up = 0;
    std::uint8_t endless = 0;       // bit 0 clears configuration bytes 1, 56 and 57
    std::uint8_t unjudged = 0;
    std::uint8_t no_records = 0;    // 1 clears them too
    std::uint32_t logger_times = 0;
    std::uint32_t logger_snapshots = 0;
    std::array<std::uint32_t, 4> best_splits{kNoTime, kNoTime, kNoTime, kNoTime};
    std::uint32_t best_lap = kNoTime;
    std::vector<EntryRecords> entry_records;
    std::array<std::uint32_t, 3> licence_limits{};
    std::uint8_t speed_unit = 0;
    std::uint32_t ghost_draw = 0;
    const RaceConfig* config = nullptr; // used instead of reading `event` when set
    std::vector<StartEntry> entries;
    std::uint8_t effects = 1;           // bit 0 also asks the Env0 block to hold every kind
    std::vector<std::vector<SparkPoint>> spark_points;
    std::array<std::uint32_t, 4> start_words{};
    std::uint8_t made_grid = 0;
    std::shared_ptr<SoloRecorders> recorders;
    std::int32_t ghost_car = -1;
    std::uint8_t ghost_hold = 0;
};

} // namespace torv::sim::exact
