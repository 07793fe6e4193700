#pragma once

// A console race recording run again in the simulation: the recording's event on its course
// with its cars, started as the event starts them, then driven step by step by the recorded
// pad records (car 0) and the computer drivers (the others). Car 0 is the recording's first
// entry. With the recording's mode a B-Vex run, car 0 is a B-Vex driver steered by the
// recorded mail: kind 5 overtaking on or off, kind 4 a pace level (at most 4), kind 6 the pit
// request; a mail whose first byte is set is car 0's pit order, B-Vex run or not.
//
// Without the course's drivers' file ("crs/<code>.ad") there are no computer drivers and no
// pit stops: the other cars stand, a B-Vex car 0 stands too and its mail does nothing. A solo
// run ("RaceSolitaire", "RaceFreeRun") whose first recorder carries a recorder state starts
// car 0 where the state puts it, unless the state's snapshot fails the record's index check:
// then it starts from its grid.
//
// Construction throws std::runtime_error "the recording has no entries or no controls", "the
// recording's event is not in the database", "no course " + code, "the course has no road";
// the program, course file and session pass their own errors out.
//
// Threads: one thread at a time. The SpecDb and the Disc must outlive the race.

#include "game/race/flow/demo_run.h"
#include "game/race/flow/race_flow.h"
#include "game/race/flow/start_planner.h"
#include "game/sim/state/simulation.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/pit_stops.h"
#include "game/program/program.h"
#include "game/sim/session.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv {
class Disc;
}
namespace kelv::db {
class SpecDb;
}

namespace kelv::race {

// The recording's mail kinds that steer a B-Vex car 0 (the mail's fifth byte; the sixth is
// the value).
inline constexpr std::uint8_t kMailPace = 4;
inline constexpr std::uint8_t kMailOvertake = 5;
inline constexpr std::uint8_t kMailPit = 6;
inline constexpr std::int32_t kMaxRecordedPace = 4;

// Whether a recorded run came out as recorded, from car 0's lap times: with car 0 finished,
// its run time (or, when negative, its last lap) equals the recorded run time; unfinished,
// its last lap does; or the recorded laps add up to it. A recorded best lap that is not
// negative must also be the best of the laps compared. No lap times are never exact.
bool exact_run(std::span<const std::int64_t> lap_times, std::uint64_t recorded_laps, bool finished,
               std::int64_t run_ms, std::int32_t recorded_run_ms, std::int32_t recorded_best_ms);

class RecordedRace {
public:
    struct Parts {
        std::shared_ptr<const sim::Program> program;
        std::unique_ptr<StartCourse> start_course;
        std::unique_ptr<sim::Session> session;
        std::unique_ptr<sim::ai::Field> field;
        std::unique_ptr<sim::ai::PitStops> pit_stops;
        std::vector<CarInput> inputs;
        bool bvex = false;
        std::int32_t pace = 3;
        // The event's row as the race uses it (arcade rules applied).
        std::vector<std::uint8_t> row;
    };

    RecordedRace(Disc& disc, db::SpecDb& db, sim::ai::DemoRun run);
    // The same, reading the disc's program with other tables in place of the shipped ones
    // (for tests); the spec must outlive the race.
    RecordedRace(Disc& disc, db::SpecDb& db, sim::ai::DemoRun run, const sim::TableSpec& tables);
    RecordedRace(const RecordedRace&) = delete;
    RecordedRace& operator=(const RecordedRace&) = delete;
    ~RecordedRace();

    void step();

    sim::Session& session() { return *parts->session; }
    const sim::Session& session() const { return *parts->session; }
    sim::ai::Field* field() { return parts->field.get(); }
    const sim::ai::Field* field() const { return parts->field.get(); }

    // Car 0's run time once it has finished; else -1.
    std::int64_t total_ms() const;
    bool exact() const;
    // The steps the recording lasts: ceil(pad records x 60 / its rate).
    std::uint64_t recorded_steps() const;

    sim::ai::DemoRun run;
    std::string course;
    std::unique_ptr<Parts> parts;
    RaceFlow flow;
    std::uint64_t step_count = 0;
    std::vector<std::int64_t> lap_times;
    std::uint64_t recorded_laps = 0;

private:
    void build(Disc& disc, db::SpecDb& db, sim::Program program);
    void release(std::size_t car);
    void take_flow();
};

} // namespace kelv::race
