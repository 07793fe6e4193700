#pragma once

// The watched car's meter values in the HUD's state: speed, engine speed, gear and clutch,
// throttle and brake, as the race and the split screen show them. Header only.

#include "game/race/hud/hud_state.h"
#include "game/sim/state/simulation.h"

namespace kelv {

inline void put_car_meters(HudState& state, const race::CarState& car) {
    state.speed = car.speed;
    state.rpm = car.engine_rpm;
    state.gear = car.gear;
    state.gear_engaged = car.clutch_engaged;
    state.throttle = car.throttle;
    state.brake = car.brake;
}

} // namespace kelv
