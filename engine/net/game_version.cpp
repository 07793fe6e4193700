#include "engine/net/game_version.h"

namespace torv::net {

std::string GameVersion::to_string() const {
    return std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
}

} // namespace torv::net
