#pragma once

// One race's simulation: every car's record, the course's ground and walls, and the tables
// read from the console program. Built once from race entries (or from labels on a disc for
// the tool) and then only stepped. Construction places each car at its start and lets the
// field settle under the hold unless a car starts moving.
//
// Two models: the fourth game's rules (`rules_on`, a full-edition program) and the Forelap
// edition's model over the course's VXRW road.
//
// Construction throws std::runtime_error with one of: "session: no road", "session: no cars",
// "session: " + the program's note + "; this release is not supported yet", "session: no
// start place is on the road", "session: Forelap's tables are not in this build; this release
// is not supported yet", "session: a Forelap race needs its course's VXRW road", "session: a
// car without a chassis or an engine"; `open` also "session: no course " + label, "session: "
// + label + " is not a course", "session: the course " + label + " has no road", "session: no
// car " + label. Errors of the database, program and parsers pass through. A throw releases
// everything built so far.
//
// Outside values (entries come from saves, peers and recordings): NaN and infinite speeds and
// distances, any grid place, explicit places with NaN coordinates and any equipment bytes are
// safe; every per-car list is sized once to the entry count.
//
// Threads: one thread at a time; nothing here takes a lock.

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/race_inputs.h"
#include "game/course/runway.h"
#include "game/race/simulation.h"
#include "game/sim/collide/body.h"
#include "game/sim/collide/walls.h"
#include "game/sim/equipment.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/param_block.h"
#include "game/sim/program_tables.h"
#include "game/sim/record.h"
#include "game/sim/road_ground.h"
#include "game/sim/rules/chassis.h"
#include "game/sim/rules/moods.h"
#include "game/sim/rules/start.h"
#include "game/sim/rules/tables.h"
#include "game/sim/spec.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv {
class Disc;
}
namespace kelv::db {
class SpecDb;
}

namespace kelv::sim {

struct Program;

using Follow = std::function<bool(torv::ee::F)>;

struct Entry {
    struct LineStart {
        std::int32_t kind = 0; // 3: no start speed
        torv::ee::F x, z, y;   // the host position is (x, y, -z)
        torv::ee::F angle;
        std::int32_t segment = -1;
        std::int32_t speed = 0; // km/h
        std::uint8_t mode = 0;
        Follow follow;
    };

    Equipment equipment;
    bool pedal_choice = true;
    std::int32_t pedal_style = -1;
    std::array<bool, 3> aid_flags{true, true, false};
    std::optional<std::array<std::uint8_t, 32>> condition;
    std::int32_t grid_place = -1;
    float start_speed = 0;                                          // m/s
    float start_distance = std::numeric_limits<float>::quiet_NaN(); // m
    std::optional<course::Runway::Place> place;
    std::int32_t start_kind = 0;
    std::optional<LineStart> line_start;
    Follow line_follow;
    std::uint8_t setup_byte = 0;
    std::int8_t driver = 0;
    bool fuel_flag = false;
};

// What the database says of a course: kind 2 and 3 loose surfaces.
struct CourseRow {
    std::uint8_t kind = 0;
    std::uint8_t pad = 0;
};

std::optional<CourseRow> course_row(db::SpecDb& db, const std::string& label);

// The start speed byte of an entry: km/h, clamped to 0..255, rounded half away from zero.
std::uint8_t start_speed_byte(const Entry& entry);

class Session : public race::Simulation {
public:
    struct Options {
        std::int32_t settle_steps = 120;
        std::array<std::uint8_t, 128> rule_block{};
    };

    // The per-car record beside the car: ground bytes, shift buttons, contacts and what
    // publishing keeps.
    struct Extra {
        std::array<std::uint8_t, 4> ground_flags{};
        std::array<std::uint8_t, 4> ground_material{};
        std::uint8_t shift_up = 0, shift_down = 0;
        float contact_strength = 0;
        std::uint8_t contact_kind = 0;
        std::int32_t contact_other = -1;
        std::array<float, 2> hit{};
        std::int32_t segment_hint = -1;
        float lap_distance = 0;
        std::uint8_t lap_set = 0;
        std::array<float, 4> spin{};
        std::array<float, 4> rest{};
        std::array<std::uint8_t, 4> rest_set{};
        std::array<std::uint8_t, 4> ground_lost{};
    };

    struct Pose {};
    struct Emission {};
    struct ForelapNear {};

    Session();
    Session(db::SpecDb& db, const Program& program, std::shared_ptr<const course::Runway> runway,
            std::span<const Entry> entries, std::optional<CourseRow> course, const Options* options);
    ~Session() override;

    static std::unique_ptr<Session> open(Disc& disc, const std::string& course, std::span<const std::string> cars);
    // The same, reading the disc's program with other tables in place of the shipped ones
    // (for tests).
    static std::unique_ptr<Session> open(Disc& disc, const std::string& course, std::span<const std::string> cars,
                                         const TableSpec& tables);

