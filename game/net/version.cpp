#include "game/net/version.h"

namespace kelv::net {

torv::net::GameVersion this_version() { return {0, 1, 0}; }

} // namespace kelv::net
