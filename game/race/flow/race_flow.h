#pragma once

// The rules of a race, step by step: the start hold and the go signal, start-line crossings,
// laps, lap times, finishers and places. It reads only each car's course distance from the
// presented states. The race clock counts ticks of a third of a millisecond, 50 a step;
// distances inside a crossing are console floats (torv::ee), so crossing times come out as
// the console's; the place order uses host floats.
//
// Bad input: a step with another car count than `begin` does nothing; car indices out of
// range are ignored; a lap length of 0 or less (or NaN) counts no crossings. NaN distances
// give no host-side ordering trouble: such a car sorts as the least progressed.
//
// Threads: one flow is used by one thread at a time.

#include "game/sim/state/simulation.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {

// How a race starts. The event rows carry it as a number; a number outside the named ones
// has no hold and its clock runs from the first step.
enum class StartType : std::int32_t {
    // A standing start held `hold_seconds` × 60 steps (none when negative).
    kStandingTimed = 0,
    // Standing starts held 480 and 600 steps.
    kStandingShort = 1,
    kStanding = 2,
    // No hold: the clock runs from the first step.
    kAtOnce = 3,
    // Every car already moving; the clock starts when the first car takes the line.
    kOnTheMove = -1,
    // Moving at the event's start speed; each car is timed from its own first crossing.
    kOnTheMoveOwnTimes = -2,
};

// What ends a car's run. The licence rules carry it as a number (their `kind`); other numbers
// count crossings and laps only.
enum class RunMode : std::int32_t {
    // A race over laps.
    kLaps = 0,
    // A run that ends at `target_point`.
    kToPoint = 2,
    // Runs of `race_laps` crossings timed from the car's own start; the second also keeps lap times.
    kTimedCrossings = 3,
    kTimedLaps = 6,
};

// Ticks a step, the clock's ceiling and the time a negative or missing time counts as.
inline constexpr std::int64_t kTicksPerStep = 50;
inline constexpr std::int64_t kClockCeiling = 1'079'999'997;
inline constexpr std::int64_t kClockCeilingFrom = 1'079'999'947;
inline constexpr std::int64_t kNoTimeMs = 359'999'999;

struct FlowSetup {
    StartType start_type = StartType::kStanding;
    std::int32_t hold_seconds = 0;
    std::int32_t race_laps = 2;
    std::uint64_t player = 0;
    float lap_length = 0;
    bool own_start_times = false;
    std::vector<bool> line_taken;
    std::vector<float> start_marks;
    float target_point = -1;
    bool count_from_position = false;
    float start_point = -1;
    std::vector<std::int32_t> start_crossings;
    std::vector<std::uint8_t> timed_from_point;
    RunMode run_mode = RunMode::kLaps;
    bool clock_start = false;
    bool clock_start_also = false;
    bool finished_first = false;
    std::int64_t time_limit_ms = 0;
    std::vector<std::uint8_t> start_back;
    std::vector<std::int32_t> qualify_keys;
    std::uint32_t machine_test = 0;
};

// The hold before the go signal, in steps.
int start_hold_steps(StartType type, std::int32_t seconds);

// The crossings a car standing at `distance` starts with: 1 when it stands before any mark,
// before `point` (when that is 0 or more) or in the first half of the lap; 0 otherwise and
// for a lap length of 0 or less.
std::int32_t start_crossings_at(std::span<const float> marks, float lap_length, float point, float distance);

class RaceFlow {
public:
    struct CarRecord {
        std::int32_t crossings = 0;
        std::int32_t laps = 0;
        bool finished = false;
        std::int32_t finish_place = -1;
        std::int64_t finish_ticks = -1;
        std::int64_t line_ticks = -1;
        std::int64_t mark_ms = 0;
        std::int64_t start_ms = 0;
        std::uint8_t point_state = 0;
        std::uint8_t back_crossings = 0;
        std::int64_t last_lap_ms = -1;
        std::int64_t best_lap_ms = -1;
        float distance = 0;
    };

    struct Events {
        bool count_beep = false;
        bool go = false;
        bool clock_started = false;
        std::vector<std::uint64_t> lapped;
        std::vector<std::uint64_t> finished;
        bool player_finished = false;
        std::vector<std::uint64_t> started;
    };

    struct ResultRow {
        std::uint64_t car = 0;
        bool finished = false;
        std::int64_t time_ms = -1;
        std::int32_t laps_behind = 0;
        std::int64_t best_lap_ms = -1;
    };

    RaceFlow() = default;
    RaceFlow(const FlowSetup& setup, std::span<const CarState> cars);

    void begin(const FlowSetup& setup, std::span<const CarState> cars);
    Events step(std::span<const CarState> cars);
    // Another player's finish of `car` (refused for car 0 and for cars beyond the rows).
    void claim_finish(std::size_t car, std::int64_t ticks, std::int64_t best_ms);
    // Restarts the flow in the middle of a run: the car's laps become its crossings after the
    // start crossing (one lap completed at 2 crossings).
    void resume(std::size_t car, std::int32_t crossings, std::int64_t mark_ms, std::int64_t clock_ticks,
                float distance);
    void finish_now(std::size_t car, float fraction);

    std::int64_t run_ms(std::size_t car) const;
    std::int64_t lap_ms(std::size_t car) const;
    int lap_shown(std::size_t car) const;
    int place(std::size_t car) const;
    float progress(std::size_t car, const CarState& state) const;
    bool everyone_finished() const;
    std::vector<ResultRow> results() const;

    const FlowSetup& setup() const { return setup_; }

    bool go_request = false;
    std::vector<std::int64_t> claims;
    std::vector<CarRecord> cars;
    std::vector<std::uint64_t> order;
    std::vector<std::uint64_t> qualify_order;
    std::int32_t hold_left = 0;
    std::int32_t hold_steps = 0;
    std::int64_t clock = 0;
    bool clock_running = true;
    std::int32_t finishers = 0;
    std::int32_t player_finished_steps = -1;
    std::int32_t since_go = -1;

private:
    void cross(std::size_t i, float a, float b, Events& events);
    void start_car(std::size_t i, std::int64_t t_ms, Events& events);
    void end_car(std::size_t i, std::int64_t t, Events& events);
    void order_finishers();
    void sort_order(std::span<const CarState> cars);

    FlowSetup setup_;
    std::vector<float> keys_; // progress per car, for one sort
};

// Each car's 0-based place by time (a negative time counts as kNoTimeMs); equal times take
// consecutive places in index order.
std::vector<int> qualify_places(std::span<const std::int64_t> times_ms);
// The event race row's time limit (u16 minutes at bytes 24-25), in ms; 0 for a short row.
std::int64_t row_time_limit_ms(std::span<const std::uint8_t> row);
// "%c%d'%02d.%03d" of max(ms, 0): '+' with plus, else a space; minutes are not wrapped.
std::string result_time(std::int64_t ms, bool plus);

} // namespace kelv::race
