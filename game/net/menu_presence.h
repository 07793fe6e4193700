#pragma once

#include "game/net/presence_text.h"

#include <string>

namespace kelv::net {

// The presence text of a menu: the details line from the running menu project and its top
// page (compared exactly), "In the menus" for a project it does not know, and nothing at all
// for an empty project.
PresenceText menu_presence(const std::string& project, const std::string& page);

} // namespace kelv::net
