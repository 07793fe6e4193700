#include "game/race/flow/race_start.h"

namespace kelv {

// Anchors the menus interface in the shell-free race library, beside the frame rules that use it.
RaceMenus::~RaceMenus() = default;

} // namespace kelv
