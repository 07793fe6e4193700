#pragma once

// Reaches inside the online session's connection records and roster, so that tests, fuzzers and
// benchmarks can set up a link's state or a list of players and read what the session queued on
// a link. Header-only.

#include "engine/net/session.h"

namespace torv::net {

struct SessionTestAccess {
    using Conn = Session::Conn;
    static Address& address(Conn& c) { return c.address; }
    static int& player_id(Conn& c) { return c.player_id; }
    static bool& peer(Conn& c) { return c.peer; }
    static std::vector<Address>& alt_addresses(Conn& c) { return c.alt_addresses; }
    static std::uint64_t& relay_key(Conn& c) { return c.relay_key; }
    static std::uint64_t& join_token(Conn& c) { return c.join_token; }
    static std::uint16_t& next_seq(Conn& c) { return c.next_seq; }
    static std::deque<Conn::Out>& outbox(Conn& c) { return c.outbox; }
    static std::uint16_t& next_in(Conn& c) { return c.next_in; }
    static std::map<std::uint16_t, std::vector<std::uint8_t>>& early(Conn& c) { return c.early; }
    static bool& ack_due(Conn& c) { return c.ack_due; }
    static std::vector<std::vector<std::uint8_t>>& unreliable_out(Conn& c) { return c.unreliable_out; }
    static double& last_heard(Conn& c) { return c.last_heard; }
    static double& last_sent(Conn& c) { return c.last_sent; }
    static double& rtt_ms(Conn& c) { return c.rtt_ms; }
    static double& closing_at(Conn& c) { return c.closing_at; }
    static std::vector<ClockSample>& clock_samples(Conn& c) { return c.clock_samples; }
    static std::deque<Conn::Send>& sends(Conn& c) { return c.sends; }

    static std::vector<Player>& players(Session& s) { return s.roster_.players_; }
    static int& own_id(Session& s) { return s.roster_.own_id_; }
    static std::map<std::uint8_t, std::vector<std::uint8_t>>& car_infos(Session& s) { return s.roster_.car_infos_; }
    static bool& roster_dirty(Session& s) { return s.roster_.dirty_; }
};

} // namespace torv::net
