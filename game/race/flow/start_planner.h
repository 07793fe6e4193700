#pragma once

// Planning every car's start before a race runs: a grid place, or a place on a racing line
// some distance before or after the start line with a start speed; how many line crossings
// and backward crossings the race flow starts each car with; the racing line a car drives
// from its start; machine tests' distances and their speed text.
//
// A StartCourse holds what a course offers (road sections with grid places, road marks, the
// computer drivers' racing lines once made); set_race binds it to an event. Without a runway
// the lap length counts as 0. Program tables are read only when the full game's tables are
// there: the grid's line words at 0x620AD8 (six u32) and the machine tests' distances at
// 0x622490, 0x622494 and 0x622498 (f32). A failed start place falls back to the grid.
//
// Threads: a StartCourse is used by one thread at a time; the line predicates it hands out
// keep the lines alive and may be called from any one thread.

#include "engine/base/ee_float.h"
#include "game/course/runway.h"
#include "game/race/flow/race_flow.h"
#include "game/race/scenery/road_lists.h"
#include "game/race/flow/start_data.h"
#include "game/sim/session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::course {
struct AiData;
}
namespace kelv::sim {
struct Program;
class RoadGround;
}
namespace kelv::sim::ai {
struct CourseLines;
struct Tables;
}

namespace kelv::race {

inline constexpr std::uint32_t kGridLineWords = 0x620AD8;
inline constexpr std::uint32_t kGridLineSlots = 6;
inline constexpr std::uint32_t kMachineTestFirst = 0x622490;
inline constexpr std::uint32_t kMachineTestSecond = 0x622494;
inline constexpr std::uint32_t kMachineTestThird = 0x622498;
// The racing line starts are placed on, and the line a placed kind-1 car is freed on.
inline constexpr int kStartLine = 6;
inline constexpr int kStandingLine = 7;

struct StartRace {
    Conductor conductor = kConductorRace;
    RowStart row_start;
    const course::Runway* runway = nullptr;
    const RoadSection* section = nullptr;
    float section_metres = 0;
    const sim::ai::CourseLines* lines = nullptr;
    std::shared_ptr<const sim::ai::CourseLines> shared_lines; // what `lines` points at, when made here
    std::int32_t course_form = 0;
    std::vector<float> marks;
    float line_point = -1;
};

struct PlannedStart {
    std::int32_t kind = 0; // 0 grid, 1 to 5 on a racing line (2 rolling), 6 behind the line
    std::int32_t distance = 0;
    std::int32_t speed = 0;
    std::uint8_t side = 0;
    std::optional<sim::Entry::LineStart> line_start;
    std::optional<course::Runway::Place> grid_place;
};

class StartCourse {
public:
    // The sections and marks from the course file's road section bytes.
    StartCourse(std::shared_ptr<const course::Runway> runway, std::span<const std::uint8_t> road,
                std::int32_t course_form);
    StartCourse(std::shared_ptr<const course::Runway> runway, std::vector<RoadSection> sections,
                std::vector<float> road_marks, std::int32_t course_form);
    ~StartCourse();
    StartCourse(const StartCourse&) = delete;
    StartCourse& operator=(const StartCourse&) = delete;

    StartRace& set_race(Conductor conductor, std::span<const std::uint8_t> row, std::int64_t section_index);
    bool may_need_lines(std::size_t cars) const;
    void add_lines(const course::AiData& data, const sim::ai::Tables& tables);

    StartRace& race() { return race_; }
    const StartRace& race() const { return race_; }
    std::span<const RoadSection> sections() const { return sections_; }
    std::span<const float> road_marks() const { return road_marks_; }

private:
    std::shared_ptr<const course::Runway> runway_;
    std::vector<RoadSection> sections_;
    std::vector<float> road_marks_;
    std::shared_ptr<const sim::RoadGround> ground_;
    std::shared_ptr<const sim::ai::CourseLines> lines_;
    StartRace race_;
};

// One grid slot a car: the player last, the others in index order; a player index of n or
// more leaves every car in index order.
std::vector<std::int32_t> grid_places(std::size_t cars, std::size_t player);
// The event row's start type (byte 64 when 1 to 3, else the timed standing start) and hold
// seconds (byte 65); false and nothing written for a row of 65 bytes or fewer.
bool row_start(std::span<const std::uint8_t> row, StartType& type, std::int32_t& hold_seconds);

// The course's lap length; 0 without a runway.
float start_lap_length(const StartRace& race);
// Where on the start line a racing-line start at `distance` is looked for: the distance less
// whole laps (sign kept), at least 20 - lap, on a form-1 course at most the last mark - 20.
torv::ee::F start_line_distance(const StartRace& race, std::int32_t distance);
// Which side of the first grid place the second lies on: (A - B) across A's reversed heading.
torv::ee::F grid_line_side(const course::Runway::Place& a, const course::Runway::Place& b);
PlannedStart plan_start(const StartRace& race, std::size_t car, std::int64_t grid_index,
                        const std::optional<CarStart>& given);
int first_line(const StartRace& race, const PlannedStart& plan, bool on_line, std::int64_t grid_index,
               const sim::Program& program);
void put_start(sim::Entry& entry, const StartRace& race, const PlannedStart& plan, bool on_line,
               std::int64_t grid_index, const sim::Program& program);
int planned_crossings(const StartRace& race, const PlannedStart& plan, float distance);
int planned_back(const StartRace& race, const PlannedStart& plan, float distance);

// The machine test's target distance (-1 without tables) and its start marks.
std::pair<float, std::vector<float>> machine_test_course(const sim::Program& program, int test);
// Five characters (four digits with a '.' before the last, 0x7F for each digit below 0.1)
// and "km/h" or "mph".
std::string machine_speed_line(torv::ee::F speed, bool mph);

} // namespace kelv::race
