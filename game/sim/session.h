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
#include "game/program/program_tables.h"
#include "game/sim/collide/body.h"
#include "game/sim/collide/walls.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/record/equipment.h"
#include "game/sim/record/param_block.h"
#include "game/sim/record/record.h"
#include "game/sim/record/spec.h"
#include "game/sim/record/wheel_layout.h"
#include "game/sim/rules/aid_tables.h"
#include "game/sim/rules/chassis.h"
#include "game/sim/rules/feel.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/moods.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/proximity.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/start.h"
#include "game/sim/rules/tables.h"
#include "game/sim/state/simulation.h"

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

// The pad frame of an input without recorded bytes. `shift_bits` holds the buttons of the
// last converted step (bit 0 shift-up, bit 1 shift-down) and takes this step's, so a held
// button asks for one shift.
rules::PadFrame pad_frame(const race::CarInput& input, std::uint8_t& shift_bits);

class Session : public race::Simulation {
public:
    struct Options {
        std::int32_t settle_steps = 120;
        std::array<std::uint8_t, 128> rule_block{};
    };

    // The per-car record beside the car: what publishing keeps, the ground bytes of the road
    // contact, the last shift buttons and the contact results of the collision pass.
    struct Extra {
        std::int32_t segment_hint = -1;
        std::int32_t quad_hint = -1; // the course distance's quad of the last step
        float lap_distance = 0;
        std::uint8_t lap_set = 0;
        std::array<std::uint8_t, 4> ground_flags{};
        std::array<std::uint8_t, 4> ground_material{};
        std::uint8_t shift_bits = 0; // bit 0 shift-up, bit 1 shift-down, as last converted
        std::array<float, 4> spin{};
        std::array<float, 4> rest{};
        std::array<std::uint8_t, 4> rest_set{};
        std::array<std::uint8_t, 4> ground_lost{};
        float contact_strength = 0;
        std::uint8_t contact_kind = 0; // 0 none, 1 wall, 2 another car
        std::int32_t contact_other = -1;
        std::array<float, 2> hit{}; // the strongest hit of kind 0, and of the other kinds
    };

    // A pose taken from another session, applied by the next step.
    struct Pose {
        bool pending = false;
        torv::sim::exact::Car car{};
        sim::Extra extra{};
        Extra record{};
        std::vector<rules::TireEmit> emissions;
    };
    // An offset and turn of a posed car's presented state.
    struct Shown {
        std::array<float, 3> offset{};
        float angle = 0;
    };
    // One car of the saved state, owned by the caller.
    struct Memory {
        torv::sim::exact::Car car{};
        sim::Extra extra{};
        Extra record{};
        collide::Body body{};
        rules::PadMail pad_mail{};
        std::uint32_t flaps_random = 0;
        std::int32_t countdown = 0;
        std::uint64_t step_count = 0;
        std::optional<ParamBlock> params;
        // The published count of start-line crossings, so a rewound car does not count a
        // crossing twice.
        std::int32_t crossings = 0;
        // A Forelap race's share: the car part, feel part, collision body and the flaps' generator.
        forelap::CarPart car_part{};
        forelap::FeelPart feel_part{};
        torv::sim::collide::exact::Body forelap_body{};
        torv::Vu0Random forelap_random;
    };
    // A contact point of a car's hit: the car, the hit's word after its strength, and its
    // point figures (the first, the second negated, the third, the fourth negated).
    struct ContactPoint {
        std::int32_t car = 0;
        std::int32_t word = 0;
        std::array<float, 4> point{};
    };
    using ForelapNear = torv::sim::exact::Proximity;
    using InputHook = std::function<void(std::size_t, race::CarInput&)>;
    using AfterCollision = std::function<void()>;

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

    // One fixed step of all cars. Cars past the span take the default input; the input hook
    // sees each car's input copy, the after-collision callable runs after the collision pass.
    void step_once(std::span<const race::CarInput> inputs, const InputHook& input_hook = {},
                   const AfterCollision& after_collision = {});
    // The same step with the field held.
    void hold_once(std::span<const race::CarInput> inputs, const InputHook& input_hook = {},
                   const AfterCollision& after_collision = {});
    // Writes car's presented state; the index must be valid.
    void publish(std::size_t car);

    // The step sets: the full edition's model, the Forelap edition's, or neither (the cars
    // only meet the ground). step_once runs the one the session's tables choose.
    enum class StepSet { full, forelap, plain };
    StepSet step_set() const;

    // The stages of the step.
    void chassis(std::size_t car);
    void ground_contact(torv::sim::exact::Car& car, Extra& record);
    void collide();
    // The collision pass's halves: the bodies and car inputs from the cars (a posed car one
    // step behind), then the cars, hit rules, contacts and contact records from the bodies and
    // hits the collision step left.
    void load_bodies();
    void read_bodies();
    void take_pose(std::size_t car);

