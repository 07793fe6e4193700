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
// Threads: the receive thread touches only the socket (receiving), the receiver's running flag
// and, under the receiver's mutex, the queue and its count. Everything else, sending included, runs on the one thread that calls
// the session's operations; handlers never run on the receive thread. The clock is read on
// both threads, so a replacement clock must be safe to call from any thread. Open the socket
// before start_rx and close it only after stop_rx.

#include "engine/net/game_version.h"
#include "engine/net/message.h"
#include "engine/net/relay.h"
#include "engine/net/roster.h"
#include "engine/net/snapshot.h"
#include "engine/net/socket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace torv::net {

inline constexpr std::uint16_t kSessionProtocol = kOnlineProtocol;
inline constexpr std::uint16_t kJoinPort = 47630;
inline constexpr std::size_t kMaxPlayers = 16;
inline constexpr std::size_t kMaxUnadmitted = 64; // connections without a player, not refused
inline constexpr std::size_t kMaxRefusing = 64;   // refused newcomers still carrying their refusal
inline constexpr std::size_t kCarInfoMax = 1024;
inline constexpr std::size_t kCarExtraMax = 512;
inline constexpr double kRefusalMs = 3000.0;
inline constexpr double kKickMs = 1500.0;
inline constexpr double kPingMs = 250.0;
// The relay conversation's schedule.
inline constexpr double kServerGiveUpMs = 10000.0;
inline constexpr double kRequestMs = 500.0;
inline constexpr double kKeepaliveMs = 5000.0;
inline constexpr double kKeepaliveWaitingMs = 2000.0;
inline constexpr double kJoinFallbackMs = 2500.0;
inline constexpr double kJoinPunchMs = 8000.0;
inline constexpr double kJoinForgetMs = 120000.0;
inline constexpr double kPunchEveryMs = 100.0;
inline constexpr double kPunchAnswerMs = 50.0;
inline constexpr double kPunchTimeoutMs = 6000.0;
inline constexpr double kPunchRetryMs = 30000.0;
inline constexpr double kPunchLingerMs = 2000.0;
inline constexpr double kBindReadyMs = 20000.0;
inline constexpr double kBindMs = 1000.0;
inline constexpr double kSlotsAskAgainMs = 3000.0;
inline constexpr int kRelayLinksMax = 120;
inline constexpr std::size_t kResolvedCacheMax = 256;
inline constexpr std::size_t kMaxPendingJoins = 64; // joins the server announced, not yet forgotten

// Message types of the session.
enum MsgType : std::uint8_t {
    msg_hello = 1, msg_welcome = 2, msg_refusal = 3, msg_roster = 4, msg_settings = 5, msg_load = 7, msg_loaded = 8,
    msg_go = 9, msg_state = 10, msg_finish = 11, msg_ping = 12, msg_pong = 13, msg_leave = 14, msg_lobby = 15,
    msg_retire = 16, msg_car_info = 17, msg_package_request = 18, msg_package_chunk = 19, msg_package_error = 20,
    msg_contact = 21, msg_flag = 22, msg_kicked = 23, msg_car_extra = 24, msg_link_report = 40,
};

// The host's race settings; the opt_ fields travel unchanged and mean nothing to the session.
struct Settings {
    struct CpuCar {
        std::uint8_t byte0 = 0;
        std::uint8_t byte1 = 1;
        std::array<std::uint8_t, 16> data{};
    };
    std::string race;
    int laps = 2;
    bool opt_flag_1 = true;
    std::uint16_t opt_value_1 = 150;
    bool opt_flag_2 = false;
    std::uint16_t opt_value_2 = 0;
    std::array<std::uint8_t, 4> opt_bytes{};
    std::uint16_t opt_mask = 4095;
    bool opt_flag_3 = false;
    bool opt_flag_4 = false;
    std::vector<CpuCar> cpu_cars;
    std::uint8_t cpu_ahead = 0;
};

