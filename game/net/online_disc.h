#pragma once

// Whether online play is offered for a disc, and under which tag and name.

#include "engine/net/game_version.h"
#include "game/disc/disc.h"

#include <optional>

namespace kelv::net {

// No value for a Forelap disc; "vx4" for a verified, unmodified copy; otherwise "vx4:" and the
// files digest, so that only identical copies play together.
std::optional<torv::net::OnlineDisc> online_disc(const DiscInfo& info);

} // namespace kelv::net
