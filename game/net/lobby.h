#pragma once

// The program's one online lobby as the menus see it: whether its session is open, whether
// this player hosts, this player's member index and the members. This form has no socket,
// so the lobby stays closed until online play fills it.
//
// Threads: the main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::net {

struct LobbySession {
    bool open = false;          // a socket is open
    bool hosting = false;
    std::int32_t member = -1;   // this player's index, -1 when not a member
    std::vector<std::string> members;
};

class Lobby {
public:
    Lobby() = default;
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    // Open, and hosting or joined as a member.
    bool in_session() const { return session.open && (session.hosting || session.member >= 0); }

    LobbySession session;
};

Lobby& lobby();

} // namespace kelv::net