// One thing the session tells the game; taken with next_event.
struct Event {
    enum Kind : int {
        Joined = 0, Error = 1, Roster = 2, Settings = 3, Link = 4, CarData = 5, PackageReady = 6,
        PackageFailed = 7, Contact = 8, Flag = 9, Load = 10, Go = 11, Finish = 12, Retired = 13, Lobby = 14,
        RaceRefused = 15, Disconnected = 16,
    };
    struct Hit {
        std::uint32_t step = 0;
        float x = 0, z = 0, impulse_x = 0, impulse_z = 0;
    };
    int kind = Joined;
    std::string text;
    std::uint8_t player = 0;
    std::uint8_t other = 0;
    double value1 = 0.0;
    double value2 = -1.0;
    std::string text2;
    int number = 0;
    std::vector<std::uint8_t> bytes;
    double time_ms = 0.0;
    Hit hit;
    FlagKind flag = FlagKind::too_fast;
    float flag_value = 0.0f;
    std::uint8_t reporter = 0;
};

// A peer's text for a log line: control bytes become '?'.
std::string printable(std::string_view text);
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

struct ClockSample {
    double rtt_ms = 0.0;
    double offset_ms = 0.0; // host clock minus this clock
};

class Session {
public:
    using Clock = std::function<double()>;

    // The record of one connection. Only the session reaches inside; tests go through
    // SessionTestAccess.
    class Conn {
    public:
        struct Out {
            std::uint16_t seq = 0;
            std::vector<std::uint8_t> bytes;
            double sent_at = -1.0;
            double queued_at = 0.0;
        };
        // A package being sent on this connection.
        struct Send {
            std::string name;
            std::shared_ptr<const std::vector<std::uint8_t>> bytes;
            std::uint64_t offset = 0;
        };

    private:
        friend class Session;
        friend struct SessionTestAccess;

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
        std::deque<Send> sends; // first one first
    };

    // A package being fetched.
    struct Incoming {
        std::uint32_t total = 0;
        std::uint32_t received = 0;
        bool done = false;
        bool failed = false;
        std::vector<std::uint8_t> bytes;
        std::vector<int> requesters;
        bool requested = false;
        int source = -1; // at the host: the player the request went to
    };

    struct Datagram {
        Address from;
        std::vector<std::uint8_t> bytes;
        double received_at = 0.0;
    };

    // The newest state stored for a remote car; the race messages complete it.
    struct Remote {
        std::uint8_t car_id = 0;
        CarSnapshot snapshot;
        double received_ms = 0.0;
        std::uint32_t count = 0;
    };
    // A plausibility flag the host logged, with the names the roster gave then.
    struct FlagRecord {
        std::uint8_t player = 0;
        std::uint8_t reporter = 0;
        std::uint8_t kind = 0;
        float value = 0;
        std::string player_name;
        std::string reporter_name;
    };

    // A pending join: the other side's endpoints as the relay server reported them.
    struct Join {
        std::vector<std::string> endpoints; // at most 6
        double heard_at = 0.0;
        double last_punch = 0.0;
        double last_reply = 0.0;
        bool punched = false;
        Address address; // where the first join punch came from
    };
    // A link forwarded by the relay server, asked for under its key.
    struct Bind {
        std::uint64_t session_key = 0; // 0 for a host-joiner link
        std::uint8_t id_a = 0;
        std::uint8_t id_b = 0;
        bool ready = false;
        double last_sent = 0.0;
    };
    // Punching one other joiner.
    struct Punch {
        double first_try = 0.0;
        double last_punch = 0.0;
        double last_reply = 0.0;
        double linked_at = 0.0;
        bool heard = false;
        bool linked = false;
        bool gave_up = false;
        Address address;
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
    // Datagrams the receive thread has taken off the socket since it started (queued or, with
    // the queue full, discarded).
    std::uint64_t received_count() const { return receiver_.received(); }

