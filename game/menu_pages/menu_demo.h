#pragma once

// The menu viewer's demonstration check: an "autodemo" request starts an attract run, and
// while the run lasts each idle frame asks for its next step. A replay step becomes a held
// "replay" request; a menu step becomes the menus' next project and page.
//
// Threads: the main thread.

#include "game/session/race_request.h"

#include <optional>

namespace kelv::menu {
class Runtime;
}

namespace kelv {

// Answers true when the held request is a demonstration's replay.
bool demonstration_check(menu::Runtime& runtime, std::optional<menu::RaceRequest>& held);

} // namespace kelv
