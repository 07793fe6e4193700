#pragma once

// What follows a run in the menus' order of events: the licence test after a test label and
// the grid places of a championship's entrants. Plain values; any thread.

#include "game/sim/record/equipment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::menu {

class Runtime;

// The licence test after `code` ("l0b0001" gives "l0b0002", "l0b0008" the class's coffee-break
// test "l0c0001", which leads to "l0b0009"); empty after a class's sixteenth test and for a
// malformed label. A label is "l", a class and four digits, with an optional two-character
// prefix.
std::string next_license_test(std::string_view code);

// The grid places of a championship's entrants (a car code and, for a tuned car, its
// equipment): by their showroom figures at condition 1.0, else their stock figures, none
// giving zeros; empty without the car services or a showroom.
std::vector<std::int32_t>
championship_grid_places(Runtime& runtime,
                         const std::vector<std::pair<std::string, std::optional<sim::Equipment>>>& entries);

} // namespace kelv::menu
