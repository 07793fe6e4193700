#pragma once

// A session car that drives: the turbocharged test car (convert_fixtures' turbo_car) with
// the rules' run tests' program tables, the square-root damper law and its low-speed blend,
// an ordinary four-wheel layout and dampers of a road car's strength, put in place of the
// session's own build of a car and started as the session starts its cars. The spec
// fixtures' full_car fills its suspension and tyre rows from a pseudo-random sequence, which
// carries no car: a car built from it leaves the road on the first step. Pure code without
// GoogleTest, so benchmarks can use it too; callers compile spec_fixtures.cpp,
// convert_fixtures.cpp, program_fixtures.cpp and spec_files.cpp and link kelv_sim.

#include "game/course/runway.h"
#include "game/program/program.h"
#include "game/sim/session.h"

#include <array>
#include <cstdint>
#include <map>

namespace kelv::test {

// The program's 84-byte wheel layout row of an ordinary car: four wheels, two to an axle,
// with their sides, ends, shares and partners.
std::array<std::uint8_t, 84> four_wheel_layout_row();

// race_program_bytes() with convert_program_bytes() and the damper law over them.
std::map<std::uint32_t, std::uint8_t> driving_program_bytes();

// Replaces car `car` of the session (built with a program of driving_program_bytes()) with
// the turbo car and sets it up at `place` rolling at `speed` m/s.
void drive_turbo_car(sim::Session& session, std::size_t car, const sim::Program& program,
                     const course::Runway::Place& place, float speed = 0);

} // namespace kelv::test