    // Per-car controls and queries; a bad index does nothing (queries answer 0 or false).
    void set_crossings(std::size_t car, int n);
    int crossings(std::size_t car) const;
    void set_rank(std::size_t car, int rank);
    int penalty_seconds(std::size_t car) const;
    bool count_rolling(std::size_t car);
    void set_start_delay(std::size_t car, unsigned steps);
    void set_pit_hold(std::size_t car, std::uint16_t steps);
    bool held_to_pace(std::size_t car) const;
    // Whether a computer driver drives the car (its record's driver kind is 1).
    bool computer_driven(std::size_t car) const;
    // Whether the race's tyre gauge shows: the event's wear rules or the program's heat rules
    // are on.
    bool tire_display() const;
    // Each wheel's wear or heat level (front left, front right, rear left, rear right), -128
    // for each wheel of a car the session does not have.
    std::array<std::int8_t, 4> tire_levels(std::size_t car) const;
    void place_standing(std::size_t car, torv::ee::F a, torv::ee::F b, torv::ee::F c, torv::ee::F d);
    void stop_in_box(std::size_t car, torv::ee::F heading);
    void face(std::size_t car, torv::ee::F heading);
    std::array<std::uint8_t, 32> condition(std::size_t car) const;
    void set_fuel(std::size_t car, torv::ee::F fuel);
    void set_wear_rules(const std::uint8_t* event_bytes, bool flag, const Program& program);
    void new_tire(std::size_t car, int wheel);
    int gear_for_speed(std::size_t car, torv::ee::F speed) const;
    void change_tires(std::size_t car, const Spec& spec, const Program& program, unsigned kinds);
    void retune_tires(std::size_t car, const Program& program, unsigned kinds);
    void reload_tires(std::size_t car, const Program& program);
    void set_line_heading(std::size_t car, torv::ee::F heading, std::optional<std::uint8_t> mode);
    void set_driver_aids(std::size_t car, const torv::sim::exact::Aids& aids, const std::array<torv::ee::F, 3>& strengths);

    // Car memory, poses and moved cars; a bad index does nothing. Cars and extras from outside
    // are taken as given (a rewind resumes bit for bit) unless their gear or a wheel's surface
    // lies outside the record's tables (indices_in_range): then restore and load_moment do
    // nothing.
    void save(std::size_t car, Memory& out) const;
    void restore(std::size_t car, const Memory& in);
    void load_moment(std::size_t car, const torv::sim::exact::Car& state, const sim::Extra& extra);
    void set_posed(std::size_t car, bool posed);
    void pose(std::size_t car, const Session& other, std::size_t other_car);
    void set_shown(std::size_t car, const Shown& shown);
    void set_ghost(std::size_t car, bool ghost);
    std::unique_ptr<Session> solo(std::size_t car) const;
    void apply_impulse(std::size_t car, float px, float py, float jx, float jy);
    void settle_moved(std::size_t car, torv::sim::exact::Vec3 old_position);

    void setup(std::size_t car, const course::Runway::Place& place, std::int32_t kind, float speed, bool fuel,
               const Entry::LineStart* line, std::int8_t driver, std::uint8_t setup_byte, const Follow& follow);
    void place(std::size_t car, const course::Runway::Place& place, bool standing, std::int32_t segment,
               const torv::ee::F* heading);
    rules::SetupHooks pose_hooks(std::size_t car);

    // The start places found on the road, with the road's height.
    const std::vector<course::Runway::Place>& kept_places() const { return kept_; }

