// Punching: join punches between a joiner through the relay and its host, peer punches
// between joiners, and the forwarded or through-the-host fallback when punching fails.

#include "engine/net/session.h"

#include "engine/base/log.h"

#include <cstring>

namespace torv::net {

namespace {

// The IP of an address as 16 bytes, IPv4 in its mapped form; the port is left out.
std::array<std::uint8_t, 16> ip_of(const Address& a) {
    std::array<std::uint8_t, 16> out{};
    if (a.is_v4()) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a.storage);
        // Bytes 10 and 11 set to 0xFF with the IPv4 address in the last four form the mapped
        // layout. A client seen as plain IPv4 and one seen as mapped IPv6 therefore compare equal.
        // An empty address gives all zeros.
        out[10] = out[11] = 0xFF;
        std::memcpy(out.data() + 12, &v4.sin_addr, 4);
    } else if (a.is_v6()) {
        std::memcpy(out.data(), &a.storage.sin6_addr, 16);
    }
    return out;
}

} // namespace

std::optional<Address> Session::endpoint(const std::string& text) {
    if (auto it = resolved_.find(text); it != resolved_.end()) return it->second;
    // The cache is emptied as a whole when full, which is cheap because entries can be parsed
    // again. Failures are stored too, so a bad text is not parsed on each punch.
    if (resolved_.size() >= kResolvedCacheMax) resolved_.clear();
    Address a;
    std::optional<Address> result;
    if (numeric_address(text, kJoinPort, a)) result = a;
    resolved_.emplace(text, result);
    return result;
}

bool Session::roster_ip(std::uint8_t id, const Address& from) {
    const Player* p = player(id);
    if (!p || from.empty()) return false;
    const auto ip = ip_of(from);
    // Compares the IP and ignores the port, since a NAT may send from a port the player never
    // announced.
    for (const auto& text : p->addresses)
        if (const auto a = endpoint(text); a && ip_of(*a) == ip) return true;
    return false;
}

void Session::send_punch(const Address& to, std::uint8_t target, bool heard) {
    // Without an own id the receiver could not tell whose punch this is, so nothing is sent before
    // the welcome.
    if (force_relay_ || roster_.own_id_ < 0) return;
    socket_.send_to(to, write_punch({session_key, static_cast<std::uint8_t>(roster_.own_id_), target, heard}));
}

void Session::send_join_punch(const Address& to, std::uint64_t token, bool from_host, bool heard) {
    if (force_relay_) return;
    // In join punches 0 stands for the host and 255 for the joiner, who has no id yet. The token
    // takes the place of the session key, which the joiner does not know either.
    socket_.send_to(to, write_punch({token, static_cast<std::uint8_t>(from_host ? 0 : 255),
                                     static_cast<std::uint8_t>(from_host ? 255 : 0), heard}));
}

void Session::punch_join(Join& join, std::uint64_t token, bool from_host, double now) {
    // Callers may run this as often as they like; the time check sets the pace. The punched flag
    // goes out as heard, telling the other side that its packets arrive.
    if (now - join.last_punch < kPunchEveryMs) return;
    join.last_punch = now;
    for (const auto& text : join.endpoints)
        if (const auto to = endpoint(text)) send_join_punch(*to, token, from_host, join.punched);
}

void Session::bind(std::uint64_t key, std::uint64_t bind_session_key, std::uint8_t a, std::uint8_t b) {
    Bind& entry = relay.binds[key];
    entry.session_key = bind_session_key;
    entry.id_a = a;
    entry.id_b = b;
    entry.last_sent = 0.0;
}

