#pragma once

// Console-float angle operations of the car models: an angle wrapped into one turn and the
// wrapped difference of two angles, in the form the emulated release selects. Every input is
// defined: the stepping wrap of release 2 stops where a step of 2π no longer changes the
// angle (a magnitude of 2^27 and above), returning the angle as it stands. Pure; any thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/program.h"

#include <array>

namespace torv::sim::exact {

// {π, −π, 2π, −2π, 3π, −3π} as the release keeps them.
using AngleTurns = std::array<ee::F, 6>;

// The standard turns below release 6, the short edition's (one unit lower) from 6 on.
const AngleTurns& angle_turns(Program release);

// x + n turns toward zero, n = trunc((|x| + π) ÷ 2π).
ee::F angle_wrap_turns(ee::F x, const AngleTurns& turns);
// Into [−π, π) by one turn, or by the turn wrap beyond ±3π; release 2 steps by 2π instead.
ee::F angle_wrap(ee::F x, Program release);
// angle_wrap(a) − angle_wrap(b), brought back into [−π, π) by one turn.
ee::F angle_diff(ee::F a, ee::F b, Program release);

} // namespace torv::sim::exact
