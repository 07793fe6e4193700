#pragma once

// The third game's race field as a race screen holds it: one object that owns a whole exact
// race (the player's car, an optional second local player, the computer-driven opponents, a
// ghost car and remote online cars), steps it through the player's car object and answers
// the screen's questions. Its records, the configurations a field is built from, and the
// free functions of the grid and the event start.
//
// Cars are the race's, in its order: the player (index 0), the second local player (1, when
// there are two), a ghost car after the local players when the race has one, the opponents,
// and the remote cars last. Reports that mix all cars name a car by its slot code: -1 the
// player, -2 the second local player, otherwise its opponent index (its car index minus the
// index of the first opponent).
//
// `create` never throws for a bad configuration: it returns none with a message. The guarded
// opponent queries (label, model, states, set-up, telemetry, facts, car impulse, observed
// finish, laps, lap count, brake, engine condition, in the pits) throw std::out_of_range for a
// car that does not exist. The second player's answers with one local player are neutral.
//
// Threads: a field runs on the thread that owns it; no call locks.

#include "engine/input/control_inputs.h"
#include "engine/input/pad_state.h"
#include "engine/sim/exact/program.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/engine_condition.h"
#include "engine/third_game_exact/race_record.h"
#include "engine/third_game_exact/snapshot.h"
#include "engine/third_game_exact/solo_recorders.h"
#include "engine/third_game_physics/sparks.h"
#include "engine/third_game_race/exact_setup.h"
#include "engine/third_game_race/lap_crossing.h"
#include "engine/third_game_race/remote_car.h"
#include "engine/third_game_race/vehicle_records.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::data {
class CarDatabase;
struct Event;
} // namespace torv::data

namespace torv::race {

// Named by `create` for the fourth game's track; the exact field takes none.
class RaceTrack;
class RaceVehicle;

// One local player's car and driving settings.
struct ExactHuman {
    ExactCarSource car;
    std::int32_t pedal_style = 0;
    std::uint8_t wheel_type = 0;  // bit 0: a steering wheel; non-zero: the pedal curves
    std::uint8_t pad_option = 0;  // bit 0: the console's pad reading without host refinements
    std::uint8_t entry_flag_a = 1;
    std::uint8_t entry_flag_b = 1;
    sim::EngineCondition condition;
    float dirt = 0;
};

// Everything the exact core itself needs; the field keeps its own copy.
struct ExactFieldOptions {
    std::shared_ptr<const sim::exact::ProgramData> program; // required
    sim::Program rules = sim::Program::ntsc_u;               // followed when `rules_set`
    bool rules_set = false;
    std::shared_ptr<const std::vector<std::uint8_t>> course_data;
    std::string course;
    sim::exact::Conductor conductor = sim::exact::Conductor::single_player;
    std::uint8_t flow_byte = 0;
    std::uint8_t machine_switch_0 = 0; // bit 0: no lap count
    std::uint8_t machine_switch_2 = 0; // 1: no lap count
    std::int32_t laps = -1;            // negative: the event's
    ExactHuman human;
    ExactHuman second_human;
    std::shared_ptr<const sim::exact::RaceRecord> replay;       // played back instead of racing
    std::shared_ptr<const sim::exact::RaceRecord> ghost_record; // its car joins as a ghost
    std::array<std::uint32_t, 5> reference_times{359999999u, 359999999u, 359999999u, 359999999u, 359999999u};
    std::array<std::uint32_t, 3> test_values{};
    std::uint8_t machine_switch_1 = 0;
    std::uint8_t race_switch = 0;
    std::uint8_t shadow_car = 0;    // free run, bit 0: a second car built like the player's
    std::uint8_t shadow_switch = 0; // free run: the ghost switch when that car is added
    std::uint8_t recorder_flag = 0;
    std::shared_ptr<sim::exact::SoloRecorders> free_run_recorders;
    std::uint8_t logger_switch = 0;
    std::uint8_t logger_record = 0;
    std::shared_ptr<const sim::exact::RaceRecord> replay_ghost;
    std::uint8_t analyse_replay = 0;
    std::shared_ptr<const std::vector<std::map<int, sim::exact::Snapshot>>> snapshots;
    std::function<std::vector<sim::exact::SparkPoint>(const std::string& model)> spark_points;
};

// The options followed by the choices of the race around the player.
struct FieldConfig : ExactFieldOptions {
    struct Remote {
        std::string label;
        std::int32_t grid_slot = 0;
        ExactCarSource car; // an empty label falls back to `label`
        sim::EngineCondition condition;
        std::array<std::uint8_t, 17> driver_overrides{}; // 16 bytes and a flag byte
    };

