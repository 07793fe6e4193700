#pragma once

// One step of the sprung body: pitch and roll moments and the vertical force from the wheel
// and tyre forces, the rate and angle clamps, the rebuilt axes, heave and gravity. While the
// car's hold counter runs (the start and pit hold) the hold step can take over: it sets the
// body at a lift over the ground frame, levels it and turns it towards the target heading.
// Pure functions of the car passed in; any thread, one car at a time.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// The attitude step's constants of the release that the car's rule "the soft doubles"
// follows: the second set from a release above 5 on.
struct BodyConstants {
    F rate_limit;  // pitch and roll rate
    F angle_limit; // pitch and roll angle
    F gravity;
    F turn_rate; // heading approach during the hold
};

inline constexpr BodyConstants kBodyEarly{0x3FC90FDBu, 0x3F490FDBu, 0x411CCCCDu, 0x3F060A92u};
inline constexpr BodyConstants kBodyLate{0x3FC90FDAu, 0x3F490FD9u, 0x411CCCCCu, 0x3F060A90u};
// The hold's lift in its middle phase, for every release.
inline constexpr F kHoldLift = 0x3E999999u;

const BodyConstants& body_constants(const Behaviour& b);

// The tyre-force terms of the pitch moment (t1) and of the vertical force (t2).
void pitch_terms(const Car& car, F& t1, F& t2);

// The hold's lift over the ground and its phase: 0 near the end, 1 while it rises at the
// start, 2 in between. fifty: the car runs at 50 steps a second. A hold above the pit value
// gives a negative lift.
F spawn_offset(int hold, int& phase, bool fifty);

// Sets the body at the lifted ground height, level and at rest vertically, unless it is above
// it; true when it did.
bool spawn_settle(Car& car, F lift);

// The hold step; true when it placed the body.
bool spawn_hold(Car& car, F target_heading);

// One attitude step towards the target heading (used by the hold only).
void attitude(Car& car, F target_heading);

} // namespace torv::sim::exact
