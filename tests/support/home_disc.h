#pragma once

// Disc files for the home screen's tests and benchmarks: the race data's car and race
// database (three cars, four courses) with "crs/" files for some of its courses, or with a
// course list of any length. Pure code without GoogleTest.

#include "tests/support/game_volume.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kelv::test {

// The database files with a "crs/" file for each course named.
std::vector<GameFile> home_disc_files(const std::vector<std::string>& course_files);
// The database with `courses` courses "c0", "c1" ... in place of its own, every `every`-th of
// them with its "crs/" file.
std::vector<GameFile> many_courses_files(std::size_t courses, std::size_t every);
// The variation labels that give the race data's cars their models "car_a", "car_b" and
// "car_hidden" (the model files themselves are the test's).
GameFile car_model_labels();

} // namespace kelv::test
