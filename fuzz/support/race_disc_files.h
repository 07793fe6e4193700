#pragma once

// The files of a race disc whose races run over a session: the cars "first", "a" and "b" with
// stock parts, course "c1" with its drivers' file. Callers compile tests/support's
// race_world_disc.cpp with its builders.

#include "tests/support/game_volume.h"
#include "tests/support/race_world_disc.h"

#include <vector>

namespace kelv::fuzz {

inline std::vector<test::GameFile> session_race_files() {
    test::RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    spec.drivers = true;
    std::vector<test::GameFile> files = test::race_disc_files(spec);
    test::add_stock_parts(files, spec);
    return files;
}

} // namespace kelv::fuzz
