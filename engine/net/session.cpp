/*
 * Carries messages between players over one UDP socket, directly or through the relay server, with
 * ordered, resent messages beside ones sent once. The receiver thread stamps datagrams and queues
 * them; take_queue passes them to handle_datagram, which finds or admits the connection, and
 * process then handles acknowledgements, order and delivery. Outgoing messages wait on their
 * connection until flush packs them. The queue passes between the two threads under the receiver's
 * mutex. The last methods answer questions about links, delay and the host's clock.
 */
#include "engine/net/session.h"

#include "engine/base/log.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace torv::net {

namespace {

constexpr std::string_view kPeerMagic = "VX3N";
constexpr std::string_view kRelayMagic = "VX3R";
constexpr std::string_view kPunchMagic = "VX3P";
constexpr std::size_t kRelayHeader = 12;

void append(std::vector<std::uint8_t>& out, std::string_view magic) { out.insert(out.end(), magic.begin(), magic.end()); }

// The largest message the u16 length field can frame.
bool fits(const Writer& message) {
    if (message.data.size() <= 0xFFFF) return true;
    log_message(LogLevel::Warn, "Online: message of %zu bytes not sent", message.data.size());
    return false;
}

} // namespace

Session::Session() : clock_(now_ms) {}

Session::~Session() { close(); }

// An empty clock restores now_ms. The receiver thread reads clock_ by reference, so it must not be
// replaced while that thread runs.
void Session::set_clock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(now_ms); }

// A round trip of 80 ms gives 120 ms; 40 ms would give 60 and is raised to 100, and 800 ms is held
// at 1000.
double Session::rto_ms(double rtt_ms) { return std::clamp(1.5 * rtt_ms, 100.0, 1000.0); }

Session::Conn& Session::add_conn(const Address& address) {
    auto conn = std::make_unique<Conn>();
    conn->address = address;
    conn->last_heard = now();
    conns_.push_back(std::move(conn));
    return *conns_.back();
}

void Session::drop_conn(const Conn* conn, const std::string& reason) {
    auto it = std::find_if(conns_.begin(), conns_.end(), [&](const auto& c) { return c.get() == conn; });
    if (it == conns_.end()) return;
    // Erasing destroys the connection, so what dropped() needs is copied first. The pointer itself
    // is only compared, and one no longer in the list does nothing.
    const int player_id = (*it)->player_id;
    const bool peer = (*it)->peer;
    const std::string address = (*it)->address.to_string();
    log_message(LogLevel::Info, "Online: dropped %s: %s", address.c_str(), reason.c_str());
    conns_.erase(it);
    dropped(player_id, peer, address, reason);
}

void Session::send_reliable(Conn& conn, const Writer& message) {
    if (!fits(message)) return;
    // The -1.0 marks a message never sent, which flush takes as due at once. The message stays in
    // the outbox, in sequence order, until process sees it acknowledged.
    conn.outbox.push_back(Conn::Out{conn.next_seq, message.data, -1.0, now()});
    ++conn.next_seq;
}

void Session::send_unreliable(Conn& conn, const Writer& message) {
    if (fits(message)) conn.unreliable_out.push_back(message.data);
}

void Session::broadcast_reliable(const Writer& message, const Conn* except) {
    for (auto& c : conns_) {
        if (c.get() == except || c->peer || c->closing_at != 0.0) continue;
        // On the host, a connection without a player id has not been admitted yet.
        if (hosting_ && c->player_id < 0) continue;
        send_reliable(*c, message);
    }
}

