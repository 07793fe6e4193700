#pragma once

// The player's car fields of the race's quick menu.
//
// Threads: the main thread, with its runtime.

#include <string>

namespace kelv::menu {

class Runtime;
class QuickWork;

// Fills the quick work's fields of the player's car `label`; it fills nothing yet.
void fill_player_car(Runtime& runtime, QuickWork& work, const std::string& label);

} // namespace kelv::menu
