#pragma once

// The split-screen battle over a ring course whose rail race runs to the finish: the disc's
// spec with cars "a" (model m1) and "b" (m2) or the program's, and a one-lap setup of two
// computer-driven cars.
// Header only.

#include "game/race/screen/split_race.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"

#include <string>

namespace kelv::test {

inline RaceDiscSpec split_ring_disc() {
    RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m2"}};
    spec.checkpoints = 16;
    spec.ring_radius = 40;
    return spec;
}

// The same ring with cars "car_a" (Alpha, model ma) and "car_b" (Beta, mb) and the database's
// course list naming "c1", as the program's scripted battles use it.
inline RaceDiscSpec split_ring_program_disc() {
    RaceDiscSpec spec = split_ring_disc();
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const DbBytes courses = label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    return spec;
}

inline SplitSetup split_ring_race(const std::string& car = "a", const std::string& car2 = "b") {
    SplitSetup s;
    s.course = "c1";
    s.event = "";
    s.car = {car, car2};
    s.autodrive = {true, true};
    s.laps = 1;
    return s;
}

} // namespace kelv::test