    std::string event;
    std::vector<std::string> opponents; // empty: the event's
    std::int32_t opponent_count = 0;
    std::uint8_t made_grid = 0;
    std::uint8_t grid_by_figure = 0;
    std::uint8_t power_unit = 0;
    std::vector<std::string> opponent_events;
    std::uint8_t event_config = 0;
    std::vector<ExactCarSource> opponent_cars;
    std::vector<std::array<std::uint8_t, 17>> driver_overrides;
    std::int32_t rubber_band = 0;
    float handicap = 0;
    std::uint8_t wear = 0;
    std::vector<Remote> remotes;
    std::int32_t player_slot = -1; // negative: behind the opponents
    std::vector<std::int32_t> practice_grid;
    std::vector<std::int32_t> target_times;
};

struct EventStart {
    std::int32_t start_type = 2;
    std::int32_t laps = 0;
    std::int32_t field_size = 0;
    float speed = 0;
    double time_limit = 0; // seconds
    float offset = 0;
    double countdown = 10.0; // seconds
};

// A local car where it stands on the grid after the build.
struct GridPose {
    sim::Vec3 position;
    sim::Quat rotation;
};

// The lap record of one car; the empty record answers a car that does not exist.
struct CarLaps {
    std::int32_t completed = 0;
    bool started = false;
    bool lap_flag = false;
    double lap_time = 0;
    double spare = -1;
    double best_lap = -1;
    double distance = 0;
    double record_best = -1;
    double record_time = 0;
    bool finished = false;
};

class RaceField {
public:
    struct Standing {
        std::int32_t car = 0; // slot code
        bool finished = false;
        double finish_time = 0;
        std::int32_t laps = 0;
        double distance = 0;
    };
    struct CarCrossing {
        std::int32_t slot = 0;
        LapCrossing crossing;
    };
    struct PodNote {
        std::int32_t slot = 0;
        std::int32_t note = 0; // 0 a stop note, 1 disqualified for missed stops
    };
    struct RemoteHit {
        std::int32_t remote = 0; // opponent index of the remote car
        std::int32_t local = 0;  // -1 the player, else the local car's opponent index
        float a = 0, b = 0, c = 0, d = 0;
    };

    // Null `track` (the exact field reads none); `database` outlives the field; `error`, when
    // given, receives the reason there is no field.
    static std::unique_ptr<RaceField> create(const RaceTrack* track, const data::CarDatabase& database,
                                             const FieldConfig& config, std::string* error);

    virtual ~RaceField();

