#pragma once

#include "game/net/presence_text.h"

#include <string>

namespace kelv::net {

// The presence text of a menu page. This form says nothing (an empty details text).
PresenceText menu_presence(const std::string& project, const std::string& page);

} // namespace kelv::net
