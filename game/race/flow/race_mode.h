#pragma once

// The names of a race for the HUD, the replay files and the data logger: the mode word of a
// menus sequence with a test number, and the readable title of a licence test ("License ",
// the class, "-", the number). The label is the menus' event label; its tail is its last 7
// characters (the whole label when shorter). Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kelv::race {

// {mode word, number}: "NOTHING" for a sequence without a mode; the number -1 unless a
// licence test or mission has a 7-character tail, whose characters 4 to 7 it reads as atoi.
std::pair<std::string, std::int32_t> race_mode(std::string_view sequence, std::string_view label);
// "License " + class + "-" + the number of the label's last 4 characters; "License" for a
// label too short or not a licence label.
std::string license_title(std::string_view label);

} // namespace kelv::race
