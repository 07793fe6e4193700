#pragma once

// The menu scripts' network object ("MNetwork"). This form has no members yet.
//
// Threads: the Runtime's thread.

#include "game/script/value.h"

namespace kelv::menu {

class Runtime;

script::Value make_network(Runtime& runtime);

} // namespace kelv::menu
