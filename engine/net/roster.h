#pragma once

// The players of a session: the roster (the host's list, which its roster message copies to
// every joiner), this side's player id, each player's car info and car extra blocks as last
// received, this side's own blocks (sent again on the next welcome), and when the host owes the
// joiners the roster. The session admits and refuses newcomers and fills this with the result.
//
// The roster message's players: u8 count (at most 255 sent), then each u8 id, name, car, u8
// car byte, u8 flags (1 ready, 2 loaded), u16 ping in ms, u8 n, n address texts (at most 5
// sent; texts that are not numeric endpoints are skipped when read).
//
// Threads: the session's thread only.

#include "engine/net/message.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv::net {

inline constexpr double kRosterMs = 2000.0;

// A dotted IPv4 address or a bracketed IPv6 literal with a decimal port.
bool numeric_endpoint(std::string_view text);

// A roster entry; the roster's messages complete it.
struct Player {
    std::uint8_t id = 0;
    double ping_ms = 0.0; // the player's round trip to the host
    std::string name;
    std::string car;
    std::uint8_t car_byte = 0;
    bool ready = false;
    bool loaded = false;
    std::vector<std::string> addresses; // numeric endpoint texts
};

class Roster {
public:
    const std::vector<Player>& players() const { return players_; }
    int own_id() const { return own_id_; }
    const Player* player(std::uint8_t id) const;
    const std::vector<std::uint8_t>* car_info(std::uint8_t id) const;
    const std::vector<std::uint8_t>* car_extra(std::uint8_t id) const;
    const std::vector<std::uint8_t>& my_car_info() const { return my_car_info_; }

private:
    friend class Session;
    friend struct SessionTestAccess;

    Player* find(std::uint8_t id);
    // An id of 0..255 that a player holds.
    bool listed(int id) const;
    // The lowest id from 1 that no player holds and `held` does not claim; 127 when all are.
    std::uint8_t free_id(const std::function<bool(int)>& held) const;
    void write(Writer& w) const;
    // The players as the roster message lists them; nothing when the message is cut short.
    static std::optional<std::vector<Player>> read(Reader& r);
    // The roster changed: the host sends it on its next poll.
    void changed() { dirty_ = true; }
    void remove(std::uint8_t id) {
        std::erase_if(players_, [&](const Player& p) { return p.id == id; });
    }
    // Keeps the blocks of listed players, and the car infos of the host's computer cars.
    void keep_listed_blocks();
    // Host: the roster goes out when it changed, or every 2,000 ms while anyone joined.
    bool due(double now) const { return dirty_ || (players_.size() >= 2 && now - last_sent_ms_ > kRosterMs); }
    void sent(double now) {
        dirty_ = false;
        last_sent_ms_ = now;
    }
    // A new run: no id, no blocks of others, nothing owed; the players and own blocks stay.
    void reset_run();

    std::vector<Player> players_;
    int own_id_ = -1;
    std::map<std::uint8_t, std::vector<std::uint8_t>> car_infos_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> car_extras_;
    std::vector<std::uint8_t> my_car_info_;
    std::vector<std::uint8_t> my_car_extra_;
    bool dirty_ = false;
    double last_sent_ms_ = 0.0;
};

} // namespace torv::net
