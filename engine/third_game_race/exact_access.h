#pragma once

// What only the exact race field has, for the layers around a race (online play, the data
// logger, replays, the HUD). Every function first asks whether the field is the exact field;
// for any other field it does nothing and gives the neutral answer (null, empty, false, 0).
//
// Nothing here throws for a bad argument: car indices outside the field's slots or the race's
// cars give the neutral answer. `exact_shadow` logs WARN "Online: no prediction for %s (%s)"
// when the prediction race cannot be built and answers null.
//
// Threads: the thread that owns the field.

#include "engine/net/snapshot.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/exact_race.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_record.h"
#include "engine/third_game_exact/snapshot.h"
#include "engine/third_game_exact/solo_recorders.h"
#include "engine/third_game_race/race_field.h"
#include "engine/third_game_race/race_vehicle.h"
#include "engine/third_game_race/vehicle_records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torv::race {

// One car's dashboard figures.
struct CarDisplay {
    float speed_kmh = 0;
    float rpm = 0;
    float rev_limit = 0;
    float shift_rpm = 0; // the set-up's, or 500 below the rev limit when it has none
    std::int32_t gear = 0;
    float steer = 0;     // the car's steering percentage over -100
    float throttle_pedal = 0;
    float brake_pedal = 0;
    bool hybrid = false;
    float hybrid_charge = 0; // stored energy over capacity
    bool hybrid_flow = true; // the hybrid drive is not drawing
};

const sim::exact::ExactRace* exact_race_of(const RaceField& field);
// Car 0's and then every opponent's best lap, and the best lap of its entry record (ms).
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> exact_best_laps(const RaceField& field);
// The pad frames of the last race step, one a car.
const std::vector<sim::exact::ThirdPadFrame>* exact_frames_of(const RaceField& field);
const LapSource* exact_lap_source(const RaceField& field);
// A one-car race predicting remote opponent `opponent` with the entry bytes it sent; null
// for a car that is not remote or when the race cannot be built.
std::unique_ptr<sim::exact::ExactRace> exact_shadow(const RaceField& field, int opponent, const net::CarEntry& entry);
std::optional<net::CarEntry> exact_player_entry(const RaceField& field);
std::shared_ptr<const sim::exact::RaceRecord> exact_recording(const RaceField& field);
bool exact_close_recording(RaceField& field);
// Closes the records and ends the player's run (quitting, or at the finish).
bool exact_exit_finish(RaceField& field, bool quit);
// The ghost car blended at `t` when it is drawn; `setup`, when given, receives its set-up.
bool exact_ghost(const RaceField& field, float t, sim::VehicleState& out, const sim::VehicleSetup** setup = nullptr);
bool exact_car_display(const RaceField& field, int car, float t, CarDisplay& out);
// Empty until a replay has played out (and for other fields).
std::optional<bool> exact_playback_matches(const RaceField& field);
// Time trial, licence, free run, machine test and free practice.
bool exact_solo_kind(sim::exact::Conductor conductor);
// A course-out hit of `car`, applied and recorded unless a replay plays; true for the exact field.
bool exact_report_hit(RaceField& field, int car, int value);
const std::vector<std::map<int, sim::exact::Snapshot>>* exact_logger_tables(const RaceField& field);
const sim::exact::SoloRecorders* exact_solo_recorders(const RaceField& field);
// Moves a replay to a data-logger position; false, changing nothing, when the logger has none.
bool exact_logger_jump(RaceField& field, int frame, std::uint32_t playback_frame);
bool exact_analysis_field(const RaceField& field);
// The frame counter of the solo recorders' player stream (car 0) or ghost stream.
std::uint32_t exact_device_frame(const RaceField& field, int car);
void exact_logger_record(RaceField& field, bool on);
// Free runs only: the best lap becomes the ghost.
bool exact_best_lap_to_ghost(RaceField& field);
bool exact_ghost_from_best(RaceField& field, const sim::exact::SoloRecorders& other);

} // namespace torv::race
