#pragma once

#include "game/app/screen.h"

#include <string>

namespace kelv {

// A screen that says what it stands for until the real one exists; Back (Triangle) leaves it.
ScreenPtr make_placeholder_screen(std::string title, std::string note);

} // namespace kelv
