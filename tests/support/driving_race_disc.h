#pragma once

// A race world disc whose cars drive laps: the spec's files (race_disc_files) with its course
// a ring (ring_radius, default 80 m; gates as given, 32 by default; a stadium with
// ring_straight, walled with ring_walls; its stop box marked), the drivers' file of the
// field disc's ring (a racing line from the start gate with the drivers' parameter blocks),
// every car a stock car of driving_db_car's rows, and the US program of
// driving_field_program_bytes() with `changes` over it. A world built from it with the tables
// fake_spec() names races computer drivers round the ring. Pure code without GoogleTest;
// callers compile driving_car.cpp, convert_fixtures.cpp, field_disc.cpp, race_world_disc.cpp
// and their builders.

#include "tests/support/race_world_disc.h"

#include <cstdint>
#include <map>

namespace kelv::test {

// The spec made a driving ring: ring_radius 80 and 32 gates unless set, drivers' file on.
RaceDiscSpec driving_ring(RaceDiscSpec spec);
// The files and program of driving_ring(spec).
SessionRaceDisc driving_race_disc(const RaceDiscSpec& spec, const std::map<std::uint32_t, std::uint8_t>& changes = {});

// The spec's own files (its flat start road) with every car but the first a stock car of
// driving_db_car's rows at a road car's torque (car i's "GENERIC_CAR" row i + 1, its parts
// list 900 + i), and the US program of driving_disc_program_bytes() with its four-wheel
// layout row: a session over it stands its cars on their wheels and drives them.
SessionRaceDisc driving_stock_disc(const RaceDiscSpec& spec);

} // namespace kelv::test
