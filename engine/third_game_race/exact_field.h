#pragma once

// The exact race field inside the race library: the one `RaceField` over an exact race, its
// per-car slots, the player's car object and its lap source. Only the race library's own
// sources and tests include this header; everything else holds a `RaceField`.
//
// Threads: a field runs on the thread that owns it; no call locks.

#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_exact/exact_race.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_course.h"
#include "engine/third_game_exact/race_playback.h"
#include "engine/third_game_exact/race_record.h"
#include "engine/third_game_exact/race_setup.h"
#include "engine/third_game_exact/solo_recorders.h"
#include "engine/third_game_race/race_field.h"
#include "engine/third_game_race/race_vehicle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torv::race {

class ExactField;

// What the field presents of one race car, refreshed after every step.
struct CarSlot {
    std::string label;
    std::string model;
    sim::VehicleSetup setup;
    sim::VehicleFacts facts;
    sim::VehicleState state;
    sim::VehicleState prev_state;
    sim::VehicleTelemetry telemetry;
    float wall_impulse = 0;
    float car_impulse = 0;
    float last_impact = 0;
    double finish_time = -1;
};

// One remote (online) car as the network reports it.
struct RemoteSlot {
    bool retired = false;
    bool ghost = false;
    bool finished = false;
    bool has_pose = false;
    double finish_time = -1;
    double last_player_contact = -1e18;
    double last_contact = -1e18;
    sim::VehicleState state;
    sim::VehicleTelemetry telemetry;
};

// One car of the field's race presented as a vehicle; `step` runs the whole race one step.
class ExactPlayer final : public RaceVehicle {
public:
    const char* backend_name() const override;
    void step(const sim::ControlInputs& inputs, double frame_time) override;
    const sim::VehicleState& state() const override;
    const sim::VehicleSetup& setup() const override;
    float boost() const override;
    float brake_pedal() const override;
    const sim::VehicleTelemetry& telemetry() const override;
    std::optional<sim::VehicleFacts> facts() const override;
    std::int8_t gear_hint(bool& braking) const override;
    std::uint8_t driver_kind() const override;
    void set_pad(const PadState* pad) override;
    bool ai_take_over() override;
    void set_reverse_request(bool on) override;
    void set_engine_condition(const sim::EngineCondition& condition) override;
    sim::EngineCondition engine_condition() const override;
    float wall_impulse() const override;
    float car_impulse() const override;
    float last_impact() const override;

    const PadState* pad = nullptr;
    bool reverse_request = false;
    ExactField* field = nullptr;
    std::int32_t car = 0;

    // Runs in place of the race's own step when set: tests and benchmarks script a step.
    std::function<void(sim::exact::ExactRace&, std::span<const sim::exact::ThirdPadFrame>)> race_step;
    // A car's lap values before the step, and the crossing time its events gave it.
    struct Before {
        std::int16_t laps = 0;
        std::uint8_t sector = 0;
        std::uint8_t finished = 0;
        std::uint32_t x530 = 0;
    };
    struct CrossingTime {
        bool present = false; // a crossing event named the car
        bool timed = false;   // a time event followed it
        std::int32_t value = 0;
    };
    // Reused from step to step, so that a step allocates nothing once they have grown.
    std::vector<Before> before;
    std::vector<CrossingTime> crossing_times;
    // The presented car's slot and race car: an empty slot and null for a car the field lacks.
    const CarSlot& slot() const;
    const sim::exact::Car* race_car() const;
};

// The player's lap progress, read from race car 0 and the last step's crossings.
class ExactLaps final : public LapSource {
public:
    bool lap_completed() const override;
    std::int32_t laps_completed() const override;
    bool lap_started() const override;
    double current_lap_time(double now) const override;
    double last_lap_time() const override;
    double best_lap_time() const override;
    float lap_progress() const override;
    bool wrong_way() const override;
    std::vector<LapCrossing> lap_crossings() const override;
    double race_distance() const override;

    ExactField* field = nullptr;

    // Race car 0, or null before the field has a race with cars.
    const sim::exact::Car* car() const;
    // The course's lap length as a host float; 0 without a course query.
    float lap_length() const;
};

class ExactField final : public RaceField {
public:
    ExactField(const FieldConfig& config);
    ExactField(const ExactField&) = delete;
    ExactField& operator=(const ExactField&) = delete;
    ~ExactField() override;

    // True when the race is ready; on false `*error` (when given) holds the reason.
    bool build(const data::CarDatabase& database, std::string* error);
    void finish_build(const data::CarDatabase& database, const sim::exact::RaceSetup& race_setup,
                      const std::vector<std::string>& names, int opponent_count, int player_slot);

    // Car 0's and then every opponent's best lap, and the lap of its entry record.
    std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> best_laps() const;
    // The record standing for this race: the closed one once closed.
    std::shared_ptr<const sim::exact::RaceRecord> recording() const;
    bool close_recording();
    // -1 the player, -2 the second local player, else the opponent index.
    int slot_code(int car) const { return car == 0 ? -1 : car == 1 && humans > 1 ? -2 : car - first_opponent; }