void Session::flush(Conn& conn, double now) {
    if (!socket_.is_open()) return;
    const double rto = rto_ms(conn.rtt_ms);
    const std::size_t w = std::min(conn.outbox.size(), kSendWindow);
    // The relay header is left out of the size sums below, so a message is packed alike on both
    // routes.
    const std::size_t base = conn.relay_key != 0 ? kRelayHeader : 0;
    std::size_t i = 0;
    std::size_t j = 0;
    bool sent_any = false;
    std::vector<std::uint8_t> d;
    d.reserve(base + kMaxDatagram);
    for (;;) {
        d.clear();
        if (base) {
            append(d, kRelayMagic);
            torv::put_u64(d, conn.relay_key);
        }
        append(d, kPeerMagic);
        put_u16(d, kSessionProtocol);
        put_u16(d, conn.next_in);
        const std::size_t reliable_at = d.size();
        d.push_back(0);
        unsigned reliable = 0;
        while (i < w) {
            auto& out = conn.outbox[i];
            // Sent less than one timeout ago, so its acknowledgement may still be on the way; with
            // a timeout of 120 ms, a message sent 50 ms ago is passed over.
            if (out.sent_at >= 0 && now - out.sent_at < rto) {
                ++i;
                continue;
            }
            // The first message is taken whatever its size; otherwise one larger than kMaxDatagram
            // would block the outbox and the loop would make no progress.
            if (reliable == 255 || (reliable > 0 && d.size() - base + out.bytes.size() + 4 > kMaxDatagram)) break;
            put_u16(d, out.seq);
            put_u16(d, static_cast<std::uint16_t>(out.bytes.size()));
            d.insert(d.end(), out.bytes.begin(), out.bytes.end());
            out.sent_at = now;
            ++reliable;
            ++i;
        }
        d[reliable_at] = static_cast<std::uint8_t>(reliable);
        const std::size_t unreliable_at = d.size();
        d.push_back(0);
        unsigned unreliable = 0;
        while (j < conn.unreliable_out.size()) {
            const auto& m = conn.unreliable_out[j];
            if (reliable + unreliable > 0 && d.size() - base + m.size() + 2 > kMaxDatagram) break;
            put_u16(d, static_cast<std::uint16_t>(m.size()));
            d.insert(d.end(), m.begin(), m.end());
            ++unreliable;
            ++j;
            if (unreliable == 255) break;
        }
        d[unreliable_at] = static_cast<std::uint8_t>(unreliable);
        const bool more = i < w || j < conn.unreliable_out.size();
        // Nothing was packed. After an earlier datagram the acknowledgement is already out;
        // otherwise an empty one goes only to acknowledge or to keep the link alive.
        if (reliable + unreliable == 0) {
            if (sent_any) break;
            if (!conn.ack_due && now - conn.last_sent < kKeepAliveMs) break;
        }
        socket_.send_to(base ? server_ : conn.address, d);
        sent_any = true;
        conn.last_sent = now;
        conn.ack_due = false;
        if (!more) break;
    }
    conn.unreliable_out.clear();
}

void Session::handle_datagram(const Address& from, std::span<const std::uint8_t> bytes, double now) {
    if (has_magic(bytes, kPunchMagic)) {
        handle_punch(from, bytes);
        return;
    }
    if (!server_.empty() && from == server_) {
        if (bytes.size() >= kRelayHeader && has_magic(bytes, kRelayMagic)) {
            const std::uint64_t key = ByteView(bytes).u64(4);
            const auto rest = bytes.subspan(kRelayHeader);
            // Direct connections have relay_key 0, so looking up key 0 would return one of them
            // for a relayed datagram.
            Conn* conn = key != 0 ? conn_for_key(key) : nullptr;
            if (!conn && hosting_ && relay.joins.contains(key)) conn = accept_client(server_, key, rest);
            if (conn) process(*conn, rest, now);
            return;
        }
        server_datagram(bytes);
        return;
    }
    if (!has_magic(bytes, kPeerMagic)) return;
    Conn* conn = conn_for(from);
    if (!conn && hosting_) conn = accept_client(from, 0, bytes);
    if (conn) process(*conn, bytes, now);
}

