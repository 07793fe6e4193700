#pragma once

// What it takes to play an exact third-game race again bit for bit: fingerprints, behaviour,
// the setup, every car's pad frames frame by frame, the recorded changes, the race flow's
// extra steps, the solo recorders and the final hash.
//
// A car's pad list stays empty while all its frames are empty; from its first non-empty
// frame on it holds every frame. A frame past a list reads as the empty frame.
//
// Threads: a plain value; copies share `recorders`.

#include "engine/sim/exact/program.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_physics/sparks.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_setup.h"
#include "engine/third_game_exact/race_start.h"
#include "engine/third_game_exact/solo_recorders.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace torv::sim::exact {

struct RaceChange {
    std::uint32_t frame = 0; // the frame before whose step it applies
    std::uint8_t kind = 0;   // 1..11
    std::uint8_t car = 0;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t value3 = 0;
    friend bool operator==(const RaceChange&, const RaceChange&) = default;
};

struct RaceRecord {
    struct Nested {
        std::uint32_t frame = 0; // the frame during whose step the flow asked for it
        std::vector<ThirdPadFrame> frames; // frame i for car i
    };

    std::uint64_t program_fingerprint = 0;
    std::uint64_t data_fingerprint = 0;
    Behaviour behaviour = own_behaviour(Program::ntsc_u);
    std::string name;
    std::uint8_t course_category = 0;
    Conductor mode = Conductor::single_player;
    std::uint8_t flow_gate = 0;
    std::int32_t laps = -1;
    std::int32_t start_type = 0;
    std::int32_t start_seconds = 0;
    std::int32_t battle_laps = 0;
    std::int32_t battle_wear = 0;
    std::uint32_t start_option = 0;
    std::int32_t battle_catch_up = 0;
    std::uint8_t endless = 0;
    std::uint8_t unjudged = 0;
    std::uint8_t no_records = 0;
    std::uint32_t logger_times = 0;
    std::uint32_t logger_snapshots = 0;
    std::array<std::uint32_t, 4> best_splits{kNoTime, kNoTime, kNoTime, kNoTime};
    std::uint32_t best_lap = kNoTime;
    std::vector<EntryRecords> entry_records;
    std::array<std::uint32_t, 3> licence_limits{};
    std::uint8_t speed_unit = 0;
    std::uint32_t ghost_draw = 0;
    RaceConfig config{};
    std::uint8_t effects = 1;
    std::array<std::uint32_t, 4> start_words{};
    std::uint8_t made_grid = 0;
    std::vector<StartEntry> entries;
    std::shared_ptr<SoloRecorders> recorders;
    std::int32_t ghost_car = -1;
    std::uint8_t ghost_hold = 0;
    std::vector<std::uint8_t> run_recording;
    std::vector<std::vector<SparkPoint>> spark_points;
    std::uint32_t frames = 0;
    std::vector<std::vector<ThirdPadFrame>> pads;
    std::vector<RaceChange> changes;
    std::vector<Nested> extra_steps;
    std::uint64_t hash = 0;

    ThirdPadFrame pad(int car, std::uint32_t frame) const;
    void add_change(RaceChange change);
    void add_frame(std::span<const ThirdPadFrame> cars);
    void add_nested(std::span<const ThirdPadFrame> cars);

    // A setup that plays this record's race: the given program, database and course, the
    // record's own configuration (so the record must outlive the race's construction) and
    // every other setup field from the record; the recorders are shared with it.
    RaceSetup setup(const ProgramData& program, const data::CarDatabase& database,
                    std::shared_ptr<const RaceCourse> course) const;
    // A new record of the setup's race, one empty pad list a car. Throws race_config's error
    // when the setup has neither a configuration nor an event record long enough.
    static RaceRecord of(const RaceSetup& setup, std::string name);

    // The "XRCD" file (race_record_file.h): version 8 when made_grid is 2, else 7.
    std::vector<std::uint8_t> serialize() const;
    // Versions 1 to 8; throws torv::FormatError at the first fault.
    static RaceRecord parse(std::span<const std::uint8_t> bytes);
};

// The record's run recording, or one rebuilt from car 0's pads through fresh recorders.
std::vector<std::uint8_t> run_recording_of(const RaceRecord& record);

} // namespace torv::sim::exact