    RaceVehicle& player() override;
    GridPose player_grid() const override;
    int opponents() const override;
    const std::string& opponent_label(int i) const override;
    const std::string& opponent_model(int i) const override;
    const sim::VehicleState& opponent_state(int i) const override;
    const sim::VehicleState& opponent_prev_state(int i) const override;
    const sim::VehicleSetup& opponent_setup(int i) const override;
    int opponent_laps(int i) const override;
    int opponent_lap_count(int i) const override;
    double race_time() const override;
    int player_position() const override;
    double player_finish() const override;
    double second_finish() const override;
    int contacts_last_tick() const override;
    const std::vector<std::string>& labels() const override;
    bool has_second() const override;
    void set_second_inputs(const sim::ControlInputs& inputs) override;
    void set_second_reverse(bool on) override;
    const sim::VehicleState& second_state() const override;
    const sim::VehicleState& second_prev_state() const override;
    const sim::VehicleSetup& second_setup() const override;
    GridPose second_grid() const override;
    float second_boost() const override;
    const sim::VehicleTelemetry* second_telemetry() const override;
    const sim::VehicleTelemetry* opponent_telemetry(int i) const override;
    std::optional<sim::VehicleFacts> second_facts() const override;
    std::optional<sim::VehicleFacts> opponent_facts(int i) const override;
    std::optional<sim::EngineCondition> opponent_condition(int i) const override;
    void set_second_pad(const PadState& pad) override;
    double tick_hz() const override;
    float opponent_brake(int i) const override;
    float opponent_car_impulse(int i) const override;
    float second_brake() const override;
    float second_wall_impulse() const override;
    float second_car_impulse() const override;
    float second_impact() const override;
    CarLaps second_laps() const override;
    CarLaps car_laps(int slot) const override;
    int second_position() const override;
    void set_laps(int laps) override;
    const std::vector<CarCrossing>& last_crossings() const override;
    std::vector<int> take_pit_entries() override;
    bool opponent_in_pits(int i) const override;
    std::uint8_t car_message(int which) const override;
    std::vector<PodNote> take_pod_notes() override;
    std::vector<Standing> standings() const override;
    bool opponent_remote(int i) const override;
    void set_remote_pose(int i, const RemoteCar::Pose& pose) override;
    void set_remote_finish(int i, double time) override;
    void set_remote_retired(int i) override;
    bool opponent_retired(int i) const override;
    std::vector<RemoteHit> take_remote_hits() override;
    double last_contact_with(int i) const override;
    double last_contact_between(int local, int remote) const override;
    double last_local_contact(int i) const override;
    void apply_opponent_impulse(int i, float x1, float z1, float x2, float z2) override;
    double remote_observed_finish(int i) const override;
    void apply_player_impulse(float x1, float z1, float x2, float z2) override;
    void set_remote_ghost(int i, bool on) override;
    bool opponent_ghost(int i) const override;

    // Copies of what the field was made from; `human`/`second_human` are the options'.
    FieldConfig config;
    ExactFieldOptions options;
    const ExactHuman& human() const { return options.human; }
    const ExactHuman& second_human() const { return options.second_human; }

    const data::CarDatabase* database = nullptr;
    std::shared_ptr<const sim::exact::ProgramData> program;
    sim::exact::PadConstants pad_constants{};
    std::shared_ptr<const sim::exact::RaceCourse> course;
    std::vector<CarSlot> cars;
    std::vector<sim::exact::ThirdPadFrame> frames;
    std::vector<std::string> labels_;
    std::vector<CarCrossing> crossings;
    std::vector<int> pit_entries;
    std::vector<PodNote> pod_notes;
    std::int32_t humans = 1;
    std::int32_t contacts = 0;
    std::int32_t first_opponent = 1;
    std::int32_t ghost_index = -1;
    std::shared_ptr<sim::exact::SoloRecorders> recorders;
    bool no_replay_check = false;
    bool analysis = false;
    bool live_telemetry = false;
    double countdown = 0;
    GridPose player_grid_{};
    GridPose second_grid_{};
    sim::ControlInputs second_inputs{.alt_pedals = 1};
    bool second_reverse = false;
    std::optional<PadState> second_pad;
    ExactPlayer player_;
    ExactLaps laps;
    std::int32_t first_remote = 1048576;
    std::vector<RemoteSlot> remotes;
    std::vector<RemoteHit> remote_hits;
    std::map<std::pair<int, int>, double> contact_times;
    sim::exact::RaceSetup setup;

    // The step's own state.
    bool lap_completed = false;
    double last_lap_time = -1.0;
    bool stepped = false;
    bool stopped = false;
    std::optional<bool> replay_matches;
    double step_ms = 0;
    std::int64_t steps = 0;

    // New races: the record being written; replays: the record played and its cursor.
    std::shared_ptr<sim::exact::RaceRecord> record;
    std::shared_ptr<const sim::exact::RaceRecord> replay;
    sim::exact::RacePlayback playback;
    std::shared_ptr<const sim::exact::RaceRecord> closed_recording;

    // Declared after the slots and before nothing it reads: destroyed first.
    std::unique_ptr<sim::exact::ExactRace> race;

    // The race configuration a new race reads instead of its event record, when asked for.
    sim::exact::RaceConfig race_config_{};
    // The two roads of `build` after the program data and the course are settled.
    bool build_replay(const data::CarDatabase& database, std::span<const std::uint8_t> course_bytes, std::string* error);
    bool build_race(const data::CarDatabase& database, std::span<const std::uint8_t> course_bytes, std::string* error);
};

// Allocates a field and builds it; none, with `*error` set when given, when it can't be built.
std::unique_ptr<RaceField> make_exact_field(const RaceTrack* track, const data::CarDatabase& database,
                                            const FieldConfig& config, std::string* error);

// A car model's spark emission points.
using SparkPointsOf = std::function<std::vector<sim::exact::SparkPoint>(const std::string& model)>;
// One list a name, from the model of the name's catalogue car (empty without one); empty for
// no `points`.
std::vector<std::vector<sim::exact::SparkPoint>> exact_spark_points(const data::CarDatabase& database,
                                                                    const std::vector<std::string>& names,
                                                                    const SparkPointsOf& points);

} // namespace torv::race
