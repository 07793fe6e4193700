#include "game/net/menu_presence.h"

namespace kelv::net {

PresenceText menu_presence(const std::string&, const std::string&) { return {}; }

} // namespace kelv::net
