/*
 * Runs a race between the host and its clients: loading, start signal, car states, contacts,
 * finishes, flags and the return to the lobby. The host drives the phases in race_phase, 1 while
 * loading, 2 after the start and 0 in the lobby, and announces each change both by broadcast and
 * by a local event; clients follow through handle_race. Car states go out unreliably and the
 * newest one per car is kept in remotes, while the other race messages are sent reliably. On
 * messages it receives, the host takes the sender from the connection's player id, not from the
 * bytes.
 */
#include "engine/net/session.h"

#include "engine/base/log.h"

#include <algorithm>
#include <cmath>

namespace torv::net {

namespace {

constexpr std::size_t kMaxFlagRecords = 50;
constexpr std::size_t kMaxClockSamples = 16;
constexpr float kMaxImpulse = 60000.0f;

Writer typed_race(std::uint8_t type) {
    Writer w;
    w.u8_(type);
    return w;
}

// Both ends of the range count, which leaves room for 31 computer cars; start_load numbers them
// upwards from 0x80.
bool computer_car(int id) { return id >= 0x80 && id <= 0x9E; }

Writer state_msg(const CarSnapshot& snapshot) {
    Writer w = typed_race(msg_state);
    write_snapshot(w, snapshot);
    return w;
}

// The field order here has to match the reads in take_contact.
Writer contact_msg(std::uint8_t target, std::uint8_t from, const Event::Hit& hit) {
    Writer w = typed_race(msg_contact);
    w.u8_(target);
    w.u8_(from);
    w.u32_(hit.step);
    w.f32_(hit.x), w.f32_(hit.z), w.f32_(hit.impulse_x), w.f32_(hit.impulse_z);
    return w;
}

Writer finish_msg(std::uint8_t id, double time, double time2) {
    Writer w = typed_race(msg_finish);
    w.u8_(id);
    w.f64_(time);
    w.f64_(time2);
    return w;
}

Event finish_event(std::uint8_t id, double time, double time2) {
    Event e;
    e.kind = Event::Finish;
    e.player = id;
    e.value1 = time;
    e.value2 = time2;
    return e;
}

} // namespace

// Starts loading at once unless the relay must first reserve links for this race. In that case
// ask_slots only marks the session as waiting, and start_load is called later from handle_server
// or server_tick.
void Session::load() {
    if (!hosting_) return;
    if (!server_.empty() && relay.registered && relay_links_needed() >= 1) {
        ask_slots();
        return;
    }
    start_load();
}

void Session::start_load() {
    if (!hosting_) return;
    race_phase = 1;
    remotes.clear();
    race_start = 0.0;
    // The flags of the previous race have to go before msg_load is sent, or all_loaded could
    // report true too early.
    for (Player& p : roster_.players_) p.loaded = false;
    const std::size_t cpu = settings.cpu_cars.size();
    const std::size_t ahead = std::min<std::size_t>(settings.cpu_ahead, cpu);
    grid.clear();
    // Builds the grid as computer cars ahead, then players in roster order, then the remaining
    // computer cars. With 3 computer cars, cpu_ahead 1 and players 0 and 1 the result is 0x80, 0,
    // 1, 0x81, 0x82. Since ahead is capped at the number of computer cars, a larger setting just
    // puts them all in front.
    for (std::size_t i = 0; i < ahead; ++i) grid.push_back(static_cast<std::uint8_t>(0x80 + i));
    for (const Player& p : roster_.players_) grid.push_back(p.id);
    for (std::size_t i = ahead; i < cpu; ++i) grid.push_back(static_cast<std::uint8_t>(0x80 + i));
    Writer w = typed_race(msg_load);
    w.str(settings.race);
    w.u8_(static_cast<std::uint8_t>(settings.laps));
    w.u8_(static_cast<std::uint8_t>(grid.size()));
    for (std::uint8_t id : grid) w.u8_(id);
    broadcast_reliable(w, nullptr);
    roster_.changed();
    Event e;
    e.kind = Event::Load;
    e.text2 = settings.race;
    e.number = settings.laps;
    e.bytes = grid;
    push(std::move(e));
}

// The check for an empty roster matters because std::all_of is true for an empty range.
bool Session::all_loaded() const {
    return hosting_ && !roster_.players_.empty() && std::all_of(roster_.players_.begin(), roster_.players_.end(), [](const Player& p) {
               return p.loaded;
           });
}

void Session::go(std::uint32_t delay_ms) {
    if (!hosting_) return;
    race_phase = 2;
    // The start is an absolute time on the host's clock, so it means the same moment however long
    // the message takes to arrive. Clients store the same value and obtain the time for their own
    // event from race_start_ms().
    race_start = now() + delay_ms;
    Writer w = typed_race(msg_go);
    w.f64_(race_start);
    broadcast_reliable(w, nullptr);
    Event e;
    e.kind = Event::Go;
    e.time_ms = race_start;
    push(std::move(e));
}

// Returns everyone to phase 0 and hands back any link slots held for the race. The host clears
// both ready and loaded, so players have to declare themselves ready again.
void Session::lobby() {
    if (!hosting_) return;
    if (relay.slots_held) release_slots();
    relay.slots_held = false;
    race_phase = 0;
    remotes.clear();
    race_start = 0.0;
    for (Player& p : roster_.players_) p.ready = p.loaded = false;
    broadcast_reliable(typed_race(msg_lobby), nullptr);
    roster_.changed();
    Event e;
    e.kind = Event::Lobby;
    push(std::move(e));
}

// The host has no connection to itself, so it marks player 0 directly; a client's message reaches
// the same flag through handle_race.
void Session::loaded() {
    if (hosting_) {
        if (Player* p = player_mut(0)) p->loaded = true;
        roster_.changed();
        return;
    }
    if (Conn* host = host_conn()) send_reliable(*host, typed_race(msg_loaded));
}

// Sends the local car to every usable connection, stamped with the session's own id whatever the
// caller put in the snapshot. A client without an id yet sends nothing; on the host a negative id
// becomes 0.
void Session::send_state(const CarSnapshot& snapshot) {
    if (!socket_.is_open() || (!hosting_ && roster_.own_id_ < 0)) return;
    CarSnapshot mine = snapshot;
    mine.car = static_cast<std::uint8_t>(std::max(roster_.own_id_, 0));
    const Writer w = state_msg(mine);
    for (auto& c : conns_) {
        // The host also skips connections that have no player yet; a client does not need an id on
        // the other end to send.
        if (c->closing_at != 0.0 || (hosting_ && c->player_id < 0)) continue;
        send_unreliable(*c, w);
    }
}

// Only tells the others; no Finish event is pushed for the local player.
void Session::send_finish(double time_s, double time2_s) {
    if (!socket_.is_open() || (!hosting_ && roster_.own_id_ < 0)) return;
    broadcast_reliable(finish_msg(static_cast<std::uint8_t>(std::max(roster_.own_id_, 0)), time_s, time2_s), nullptr);
}

void Session::retire() {
    if (!socket_.is_open() || (!hosting_ && roster_.own_id_ < 0)) return;
    Writer w = typed_race(msg_retire);
    w.u8_(static_cast<std::uint8_t>(std::max(roster_.own_id_, 0)));
    broadcast_reliable(w, nullptr);
}

// Reports a hit to the player who owns the target car. The from argument counts only on the host
// and only for a computer car; otherwise the hit is attributed to the local player.
void Session::send_contact(std::uint8_t target, const Event::Hit& hit, int from) {
    if (!socket_.is_open() || (!hosting_ && roster_.own_id_ < 0) || target == roster_.own_id_) return;
    const std::uint8_t hitting =
        hosting_ && computer_car(from) ? static_cast<std::uint8_t>(from) : static_cast<std::uint8_t>(std::max(roster_.own_id_, 0));
    const Writer w = contact_msg(target, hitting, hit);
    if (hosting_) {
        send_to_player(target, w);
        return;
    }
    // A client prefers its direct link to the target and falls back to the host, which passes the
    // contact on in take_contact.
    Conn* to = peer_conn(target);
    if (!to) to = host_conn();
    if (to) send_reliable(*to, w);
}

// Files an observation about another car. The host records it itself with reporter 0 and ignores
// flags against its own id 0, while a client sends it to the host, where handle_race does the same
// work.
void Session::report_flag(std::uint8_t target, FlagKind kind, float value) {
    if (!socket_.is_open()) return;
    if (hosting_) {
        if (target == 0) return;
        Event e;
        e.kind = Event::Flag;
        e.player = target;
        e.flag = kind;
        e.flag_value = value;
        e.reporter = 0;
        log_flag(e);
        push(std::move(e));
        return;
    }
    if (roster_.own_id_ < 0 || target == roster_.own_id_) return;
    Writer w = typed_race(msg_flag);
    w.u8_(target);
    w.u8_(static_cast<std::uint8_t>(kind));
    w.f32_(value);
    if (Conn* host = host_conn()) send_reliable(*host, w);
}

// Keeps one record per combination of player, reporter and kind, so a repeated flag changes
// neither the list nor the log, though callers still push its event. Names are stored as strings
// in the record, which stays readable after a player has left.
void Session::log_flag(const Event& e) {
    const auto name = [&](std::uint8_t id) {
        const Player* p = player(id);
        return p ? p->name : std::string();
    };
    const auto kind = static_cast<std::uint8_t>(e.flag);
    for (const FlagRecord& r : flag_records)
        if (r.player == e.player && r.reporter == e.reporter && r.kind == kind) return;
    FlagRecord record{e.player, e.reporter, kind, e.flag_value, name(e.player), name(e.reporter)};
    log_message(LogLevel::Warn, "Online: %s flagged by %s: %s (%.1f)", printable(record.player_name).c_str(),
                printable(record.reporter_name).c_str(), flag_text(e.flag), static_cast<double>(e.flag_value));
    flag_records.push_back(std::move(record));
    // The oldest record makes room once there are more than 50; after that the same combination
    // can be recorded again.
    if (flag_records.size() > kMaxFlagRecords) flag_records.erase(flag_records.begin());
}

void Session::send_to_player(std::uint8_t id, const Writer& message) {
    for (auto& c : conns_)
        if (!c->peer && c->player_id == id && c->closing_at == 0.0) send_reliable(*c, message);
}

// Both players must have reported the link, since each pair is stored in the order reporter,
// other. If only 1 has reported 2, the host goes on forwarding between them.
bool Session::direct_pair(std::uint8_t a, std::uint8_t b) const {
    return link_reports.contains({a, b}) && link_reports.contains({b, a});
}

void Session::take_pong(Conn& conn, Reader& r, double t1) {
    const double t0 = r.f64_(), tr = r.f64_(), ts = r.f64_();
    if (!r.ok) return;
    // The time the other side spent between receiving and answering is taken out of the round
    // trip. With t0 1000, tr 5020, ts 5021 and t1 1041 the trip is 41 - 1 = 40 ms, and the clock
    // offset below is (4020 + 3980) / 2 = 4000 ms.
    const double rtt = (t1 - t0) - (ts - tr);
    // Written as a negated range so that NaN is rejected too, because every comparison with NaN is
    // false.
    if (!(rtt >= 0.0 && rtt <= 10000.0) || !(tr <= ts)) return;
    // The first sample is taken whole; later ones count for a fifth, so 50 ms followed by a sample
    // of 100 ms gives 60 ms.
    conn.rtt_ms = conn.rtt_ms <= 0.0 ? rtt : 0.8 * conn.rtt_ms + 0.2 * rtt;
    conn.clock_samples.push_back({rtt, ((tr - t0) + (ts - t1)) / 2.0});
    if (conn.clock_samples.size() > kMaxClockSamples) conn.clock_samples.erase(conn.clock_samples.begin());
    if (hosting_ && conn.player_id >= 0)
        if (Player* p = player_mut(static_cast<std::uint8_t>(conn.player_id)))
            p->ping_ms = std::trunc(std::min(conn.rtt_ms, 65535.0));
}

void Session::store(const CarSnapshot& snapshot, double now) {
    auto it = std::find_if(remotes.begin(), remotes.end(), [&](const Remote& x) { return x.car_id == snapshot.car; });
    if (it == remotes.end()) {
        remotes.push_back(Remote{snapshot.car, snapshot, now, 1});
        return;
    }
    // Unreliable packets can arrive late or twice, so only a higher counter replaces the stored
    // state. Clearing remotes at a load or lobby change lets counters start low again.
    if (it->count > 0 && snapshot.counter <= it->snapshot.counter) return;
    it->snapshot = snapshot;
    it->received_ms = now;
    ++it->count;
}

// Accepts a car state and, on the host, forwards it. A state from a player or a peer is stored
// under that connection's id; a client keeps the car id in states from the host, because the host
// relays many cars, and drops its own.
void Session::take_state(Conn& conn, Reader& r, double now) {
    CarSnapshot s;
    if (!read_snapshot(r, s)) return;
    if (hosting_) {
        if (conn.player_id < 0) return;
        const auto sender = static_cast<std::uint8_t>(conn.player_id);
        s.car = sender;
        const Writer w = state_msg(s);
        for (auto& c : conns_) {
            if (c.get() == &conn || c->player_id < 0 || c->closing_at != 0.0) continue;
            // Players with a working link of their own already get this state from each other.
            if (direct_pair(sender, static_cast<std::uint8_t>(c->player_id))) continue;
            send_unreliable(*c, w);
        }
    } else if (conn.peer) {
        if (conn.player_id < 0) return;
        s.car = static_cast<std::uint8_t>(conn.player_id);
    } else if (s.car == roster_.own_id_) {
        return;
    }
    store(s, now);
}

// Delivers a hit to the car it concerns. The host handles hits on its own car and on computer
// cars, and forwards the rest to the player named as target.
void Session::take_contact(Conn& conn, Reader& r) {
    const std::uint8_t target = r.u8_();
    std::uint8_t from = r.u8_();
    Event::Hit hit;
    hit.step = r.u32_();
    hit.x = r.f32_(), hit.z = r.f32_(), hit.impulse_x = r.f32_(), hit.impulse_z = r.f32_();
    if (!r.ok) return;
    if (conn.peer || hosting_) {
        if (conn.player_id < 0) return;
        from = static_cast<std::uint8_t>(conn.player_id);
    }
    if (target != roster_.own_id_) {
        if (!hosting_) return;
        if (!computer_car(target)) {
            send_to_player(target, contact_msg(target, from, hit));
            return;
        }
    }
    const double length = std::hypot(static_cast<double>(hit.impulse_x), static_cast<double>(hit.impulse_z));
    // Scales both components by the same factor, which keeps the direction. An impulse of (80000,
    // 60000) has length 100000 and becomes (48000, 36000).
    if (length > kMaxImpulse) {
        const double scale = kMaxImpulse / length;
        hit.impulse_x = static_cast<float>(hit.impulse_x * scale);
        hit.impulse_z = static_cast<float>(hit.impulse_z * scale);
    }
    Event e;
    e.kind = Event::Contact;
    e.player = from;
    e.other = target;
    e.hit = hit;
    push(std::move(e));
}

// Returns false when the type is not handled here or, on the host, when the sender has no player
// id. A message of a known type that is dropped as malformed still returns true, since it has been
// dealt with.
bool Session::handle_race(Conn& conn, std::uint8_t type, Reader& r, double) {
    if (hosting_) {
        if (conn.player_id < 0) return false;
        const auto id = static_cast<std::uint8_t>(conn.player_id);
        switch (type) {
        case msg_loaded:
            if (Player* p = player_mut(id)) p->loaded = true;
            roster_.changed();
            return true;
        case msg_finish: {
            // The id in the message is read only to step past it; the connection's id is used
            // instead.
            r.u8_();
            const double time = r.f64_(), time2 = r.f64_();
            broadcast_reliable(finish_msg(id, time, time2), &conn);
            push(finish_event(id, time, time2));
            return true;
        }
        case msg_flag: {
            const std::uint8_t target = r.u8_();
            const std::uint8_t kind = r.u8_();
            const float value = r.f32_();
            // The range check comes before the cast to FlagKind, and players cannot flag
            // themselves.
            if (!r.ok || kind < 1 || kind > 5 || target == id) return true;
            Event e;
            e.kind = Event::Flag;
            e.player = target;
            e.flag = static_cast<FlagKind>(kind);
            e.flag_value = value;
            e.reporter = id;
            log_flag(e);
            push(std::move(e));
            return true;
        }
        default: return false;
        }
    }
    switch (type) {
    case msg_load: {
        settings.race = r.str();
        if (!r.ok) return true;
        settings.laps = r.u8_();
        const std::size_t n = r.u8_();
        std::vector<std::uint8_t> ids;
        for (std::size_t i = 0; i < n && r.ok; ++i) ids.push_back(r.u8_());
        // The ids are collected in a local list first, so a message that ends early leaves the
        // current grid and phase as they were.
        if (!r.ok) return true;
        grid = ids;
        remotes.clear();
        race_phase = 1;
        Event e;
        e.kind = Event::Load;
        e.text2 = settings.race;
        e.number = settings.laps;
        e.bytes = std::move(ids);
        push(std::move(e));
        return true;
    }
    case msg_go: {
        const double start = r.f64_();
        if (!r.ok) return true;
        race_start = start;
        race_phase = 2;
        Event e;
        e.kind = Event::Go;
        e.time_ms = race_start_ms();
        push(std::move(e));
        return true;
    }
    case msg_lobby: {
        race_phase = 0;
        remotes.clear();
        race_start = 0.0;
        for (Player& p : roster_.players_) p.loaded = false;
        Event e;
        e.kind = Event::Lobby;
        push(std::move(e));
        return true;
    }
    case msg_finish: {
        const std::uint8_t id = r.u8_();
        const double time = r.f64_(), time2 = r.f64_();
        if (!r.ok) return true;
        push(finish_event(id, time, time2));
        return true;
    }
    default: return false;
    }
}

} // namespace torv::net