void Session::handle_punch(const Address& from, std::span<const std::uint8_t> datagram) {
    if (force_relay_) return;
    const auto p = read_punch(datagram);
    if (!p) return;
    const double t = now();
    const auto answer_join = [&](Join& join, bool from_host) {
        // The first address heard is kept, so later punches from other addresses do not move the
        // join. Answers are spaced by kPunchAnswerMs, which stops two sides from answering each
        // other without pause.
        if (!join.punched) join.address = from;
        join.punched = true;
        if (t - join.last_reply > kPunchAnswerMs) {
            send_join_punch(from, p->key, from_host, true);
            join.last_reply = t;
        }
    };
    if (hosting_ && p->from == 255 && p->to == 0) {
        const auto it = relay.joins.find(p->key);
        if (it != relay.joins.end()) answer_join(it->second, true);
        return;
    }
    if (!hosting_ && p->from == 0 && p->to == 255) {
        if (relay.join_token == 0 || p->key != relay.join_token) return;
        answer_join(relay.pending_join, false);
        // A punch marked heard shows that both directions work, so only then does the joiner
        // connect directly, with relay key 0.
        if (p->heard) connect_host(relay.pending_join.address, 0);
        return;
    }
    // Peer punches are for admitted joiners. The key must match, the target must be this player,
    // and the sender can be neither the host nor this player.
    if (hosting_ || roster_.own_id_ < 0 || p->key != session_key || p->to != roster_.own_id_ || p->from == 0 || p->from == roster_.own_id_) return;
    const std::uint8_t s = p->from;
    // Any joiner knows the session key: only the addresses the roster lists speak for a player.
    if (!roster_ip(s, from)) return;
    Punch& state = relay.punches[s];
    if (state.address.empty()) state.address = from;
    Conn* peer = peer_conn(s);
    // A known peer may be heard from several addresses, for example local and public. Up to four
    // extra ones are remembered, without duplicates.
    if (peer && !(peer->address == from) &&
        std::find(peer->alt_addresses.begin(), peer->alt_addresses.end(), from) == peer->alt_addresses.end() &&
        peer->alt_addresses.size() < 4)
        peer->alt_addresses.push_back(from);
    state.heard = true;
    if (t - state.last_reply > kPunchAnswerMs) {
        send_punch(from, s, true);
        state.last_reply = t;
    }
    // Hearing the peer is not enough: the link counts once the peer reports hearing us as well.
    // Later punches stop here, so the event and the report go out once for each link.
    if (!p->heard || state.linked) return;
    state.linked = true;
    state.gave_up = false;
    state.linked_at = t;
    if (peer) {
        // An existing connection, such as one through the relay server, is switched over in place
        // to the direct address instead of being added twice.
        peer->address = state.address;
        peer->relay_key = 0;
    } else {
        Conn& conn = add_conn(state.address);
        conn.player_id = s;
        conn.peer = true;
    }
    log_message(LogLevel::Info, "Online: direct link to player %u at %s", unsigned{s}, state.address.to_string().c_str());
    report_link(s, true, false);
    Event e;
    e.kind = Event::Link;
    e.player = s;
    push(std::move(e));
}

void Session::punch(double now) {
    if (hosting_ || roster_.own_id_ < 0 || roster_.players_.empty()) return;
    for (const Player& p : roster_.players_) {
        if (p.id == 0 || p.id == roster_.own_id_ || p.addresses.empty()) continue;
        Punch& state = relay.punches[p.id];
        if (state.linked) {
            // Punching goes on for a while after linking, because the other side may still be
            // waiting for a punch marked heard.
            if (now - state.linked_at > kPunchLingerMs) continue;
        } else if (peer_conn(p.id)) {
            continue;
        }
        if (state.first_try == 0.0) state.first_try = now;
        if (state.gave_up) {
            if (now - state.first_try < kPunchRetryMs) continue;
            // After the pause the attempt starts afresh with no address or heard flag, so old
            // results do not count for the new try.
            state = Punch{};
            state.first_try = now;
        }
        if (now - state.first_try > kPunchTimeoutMs && !state.linked) {
            state.gave_up = true;
            Event e;
            e.kind = Event::Link;
            e.player = p.id;
            // With a relay server the pair gets its own key and a peer connection to the server's
            // address. Without one no connection is made, and traffic for that player keeps going
            // through the host.
            if (!server_.empty() && !peer_conn(p.id)) {
                const std::uint64_t k = pair_key(session_key, static_cast<std::uint8_t>(roster_.own_id_), p.id);
                bind(k, session_key, static_cast<std::uint8_t>(roster_.own_id_), p.id);
                Conn& conn = add_conn(server_);
                conn.player_id = p.id;
                conn.peer = true;
                conn.relay_key = k;
                state.linked = true;
                // Backdated by 10000 ms so the linger check above treats the link as an old one
                // and does not go on punching as for a fresh direct link.
                state.linked_at = now - 10000.0;
                report_link(p.id, true, true);
                log_message(LogLevel::Info, "Online: no direct link to player %u; through the relay server", unsigned{p.id});
            } else {
                log_message(LogLevel::Info, "Online: no direct link to player %u; relayed through the host", unsigned{p.id});
            }
            push(std::move(e));
            continue;
        }
        if (now - state.last_punch < kPunchEveryMs) continue;
        state.last_punch = now;
        for (const auto& text : p.addresses)
            if (const auto to = endpoint(text)) send_punch(*to, p.id, state.heard);
    }
}

} // namespace torv::net
