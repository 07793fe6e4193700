// Hosting and joining, the message table, admission, the roster, settings, car blocks,
// leaving, time-outs and the event queue of the session.

#include "engine/net/session.h"

#include "engine/base/log.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace torv::net {

namespace {

// One switch for the whole process, not one for each Session. It is read when a join collects its
// endpoints, so a later change does not affect a hello already built.
bool g_advertise_lan = true;

// Gives 0 once the reader has failed or its position is past the end, so the unsigned subtraction
// cannot wrap. With size 8 and pos 10 the result is 0, not a huge count.
std::size_t remaining(const Reader& r) { return r.ok && r.pos <= r.size ? r.size - r.pos : 0; }

Writer typed(std::uint8_t type) {
    Writer w;
    w.u8_(type);
    return w;
}

void put_block(Writer& w, const std::vector<std::uint8_t>& block) { w.data.insert(w.data.end(), block.begin(), block.end()); }

} // namespace

std::string printable(std::string_view text) {
    std::string out(text);
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // count as below 0x20. Bytes from 0x80 up pass unchanged, while a tab or line break becomes
    // '?', so the length stays the same.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

Session& online() {
    static Session session;
    return session;
}

void Session::set_advertise_lan(bool on) { g_advertise_lan = on; }

std::optional<Event> Session::next_event() {
    if (events.empty()) return std::nullopt;
    // The front element is moved out before pop_front() destroys it. An empty queue gives nullopt,
    // so a caller can loop until then.
    Event e = std::move(events.front());
    events.pop_front();
    return e;
}

// The field order is a contract with admit(), which reads the same sequence after the type byte.
// The part from hello_byte on is optional for the reader, so new fields belong at the end.
Writer Session::hello_msg(const std::string& name, const std::string& car, std::uint8_t car_byte) const {
    Writer w = typed(msg_hello);
    w.u16_(kSessionProtocol);
    w.str(name);
    w.str(car);
    w.u8_(car_byte);
    w.str(version.to_string());
    // The count byte and the loop share this bound, so the reader finds exactly as many strings as
    // announced. With six local endpoints, 4 is written and the first four follow.
    const std::size_t n = std::min<std::size_t>(local_endpoints.size(), 4);
    w.u8_(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) w.str(local_endpoints[i]);
    w.u8_(hello_byte);
    w.str(disc.tag);
    w.str(disc.name);
    return w;
}

// Needs an open socket, because the port comes from it. The list is cleared before the switch is
// tested, so turning advertising off leaves it empty instead of keeping endpoints from an earlier
// join.
void Session::collect_local_endpoints() {
    local_endpoints.clear();
    if (!g_advertise_lan) return;
    const std::string port = std::to_string(socket_.local_port());
    for (const auto& a : local_addresses()) local_endpoints.push_back(a + ":" + port);
}

bool Session::host(std::uint16_t port, const std::string& name, const std::string& car, std::uint8_t car_byte,
                   std::string* error) {
    // The previous session ends before the port is tried, so a failed open leaves no session at
    // all. It must also come before begin_hosting(), since close() resets hosting_ and the session
    // key.
    close();
    update_required.reset();
    if (!socket_.open(port, error)) return false;
    begin_hosting(name, car, car_byte);
    start_rx();
    log_message(LogLevel::Info, "Online: hosting on UDP port %u", unsigned{socket_.local_port()});
    return true;
}

void Session::begin_hosting(const std::string& name, const std::string& car, std::uint8_t car_byte) {
    hosting_ = true;
    roster_.own_id_ = 0;
    std::random_device random;
    const std::uint64_t high = random(), low = random();
    // Two random draws form the upper and lower half, and the clock is mixed in by XOR. The key
    // goes to joiners in the welcome, and peers use it to recognise each other's punches.
    session_key = (high << 32 | low) ^ static_cast<std::uint64_t>(now());
    Player self;
    self.id = 0;
    self.name = name;
    self.car = car;
    self.car_byte = car_byte;
    // Replaces the whole list, so the host is the first and sole player, with id 0. Other code
    // relies on that id: kick() refuses it and joiners mark their host connection with it.
    roster_.players_ = {self};
    race_phase = 0;
}

bool Session::join(const std::string& address, const std::string& name, const std::string& car, std::uint8_t car_byte,
                   std::string* error) {
    close();
    update_required.reset();
    Address to;
    // The address is resolved first because open_for() takes the target. On failure the old
    // session is already closed and no connection has been added.
    if (!resolve(address, kJoinPort, to, error) || !socket_.open_for(to, error)) return false;
    hosting_ = false;
    // Minus one means not admitted yet. Until welcomed() sets the real id, send_block() just
    // stores car blocks and the punching code stays idle.
    roster_.own_id_ = -1;
    collect_local_endpoints();
    Conn& conn = add_conn(to);
    conn.player_id = 0;
    // The hello has to be the first reliable message on this connection: accept_client() on the
    // host takes a new sender only if sequence 0 carries it. The endpoints must be collected
    // before it is built.
    send_reliable(conn, hello_msg(name, car, car_byte));
    race_phase = 0;
    start_rx();
    log_message(LogLevel::Info, "Online: joining %s", to.to_string().c_str());
    return true;
}

// Can be called with no session open: the farewells are then skipped and the state is still reset.
// Both host() and join() rely on this.
void Session::close() {
    if (socket_.is_open()) {
        // A registered host tells the relay server that its code is finished. This needs the open
        // socket, the relay code and the session key, so it must run before the resets below.
        if (hosting_ && relay.registered) {
            Writer w = rv_request(Rv::Close, relay.server_token, relay_version());
            w.str(relay.code);
            put_u64(w, session_key);
            send_server(std::move(w));
        }
        const double t = now();
        const Writer leave = typed(msg_leave);
        for (auto& c : conns_) {
            // The leave is sent unreliably, as nothing will be around to resend it. Three copies,
            // each flushed separately, make it likelier that one arrives.
            for (int k = 0; k < 3; ++k) {
                send_unreliable(*c, leave);
                flush(*c, t);
            }
        }
    }
    // Receiving stops before the socket is closed and the connections are freed, so the receiver
    // does not run on against a closed socket.
    stop_rx();
    socket_.close();
    conns_.clear();
    roster_.players_.clear();
    clear_packages();
    reset_run();
}

void Session::reset_run() {
    remotes.clear();
    roster_.reset_run();
    flag_records.clear();
    hosting_ = false;
    race_phase = 0;
    race_start = 0.0;
    server_ = Address{};
    slots = RelayWait{};
    session_key = 0;
    reset_relay();
}

// The joiner's short way out, used when the host has refused, kicked or gone. Unlike close() it
// sends no leave and keeps the session key and relay state apart from the punches.
void Session::end_joined() {
    stop_rx();
    socket_.close();
    conns_.clear();
    roster_.players_.clear();
    remotes.clear();
    relay.punches.clear();
    roster_.own_id_ = -1;
}

Session::Conn* Session::accept_client(const Address& from, std::uint64_t key, std::span<const std::uint8_t> datagram) {
    Reader r(datagram);
    // The first four bytes and the 16-bit field after the protocol are skipped here. The protocol
    // is read before anything that depends on its layout, so a sender with another protocol can
    // still be told why it is refused.
    r.bytes(4);
    const std::uint16_t protocol = r.u16_();
    r.u16_();
    if (!r.ok) return nullptr;
    // Refused newcomers are capped apart (refuse), so a flood of them keeps nobody out.
    const auto waiting = std::count_if(conns_.begin(), conns_.end(),
                                       [](const auto& c) { return !c->peer && c->player_id < 0 && c->closing_at == 0.0; });
    // Counts host-side connections that have no player and are not closing. At the limit a
    // newcomer gets no answer and no connection, so unfinished joins cannot grow without bound.
    if (static_cast<std::size_t>(waiting) >= kMaxUnadmitted) return nullptr;
    if (protocol == kSessionProtocol) {
        const unsigned count = r.u8_();
        const std::uint16_t seq = r.u16_();
        const auto first = r.bytes(r.u16_());
        // A new address earns a connection only with a datagram whose first message has sequence 0
        // and is a hello. Stray or late packets from an old connection therefore create nothing.
        if (!r.ok || count == 0 || seq != 0 || first.empty() || first[0] != msg_hello) return nullptr;
        Conn& conn = add_conn(from);
        conn.relay_key = key;
        conn.join_token = key;
        // A key of 0 means the datagram came directly and not through the relay. The token is then
        // recovered from the punched join with the same address, so that admit() can find the
        // joiner's endpoints.
        if (key == 0)
            for (const auto& [token, join] : relay.joins)
                if (join.punched && join.address == from) conn.join_token = token;
        return &conn;
    }
    Conn& conn = add_conn(from);
    conn.relay_key = key;
    // The connection exists just to deliver the refusal. Returning nullptr tells the caller that
    // there is no usable client, although the connection stays until it expires or refuse() pushes
    // it out.
    refuse(conn, protocol_mismatch(protocol), now());
    return nullptr;
}

void Session::refuse(Conn& conn, const std::string& reason, double now) {
    Writer refusal = typed(msg_refusal);
    refusal.str(reason);
    send_reliable(conn, refusal);
    // A nonzero closing_at marks the connection as refusing. It stays open for kRefusalMs so the
    // reliable refusal can be delivered, and handle() ignores its further requests meanwhile.
    conn.closing_at = now + kRefusalMs;
    for (;;) {
        std::size_t refusing = 0;
        Conn* oldest = nullptr;
        for (const auto& c : conns_) {
            if (c->peer || c->player_id >= 0 || c->closing_at == 0.0) continue;
            ++refusing;
            if (c.get() != &conn && (!oldest || c->closing_at < oldest->closing_at)) oldest = c.get();
        }
        // Keeps at most kMaxRefusing such connections by dropping the one due to close first. The
        // new one is never picked, and with no other candidate the loop ends. The flush gives the
        // dropped one a last chance to get its reason.
        if (refusing <= kMaxRefusing || !oldest) return;
        flush(*oldest, now);
        drop_conn(oldest, "rejected");
    }
}

// Messages fall in three layers: those accepted from any connection, those a host takes from its
// clients, and those a joiner takes from its host. Peer connections stop after the first layer, so
// a peer cannot send a roster or settings in the host's name.
void Session::handle(Conn& conn, std::span<const std::uint8_t> message, double now) {
    Reader r(message);
    const std::uint8_t type = r.u8_();
    if (!r.ok) return;
    switch (type) {
    case msg_ping: {
        const double sent = r.f64_();
        if (!r.ok) return;
        Writer pong = typed(msg_pong);
        pong.f64_(sent);
        pong.f64_(now);
        // The parameter hides the method, hence this->now(). The pong carries the sender's own
        // time, the time passed to this handler and the time of the reply, so the wait in between
        // can be told apart from the network delay.
        pong.f64_(this->now());
        send_unreliable(conn, pong);
        return;
    }
    case msg_leave:
        drop_conn(&conn, hosting_ || conn.peer ? "left" : "the host closed the session");
        return;
    case msg_state: take_state(conn, r, now); return;
    case msg_pong: take_pong(conn, r, now); return;
    case msg_contact: take_contact(conn, r); return;
    default: break;
    }
    if (conn.peer) return;
    if (hosting_) {
        // A refusing or kicked connection speaks for nobody.
        if (conn.closing_at != 0.0) return;
        // A hello is acted on only while the connection has no player. A repeated one from an
        // admitted client is ignored and cannot create a second player.
        if (type == msg_hello) {
            if (conn.player_id < 0) admit(conn, r, now);
            return;
        }
        // The id must also still be in the roster, since a connection can outlive its player. From
        // here the id comes from the connection and not from the message, so a client can speak
        // just for itself.
        if (conn.player_id < 0 || !player(static_cast<std::uint8_t>(conn.player_id))) return;
        const auto id = static_cast<std::uint8_t>(conn.player_id);
        switch (type) {
        case msg_car_info:
        case msg_car_extra: take_block(conn, r, type); return;
        case msg_retire: relay_retire(id); return;
        case msg_package_request:
        case msg_package_chunk:
        case msg_package_error: package_message(conn, r, type); return;
        case msg_link_report: take_link_report(id, r); return;
        default: handle_race(conn, type, r, now); return;
        }
    }
    switch (type) {
    case msg_welcome: welcomed(r); return;
    case msg_refusal: {
        std::string reason = r.str();
        if (!r.ok) return;
        unsigned mine = 0, hosts = 0;
        char tail = 0;
        // The trailing %c checks that the closing bracket follows the number. For "different game
        // version (protocol 6, host 5)" three fields match, tail is ')' and hosts is 5, so the
        // text is replaced; any other reason is shown as received.
        if (std::sscanf(reason.c_str(), "different game version (protocol %u, host %u%c", &mine, &hosts, &tail) == 3 &&
            tail == ')' && hosts <= 5)
            reason = "the host has an older version of the game (online protocol " + std::to_string(hosts) + ", yours 6): the host needs to update";
        ended(reason, true);
        return;
    }
    case msg_kicked: {
        std::string reason = r.str();
        if (!r.ok) return;
        ended(reason.empty() ? "removed by the host" : reason, false);
        return;
    }
    case msg_roster: take_roster(r); return;
    case msg_settings: take_settings(r); return;
    case msg_car_info:
    case msg_car_extra: take_block(conn, r, type); return;
    case msg_package_request:
    case msg_package_chunk:
    case msg_package_error: package_message(conn, r, type); return;
    case msg_retire: {
        const std::uint8_t id = r.u8_();
        if (!r.ok) return;
        Event e;
        e.kind = Event::Retired;
        e.player = id;
        push(std::move(e));
        return;
    }
    default: handle_race(conn, type, r, now); return;
    }
}

void Session::admit(Conn& conn, Reader& r, double now) {
    const std::uint16_t protocol = r.u16_();
    std::string name = r.str();
    std::string car = r.str();
    const std::uint8_t car_byte = r.u8_();
    const std::string version_text = r.str();
    std::vector<std::string> addresses{conn.address.to_string()};
    if (conn.join_token != 0) {
        // When relay endpoints are known for this token they replace the observed address, which
        // may be that of the relay server and useless to other joiners for punching.
        if (const auto it = relay.joins.find(conn.join_token); it != relay.joins.end() && !it->second.endpoints.empty())
            addresses = it->second.endpoints;
        // The client reached the host directly, so the relay binding kept for its token is no
        // longer needed.
        if (conn.relay_key == 0) relay.binds.erase(conn.join_token);
    }
    const unsigned n = r.u8_();
    for (unsigned k = 0; k < n && r.ok; ++k) {
        std::string endpoint = r.str();
        // Skips an entry without leaving the loop, so the strings behind it are still consumed and
        // the fields that follow are read from the right place. One observed address plus four
        // announced ones gives at most five.
        if (!r.ok || addresses.size() > 4 || !numeric_endpoint(endpoint)) continue;
        if (std::find(addresses.begin(), addresses.end(), endpoint) == addresses.end()) addresses.push_back(std::move(endpoint));
    }
    OnlineDisc theirs;
    // The tail is optional. A hello that ends after the endpoints is still well formed and leaves
    // the tag empty, which is then compared with the host's tag like any other.
    if (remaining(r) > 0) r.u8_();
    if (remaining(r) > 0) {
        theirs.tag = r.str();
        theirs.name = r.str();
    }
    const GameVersion their_version = parse_game_version(version_text).value_or(GameVersion{});

    std::string reason;
    // The first failing test gives the reason. Malformed input comes first because the fields
    // below mean nothing after a failed read. The version test applies only without a relay server
    // address.
    if (!r.ok) reason = "malformed hello";
    else if (protocol != kSessionProtocol) reason = protocol_mismatch(protocol);
    else if (server_.empty() && compare_core(their_version, version) != 0) reason = version_mismatch(their_version, version);
    else if (theirs.tag != disc.tag) reason = disc_mismatch(disc, theirs);
    else if (race_phase != 0) reason = "a race is running";
    else if (roster_.players_.size() >= kMaxPlayers) reason = "the session is full";
    if (!reason.empty()) {
        refuse(conn, reason, now);
        return;
    }

    const std::string own_text = version.to_string();
    if (version_text != own_text)
        log_message(LogLevel::Warn, "Online: %s runs version %s (host %s)", printable(name).c_str(), printable(version_text).c_str(),
                    own_text.c_str());
    // Never an id that a player or any connection still holds (a kicked one keeps it a while).
    const std::uint8_t id = roster_.free_id([&](int held) {
        return std::any_of(conns_.begin(), conns_.end(), [&](const auto& c) { return !c->peer && c->player_id == held; });
    });
    conn.player_id = id;
    Player p;
    p.id = id;
    // Ids start at 0 and shown numbers at 1, so an unnamed player with id 2 becomes "Player 3".
    p.name = name.empty() ? "Player " + std::to_string(id + 1) : name;
    p.car = std::move(car);
    p.car_byte = car_byte;
    p.addresses = std::move(addresses);
    roster_.players_.push_back(p);

    Writer welcome = typed(msg_welcome);
    welcome.u8_(id);
    welcome.u32_(static_cast<std::uint32_t>(session_key));
    welcome.u32_(static_cast<std::uint32_t>(session_key >> 32));
    welcome.str(own_text);
    // The welcome goes first because it gives the client its id and session key. Settings and the
    // stored blocks of the others follow, so a late joiner gets what was broadcast before it came.
    // The roster is marked changed last and goes out from poll().
    send_reliable(conn, welcome);
    send_reliable(conn, settings_msg());
    for (const auto& [owner, block] : roster_.car_infos_) {
        Writer w = typed(msg_car_info);
        w.u8_(owner);
        put_block(w, block);
        send_reliable(conn, w);
    }
    for (const auto& [owner, block] : roster_.car_extras_) {
        Writer w = typed(msg_car_extra);
        w.u8_(owner);
        put_block(w, block);
        send_reliable(conn, w);
    }
    roster_.changed();
    log_message(LogLevel::Info, "Online: %s joined from %s as player %u", printable(p.name).c_str(), conn.address.to_string().c_str(),
                unsigned{id});
}

void Session::welcomed(Reader& r) {
    const std::uint8_t id = r.u8_();
    const std::uint64_t low = r.u32_();
    const std::uint64_t high = r.u32_();
    if (!r.ok) return;
    roster_.own_id_ = id;
    // Joins the halves in the order admit() writes them, low first. For key 0x1122334455667788 the
    // wire carries 0x55667788, then 0x11223344.
    session_key = high << 32 | low;
    std::string host_text;
    if (remaining(r) > 0) host_text = r.str();
    const GameVersion hosts = r.ok ? parse_game_version(host_text).value_or(GameVersion{}) : GameVersion{};
    if (server_.empty() && compare_core(version, hosts) != 0) {
        const std::string text = version_mismatch(version, hosts);
        log_message(LogLevel::Warn, "Online: %s", text.c_str());
        // The host has already admitted this player, so close() is used here and not end_joined():
        // it sends the leave that frees the slot. The error event is queued after the teardown.
        close();
        Event e;
        e.kind = Event::Error;
        e.text = text;
        push(std::move(e));
        return;
    }
    // Blocks set before the welcome were kept but not sent, as there was no id yet. Now that
    // own_id_ is set, the same setters store and send them.
    if (!roster_.my_car_info_.empty()) set_car_info(roster_.my_car_info_);
    if (!roster_.my_car_extra_.empty()) set_car_extra(roster_.my_car_extra_);
    push(Event{});
    log_message(LogLevel::Info, "Online: joined as player %d", roster_.own_id_);
}

void Session::ended(const std::string& reason, bool refused) {
    if (refused) log_message(LogLevel::Warn, "Online: the host refused: %s", printable(reason).c_str());
    end_joined();
    Event e;
    e.kind = Event::Error;
    e.text = reason;
    push(std::move(e));
}

// take_settings() reads this exact order. A field placed in the middle would shift all that
// follow, so additions go at the end.
Writer Session::settings_msg() const {
    Writer w = typed(msg_settings);
    w.str(settings.race);
    w.u8_(static_cast<std::uint8_t>(std::clamp(settings.laps, 0, 255)));
    w.u8_(settings.opt_flag_1);
    w.u16_(settings.opt_value_1);
    w.u8_(settings.opt_flag_2);
    w.u16_(settings.opt_value_2);
    for (const auto b : settings.opt_bytes) w.u8_(b);
    w.u16_(settings.opt_mask);
    w.u8_(settings.opt_flag_3);
    w.u8_(settings.opt_flag_4);
    w.u8_(settings.cpu_ahead);
    const std::size_t n = std::min<std::size_t>(settings.cpu_cars.size(), 255);
    w.u8_(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = settings.cpu_cars[i];
        w.u8_(c.byte0);
        w.u8_(c.byte1);
        w.data.insert(w.data.end(), c.data.begin(), c.data.end());
    }
    return w;
}

// Everything is read into a local copy and committed at the end, so a truncated message leaves the
// current settings untouched. The fields up to opt_value_2 are required; each later group is read
// only if enough bytes are left and otherwise keeps its default.
void Session::take_settings(Reader& r) {
    Settings s;
    s.race = r.str();
    s.laps = r.u8_();
    s.opt_flag_1 = r.u8_() & 1;
    s.opt_value_1 = r.u16_();
    s.opt_flag_2 = r.u8_() & 1;
    s.opt_value_2 = r.u16_();
    if (!r.ok) return;
    if (remaining(r) >= 4)
        for (auto& b : s.opt_bytes) b = r.u8_();
    if (remaining(r) >= 3) {
        s.opt_mask = r.u16_();
        s.opt_flag_3 = r.u8_() & 1;
    }
    if (remaining(r) >= 1) s.opt_flag_4 = r.u8_() & 1;
    if (remaining(r) >= 2) {
        s.cpu_ahead = r.u8_();
        // Bounds the list whatever the count byte says: a count of 40 gives 31 cars, and the rest
        // of the message stays unread.
        const unsigned count = std::min(31u, unsigned{r.u8_()});
        for (unsigned k = 0; k < count && r.ok; ++k) {
            Settings::CpuCar c;
            c.byte0 = r.u8_();
            c.byte1 = r.u8_();
            const auto d = r.bytes(16);
            if (r.ok) std::copy(d.begin(), d.end(), c.data.begin());
            s.cpu_cars.push_back(c);
        }
        // Keeps cpu_ahead within the list. A value of 5 with three cars received becomes 3.
        s.cpu_ahead = static_cast<std::uint8_t>(std::min<std::size_t>(s.cpu_ahead, s.cpu_cars.size()));
    }
    if (!r.ok) return;
    settings = std::move(s);
    Event e;
    e.kind = Event::Settings;
    e.text2 = settings.race;
    e.number = settings.laps;
    push(std::move(e));
}

void Session::set_settings(const Settings& s) {
    if (!hosting_) return;
    settings = s;
    // The stored copy is clamped before it is sent, so host and joiners hold the same number: 0
    // becomes 1 and 150 becomes 99.
    settings.laps = std::clamp(settings.laps, 1, 99);
    broadcast_reliable(settings_msg(), nullptr);
}

Writer Session::roster_msg() const {
    Writer w = typed(msg_roster);
    roster_.write(w);
    w.u8_(slots.waiting ? 1 : 0);
    w.u16_(static_cast<std::uint16_t>(std::clamp(slots.place, 0, 65535)));
    // 65535 is reserved for an unknown time, so real values stop one below. Minus one is sent as
    // 65535 and 70000 as 65534; take_roster() turns 65535 back into -1.
    w.u16_(slots.seconds < 0 ? 65535 : static_cast<std::uint16_t>(std::min(slots.seconds, 65534)));
    return w;
}

void Session::take_roster(Reader& r) {
    std::optional<std::vector<Player>> list = Roster::read(r);
    if (!list) return;
    RelayWait wait;
    // The wait data takes five bytes, one flag and two 16-bit numbers. If they are absent, the
    // default value replaces the old one, so a past wait does not linger.
    if (remaining(r) >= 5) {
        wait.waiting = r.u8_() != 0;
        wait.place = r.u16_();
        const std::uint16_t seconds = r.u16_();
        wait.seconds = seconds == 65535 ? -1 : seconds;
    }
    slots = wait;
    roster_.players_ = std::move(*list);
    const auto listed = [&](int id) { return roster_.listed(id); };
    // Walks backwards because drop_conn() shortens the list, and tests the size again in case more
    // than one entry went. The new roster must already be in place, as listed() looks there.
    for (std::size_t k = conns_.size(); k-- > 0;) {
        if (k >= conns_.size()) continue;
        if (conns_[k]->peer && !listed(conns_[k]->player_id)) drop_conn(conns_[k].get(), "left the session");
    }
    std::erase_if(relay.punches, [&](const auto& entry) { return !listed(entry.first); });
    roster_.keep_listed_blocks();
    Event e;
    e.kind = Event::Roster;
    push(std::move(e));
}

void Session::take_block(Conn& conn, Reader& r, std::uint8_t type) {
    const std::size_t limit = type == msg_car_info ? kCarInfoMax : kCarExtraMax;
    auto& store = type == msg_car_info ? roster_.car_infos_ : roster_.car_extras_;
    std::uint8_t owner = 0;
    if (hosting_) {
        // The host takes the owner from the connection, so a client cannot overwrite another
        // player's block. A joiner reads the owner from the message, since all blocks reach it
        // through the host.
        owner = static_cast<std::uint8_t>(conn.player_id);
    } else {
        owner = r.u8_();
        if (!r.ok) return;
    }
    const auto block = r.bytes(remaining(r));
    // An oversized block is dropped whole and the previous one stays stored.
    if (block.size() > limit) return;
    store[owner].assign(block.begin(), block.end());
    if (hosting_) {
        Writer w = typed(type);
        w.u8_(owner);
        put_block(w, store[owner]);
        broadcast_reliable(w, nullptr);
    }
    Event e;
    e.kind = Event::CarData;
    e.player = owner;
    push(std::move(e));
}

void Session::send_block(std::uint8_t type, const std::vector<std::uint8_t>& block) {
    const std::size_t limit = type == msg_car_info ? kCarInfoMax : kCarExtraMax;
    if (block.size() > limit) return;
    (type == msg_car_info ? roster_.my_car_info_ : roster_.my_car_extra_) = block;
    // Without an id the block is only remembered; welcomed() sends it later.
    if (roster_.own_id_ < 0) return;
    (type == msg_car_info ? roster_.car_infos_ : roster_.car_extras_)[static_cast<std::uint8_t>(roster_.own_id_)] = block;
    Writer w = typed(type);
    if (hosting_) {
        w.u8_(0);
        put_block(w, block);
        broadcast_reliable(w, nullptr);
        Event e;
        e.kind = Event::CarData;
        e.player = 0;
        push(std::move(e));
        return;
    }
    // No owner byte on the way to the host, which fills it in when it passes the block on.
    put_block(w, block);
    if (Conn* host = host_conn()) send_reliable(*host, w);
}

void Session::set_car_info(const std::vector<std::uint8_t>& block) { send_block(msg_car_info, block); }
void Session::set_car_extra(const std::vector<std::uint8_t>& block) { send_block(msg_car_extra, block); }

void Session::kick(std::uint8_t id, const std::string& reason) {
    if (!hosting_ || id == 0) return;
    for (auto& c : conns_) {
        if (c->peer || c->player_id != id) continue;
        Writer w = typed(msg_kicked);
        w.str(reason);
        send_reliable(*c, w);
        // The connection stays open for kKickMs so the notice can arrive. The player leaves the
        // roster at once, but the id remains taken while the connection holds it. Car blocks and
        // link records are cleared in dropped().
        c->closing_at = now() + kKickMs;
        log_message(LogLevel::Info, "Online: removed player %u (%s)", unsigned{id}, printable(reason).c_str());
    }
    roster_.remove(id);
    roster_.changed();
}

void Session::relay_retire(std::uint8_t id) {
    Writer w = typed(msg_retire);
    w.u8_(id);
    broadcast_reliable(w, nullptr);
    Event e;
    e.kind = Event::Retired;
    e.player = id;
    push(std::move(e));
}

// One entry for three cases: a host losing a client, a joiner losing a peer, and a joiner losing
// its host. Only the last ends the session.
void Session::dropped(int player_id, bool peer, const std::string& address, const std::string& reason) {
    if (hosting_) {
        // A connection that was never admitted has no player, so there is nothing to clean up or
        // announce.
        if (player_id < 0) return;
        const auto id = static_cast<std::uint8_t>(player_id);
        log_message(LogLevel::Info, "Online: player %d (%s) left: %s", player_id, address.c_str(), reason.c_str());
        roster_.remove(id);
        std::erase_if(remotes, [&](const Remote& r) { return r.car_id == id; });
        roster_.car_infos_.erase(id);
        roster_.car_extras_.erase(id);
        // Both containers hold pairs of player ids. A pair goes if either side is the leaver,
        // since the id may later be given to someone else.
        for (auto* pairs : {&link_reports, &relay.relayed_links})
            std::erase_if(*pairs, [&](const auto& pair) { return pair.first == id || pair.second == id; });
        roster_.changed();
        relay_retire(id);
        package_owner_gone(player_id);
        return;
    }
    if (!socket_.is_open()) return;
    if (peer) {
        log_message(LogLevel::Info, "Online: direct link to player %d lost (%s)", player_id, reason.c_str());
        if (player_id < 0 || player_id > 255) return;
        Punch& retry = relay.punches[static_cast<std::uint8_t>(player_id)];
        retry = Punch{};
        retry.gave_up = true;
        // Backdates the failed attempt so that punch() waits only kPunchLingerMs before trying
        // again, not the full kPunchRetryMs. If these were 30000 and 5000, first_try would lie
        // 25000 ms back and the retry would come after 5000 ms.
        retry.first_try = now() - (kPunchRetryMs - kPunchLingerMs);
        Writer w = typed(msg_link_report);
        w.u8_(static_cast<std::uint8_t>(player_id));
        w.u8_(0);
        w.u8_(0);
        if (Conn* host = host_conn()) send_reliable(*host, w);
        Event e;
        e.kind = Event::Link;
        e.player = static_cast<std::uint8_t>(player_id);
        push(std::move(e));
        return;
    }
    log_message(LogLevel::Info, "Online: disconnected (%s)", reason.c_str());
    end_joined();
    Event e;
    e.kind = Event::Disconnected;
    e.text = reason;
    push(std::move(e));
}

// The owner has to call this regularly, as messages, time-outs, roster updates, punches and pings
// all advance here. The socket is tested after each step that can end the session, because the
// later ones need it open.
void Session::poll() {
    if (!socket_.is_open()) return;
    const double t = now();
    take_queue();
    if (!socket_.is_open()) return;
    drop_expired(t);
    if (!socket_.is_open()) return;
    if (hosting_ && roster_.due(t)) {
        broadcast_reliable(roster_msg(), nullptr);
        // The roster may be sent without a local event: joiners get it whenever it is due, the
        // host's own queue only when dirty_ is set. The flag is read before sent() updates the
        // roster's state.
        if (roster_.dirty_) {
            Event e;
            e.kind = Event::Roster;
            push(std::move(e));
        }
        roster_.sent(t);
    }
    server_tick(t);
    if (!socket_.is_open()) return;
    punch(t);
    for (std::size_t k = 0; k < conns_.size(); ++k) {
        Conn& c = *conns_[k];
        if (t - c.last_ping_ms > kPingMs) {
            Writer ping = typed(msg_ping);
            ping.f64_(t);
            send_unreliable(c, ping);
            c.last_ping_ms = t;
        }
        // Pings and transfer data are queued before the flush, so they can leave in this same
        // round.
        pump_transfers(c);
        flush(c, t);
    }
}

} // namespace torv::net