    void step(std::span<const race::CarInput> inputs, float seconds) override;
    std::span<const race::CarState> cars() const override { return states; }
    void release_start(int car) override;

    // One fixed step of all cars; `hold` marks a held step.
    void step_once(std::span<const race::CarInput> inputs);
    void publish(std::size_t car);

    void setup(std::size_t car, const course::Runway::Place& place, std::int32_t kind, float speed, bool fuel,
               const Entry::LineStart* line, std::int8_t driver, std::uint8_t setup_byte, const Follow& follow);
    void place(std::size_t car, const course::Runway::Place& place, bool standing, std::int32_t segment,
               const torv::ee::F* heading);
    rules::SetupHooks pose_hooks(std::size_t car);

    // The start places found on the road, with the road's height.
    const std::vector<course::Runway::Place>& kept_places() const { return kept_; }

    std::shared_ptr<const course::Runway> runway;
    std::shared_ptr<const RoadGround> road;
    std::unique_ptr<torv::sim::exact::CourseGround> course_ground;
    std::unique_ptr<torv::sim::exact::CourseQuery> course_query;
    std::shared_ptr<const torv::sim::exact::ProgramData> program_data;
    torv::sim::exact::RaceInputs race_inputs;
    std::vector<torv::sim::exact::Car> sim_cars; // the cars (`cars()` is their presented states)
    std::shared_ptr<collide::Walls> walls;
    std::vector<collide::Body> bodies;
    std::vector<collide::CarIn> car_ins;
    std::vector<Extra> car_extras;
    std::vector<sim::Extra> extras;
    std::vector<rules::WheelLayout> wheel_layouts;
    std::vector<rules::SpeedTables> speed_tables;
    std::vector<std::optional<torv::sim::exact::Aids>> aids;
    std::vector<std::optional<std::array<torv::ee::F, 3>>> aid_strengths;
    std::uint8_t bump_surface = 0;
    torv::ee::F course_length;
    rules::MoodTables mood_tables{};
    std::vector<std::array<std::uint8_t, 32>> pad_mail;
    torv::ee::F pad_saved;
    std::vector<std::optional<torv::ee::F>> line_headings;
    std::vector<std::optional<torv::ee::F>> attitude_headings;
    rules::Tables rules_tables{};
    rules::StartTables start_tables;
    std::vector<std::uint32_t> start_holds;
    std::vector<std::uint8_t> start_speeds;
    std::int32_t countdown = 0;
    bool hold = false;
    bool rules_on = false;
    bool wear_on = false;
    bool japan = false;
    std::optional<forelap::Tables> forelap_tables;
    std::vector<forelap::CarPart> car_parts;
    std::vector<forelap::FeelPart> feel_parts;
    forelap::FeelTables forelap_feel;
    forelap::SlideTables forelap_slide;
    forelap::ForceTables forelap_force;
    forelap::AidTables forelap_aid;
    forelap::StepTables forelap_step;
    std::vector<forelap::SpeedTables> forelap_speed;
    std::unique_ptr<forelap::Collision> collision;
    std::vector<Spec> specs;
    std::vector<Equipment> equipments;
    std::vector<ParamBlock> params;
    std::vector<race::CarState> states;
    std::vector<std::string> notes;
    torv::Vu0Random random;
    bool dirt = false;
    std::uint8_t course_kind = 0;
    std::uint8_t course_pad = 0;
    std::uint8_t pit_rule = 1;
    float step_accumulator = 0;
    std::uint64_t step_count = 0;
    std::int32_t settled = 0; // the settling steps construction ran
    std::vector<std::size_t> posed;
    std::vector<Pose> poses;
    // Members the step, controls and memory use, zero or empty here. Nothing fills the hit
    // rules yet, so no penalty is judged.
    rules::HitRules hit_rules{};
    short judge_count = 0;
    std::vector<std::uint8_t> pit_hold_marks;
    std::vector<std::uint8_t> shown_records;
    std::vector<std::array<torv::ee::F, 2>> steer_forces;
    std::vector<std::array<std::uint8_t, 2>> near_pairs;
    std::vector<Emission> emissions;
    std::vector<collide::Hit> contacts;
    torv::Vu0Random flaps_random;
    std::array<std::uint8_t, 128> condition_record{};
    ForelapNear forelap_near;
    bool laps_flag = false;

private:
    void choose_place(std::size_t i, const Entry& e);
    void place_car(std::size_t i, const course::Runway::Place& place, bool standing, std::int32_t segment,
                   const torv::ee::F* heading);
    void forelap_moving_starts(std::span<const Entry> entries);

    std::vector<course::Runway::Place> kept_;
    std::uint8_t first_surface_ = 0, first_flags_ = 0;
};

} // namespace kelv::sim