void Session::process(Conn& conn, std::span<const std::uint8_t> bytes, double now) {
    Reader r(bytes);
    const auto magic = r.bytes(4);
    r.u16_();
    const std::uint16_t ack = r.u16_();
    if (!r.ok || !has_magic(magic, kPeerMagic)) return;
    conn.last_heard = now;
    // The acknowledgement names the next sequence number the other side expects, so all before it
    // are done. The 16-bit difference survives the wrap: with ack 1, seq 65535 gives 65534, whose
    // high bit is set, and is removed; seq 1 gives 0 and stays.
    while (!conn.outbox.empty() && (static_cast<std::uint16_t>(conn.outbox.front().seq - ack) & 0x8000) != 0)
        conn.outbox.pop_front();

    const unsigned reliable = r.u8_();
    for (unsigned k = 0; k < reliable; ++k) {
        const std::uint16_t seq = r.u16_();
        const std::uint16_t length = r.u16_();
        const auto message = r.bytes(length);
        if (!r.ok) return;
        // Set for repeats too: a repeat may mean that our last acknowledgement was lost, and
        // without a new one the other side would keep resending.
        conn.ack_due = true;
        // With next_in 10, seq 10 is delivered, seq 12 gives 2 and is held until 10 and 11 have
        // come, and seq 9 wraps to 65535 and is ignored as old.
        const std::uint16_t ahead = static_cast<std::uint16_t>(seq - conn.next_in);
        if (ahead == 0) {
            ++conn.next_in;
            handle(conn, message, now);
            if (!delivered_ok(conn)) return;
            for (auto it = conn.early.find(conn.next_in); it != conn.early.end(); it = conn.early.find(conn.next_in)) {
                // Moved out and erased before handling, so the message outlives its connection if
                // the handler drops it.
                const std::vector<std::uint8_t> held = std::move(it->second);
                conn.early.erase(it);
                ++conn.next_in;
                handle(conn, held, now);
                if (!delivered_ok(conn)) return;
            }
        } else if (ahead <= kReorderWindow) {
            conn.early.try_emplace(seq, message.begin(), message.end());
        }
    }
    const unsigned unreliable = r.u8_();
    for (unsigned k = 0; k < unreliable; ++k) {
        const std::uint16_t length = r.u16_();
        const auto message = r.bytes(length);
        if (!r.ok) return;
        handle(conn, message, now);
        if (!delivered_ok(conn)) return;
    }
}

void Session::take_queue() {
    const std::deque<Datagram> taken = receiver_.take();
    for (const auto& d : taken) {
        // A handler may close the socket; the rest of the batch then belongs to an ended session
        // and is discarded.
        if (!socket_.is_open()) break;
        // The arrival stamp is passed on, so time spent in the queue does not count in what is
        // measured from it.
        handle_datagram(d.from, d.bytes, d.received_at);
    }
}

void Session::drop_expired(double now) {
    // Walks from the back, so erasing one entry does not shift those still to be visited.
    for (std::size_t k = conns_.size(); k-- > 0;) {
        if (k >= conns_.size()) continue; // an earlier drop ended the session
        const Conn& c = *conns_[k];
        const bool silent = now - c.last_heard > kSilenceDropMs;
        // Counted from queued_at, because each resend renews sent_at and the limit would never be
        // reached.
        const bool unacked = !c.outbox.empty() && c.outbox.front().sent_at >= 0 && now - c.outbox.front().queued_at >= kUnackedDropMs;
        if (silent || unacked) drop_conn(&c, c.closing_at != 0.0 ? "rejected" : "connection timed out");
        else if (c.closing_at != 0.0 && now > c.closing_at) drop_conn(&c, "rejected");
    }
}

void Session::start_rx() {
    stop_rx();
    if (const char* v = std::getenv("TORV_NET_FORCE_RELAY"); v && v[0] != '\0' && v[0] != '0') force_relay_ = true;
    receiver_.start(socket_, clock_);
}

void Session::stop_rx() { receiver_.stop(); }

std::size_t Session::queued() const { return receiver_.size(); }

void Session::Receiver::start(UdpSocket& socket, const Clock& clock) {
    running_ = true;
    received_ = 0;
    thread_ = std::thread([this, &socket, &clock] { loop(socket, clock); });
}

void Session::Receiver::stop() {
    running_ = false;
    // Joined without holding the mutex, which the loop needs to finish, and before clearing, so
    // that no late datagram is left for the next run.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    queue_.clear();
}

std::deque<Session::Datagram> Session::Receiver::take() {
    std::deque<Datagram> taken;
    std::lock_guard lock(mutex_);
    taken.swap(queue_);
    return taken;
}

