#include "game/net/online_disc.h"

namespace kelv::net {

std::optional<std::pair<std::string, std::string>> online_disc(const DiscInfo& info) {
    if (info.game == Game::forelap) return std::nullopt;
    return std::make_pair(info.key, info.title);
}

} // namespace kelv::net
