#pragma once

// A relay server for the online tests, never shipped: hands out Ack tokens and session codes,
// matches a JoinByCode to its host (JoinAnswer and JoinNotice carry the address it sees before
// the reported ones), pairs LinkRequests by key and answers LinkReady, forwards "VX3R" between
// the two sides of a link, answers ReserveSlots as scripted and can be switched to silence,
// to a ServerError for every request or to another relay protocol; answers a VersionQuery as
// set with `set_version_answer` (none until set). Runs its own thread on a
// UDP port (127.0.0.1 in the loopback tests, every address in a namespace).

#include "engine/net/game_version.h"
#include "engine/net/socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kelv::test {

struct RelayRequest {
    torv::net::Address from;
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point at; // arrival
};

// The answer to a VersionQuery: without `game` the answer stops after its link; with
// `other_port` it comes from a second socket of the relay's host.
struct VersionAnswer {
    torv::net::GameVersion latest;
    torv::net::GameVersion minimum;
    std::string link;
    std::optional<std::string> game;
    bool other_port = false;
};

class TestRelay {
public:
    // port 0: a system-chosen one.
    explicit TestRelay(std::uint16_t port = 0);
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string loopback_text() const;

    // Fault switches, read by the thread at every datagram.
    std::atomic<bool> silent{false};
    std::atomic<int> error_reason{0};   // nonzero: every request gets a ServerError of this reason
    std::atomic<int> protocol{3};       // the relay protocol of every answer
    std::atomic<bool> slots_silent{false};
    std::atomic<int> slots_status{0};   // 0 given, 1 waiting, 2 ask again, 3 refused
    std::atomic<int> slots_place{0};
    std::atomic<int> slots_wait{0xFFFF};
    void set_refusal(const std::string& reason);
    void set_version_answer(const VersionAnswer& answer);

    // What arrived, in order (requests only; "VX3R" are counted).
    std::vector<RelayRequest> requests(int kind = -1) const;
    std::size_t forwarded() const { return forwarded_; }
    std::size_t count(int kind) const { return requests(kind).size(); }

private:
    struct Client {
        std::string code;           // a host's code
        std::uint64_t join_token = 0; // a joiner's join token
    };
    struct Host {
        torv::net::Address address;
        std::vector<std::string> endpoints;
    };

    void run();
    void take(const torv::net::Address& from, const std::vector<std::uint8_t>& bytes);
    void send(const torv::net::Address& to, const std::vector<std::uint8_t>& bytes);
    std::string new_code();

    torv::net::UdpSocket socket_;
    std::uint16_t port_ = 0;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::vector<RelayRequest> requests_;
    std::string refusal_;
    std::optional<VersionAnswer> version_;
    torv::net::UdpSocket other_socket_;
    std::atomic<std::size_t> forwarded_{0};
    std::uint64_t next_token_ = 0x5A00000000000001ULL;
    std::uint32_t code_seed_ = 12345;
    std::map<std::uint64_t, Client> clients_;    // by Ack token
    std::map<std::string, Host> hosts_;          // by code
    std::map<std::uint64_t, std::vector<torv::net::Address>> links_; // by link key, at most two sides
    std::thread thread_;
};

} // namespace kelv::test
