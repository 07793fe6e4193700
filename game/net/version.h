#pragma once

#include "engine/net/game_version.h"

namespace kelv::net {

// This build's game version.
torv::net::GameVersion this_version();

} // namespace kelv::net
