#pragma once

// The session's transport: one UDP socket, a receive thread that only queues datagrams, the
// dispatch of each datagram, one connection record per other player, and the "VX3N" peer
// datagram with its reliable channel beside unreliable messages ("VX3R" when relayed).
//
// "VX3N": magic, u16 protocol 6, u16 ack (the sender's next_in), u8 r, r times (u16 seq,
// u16 length, bytes), u8 u, u times (u16 length, bytes). "VX3R": magic, u64 link key, then a
// whole "VX3N" datagram; exchanged only with the relay server's address.
//
// Bad input: datagrams that are not recognised, come from nobody known, fail to parse or carry
// a sequence number outside the 511-message window are dropped without a word; a failed
// reliable read stops the rest of its datagram; nothing reads past the datagram. The receive
// queue holds at most 4,096 datagrams of at most 2,048 bytes.
//
// Threads: the receive thread touches only the socket (receiving), rx_running and, under
// rx_mutex, the queue. Everything else, sending included, runs on the one thread that calls
// the session's operations; handlers never run on the receive thread. The clock is read on
// both threads, so a replacement clock must be safe to call from any thread. Open the socket
// before start_rx and close it only after stop_rx.

#include "engine/net/message.h"
#include "engine/net/socket.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace torv::net {

inline constexpr std::uint16_t kSessionProtocol = 6;
inline constexpr std::size_t kMaxDatagram = 1200;     // what flush sends
inline constexpr std::size_t kReceiveBuffer = 2048;   // what the receive thread takes
inline constexpr std::size_t kReceiveQueueCap = 4096;
inline constexpr std::size_t kSendWindow = 32;
inline constexpr std::uint16_t kReorderWindow = 511;
inline constexpr double kKeepAliveMs = 250.0;
inline constexpr double kSilenceDropMs = 8000.0;
inline constexpr double kUnackedDropMs = 8000.0;

struct LinkInfo {
    bool up = false;
    bool direct = false;
    bool via_relay = false;
    double rtt_ms = 0.0;
};

// A roster entry; the roster's messages complete it.
struct Player {
    std::uint8_t id = 0;
    double ping_ms = 0.0; // the player's round trip to the host
};

struct ClockSample {
    double rtt_ms = 0.0;
    double offset_ms = 0.0; // host clock minus this clock
};

class Session {
public:
    using Clock = std::function<double()>;

    struct Conn {
        struct Out {
            std::uint16_t seq = 0;
            std::vector<std::uint8_t> bytes;
            double sent_at = -1.0;
            double queued_at = 0.0;
        };

        Address address;
        int player_id = -1;
        bool peer = false;
        std::vector<Address> alt_addresses; // at most 4
        std::uint64_t relay_key = 0;
        std::uint64_t join_token = 0;
        std::uint16_t next_seq = 0;
        std::deque<Out> outbox;
        std::uint16_t next_in = 0;
        std::map<std::uint16_t, std::vector<std::uint8_t>> early;
        bool ack_due = false;
        std::vector<std::vector<std::uint8_t>> unreliable_out;
        double last_heard = 0.0;
        double last_sent = 0.0;
        double last_ping_ms = 0.0;
        double rtt_ms = 0.0;
        double closing_at = 0.0;
        std::vector<ClockSample> clock_samples;
    };

    struct Datagram {
        Address from;
        std::vector<std::uint8_t> bytes;
        double received_at = 0.0;
    };

    // The newest state stored for a remote car; the race messages complete it.
    struct Remote {
        std::uint8_t car_id = 0;
        double received_at = 0.0;
    };

    Session();
    virtual ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The one clock of the session (default now_ms); set before the receive thread starts.
    void set_clock(Clock clock);
    double now() const { return clock_(); }
    static double rto_ms(double rtt_ms);

    UdpSocket& socket() { return socket_; }
    bool hosting() const { return hosting_; }
    void set_hosting(bool hosting) { hosting_ = hosting; }
    const Address& server() const { return server_; }
    void set_server(const Address& server) { server_ = server; }
    bool force_relay() const { return force_relay_; }

    // A new connection record to `address`, heard "now".
    Conn& add_conn(const Address& address);
    // Removes the connection (if it is one) and logs the reason.
    void drop_conn(const Conn* conn, const std::string& reason);
    const std::vector<std::unique_ptr<Conn>>& conns() const { return conns_; }

    void send_reliable(Conn& conn, const Writer& message);
    void send_unreliable(Conn& conn, const Writer& message);
    void broadcast_reliable(const Writer& message, const Conn* except);
    void flush(Conn& conn, double now);
    void handle_datagram(const Address& from, std::span<const std::uint8_t> bytes, double now);
    void process(Conn& conn, std::span<const std::uint8_t> bytes, double now);

    // Takes the whole receive queue and dispatches it in arrival order.
    void take_queue();
    // Drops connections silent for 8,000 ms, whose oldest unacknowledged reliable message has
    // waited 8,000 ms, or past their closing time.
    void drop_expired(double now);

    void start_rx();
    void stop_rx();
    std::size_t queued() const;

    bool alive(const Conn* conn) const;
    Conn* conn_for(const Address& address);
    Conn* conn_for_key(std::uint64_t key) const;
    Conn* host_conn() const;
    Conn* peer_conn(std::uint8_t id) const;
    double rtt_ms() const;
    LinkInfo link(std::uint8_t id) const;
    double clock_offset_ms() const;
    double race_start_ms() const;
    const Player* player(std::uint8_t id) const;
    Player* player_mut(std::uint8_t id);
    const Remote* remote(std::uint8_t id) const;

    // The least forms of the roster and race state that the queries read.
    std::vector<Player> players;
    int own_id = -1;
    double race_start = 0.0; // on the host's clock
    std::vector<Remote> remotes;

protected:
    // One message of a connection; filled by the message table.
    virtual void handle(Conn& conn, std::span<const std::uint8_t> message, double now) {}
    // A new connection from an admitted sender; none until admission is built.
    virtual Conn* accept_client(const Address& from, std::uint64_t key, std::span<const std::uint8_t> datagram) { return nullptr; }
    virtual void handle_punch(const Address& from, std::span<const std::uint8_t> bytes, double now) {}
    virtual void handle_server(std::span<const std::uint8_t> bytes, double now) {}

private:
    void rx_loop();
    bool delivered_ok(const Conn& conn) const { return socket_.is_open() && alive(&conn); }
    LinkInfo link_of(const Conn& conn) const;
    const ClockSample* best_sample() const;

    Clock clock_;
    UdpSocket socket_;
    std::vector<std::unique_ptr<Conn>> conns_;
    bool hosting_ = false;
    Address server_;
    bool force_relay_ = false;

    std::thread rx_thread_;
    std::atomic<bool> rx_running_{false};
    mutable std::mutex rx_mutex_;
    std::deque<Datagram> rx_queue_;
};

} // namespace torv::net
