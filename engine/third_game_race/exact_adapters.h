#pragma once

// The presented records of an exact car: every car field is taken from its console float to
// a host float first (torv::ee::to_host), the arithmetic is then host single precision. Car
// records may come from online snapshots and replays: whatever their bits, no presented
// float is a NaN or an infinity (a value beyond the host range is clamped to +-3.4028235e38,
// a non-finite vibration level is 0, axes that give no rotation present the identity).
//
// Threads: free functions over the caller's values; any thread.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/moods.h"
#include "engine/third_game_race/vehicle_records.h"

#include <array>
#include <cstdint>

namespace torv::race {

sim::VehicleSetup exact_setup(const sim::exact::Car& car);
// Fills every member of `state`; without mood tables the look keeps its defaults.
void exact_state(const sim::exact::Car& car, const sim::VehicleSetup& setup, sim::VehicleState& state,
                 const sim::exact::MoodTables* mood_tables);
// Fills `telemetry` completely: its defaults first, then the car's values.
void exact_telemetry(const sim::exact::Car& car, bool live, float wall_impulse, sim::VehicleTelemetry& telemetry);
sim::VehicleFacts exact_facts(const sim::exact::Car& car);

sim::EngineCondition exact_condition(const sim::exact::Car& car);
// The odometer, then the engine wear, oil and `fourth` as console floats, then four zeros.
std::array<std::uint32_t, 8> exact_condition_words(const sim::EngineCondition& condition, float fourth);

} // namespace torv::race
