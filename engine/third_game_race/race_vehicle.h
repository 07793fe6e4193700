#pragma once

// The car a race screen drives and shows, and the lap progress it reads of it.
//
// Threads: an object runs on the thread of the field that owns it.

#include "engine/input/control_inputs.h"
#include "engine/input/pad_state.h"
#include "engine/third_game_exact/engine_condition.h"
#include "engine/third_game_race/lap_crossing.h"
#include "engine/third_game_race/vehicle_records.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace torv::race {

class RaceVehicle {
public:
    virtual ~RaceVehicle() = default;

    virtual const char* backend_name() const = 0;
    // Runs exactly one race step; `frame_time` is not used.
    virtual void step(const sim::ControlInputs& inputs, double frame_time) = 0;
    virtual const sim::VehicleState& state() const = 0;
    virtual const sim::VehicleSetup& setup() const = 0;
    virtual float boost() const = 0;
    virtual float brake_pedal() const = 0;
    virtual const sim::VehicleTelemetry& telemetry() const = 0;
    virtual std::optional<sim::VehicleFacts> facts() const = 0;
    virtual std::int8_t gear_hint(bool& braking) const = 0;
    virtual std::uint8_t driver_kind() const = 0;
    // Kept until the next step; null for none.
    virtual void set_pad(const PadState* pad) = 0;
    virtual bool ai_take_over() = 0;
    virtual void set_reverse_request(bool on) = 0;
    virtual void set_engine_condition(const sim::EngineCondition& condition) = 0;
    virtual sim::EngineCondition engine_condition() const = 0;
    virtual float wall_impulse() const = 0;
    virtual float car_impulse() const = 0;
    virtual float last_impact() const = 0;
};

class LapSource {
public:
    virtual ~LapSource() = default;

    virtual bool lap_completed() const = 0;
    virtual std::int32_t laps_completed() const = 0;
    virtual bool lap_started() const = 0;
    virtual double current_lap_time(double now) const = 0;
    virtual double last_lap_time() const = 0;
    virtual double best_lap_time() const = 0;
    virtual float lap_progress() const = 0;
    virtual bool wrong_way() const = 0;
    virtual std::vector<LapCrossing> lap_crossings() const = 0;
    virtual double race_distance() const = 0;
};

} // namespace torv::race
