#pragma once

// The synthetic car and race database of the career record tests, benchmarks and fuzz
// seeds: the licence tests of "l0b", "l0a" (stored under the region prefix "us"), "lib",
// "l0s" and fifteen of "lia" (its sixteenth names no race), the five breaks "l0c", forty
// missions "l0m", one event "event_1" and two labels that cut test labels reach
// ("lcutcutcutcu000" and "001"), and "l0m-001"; the courses "course_a" (id 1) and "course_b" (id 2), the
// car "car_a" (id 1, named "Alpha Coupe"), the wheel "wheel_snow" (id 7) and the wing
// "wing_gt" (id 3). Race ids count from 100 in the order of `record_race_labels`. Pure code
// without GoogleTest.

#include "tests/support/spec_files.h"

#include <string>
#include <vector>

namespace kelv::test {

std::vector<std::string> record_race_labels();
// The database's files under "specdb/DB/".
FileTree record_database();

} // namespace kelv::test