    bool alive(const Conn* conn) const;
    Conn* conn_for(const Address& address);
    Conn* conn_for_key(std::uint64_t key) const;
    Conn* host_conn() const;
    Conn* peer_conn(std::uint8_t id) const;
    double rtt_ms() const;
    LinkInfo link(std::uint8_t id) const;
    double clock_offset_ms() const;
    double race_start_ms() const;
    // The players in the session, and this side's id among them (-1 until welcomed).
    const std::vector<Player>& players() const { return roster_.players(); }
    int own_id() const { return roster_.own_id(); }
    const Player* player(std::uint8_t id) const { return roster_.player(id); }
    Player* player_mut(std::uint8_t id) { return roster_.find(id); }
    const Remote* remote(std::uint8_t id) const;

    // Opening and closing (each entry point closes first; false with `error` when nothing
    // started). Outcomes arrive later as events.
    bool host(std::uint16_t port, const std::string& name, const std::string& car, std::uint8_t car_byte, std::string* error);
    bool join(const std::string& address, const std::string& name, const std::string& car, std::uint8_t car_byte,
              std::string* error);
    // Through the relay server (default port 47631): hosting, which registers and is given a
    // session code; joining by code ("a session code is 8 letters and digits" when the code,
    // normalised, is not one), which asks the server where the host is, punches and connects.
    bool host_via(const std::string& server, const std::string& name, const std::string& car, std::uint8_t car_byte,
                  std::string* error);
    bool join_code(const std::string& server, const std::string& code, const std::string& name, const std::string& car,
                   std::uint8_t car_byte, std::string* error);
    // A joiner's host connection once the relay conversation told where the host is (relay_key
    // nonzero: through the relay server); nothing when one exists.
    void connect_host(const Address& to, std::uint64_t relay_key);
    void close();
    Writer hello_msg(const std::string& name, const std::string& car, std::uint8_t car_byte) const;
    void collect_local_endpoints();

    // Per-frame work: received datagrams, time-outs, the roster, pings and flushes.
    void poll();
    std::optional<Event> next_event();
    void push(Event event) { events.push_back(std::move(event)); }
    static void set_advertise_lan(bool on);

    // Host only: settings to every joiner (laps clamped to 1..99); removing a joiner.
    void set_settings(const Settings& s);
    void kick(std::uint8_t id, const std::string& reason);
    void set_car_info(const std::vector<std::uint8_t>& block);
    void set_car_extra(const std::vector<std::uint8_t>& block);
    const std::vector<std::uint8_t>* car_info(std::uint8_t id) const { return roster_.car_info(id); }
    const std::vector<std::uint8_t>* car_extra(std::uint8_t id) const { return roster_.car_extra(id); }
    // This side's car info block as last set (kept for the next session).
    const std::vector<std::uint8_t>& my_car_info() const { return roster_.my_car_info(); }

    // Host only, race start: load() enters loading with the grid (computer cars ahead, the
    // players, the other computer cars), sends it and raises Load; go fixes the start `delay_ms`
    // from now and raises Go; lobby() returns to the lobby and raises Lobby.
    void load();
    void start_load();
    bool all_loaded() const;
    void go(std::uint32_t delay_ms);
    void lobby();
    // Both sides: this side's race is loaded; its car's snapshot (sent under its own id); its
    // finish (seconds; -1 for no second time); retiring; a contact with `target`'s car (`from`:
    // the host's computer car or -1); a plausibility flag against `target`.
    void loaded();
    void send_state(const CarSnapshot& snapshot);
    void send_finish(double time_s, double time2_s);
    void retire();
    void send_contact(std::uint8_t target, const Event::Hit& hit, int from);
    void report_flag(std::uint8_t target, FlagKind kind, float value);
    // Host: logs a flag once per flagged player, reporter and kind (the latest 50 kept).
    void log_flag(const Event& event);
    // The relay conversation: one answer of the server; the end of a session the server cannot
    // serve; a request with the game tag and padding sent to the server; the version requests carry.
    void handle_server(Rv kind, Reader& reader);
    void server_failed(const std::string& text);
    void send_server(Writer request);
    const GameVersion& relay_version() const;
    // Registration, keep-alive, joining by code, join punches, link requests and link slots.
    void server_tick(double now);
    // Host: forwarded links the race needs (at most 120); giving the slots back.
    int relay_links_needed() const;
    void release_slots();
    // Punching: one peer punch; one join punch; a received punch; a round of peer punches; a
    // forwarded link to ask for; a link report to the host.
    void send_punch(const Address& to, std::uint8_t target, bool heard);
    void send_join_punch(const Address& to, std::uint64_t token, bool from_host, bool heard);
    virtual void handle_punch(const Address& from, std::span<const std::uint8_t> datagram);
    void punch(double now);
    void bind(std::uint64_t key, std::uint64_t bind_session_key, std::uint8_t a, std::uint8_t b);
    void report_link(std::uint8_t other, bool direct, bool relayed);
    // Host: both joiners reported a direct link to each other.
    bool direct_pair(std::uint8_t a, std::uint8_t b) const;

