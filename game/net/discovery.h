#pragma once

// Finding lobbies on the local network. A host listens on the first free of the UDP ports
// 47640 to 47643 and answers searches; a searcher sends a search every second to those ports
// on 127.0.0.1 and (unless loopback only) on 255.255.255.255 and every interface's broadcast
// address, and keeps the answers carrying its token. Discovery only tells where a lobby is:
// joining goes through the session.
//
// "VX4L" datagram, little-endian, one layout for both kinds; at most 512 bytes are read:
//   magic "VX4L", u8 version 1, u8 kind (1 search, 2 answer), u32 token, and in an answer only:
//   u16 session port, u8 n + n bytes of name (n <= 32), u8 m + m bytes of description
//   (m <= 80), u8 players, u8 capacity, u8 open.
//
// A host answers only senders on loopback or inside one of this machine's IPv4 subnets, and
// at most 4 times in any second to one sender address (counted for at most 64 senders; a
// 65th is refused while all 64 were answered within the second): a search from a spoofed
// source far away must not draw answers.
//
// Bad input: datagrams too short for the six header fields, with another magic or version, an
// answer cut before its last field or with an empty name, an answer with another token, a
// search at a searcher and an answer at a host are ignored. Each poll handles at most 64
// datagrams and never blocks. Nothing is logged and nothing throws.
//
// Threads: main thread only.

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kelv::net {

inline constexpr std::array<std::uint16_t, 4> kDiscoveryPorts = {47640, 47641, 47642, 47643};
inline constexpr std::size_t kDiscoveryDatagramMax = 512;
inline constexpr std::size_t kDiscoveryNameMax = 32;
inline constexpr std::size_t kDiscoveryDescriptionMax = 80;
inline constexpr std::size_t kFoundLobbiesMax = 32;
inline constexpr int kDiscoveryPollMax = 64;        // datagrams handled per poll
inline constexpr double kSearchIntervalMs = 1000.0;
inline constexpr double kFoundLifetimeMs = 4000.0;  // a lobby is listed this long after its last answer
inline constexpr int kAnswersPerSecond = 4;         // a 1 Hz search reaches a host at most three ways
inline constexpr std::size_t kAnswerSendersMax = 64;

struct FoundLobby {
    std::string address; // "192.168.1.20:47700": the answering host and its session port
    std::string name;
    std::string description;
    int players = 0;
    int capacity = 0;
    bool open = false;
    double heard_ms = 0.0; // clock time of the last answer from this address
};

class Discovery {
public:
    // What a host announces; the caller fills it each frame.
    struct Answer {
        std::uint16_t port = 0;  // the session's UDP port
        std::string name;        // sent cut to its first 32 bytes
        std::string description; // sent cut to its first 80 bytes
        int players = 0;         // sent as one byte, held to 0..255
        int capacity = 0;        // sent as one byte, held to 0..255
        bool open = false;
    };

    using Clock = std::function<double()>;

    Discovery();
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // The clock of searches, ages and answer counts (default torv::net::now_ms).
    void set_clock(Clock clock);

    // Binds the first free discovery port (on 127.0.0.1 when `loopback`, else every address);
    // false with the socket closed when none is free.
    bool host(bool loopback);
    // Binds a system-chosen port, takes a new token (never 0), empties the list and makes the
    // next poll search at once; false with the socket closed when the socket cannot be made.
    bool search(bool loopback);
    // Host side: answers the waiting searches.
    void poll(const Answer& answer);
    // Searcher side: searches when due and collects the waiting answers.
    void poll();
    // The lobbies to show: heard within 4,000 ms, a loopback echo hidden when the same lobby
    // (name and port) was also heard over the network; in the order first heard.
    std::vector<FoundLobby> found() const;
    void close();

    int fd() const { return fd_; }
    bool hosting() const { return hosting_; }
    std::uint32_t token() const { return token_; }
    double last_search_ms() const { return last_search_ms_; }
    // Every lobby heard since the search, hidden ones included (at most 32).
    const std::vector<FoundLobby>& heard() const { return found_; }

    // One received datagram from `from`, as the receive loop hands it over: with an answer
    // (host side) a search may be answered to the sender, without one (searcher side) an
    // answer may enter the list. True when the datagram was answered or recorded.
    bool take(std::span<const std::uint8_t> datagram, const sockaddr_in& from, const Answer* answer);

private:
    struct Subnet {
        std::uint32_t address = 0; // host byte order
        std::uint32_t mask = 0;
    };
    struct Sender {
        std::uint32_t address = 0;
        std::array<double, kAnswersPerSecond> answered{}; // the last answers' times, oldest at `next`
        std::size_t next = 0;
    };

    bool open_socket(bool loopback, std::uint16_t port);
    void receive(const Answer* answer);
    bool handle(std::span<const std::uint8_t> datagram, const sockaddr_in& from, const Answer* answer);
    bool may_answer(std::uint32_t sender, double now);
    void refresh_subnets(double now);

    Clock clock_;
    int fd_ = -1;
    bool loopback_only_ = false;
    bool hosting_ = false;
    double last_search_ms_ = 0.0;
    std::uint32_t token_ = 0;
    std::vector<FoundLobby> found_;
    std::vector<Subnet> subnets_;
    double subnets_at_ = 0.0;
    bool subnets_known_ = false;
    std::vector<Sender> senders_;
    std::vector<std::uint8_t> reply_;        // the answer datagram of this poll
    const Answer* reply_for_ = nullptr;      // the answer reply_ was built from in this poll
};

// A search datagram and an answer datagram as a host sends them (the answer's texts cut and
// its counts held to one byte).
std::vector<std::uint8_t> discovery_search(std::uint32_t token);
std::vector<std::uint8_t> discovery_answer(std::uint32_t token, const Discovery::Answer& answer);

} // namespace kelv::net