    virtual RaceVehicle& player() = 0;
    virtual GridPose player_grid() const = 0;
    virtual int opponents() const = 0;
    virtual const std::string& opponent_label(int i) const = 0;
    virtual const std::string& opponent_model(int i) const = 0;
    virtual const sim::VehicleState& opponent_state(int i) const = 0;
    virtual const sim::VehicleState& opponent_prev_state(int i) const = 0;
    virtual const sim::VehicleSetup& opponent_setup(int i) const = 0;
    virtual int opponent_laps(int i) const = 0;
    virtual int opponent_lap_count(int i) const = 0;
    virtual double race_time() const = 0;
    virtual int player_position() const = 0;
    virtual double player_finish() const = 0;
    virtual double second_finish() const = 0;
    virtual int contacts_last_tick() const = 0;
    virtual const std::vector<std::string>& labels() const = 0;
    virtual bool has_second() const = 0;
    virtual void set_second_inputs(const sim::ControlInputs& inputs) = 0;
    virtual void set_second_reverse(bool on) = 0;
    virtual const sim::VehicleState& second_state() const = 0;
    virtual const sim::VehicleState& second_prev_state() const = 0;
    virtual const sim::VehicleSetup& second_setup() const = 0;
    virtual GridPose second_grid() const = 0;
    virtual float second_boost() const = 0;
    virtual const sim::VehicleTelemetry* second_telemetry() const = 0;
    virtual const sim::VehicleTelemetry* opponent_telemetry(int i) const = 0;
    virtual std::optional<sim::VehicleFacts> second_facts() const = 0;
    virtual std::optional<sim::VehicleFacts> opponent_facts(int i) const = 0;
    virtual std::optional<sim::EngineCondition> opponent_condition(int i) const = 0;
    virtual void set_second_pad(const PadState& pad) = 0;
    virtual double tick_hz() const = 0;
    virtual float opponent_brake(int i) const = 0;
    virtual float opponent_car_impulse(int i) const = 0;
    virtual float second_brake() const = 0;
    virtual float second_wall_impulse() const = 0;
    virtual float second_car_impulse() const = 0;
    virtual float second_impact() const = 0;
    virtual CarLaps second_laps() const = 0;
    virtual CarLaps car_laps(int slot) const = 0;
    virtual int second_position() const = 0;
    virtual void set_laps(int laps) = 0;
    virtual const std::vector<CarCrossing>& last_crossings() const = 0;
    virtual std::vector<int> take_pit_entries() = 0;
    virtual bool opponent_in_pits(int i) const = 0;
    // Of the second car when `which` is 2, else of the player's.
    virtual std::uint8_t car_message(int which) const = 0;
    virtual std::vector<PodNote> take_pod_notes() = 0;
    virtual std::vector<Standing> standings() const = 0;
    virtual bool opponent_remote(int i) const = 0;
    virtual void set_remote_pose(int i, const RemoteCar::Pose& pose) = 0;
    // The first report wins.
    virtual void set_remote_finish(int i, double time) = 0;
    virtual void set_remote_retired(int i) = 0;
    virtual bool opponent_retired(int i) const = 0;
    virtual std::vector<RemoteHit> take_remote_hits() = 0;
    virtual double last_contact_with(int i) const = 0;
    virtual double last_contact_between(int local, int remote) const = 0;
    virtual double last_local_contact(int i) const = 0;
    virtual void apply_opponent_impulse(int i, float x1, float z1, float x2, float z2) = 0;
    virtual double remote_observed_finish(int i) const = 0;
    virtual void apply_player_impulse(float x1, float z1, float x2, float z2) = 0;
    virtual void set_remote_ghost(int i, bool on) = 0;
    virtual bool opponent_ghost(int i) const = 0;
};

// True when `first` ranks ahead of `second`: more completed laps; at equal laps the car
// that has not finished when only one has; both finished, the smaller finish time; else the
// larger distance. Equal keys rank neither ahead.
bool ranks_ahead(const RaceField::Standing& first, const RaceField::Standing& second);

// Reads at most the event record's first 500 bytes; a shorter record gives the defaults
// (start type 2, a countdown of 10 s) with the event's laps and field size.
EventStart event_start(const data::Event& event);

// Weight per power, truncated toward zero; 2147483647 for a power below 1. Smaller is stronger.
std::int32_t vx_grid_figure(int weight, int power);

// Each car's grid place from 0 in the given order: the number of cars with a strictly
// smaller figure, or the next free place above it; of equal figures the earlier starts ahead.
std::vector<int> vx_grid_places(std::span<const std::int32_t> figures);

} // namespace torv::race
