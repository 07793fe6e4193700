#pragma once

// The watched car's meter values in the HUD's state: speed, engine speed, gear and clutch,
// throttle and brake, and what the simulation session tells of the car (the gear letter of a
// computer-driven car, the tyre colours), as the race and the split screen show them.

#include "game/race/hud/hud_state.h"
#include "game/sim/state/simulation.h"

#include <cstddef>

namespace kelv {

namespace sim {
class Session;
}

inline void put_car_meters(HudState& state, const race::CarState& car) {
    state.speed = car.speed;
    state.rpm = car.engine_rpm;
    state.gear = car.gear;
    state.gear_engaged = car.clutch_engaged;
    state.throttle = car.throttle;
    state.brake = car.brake;
}

// The gear letter when a computer driver drives `car`; the tyre colours of its wheels when
// `tires` allows them and the session shows its tyre gauge, else all 0 and hidden. Without a
// session: no letter, no tyres.
void put_session_values(HudState& state, const sim::Session* session, std::size_t car, bool tires);

} // namespace kelv
