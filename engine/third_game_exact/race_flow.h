#pragma once

// The records the third game's race flow shares: the inputs of one flow step, the flow's
// state with its per-car lap records and stop zone, the display and recorder events and the
// gap table, with the time units every flow step uses.
//
// Times are unsigned milliseconds, kNoTime meaning none. The race clock counts thirds of a
// millisecond and stops at kClockStop.
//
// Threads: plain values and free functions.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/moods.h"
#include "engine/sim/exact/program.h"
#include "engine/third_game_exact/snapshot.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace torv::sim::exact {

class CourseQuery;

inline constexpr std::uint32_t kNoTime = 359999999;
inline constexpr std::uint32_t kClockStop = 1079999997;
inline constexpr int kHudMessages = 18;
inline constexpr int kFlowCars = 32;
inline constexpr std::size_t kLapHistory = 1000;
inline constexpr int kListedSectorTimes = 8;

// Clock units a step adds: 60 at 50 steps a second, 50 at any other rate.
constexpr std::uint32_t clock_units(const Behaviour& behaviour) { return behaviour.steps_per_second == 50 ? 60 : 50; }
// The same as a console float: 60.0 or 50.0.
constexpr F clock_units_f(const Behaviour& behaviour) {
    return behaviour.steps_per_second == 50 ? ee::constants::kSixty : ee::constants::kFifty;
}
// A clock value as milliseconds.
constexpr std::uint32_t clock_ms(std::uint32_t clock) { return clock / 3; }

// The solo block of the race flow inputs.
struct SoloInputs {
    bool lap_recorded = true;
    std::uint32_t best_recorded = kNoTime;
    bool has_ghost = false;
    std::uint32_t ghost_lap = kNoTime;
    const Snapshot* ghost_start = nullptr;
    const Snapshot* best_start = nullptr;
    std::uint8_t best_to_ghost = 1;
};

struct RaceFlowInputs {
    std::uint8_t conductor = 0;
    const CourseQuery* course = nullptr;
    F split_line;
    std::int32_t start_count = 0;
    std::int32_t start_type = 0;
    std::int32_t race_laps = 0;
    std::uint8_t flying_start = 0;
    std::uint8_t event_laps = 0;
    std::uint8_t finish_kind = 0;
    std::uint16_t time_limit = 0;
    std::uint8_t flow_gate = 0;
    std::array<std::uint32_t, kHudMessages> hud_messages{};
    std::array<F, 4> machine_sectors{};
    std::uint8_t endless = 0;
    std::uint8_t no_records = 0;
    std::uint8_t unjudged = 0;
    bool logger_times = false;
    bool logger_snapshots = false;
    std::array<std::uint32_t, 3> licence_limits{};
    std::array<std::int32_t, kFlowCars> logger_inputs{};
    std::array<bool, kFlowCars> logger_flags{};
    MoodTables moods;
    std::uint8_t speed_unit = 0;
    SoloInputs solo; // as the solo recorders give it
    Behaviour behaviour = own_behaviour(Program::ntsc_u);
};

// The release the race follows under a rule.
inline int release(const RaceFlowInputs& inputs, Rule rule) { return static_cast<int>(inputs.behaviour.follows(rule)); }

struct EntryRecords {
    std::uint32_t no_history = 0;
    std::uint32_t laps = 0;
    std::uint32_t dropped = 0;
    std::uint32_t total = 0;
    std::vector<std::uint32_t> history; // oldest first, at most kLapHistory
    std::array<std::uint32_t, 4> best_splits{kNoTime, kNoTime, kNoTime, kNoTime};
    std::uint32_t best_lap = kNoTime;
    std::array<std::uint32_t, 4> splits{kNoTime, kNoTime, kNoTime, kNoTime}; // sector slots 0..3
    std::uint32_t last_lap = kNoTime;   // slot 4
    std::uint32_t best_clean = kNoTime; // slot 5
    F top_speed;                        // slot 969
    std::map<int, std::uint32_t> extra; // any other slot s under 4572 + 4 s
    friend bool operator==(const EntryRecords&, const EntryRecords&) = default;
};

struct StopZone {
    std::uint8_t active = 0;
    std::array<std::uint8_t, kFlowCars> stops{}; // counting up to 255
    F start;
    F length;
    std::int32_t cars = 0; // entries of the per-car points below that may be used
    // Each car's stop point (by index) as its braking plan last placed it: x and y in plan axes
    // and its course distance.
    std::array<F, kFlowCars> x{};
    std::array<F, kFlowCars> y{};
    std::array<F, kFlowCars> distance{};
    friend bool operator==(const StopZone&, const StopZone&) = default;
};

struct RecorderEvent {
    std::uint8_t kind = 0; // 0 lap ends, 1 lap time, 2 lap to best, 3 best to ghost, 4 ghost restarts, 5 new lap
    std::uint32_t word = 0;
    std::uint32_t value = 0;
    std::uint8_t flag = 0;
    Snapshot state;
};

struct RaceFlow {
    std::uint32_t clock = 0;
    std::uint16_t run_on = 0;
    std::int32_t licence_grade = -2;
    std::uint32_t licence_time = kNoTime;
    std::int32_t ghost_pending = 0;
    std::int32_t new_record = 0;
    std::array<std::uint32_t, 4> best_splits{kNoTime, kNoTime, kNoTime, kNoTime};
    std::uint32_t best_lap = kNoTime;
    std::vector<EntryRecords> entries;
    std::array<std::array<std::uint32_t, kListedSectorTimes>, 4> sector_times = all_no_time();
    std::array<std::int16_t, 4> sector_lap{-1, -1, -1, -1};
    std::array<std::uint8_t, 4> sector_count{};
    std::array<std::uint8_t, 4> sector_shown{};
    std::array<std::array<std::int8_t, kListedSectorTimes>, 4> sector_cars{};
    std::vector<std::map<int, Snapshot>> logger;
    std::vector<RecorderEvent> recorder_events;
    StopZone stop_zone;

    static constexpr std::array<std::array<std::uint32_t, kListedSectorTimes>, 4> all_no_time() {
        std::array<std::array<std::uint32_t, kListedSectorTimes>, 4> t{};
        for (auto& row : t) row.fill(kNoTime);
        return t;
    }
};

struct RaceEvent {
    std::int32_t kind = 0;
    std::int32_t car = 0;
    std::int32_t target = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t value = 0;
    F real;
    friend bool operator==(const RaceEvent&, const RaceEvent&) = default;
};

// Appends an event; the fields not given stay 0.
inline void push_event(std::vector<RaceEvent>& events, int kind, int car = 0, int target = 0, std::int32_t value = 0,
                       int a = 0, int b = 0) {
    RaceEvent e;
    e.kind = kind;
    e.car = car;
    e.target = target;
    e.a = a;
    e.b = b;
    e.value = value;
    events.push_back(e);
}

// Row i, column j: race_gap of car j against car i; the diagonal is never written.
struct GapMatrix {
    std::array<std::array<std::int8_t, kFlowCars>, kFlowCars> codes{};
    std::array<std::array<F, kFlowCars>, kFlowCars> gaps{};
};

// The event packed for the display, and the bits of that word that carry data.
std::uint32_t display_word(const RaceEvent& event);
std::uint32_t display_bits(int kind);

} // namespace torv::sim::exact
