#pragma once

// Whether online play is offered for a disc, and under which key and description.

#include "game/disc/disc.h"

#include <optional>
#include <string>
#include <utility>

namespace kelv::net {

// No value for a Forelap disc; otherwise the disc's key and its title.
std::optional<std::pair<std::string, std::string>> online_disc(const DiscInfo& info);

} // namespace kelv::net