    // Per-car controls the race sets between steps.
    struct CarControls {
        std::vector<std::optional<std::array<torv::ee::F, 3>>> aid_strengths;
        torv::ee::F pad_saved;
        std::vector<std::optional<torv::ee::F>> line_headings;
        std::vector<std::optional<torv::ee::F>> attitude_headings;
        std::vector<std::uint32_t> start_holds;
        std::vector<std::uint8_t> start_speeds;
        std::vector<std::uint8_t> pit_hold_marks;
        std::vector<std::array<std::int16_t, 2>> steer_forces;
        std::vector<std::uint8_t> line_modes;
    };
    // What the presented states take from posed cars.
    struct Published {
        std::vector<std::uint8_t> posed; // one flag per car once a car is posed
        std::vector<Pose> poses;
        std::vector<Shown> shown_records;
    };
    // The race's rules beside the rule tables: aid limits, moods, the start, hits, pits and
    // the course's rule figures.
    struct RuleState {
        std::uint8_t bump_surface = 0;
        // The race's aid limits; each car's pace speed is written before its aid step.
        rules::AidRace aid_race;
        rules::MoodTables mood_tables{};
        rules::StartTables start_tables;
        bool dirt = false;
        std::uint8_t course_pad = 0;
        forelap::PitRule pit_rule;
        // The event's hit rules (take_race_rules).
        rules::HitRules hit_rules{};
        short judge_count = 0;
        bool laps_flag = false;
        // The grip below which the pit stops count a tyre as worn; 0 until the wear rules give one.
        torv::ee::F wear_grip_limit;
    };
    // The step's per-car inputs, aid strengths, proximity views, emissions and collision
    // results, kept so a step allocates nothing, and the time left over for the next step.
    struct StepWork {
        float step_accumulator = 0;
        std::vector<collide::CarIn> car_ins;
        rules::NearPairs near_pairs{};
        std::vector<rules::TireEmit> emissions;
        std::vector<race::CarInput> step_inputs;
        std::vector<const std::array<torv::ee::F, 3>*> step_strengths;
        std::vector<rules::NearCar> step_near;
        std::vector<ContactPoint> contacts;
        std::vector<collide::Hit> hits;
        std::vector<forelap::Collision::Contact> forelap_contacts;
        std::vector<collide::Hit> forelap_hits;
    };
    // The Forelap edition's model: its tables, each car's car and feel parts, its generator
    // and proximity.
    struct ForelapModel {
        std::optional<forelap::Tables> forelap_tables;
        std::vector<forelap::CarPart> car_parts;
        std::vector<forelap::FeelPart> feel_parts;
        rules::FeelTables forelap_feel;
        rules::SlideTables forelap_slide;
        forelap::ForceTables forelap_force;
        forelap::AidTables forelap_aid;
        forelap::StepTables forelap_step;
        std::vector<rules::SpeedTables> forelap_speed;
        torv::Vu0Random forelap_random;
        ForelapNear forelap_near;
        std::unique_ptr<forelap::Collision> collision;
    };

    std::shared_ptr<const course::Runway> runway;
    std::shared_ptr<const RoadGround> road;
    std::unique_ptr<torv::sim::exact::CourseGround> course_ground;
    std::unique_ptr<torv::sim::exact::CourseQuery> course_query;
    std::shared_ptr<const torv::sim::exact::ProgramData> program_data;
    torv::sim::exact::RaceInputs race_inputs;
    std::vector<torv::sim::exact::Car> sim_cars; // the cars (`cars()` is their presented states)
    std::shared_ptr<collide::Walls> walls;
    std::vector<collide::Body> bodies;
    std::vector<Extra> car_extras;
    std::vector<sim::Extra> extras;
    std::vector<rules::WheelLayout> wheel_layouts;
    std::vector<rules::SpeedTables> speed_tables;
    std::vector<std::optional<torv::sim::exact::Aids>> aids;
    torv::ee::F course_length;
    std::vector<rules::PadMail> pad_mail;
    rules::Tables rules_tables{};
    std::int32_t countdown = 0;
    bool hold = false;
    bool rules_on = false;
    bool wear_on = false;
    bool japan = false;
    std::vector<Spec> specs;
    std::vector<Equipment> equipments;
    std::vector<ParamBlock> params;
    std::vector<race::CarState> states;
    std::vector<std::string> notes;
    torv::Vu0Random random;
    std::uint8_t course_kind = 0;
    std::uint64_t step_count = 0;
    std::int32_t settled = 0; // the settling steps construction ran
    std::uint32_t flaps_random = 0;
    // Per car: the race world's count of backward start-line crossings (0 beyond the list).
    std::vector<std::uint8_t> back_crossings;
    // The race's rule block the race world hands over; the grip class it sets lives in
    // rules_tables.class_grip, where the tyre step reads it.
    std::array<std::uint8_t, 26> race_rule_bytes{};
    CarControls controls;
    Published published;
    RuleState rule_state;
    StepWork step_work;
    ForelapModel forelap_model;

private:
    // Queries the road at `point` from the record's road cell and fills the ground record as
    // the road contact does (its miss byte when nothing is hit); true on a hit.
    static bool road_record(const RoadGround& road, bool japan, const torv::ee::F* point,
                            torv::sim::exact::Ground& g, GroundHit& hit);
    void step_full(std::span<const race::CarInput> inputs, const InputHook& input_hook,
                   const AfterCollision& after_collision);
    void step_forelap(std::span<const race::CarInput> inputs, const InputHook& input_hook,
                      const AfterCollision& after_collision);
    void step_plain(std::span<const race::CarInput> inputs, const InputHook& input_hook,
                    const AfterCollision& after_collision);
    void choose_place(std::size_t i, const Entry& e);
    void place_car(std::size_t i, const course::Runway::Place& place, bool standing, std::int32_t segment,
                   const torv::ee::F* heading);
    void forelap_moving_starts(std::span<const Entry> entries);

    std::vector<course::Runway::Place> kept_;
    std::uint8_t first_surface_ = 0, first_flags_ = 0;
};

} // namespace kelv::sim
