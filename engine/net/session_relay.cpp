// The conversation with the relay server: hosting and joining through it, its answers, the
// schedule of requests, forwarded links and the race's link slots.

#include "engine/net/session.h"

#include "engine/base/log.h"

#include <algorithm>

namespace torv::net {

namespace {

constexpr const char* kNoAnswer = "the relay server does not answer";

Writer typed(std::uint8_t type) {
    Writer w;
    w.u8_(type);
    return w;
}

} // namespace

// Opens a session as host that joiners reach by a code from the relay server. Any earlier session
// is closed first, even if the address then fails to resolve. Registration itself happens in
// server_tick, and the code arrives with Rv::Registered.
bool Session::host_via(const std::string& server, const std::string& name, const std::string& car, std::uint8_t car_byte,
                       std::string* error) {
    close();
    update_required.reset();
    Address to;
    if (!resolve(server, kRelayPort, to, error) || !socket_.open_for(to, error)) return false;
    server_ = to;
    begin_hosting(name, car, car_byte);
    // Zero is not allowed as a session key here, so it is replaced by 1; the key accompanies the
    // host's requests to the server.
    if (session_key == 0) session_key = 1;
    collect_local_endpoints();
    relay.server_since = now();
    // Zero means nothing has been sent yet, so the first server_tick sends its request without
    // waiting.
    relay.last_request = 0.0;
    start_rx();
    log_message(LogLevel::Info, "Online: hosting through %s", to.to_string().c_str());
    return true;
}

// Starts joining by code and returns before any contact with the host exists. The code is checked
// before the address is looked up. The greeting is prepared now and kept in pending_hello until
// connect_host has a connection to send it on.
bool Session::join_code(const std::string& server, const std::string& code_text, const std::string& name, const std::string& car,
                        std::uint8_t car_byte, std::string* error) {
    close();
    update_required.reset();
    const std::string c = normalize_code(code_text);
    if (!valid_code(c)) {
        if (error) *error = "a session code is 8 letters and digits";
        return false;
    }
    Address to;
    if (!resolve(server, kRelayPort, to, error) || !socket_.open_for(to, error)) return false;
    server_ = to;
    relay.code_to_join = c;
    hosting_ = false;
    // Without an id, the sending methods for states, finishes and contacts return early.
    roster_.own_id_ = -1;
    collect_local_endpoints();
    relay.pending_hello = hello_msg(name, car, car_byte).data;
    race_phase = 0;
    relay.server_since = now();
    relay.last_request = 0.0;
    start_rx();
    log_message(LogLevel::Info, "Online: joining %s through %s", c.c_str(), to.to_string().c_str());
    return true;
}

// Creates the host connection and sends the stored greeting. It does nothing once a host
// connection exists, so repeated calls do not add a second one. A relay_key other than 0 means the
// address is the relay server and the key names the forwarded link.
void Session::connect_host(const Address& to, std::uint64_t relay_key) {
    if (hosting_ || host_conn() || relay.pending_hello.empty()) return;
    Conn& conn = add_conn(to);
    conn.player_id = 0;
    conn.relay_key = relay_key;
    send_reliable(conn, Writer{relay.pending_hello});
    const std::string where = relay_key != 0 ? "through the relay" : "at " + to.to_string();
    log_message(LogLevel::Info, "Online: connecting to the host %s", where.c_str());
}

const GameVersion& Session::relay_version() const { return game_tag ? this_game_version() : version; }

// The tag has to be added before the padding, so that it counts towards the padded size. The
// request is taken by value, which keeps these additions away from the caller's writer.
void Session::send_server(Writer request) {
    if (game_tag) put_game_tag(request, *game_tag);
    rv_pad(request, kRelayRequestSize);
    socket_.send_to(server_, request.data);
}

// For the host this means registered with the server, for a joiner that a host connection exists.
// Server errors end the session only while this is false, because an established session can
// outlive them.
bool Session::relay_connected() const { return hosting_ ? relay.registered : host_conn() != nullptr; }

// Stops receiving before the socket and the connections go away, then reports the end with a
// single event of the given kind.
void Session::end_relay(int kind, const std::string& text) {
    stop_rx();
    socket_.close();
    conns_.clear();
    roster_.players_.clear();
    Event e;
    e.kind = kind;
    e.text = text;
    push(std::move(e));
}

void Session::server_failed(const std::string& text) {
    log_message(LogLevel::Warn, "Online: relay server: %s", text.c_str());
    end_relay(Event::Disconnected, text);
}

// Handles a datagram from the relay server. One that does not parse may still reveal the server's
// protocol version, which turns a silent failure into a message about which side needs updating.
// Once connected, such datagrams are ignored.
void Session::server_datagram(std::span<const std::uint8_t> bytes) {
    Rv kind{};
    Reader r;
    if (rv_parse(bytes, kind, r)) {
        handle_server(kind, r);
        return;
    }
    const std::uint16_t protocol = rv_version(bytes);
    if (protocol == 0 || relay_connected()) return;
    server_failed(protocol > kRelayProtocol ? "the relay server needs a newer version of the game: please update"
                                            : "the relay server is out of date (it needs an update)");
}

// The value -1 for seconds stands for an unknown waiting time.
void Session::stop_waiting() {
    slots.waiting = false;
    slots.place = 0;
    slots.seconds = -1;
    roster_.changed();
}

// Applies one answer of the relay server to the session. Answers can repeat or come late, so the
// cases check the role and the current state before they change anything.
void Session::handle_server(Rv kind, Reader& r) {
    const double t = now();
    switch (kind) {
    case Rv::Registered: {
        std::string given = r.str();
        const std::string public_address = r.str();
        if (!r.ok || !hosting_) return;
        // Logged for the first answer only; later ones still refresh the code.
        if (!relay.registered)
            log_message(LogLevel::Info, "Online: session code %s (public address %s)", printable(given).c_str(),
                        printable(public_address).c_str());
        relay.code = std::move(given);
        relay.registered = true;
        Event e;
        e.kind = Event::Roster;
        push(std::move(e));
        return;
    }
    case Rv::JoinAnswer: {
        const std::uint64_t token = get_u64(r);
        r.str();
        auto endpoints = get_endpoints(r, 6);
        // Only the first answer counts, so a repeat cannot restart the time allowed for a direct
        // connection.
        if (!r.ok || hosting_ || relay.join_token != 0) return;
        relay.join_token = token;
        relay.pending_join = Join{};
        relay.pending_join.endpoints = std::move(endpoints);
        relay.pending_join.heard_at = t;
        return;
    }
    case Rv::JoinNotice: {
        const std::uint64_t token = get_u64(r);
        auto endpoints = get_endpoints(r, 6);
        // A known token is ignored, which keeps heard_at at the first notice, and the limit bounds
        // how many joins can be pending.
        if (!r.ok || !hosting_ || relay.joins.contains(token) || relay.joins.size() >= kMaxPendingJoins) return;
        Join& join = relay.joins[token];
        join.endpoints = std::move(endpoints);
        join.heard_at = t;
        // The forwarded link is requested right away, while server_tick still tries the joiner's
        // endpoints directly.
        bind(token, 0, 0, 0);
        return;
    }
    case Rv::LinkReady: {
        const std::uint64_t key = get_u64(r);
        if (!r.ok) return;
        // A ready link is asked for again at the kBindReadyMs interval instead of kBindMs.
        if (auto it = relay.binds.find(key); it != relay.binds.end()) it->second.ready = true;
        return;
    }
    case Rv::ServerError: {
        const std::uint8_t reason = r.u8_();
        const std::string text = r.str();
        if (!r.ok) return;
        log_message(LogLevel::Warn, "Online: relay server: %s", printable(text).c_str());
        std::string message = text;
        // This reason carries a version and a link after the text. If they are cut short, both are
        // dropped but the error still applies, and a link longer than 128 characters is cleared.
        if (reason == 6) {
            UpdateRequired needed;
            needed.version.major = r.u16_();
            needed.version.minor = r.u16_();
            needed.version.patch = r.u16_();
            needed.link = r.str();
            if (!r.ok) needed = UpdateRequired{};
            if (needed.link.size() > 128) needed.link.clear();
            message = "update required to play online";
            if (!needed.version.none()) message += ": version " + needed.version.number();
            update_required = std::move(needed);
            // During a reservation only the race is refused; the session itself stays open.
            if (slots.waiting) {
                stop_waiting();
                Event e;
                e.kind = Event::RaceRefused;
                e.text = message;
                push(std::move(e));
                return;
            }
        }
        if (relay_connected()) return;
        end_relay(reason == 2 && !hosting_ ? Event::Error : Event::Disconnected, message);
        return;
    }
    // The server hands out a token that later requests must carry. The timer of the acknowledged
    // request is reset, so that it is sent again with the token rather than after its full
    // interval.
    case Rv::Ack: {
        const std::uint8_t acked = r.u8_();
        const std::uint64_t token = get_u64(r);
        if (!r.ok) return;
        relay.server_token = token;
        switch (static_cast<Rv>(acked)) {
        case Rv::Register:
        case Rv::Keepalive:
        case Rv::JoinByCode: relay.last_request = 0.0; break;
        case Rv::LinkRequest:
            for (auto& [key, b] : relay.binds) {
                // Only recent link requests are repeated. Moving last_sent 1000 seconds back makes
                // them overdue for the next server_tick.
                if (t - b.last_sent < kSlotsAskAgainMs) {
                    b.ready = false;
                    b.last_sent = t - 1000000.0;
                }
            }
            break;
        case Rv::ReserveSlots: relay.slots_last_ms = 0.0; break;
        default: break;
        }
        return;
    }
    case Rv::Slots: {
        const std::uint8_t status = r.u8_();
        r.u8_();
        const std::uint16_t place = r.u16_();
        const std::uint16_t wait = r.u16_();
        if (!r.ok || !hosting_) return;
        // Any answer counts as a sign of life and rules out the start without a reservation in
        // server_tick.
        relay.slots_answer_ms = t;
        if (status == 0) {
            if (slots.waiting) {
                log_message(LogLevel::Info, "Online: the relay server granted the race's link slots");
                stop_waiting();
                relay.slots_held = true;
                start_load();
            } else if (!relay.slots_held) {
                // A grant that arrives after the waiting has ended is given back, unless the slots
                // are already held and this is just a repeat.
                release_slots();
            }
        } else if (status == 1) {
            if (!slots.waiting) return;
            // The value 0xFFFF says that the server gives no estimate. The roster is marked as
            // changed only when the place or the time differs from what is shown.
            const int seconds = wait == 0xFFFF ? -1 : wait;
            if (place != slots.place || seconds != slots.seconds) roster_.changed();
            slots.place = place;
            slots.seconds = seconds;
        } else if (status == 2) {
            // Clears the send timer, so the next request waits only until kSlotsAskAgainMs has
            // passed since this answer.
            if (slots.waiting) relay.slots_last_ms = 0.0;
        } else if (status == 3) {
            if (!slots.waiting) return;
            std::string reason = r.str();
            if (!r.ok) reason.clear();
            log_message(LogLevel::Warn, "Online: relay server: %s", printable(reason).c_str());
            stop_waiting();
            Event e;
            e.kind = Event::RaceRefused;
            e.text = reason.empty() ? "the relay server refused the race" : reason;
            push(std::move(e));
        }
        return;
    }
    default: return;
    }
}

// Begins the wait for link slots. A second call while waiting changes nothing, so it cannot extend
// the time limit. A last count of 0 differs from the count needed, which makes the next
// server_tick send the request immediately.
void Session::ask_slots() {
    if (slots.waiting) return;
    slots.waiting = true;
    slots.place = 0;
    slots.seconds = -1;
    relay.slots_asked_ms = now();
    relay.slots_last_count = 0;
    relay.slots_last_ms = 0.0;
    relay.slots_answer_ms = 0.0;
    roster_.changed();
    log_message(LogLevel::Info, "Online: asking the relay server for %d link slots", relay_links_needed());
}

// Counts the links of this race that run through the relay: host connections with a relay key,
// plus pairs of joiners. With joiners 1, 2 and 3, where 1 is relayed to the host and only 1 and 2
// have an unrelayed link of their own, the count is 1 + 2 = 3, before the cap at kRelayLinksMax.
int Session::relay_links_needed() const {
    if (!hosting_ || server_.empty()) return 0;
    int n = 0;
    for (const auto& c : conns_)
        if (!c->peer && c->player_id >= 0 && c->relay_key != 0 && c->closing_at == 0.0) ++n;
    std::vector<std::uint8_t> joiners;
    for (const Player& p : roster_.players_)
        if (p.id != 0) joiners.push_back(p.id);
    std::sort(joiners.begin(), joiners.end());
    for (std::size_t i = 0; i < joiners.size(); ++i) {
        for (std::size_t j = i + 1; j < joiners.size(); ++j) {
            const std::uint8_t a = joiners[i], b = joiners[j];
            // A pair needs no slot only if both report a link and neither reports it as relayed.
            if (!direct_pair(a, b) || relay.relayed_links.contains({a, b}) || relay.relayed_links.contains({b, a})) ++n;
        }
    }
    return std::min(n, kRelayLinksMax);
}

void Session::release_slots() {
    if (server_.empty() || !relay.registered) return;
    Writer w = rv_request(Rv::ReleaseSlots, relay.server_token, relay_version());
    w.str(relay.code);
    put_u64(w, session_key);
    send_server(std::move(w));
}

// Records what a joiner says about its link to another joiner. Direct and relayed can both be set:
// the pair then exchanges states without the host, but its link still uses a slot.
void Session::take_link_report(std::uint8_t reporter, Reader& r) {
    const std::uint8_t other = r.u8_();
    const bool direct = r.u8_() == 1;
    if (!r.ok) return;
    // The third byte is optional, and a report without it counts as not relayed.
    const bool relayed = r.pos < r.size && r.u8_() == 1;
    const std::pair<std::uint8_t, std::uint8_t> pair{reporter, other};
    if (direct) {
        link_reports.insert(pair);
        if (relayed) relay.relayed_links.insert(pair);
        else relay.relayed_links.erase(pair);
    } else {
        link_reports.erase(pair);
        relay.relayed_links.erase(pair);
    }
}

// Clearing ready means every request needs a fresh LinkReady; if that answer is lost, the next try
// follows after the shorter wait for unconfirmed links.
void Session::send_bind(std::uint64_t key, Bind& b, double now) {
    Writer w = rv_request(Rv::LinkRequest, relay.server_token, relay_version());
    put_u64(w, key);
    w.str(hosting_ ? relay.code : relay.code_to_join);
    put_u64(w, b.session_key);
    w.u8_(b.id_a);
    w.u8_(b.id_b);
    send_server(std::move(w));
    b.last_sent = now;
    b.ready = false;
}

// Sends whatever the relay server is due to hear, based on timers and the current state. The host
// registers, keeps the registration alive, pursues a slot reservation and works through pending
// joins. A joiner asks with its code, then tries the direct way and finally the relay.
void Session::server_tick(double now) {
    if (server_.empty() || !socket_.is_open()) return;
    const auto due = [&](double since, double every) { return since == 0.0 || now - since > every; };
    if (hosting_) {
        if (relay.registered) {
            if (due(relay.last_request, slots.waiting ? kKeepaliveWaitingMs : kKeepaliveMs)) {
                Writer w = rv_request(Rv::Keepalive, relay.server_token, relay_version());
                w.str(relay.code);
                put_u64(w, session_key);
                send_server(std::move(w));
                relay.last_request = now;
            }
        } else {
            if (now - relay.server_since > kServerGiveUpMs) {
                server_failed(kNoAnswer);
                // The tick has to stop here because server_failed has closed the socket and
                // cleared the connections.
                return;
            }
            if (due(relay.last_request, kRequestMs)) {
                Writer w = rv_request(Rv::Register, relay.server_token, relay_version());
                put_u64(w, session_key);
                put_endpoints(w, local_endpoints, 4);
                send_server(std::move(w));
                relay.last_request = now;
            }
        }
        if (relay.registered && slots.waiting) {
            const int n = relay_links_needed();
            // Players may leave or find direct links during the wait. If no relayed link remains,
            // the reservation is dropped and the race loads.
            if (n == 0) {
                stop_waiting();
                release_slots();
                start_load();
            } else if (relay.slots_answer_ms == 0.0 && now - relay.slots_asked_ms > kServerGiveUpMs) {
                log_message(LogLevel::Warn, "Online: the relay server does not answer the reservation; starting anyway");
                stop_waiting();
                // A changed count is sent at once. An unchanged one is repeated only when both the
                // last answer and the last request are old enough.
                start_load();
            } else if (n != relay.slots_last_count || (now - relay.slots_answer_ms > kSlotsAskAgainMs && due(relay.slots_last_ms, kBindMs))) {
                Writer w = rv_request(Rv::ReserveSlots, relay.server_token, relay_version());
                w.str(relay.code);
                put_u64(w, session_key);
                w.u8_(static_cast<std::uint8_t>(n));
                send_server(std::move(w));
                relay.slots_last_count = n;
                relay.slots_last_ms = now;
            }
        }
        for (auto it = relay.joins.begin(); it != relay.joins.end();) {
            const std::uint64_t token = it->first;
            if (now - it->second.heard_at > kJoinForgetMs) {
                // The link request is kept if a connection has come to use this token; otherwise
                // it would be repeated for nobody.
                if (!conn_for_key(token)) relay.binds.erase(token);
                it = relay.joins.erase(it);
                continue;
            }
            // Punching ends earlier than the entry itself. Keeping the entry longer lets the
            // JoinNotice case recognise late repeats of the same token.
            if (now - it->second.heard_at < kJoinPunchMs) punch_join(it->second, token, true, now);
            ++it;
        }
    } else if (!host_conn()) {
        if (relay.join_token == 0) {
            if (now - relay.server_since > kServerGiveUpMs) {
                server_failed(kNoAnswer);
                return;
            }
            if (due(relay.last_request, kRequestMs)) {
                Writer w = rv_request(Rv::JoinByCode, relay.server_token, relay_version());
                w.str(relay.code_to_join);
                w.u16_(kSessionProtocol);
                put_endpoints(w, local_endpoints, 4);
                send_server(std::move(w));
                relay.last_request = now;
            }
        } else if (force_relay_ || now - relay.pending_join.heard_at > kJoinFallbackMs) {
            // The link is requested before connecting, since the greeting to the host travels over
            // it. Once connect_host has added the connection, this branch is no longer reached.
            bind(relay.join_token, 0, 0, 0);
            connect_host(server_, relay.join_token);
        } else {
            punch_join(relay.pending_join, relay.join_token, false, now);
        }
    }
    // Both sides keep their forwarded links asked for, also once the host link stands.
    for (auto& [key, b] : relay.binds)
        if (due(b.last_sent, b.ready ? kBindReadyMs : kBindMs)) send_bind(key, b, now);
}

// Sent by clients only; the host reads the three bytes in this order in take_link_report.
void Session::report_link(std::uint8_t other, bool direct, bool relayed) {
    if (hosting_) return;
    Conn* host = host_conn();
    if (!host) return;
    Writer w = typed(msg_link_report);
    w.u8_(other);
    w.u8_(direct ? 1 : 0);
    w.u8_(relayed ? 1 : 0);
    send_reliable(*host, w);
}

// The link reports and resolved addresses live outside the relay struct, so they need clearing
// separately.
void Session::reset_relay() {
    relay = Relay{};
    link_reports.clear();
    resolved_.clear();
}

} // namespace torv::net
