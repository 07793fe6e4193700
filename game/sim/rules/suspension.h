#pragma once

// The suspension step: each wheel's travel, spring and damper forces, load and contact
// state, its half track and camber from the travel, the anti-roll forces and the vertical
// force each wheel puts on the body. `susp_coords` gives each wheel's geometric suspension
// coordinate from the body's pose and the ground under it; `spring_rate` one wheel's rate
// (in mode 1 the springs give way one after another while the stop count rises).
//
// Any record bytes are safe: wheel loops stop at the layout's `wheel_count()`; a wheel's end
// is its axle byte's lowest bit (the front for an uncounted wheel), its lever end its lever
// byte's lowest bit, an axle's first wheel the byte's low two bits; an anti-roll partner of 4
// or more counts as none; a stop count or car index of any value is taken as it is; zero
// divisors divide as the console does.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/body.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

using torv::ee::F;

// What the session hands the suspension for one car and step.
struct SuspensionCar {
    std::array<F, 2> damp_figure{}; // the speed damping figure, by (wheel ÷ 2) AND 1
    std::uint8_t mode{};            // the car's category byte
    std::uint8_t stop_count{};      // the phase record's stop counter
};

// Writes susp_x of every counted wheel.
void susp_coords(torv::sim::exact::Car& car, const BodyExtra& body, const WheelLayout& layout);

F spring_rate(const torv::sim::exact::Car& car, const WheelLayout& layout, int wheel, std::uint8_t mode,
              std::uint8_t count);

// The wheel's effective half track at travel t (signed by its side; +0 on side 2) and its
// camber at steering command `steer` and travel t.
F wheel_half_track(const torv::sim::exact::Car& car, const WheelLayout& layout, int wheel, F travel);
F wheel_camber(const torv::sim::exact::Car& car, const WheelLayout& layout, int wheel, F steer, F travel);

// Moves the travel of every counted wheel and writes its forces, load, contact, half track
// and camber, the body's side lift and each wheel's body force.
void suspension(torv::sim::exact::Car& car, BodyExtra& body, const ChassisExtra& chassis, const WheelLayout& layout,
                const BodyGlobals& globals, const SuspensionCar& pack);

} // namespace kelv::sim::rules
