#pragma once

// The last feel outputs of one exact car: per wheel the tyre sound's intensity and pitch and
// the tyre smoke through the race's per-surface effect tables, with an afterglow of a few
// steps once a wheel lifts, and the car's dirt; the engine and turbo sound bytes; the ghost
// car's cleared outputs; and how a car is drawn. A table's point counts above the 8 stored
// points read as 8; surfaces and course categories outside the tables take class 0. Pure
// functions of the car and the race's tables; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

#include <array>

namespace torv::sim::exact {

// The constants of the release that rule "the soft doubles" follows.
struct EffectConstants {
    F tl, tr, ts, td, tm;
};
const EffectConstants& effect_constants(const Behaviour& b);

// 1 for surfaces 2 to 5, 2 for 6, 12, 13 and 14, else 0.
int effect_class(std::uint8_t surface);

void tyre_effects(Car& car, const EffectTables& tables, unsigned char course_category);

// The engine-sound scales of x4e4, x4e5, turbo_spool and blowoff, in that order.
void engine_sound(Car& car, const std::array<F, 4>& scales);

// A ghost's tyre and engine sounds and smoke cleared; the flags are not used.
void effects_reset(Car& car, unsigned first_flag, unsigned second_flag);

// 3 for a car that is not a ghost; a ghost 1, 0 (driven by the pad or its driver kind 1) or 2.
int draw_mode(const Car& car, unsigned first_flag, unsigned second_flag);

// The step of the chassis order that does nothing.
inline void phase12_stub(Car&) {}

} // namespace torv::sim::exact
