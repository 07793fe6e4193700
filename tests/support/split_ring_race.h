#pragma once

// The split-screen battle over a ring course whose rail race runs to the finish: the disc's
// spec with cars "a" (model m1) and "b" (m2) (the program's disc is two_car_ring), and a
// one-lap setup of two computer-driven cars.
// Header only.

#include "game/race/screen/split_race.h"
#include "tests/support/race_world_disc.h"

#include <string>

namespace kelv::test {

inline RaceDiscSpec split_ring_disc() {
    RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m2"}};
    spec.checkpoints = 16;
    spec.ring_radius = 40;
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
