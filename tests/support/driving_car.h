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
#include "tests/support/spec_fixtures.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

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

namespace kelv::test {

// The database rows of a car that drives: every part row the spec build reads, written so
// that the built spec holds the turbo car's engine, gears, driveline, brakes, aids, steering,
// chassis and tyres, with springs and dampers whose fit gives a road car's dampers (the
// turbo car's own damper bytes fit to none). Rows take ids from `first_id` on. Gives the
// equipment with the parts fitted and no settings; list it with list_driving_stock, whose
// stock settings (from the rows) are the turbo car's. `torque_times` multiplies the engine's
// torque curve: the turbo car's own peaks at 30 N m, too little to pull the car away from a
// standstill; 10 gives a road car's 300 N m.
sim::Equipment driving_db_car(PartDb& db, std::uint32_t first_id = 600, unsigned torque_times = 1);
// driving_db_car's car as the stock car of `label` ("GENERIC_CAR" row `car_id`, "DEFAULT_PARTS"
// row `list_id`). Several labels may share one car: its rows are written once per PartDb (the
// first listing's torque_times holds for all).
void list_driving_stock(PartDb& db, const std::string& label, std::uint32_t car_id, std::uint32_t list_id,
                        unsigned torque_times = 1);

// driving_program_bytes() with the complete four-wheel layout row at layout 0, the layout the
// database car's chassis names: a program a disc holds for cars that drive.
std::map<std::uint32_t, std::uint8_t> driving_disc_program_bytes();

} // namespace kelv::test