    // Packages, named by the SHA-256 of their bytes in lowercase hex, all passing through the
    // host in chunks of at most 1,000 bytes while in the lobby. offer_package makes bytes
    // servable under a name (unchecked); request_package asks for player owner's package, the
    // answer comes as PackageReady or PackageFailed; download is the record or null;
    // take_package moves a finished package's bytes out and forgets the record.
    void offer_package(const std::string& name, std::vector<std::uint8_t> bytes);
    void request_package(const std::string& name, std::uint8_t owner);
    const Incoming* download(const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> take_package(const std::string& name);

    // This game's identity, kept across sessions.
    GameVersion version = this_game_version();
    std::optional<GameTag> game_tag;
    OnlineDisc disc;
    std::uint8_t hello_byte = 1;

    // The race state.
    std::uint64_t session_key = 0;
    Settings settings;
    RelayWait slots;
    std::vector<std::string> local_endpoints;
    int race_phase = 0; // 0 lobby
    std::deque<Event> events;
    double race_start = 0.0; // on the host's clock
    std::vector<Remote> remotes;
    std::vector<FlagRecord> flag_records; // oldest first, at most 50
    std::set<std::pair<std::uint8_t, std::uint8_t>> link_reports; // host: (reporter, other) linked directly
    std::vector<std::uint8_t> grid; // car ids of the race being loaded
    // Set by the relay server; cleared when a new session starts.
    std::optional<UpdateRequired> update_required;

    // Packages fetched and packages this side serves, by name.
    struct Packages {
        std::map<std::string, Incoming> downloads;
        std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> offered;
    };
    Packages packages;

    // The relay conversation and the punching it leads to (the session key goes to the server
    // as the protocol fixes; it is never logged); reset_relay empties it.
    struct Relay {
        std::uint64_t server_token = 0;
        std::string code;         // the host's session code
        std::string code_to_join; // the joiner's normalised code
        bool registered = false;
        double server_since = 0.0;
        double last_request = 0.0;
        std::map<std::uint64_t, Join> joins; // host, by join token
        std::uint64_t join_token = 0;        // joiner
        Join pending_join;
        std::vector<std::uint8_t> pending_hello;
        std::map<std::uint64_t, Bind> binds;
        std::map<std::uint8_t, Punch> punches;                         // joiner, by player id
        std::set<std::pair<std::uint8_t, std::uint8_t>> relayed_links; // host: (reporter, other) through the relay
        bool slots_held = false;
        double slots_asked_ms = 0.0;
        double slots_answer_ms = 0.0;
        double slots_last_ms = 0.0;
        int slots_last_count = 0;
    };
    Relay relay;

protected:
    // One message of a connection, by the message table.
    virtual void handle(Conn& conn, std::span<const std::uint8_t> message, double now);
    // A host's first look at a datagram from a sender without a connection.
    virtual Conn* accept_client(const Address& from, std::uint64_t key, std::span<const std::uint8_t> datagram);
    // A package chunk received on the connection; the sends of a connection pumped into its
    // reliable outbox.
    void package_chunk(Conn& conn, Reader& r);
    void pump_transfers(Conn& conn);

private:
    friend struct SessionTestAccess;

    void admit(Conn& conn, Reader& r, double now);
    // Sends the refusal and lets the connection go 3 s later; the oldest other refusing
    // connections beyond the cap go at once, after one last flush.
    void refuse(Conn& conn, const std::string& reason, double now);
    void welcomed(Reader& r);
    void ended(const std::string& reason, bool refused);
    void end_joined();
    void take_roster(Reader& r);
    void take_settings(Reader& r);
    void take_block(Conn& conn, Reader& r, std::uint8_t type);
    void send_block(std::uint8_t type, const std::vector<std::uint8_t>& block);
    void relay_retire(std::uint8_t id);
    // The race's messages; false for a type that is not one of them.
    bool handle_race(Conn& conn, std::uint8_t type, Reader& r, double now);
    void take_pong(Conn& conn, Reader& r, double now);
    void take_state(Conn& conn, Reader& r, double now);
    void take_contact(Conn& conn, Reader& r);
    void store(const CarSnapshot& snapshot, double now);
    // Reliably on every host link of player `id`.
    void send_to_player(std::uint8_t id, const Writer& message);
    void dropped(int player_id, bool peer, const std::string& address, const std::string& reason);
    Writer settings_msg() const;
    Writer roster_msg() const;
    void reset_run();
    void reset_relay();
    void begin_hosting(const std::string& name, const std::string& car, std::uint8_t car_byte);
    // A relay datagram from the server's address: an answer, or the protocol rule.
    void server_datagram(std::span<const std::uint8_t> bytes);
    bool relay_connected() const;
    void end_relay(int kind, const std::string& text);
    void ask_slots();
    void stop_waiting();
    void take_link_report(std::uint8_t reporter, Reader& r);
    void send_bind(std::uint64_t key, Bind& bind, double now);
    void punch_join(Join& join, std::uint64_t token, bool from_host, double now);
    bool roster_ip(std::uint8_t id, const Address& from);
    // An endpoint text as an address (numeric only, cached).
    std::optional<Address> endpoint(const std::string& text);
    bool delivered_ok(const Conn& conn) const { return socket_.is_open() && alive(&conn); }
    LinkInfo link_of(const Conn& conn) const;
    const ClockSample* best_sample() const;
    void package_message(Conn& conn, Reader& r, std::uint8_t type);
    void serve_package(Conn& conn, const std::string& name);
    void package_finished(const std::string& name, bool ok, const std::string& reason);
    void package_error(Conn& conn, const std::string& name, const std::string& reason);
    void keep_relayed(const std::string& name, std::vector<std::uint8_t> bytes);
    void clear_packages();
    void package_owner_gone(int player_id);

    Clock clock_;
    Roster roster_;
    UdpSocket socket_;
    std::vector<std::unique_ptr<Conn>> conns_;
    bool hosting_ = false;
    Address server_;
    bool force_relay_ = false;

    // The receive thread and the queue it fills; the thread does nothing else.
    class Receiver {
    public:
        Receiver() = default;
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        ~Receiver() { stop(); }

        // Receives on `socket`, stamping each datagram with `clock`; both outlive the thread.
        void start(UdpSocket& socket, const Clock& clock);
        // Joins the thread and empties the queue.
        void stop();
        std::deque<Datagram> take();
        std::size_t size() const;
        std::uint64_t received() const { return received_.load(); }

    private:
        void loop(UdpSocket& socket, const Clock& clock);

        std::thread thread_;
        std::atomic<bool> running_{false};
        mutable std::mutex mutex_;
        std::deque<Datagram> queue_;
        std::atomic<std::uint64_t> received_{0};
    };
    Receiver receiver_;
    // Copies the host keeps of packages it relayed, oldest first (capped in bytes).
    std::deque<std::string> relayed_;
    std::size_t relayed_bytes_ = 0;
    std::map<std::string, std::optional<Address>> resolved_;
};

inline constexpr std::size_t kPackageMax = 33554432;
inline constexpr std::size_t kChunkMax = 1000;
inline constexpr std::size_t kPumpOutboxMax = 24;
inline constexpr std::size_t kRelayedCopiesMax = 64u << 20;

// The program's single session.
Session& online();

} // namespace torv::net