std::size_t Session::Receiver::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void Session::Receiver::loop(UdpSocket& socket, const Clock& clock) {
    std::vector<std::uint8_t> buffer(kReceiveBuffer);
    while (running_) {
        if (!socket.is_open()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!socket.wait_readable(5)) continue;
        Address from;
        while (std::size_t n = socket.recv_from(from, buffer.data(), buffer.size())) {
            Datagram d{from, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)), clock()};
            std::lock_guard lock(mutex_);
            // A full queue drops the newest datagram, while received_ counts it all the same.
            if (queue_.size() < kReceiveQueueCap) queue_.push_back(std::move(d));
            ++received_;
        }
    }
}

bool Session::alive(const Conn* conn) const {
    return socket_.is_open() && std::any_of(conns_.begin(), conns_.end(), [&](const auto& c) { return c.get() == conn; });
}

Session::Conn* Session::conn_for(const Address& address) {
    for (auto& c : conns_) {
        if (c->address == address) return c.get();
        if (std::find(c->alt_addresses.begin(), c->alt_addresses.end(), address) != c->alt_addresses.end()) return c.get();
    }
    return nullptr;
}

Session::Conn* Session::conn_for_key(std::uint64_t key) const {
    for (const auto& c : conns_)
        if (c->relay_key == key) return c.get();
    return nullptr;
}

Session::Conn* Session::host_conn() const {
    if (hosting_) return nullptr;
    for (const auto& c : conns_)
        if (!c->peer) return c.get();
    return nullptr;
}

Session::Conn* Session::peer_conn(std::uint8_t id) const {
    for (const auto& c : conns_)
        if (c->peer && c->player_id == id) return c.get();
    return nullptr;
}

double Session::rtt_ms() const {
    if (!hosting_) {
        const Conn* host = host_conn();
        return host ? host->rtt_ms : 0.0;
    }
    double largest = 0.0;
    for (const auto& c : conns_)
        if (c->player_id >= 0) largest = std::max(largest, c->rtt_ms);
    return largest;
}

LinkInfo Session::link_of(const Conn& conn) const {
    return LinkInfo{true, conn.relay_key == 0, conn.relay_key != 0, conn.rtt_ms};
}

LinkInfo Session::link(std::uint8_t id) const {
    // Computer cars run on the host, so a joiner gets the host's link for them and the host itself
    // an empty one.
    if (id >= 128 && id <= 158) return hosting_ ? LinkInfo{} : link(0);
    const Player* p = player(id);
    if (!p || id == roster_.own_id_) return {};
    if (hosting_) {
        const Conn* last = nullptr;
        // If several connections carry the id, the one added last counts.
        for (const auto& c : conns_)
            if (c->player_id == id) last = c.get();
        return last ? link_of(*last) : LinkInfo{};
    }
    const Conn* host = host_conn();
    if (!host) return {};
    if (id == 0) return link_of(*host);
    if (const Conn* peer = peer_conn(id)) return link_of(*peer);
    // No connection of our own to this player: both legs through the host are added, so 40 ms to
    // the host and a ping of 60 give 100.
    return LinkInfo{true, false, false, host->rtt_ms + p->ping_ms};
}

const ClockSample* Session::best_sample() const {
    const Conn* host = host_conn();
    if (!host) return nullptr;
    const ClockSample* best = nullptr;
    for (const auto& s : host->clock_samples)
        if (!best || s.rtt_ms < best->rtt_ms) best = &s;
    return best;
}

double Session::clock_offset_ms() const {
    const ClockSample* best = best_sample();
    return best ? best->offset_ms : 0.0;
}

double Session::race_start_ms() const {
    if (race_start <= 0.0) return 0.0;
    // The offset is host time minus local time: a start at 50000 with an offset of 1200 falls at
    // 48800 here. The host has no samples, so its offset is 0.
    return race_start - clock_offset_ms();
}

const Session::Remote* Session::remote(std::uint8_t id) const {
    for (auto it = remotes.rbegin(); it != remotes.rend(); ++it)
        if (it->car_id == id) return &*it;
    return nullptr;
}

} // namespace torv::net
