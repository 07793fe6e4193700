#pragma once

// Each step's preparation of a car of the full model, and its pit stop. A pit stop is a
// countdown of the car's `hold`, one a step, whatever set it; the counts that matter:
// 721 waits while the waiting bit 0x10 is set (counting `pit_wait` down), 644 consumes the
// tyre choices, 90 stays while 0x100 is set, 60 fits the ordered tyres and 59 marks the work
// done (0x200). New tyres come from `fresh_tires`, which the start also uses.
//
// Extra members by their rule names: `pit_wait_steps` is the pit wait, `pit_answer` the front
// and rear tyre choices (255 none), `aid.penalty_steps` the time penalty, `body.x1077` the
// speed part's kind, `body.x1084` the aero figure, `chassis.aero_term` the speed part's level,
// `chassis.mass_with_fuel` and `body.body_mass_with_fuel` the two mass figures; of the wear
// part, `wear` is each wheel's figure and `wear_level` its byte.
//
// Outside bytes: any hold, flags, choices or layout are safe; at most four wheels are visited.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/wear.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kelv::sim {
struct Extra;
}

namespace kelv::sim::rules {

using torv::sim::exact::Car;
struct PhaseExtra;

// Pit-stop bits of the phase part's `pit_flags`.
namespace pit_bit {
inline constexpr std::uint16_t waiting = 0x10;
inline constexpr std::uint16_t front_tires = 0x40;
inline constexpr std::uint16_t rear_tires = 0x80;
inline constexpr std::uint16_t stay = 0x100;
inline constexpr std::uint16_t done = 0x200;
} // namespace pit_bit

// The optional callables of a pit stop; an empty member is not called.
struct PitHooks {
    // Called when the pit wait has counted down to 0.
    std::function<void(Car&, Extra&)> wait_over;
};

// A wheel's front/back byte in the layout: positive front, negative rear, 0 both.
inline constexpr std::size_t kWheelEndMarkAt = 43;
constexpr std::int8_t wheel_end_mark(const WheelLayout& layout, int wheel) {
    return static_cast<std::int8_t>(layout.bytes[kWheelEndMarkAt + static_cast<std::size_t>(wheel)]);
}

// Keeps the body's and the wheels' values of this step as the previous ones.
void save_previous(Car& car, const WheelLayout& layout);
// The hybrid car (layout 7) clears the high byte of its first hybrid counter.
void layout7_step(const Car& car, Extra& extra);
void prep(Car& car, Extra& extra, const WheelLayout& layout, const Tables& tables, const std::array<F, 3>* aid_strength,
          const PitHooks* hooks);
// inv_dt = 60.0 / time_scale, dt = 0.016666666 x time_scale (0x3C888888 at a scale of 1.0).
void step_length(Car& car);
void pit_step(Car& car, Extra& extra, const WheelLayout& layout, const WearRules& rules, const PitHooks* hooks);
// A new tyre on one wheel (0 to 3; any other wheel is left alone).
void fresh_tires(Car& car, Extra& extra, int wheel, const WearRules& rules);
// Counts the message byte down unless it is 0 or 255.
void message_timer(PhaseExtra& phase);
// The two mass figures from the car's fuel.
void masses(const Car& car, Extra& extra);

} // namespace kelv::sim::rules
