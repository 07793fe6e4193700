/*
 * Picks the tag by early returns: a verified but modified copy falls through to the digest tag.
 */
#include "game/net/online_disc.h"

namespace kelv::net {

std::optional<torv::net::OnlineDisc> online_disc(const DiscInfo& info) {
    if (info.game == Game::forelap) return std::nullopt;
    if (info.verified && !info.modified) return torv::net::OnlineDisc{"vx4", "another game"};
    return torv::net::OnlineDisc{"vx4:" + info.files_digest, "a copy of another game"};
}

} // namespace kelv::net
