#include "game/net/lobby.h"

namespace kelv::net {

Lobby& lobby() {
    static Lobby the_lobby;
    return the_lobby;
}

} // namespace kelv::net
