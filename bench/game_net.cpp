// Cost of lobby discovery: a host's poll answering 64 waiting searches from 64 loopback
// senders, beside 64 plain recvfrom and sendto calls of the same datagrams on another socket
// in the same iterations (counter poll_over_plain, the ratio of the two times); the listing
// of 32 found lobbies, beside a plain copy of the 32 entries (the part no listing avoids).

#include "game/net/discovery.h"
#include "tests/support/lan_datagrams.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using kelv::net::Discovery;
using Clock = std::chrono::steady_clock;

// Takes address and port in host byte order and converts both to network order, so callers can
// write plain numbers.
sockaddr_in at(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

// Port 0 lets the system pick a free port, which port_of reads back. The socket is non-blocking
// because drain reads until nothing is left and would otherwise hang. The caller closes it.
int bound_socket(std::uint32_t address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const sockaddr_in sa = at(address, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) throw std::runtime_error("no socket");
    return fd;
}

std::uint16_t port_of(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Receives everything waiting on fd; the count.
int drain(int fd) {
    // A datagram longer than the buffer is cut but still counts as one, and so does an empty one,
    // since recv then returns 0.
    std::uint8_t buffer[1024];
    int n = 0;
    while (recv(fd, buffer, sizeof(buffer), 0) >= 0) ++n;
    return n;
}

// Each turn has two halves: the host answers 64 searches in one poll, then a plain socket receives
// the same 64 and sends replies of its own. Sending the searches and draining the answers stay
// outside both measured spans.
void BM_HostPollVsPlain(benchmark::State& state) {
    double now = 1e6;
    Discovery host;
    host.set_clock([&now] { return now; });
    if (!host.host(true)) throw std::runtime_error("no discovery port free");
    Discovery::Answer answer;
    answer.port = 47700;
    answer.name = "Benchmark lobby";
    answer.description = "Forelap, 6 players, 3 laps of the test course";
    answer.players = 3;
    answer.capacity = 6;
    answer.open = true;
    const int plain = bound_socket(INADDR_LOOPBACK);
    const sockaddr_in host_at = at(INADDR_LOOPBACK, port_of(host.fd()));
    const sockaddr_in plain_at = at(INADDR_LOOPBACK, port_of(plain));
    // One sender an address, as the host answers each address at most four times a second.
    std::vector<int> senders;
    // The addresses are loopback ones that differ in the last byte, 1 to 64.
    for (std::uint32_t k = 1; k <= 64; ++k) senders.push_back(bound_socket(0x7F000000u | (5u << 16) | k));
    const auto search = kelv::test::lan_search(0x12345);
    const auto reply = kelv::net::discovery_answer(0x12345, answer);
    double poll_s = 0, plain_s = 0;
    const auto send_all = [&](const sockaddr_in& to) {
        for (int fd : senders) sendto(fd, search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    };
    for (auto _ : state) {
        // The host's clock is this variable, not real time. The jump takes each address past the
        // answer limit; without it the senders would not all be answered again and the count below
        // would fail.
        now += 1000;
        send_all(host_at);
        const auto t0 = Clock::now();
        host.poll(answer);
        const auto t1 = Clock::now();
        int answers = 0;
        for (int fd : senders) answers += drain(fd);
        if (answers != 64) throw std::runtime_error("the host answered " + std::to_string(answers) + " of 64 searches");

        send_all(plain_at);
        const auto t2 = Clock::now();
        std::uint8_t buffer[512];
        for (int k = 0; k < 64; ++k) {
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            if (recvfrom(plain, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) break;
            sendto(plain, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), len);
        }
        const auto t3 = Clock::now();
        // Empties the senders' queues. Replies left here would be counted as the host's answers on
        // the next turn, giving 128 instead of 64.
        for (int fd : senders) drain(fd);
        const double p = std::chrono::duration<double>(t1 - t0).count();
        poll_s += p;
        plain_s += std::chrono::duration<double>(t3 - t2).count();
        // Only the poll is reported as the benchmark's time; the plain half shows up in the
        // counter alone.
        state.SetIterationTime(p);
    }
    for (int fd : senders) close(fd);
    close(plain);
    // A ratio of the two sums, not a mean of ratios: 3 ms of polls over 2 ms of plain calls gives
    // 1.5.
    state.counters["poll_over_plain"] = plain_s > 0 ? poll_s / plain_s : 0;
}
BENCHMARK(BM_HostPollVsPlain)->UseManualTime();

// A searcher that heard 32 lobbies; every fourth a loopback echo of the one before it, hidden
// from the list.
struct Heard32 {
    double now = 1e6;
    Discovery searcher;
    Heard32() {
        // The callback holds this object's address, so a Heard32 has to stay where it was built.
        // The clock moves only in the constructor, so each found() in a benchmark sees the same
        // time.
        searcher.set_clock([this] { return now; });
        if (!searcher.search(true)) throw std::runtime_error("no socket");
        for (std::uint32_t k = 1; k <= 32; ++k) {
            const bool echo = k % 4 == 0;
            // An echo repeats the port and texts of the lobby before it under a loopback address:
            // k = 4 sends the answer of lobby 3, which itself came from a private network address.
            const std::uint32_t of = echo ? k - 1 : k;
            const kelv::test::LanAnswer a{searcher.token(), static_cast<std::uint16_t>(47700 + of % 3),
                                          "Lobby number " + std::to_string(of) + " of the evening",
                                          "Forelap, six players, three laps of the test course, tyres wear"};
            const std::uint32_t address = echo ? 0x7F000000u | k : 0xC0A80100u | k;
            if (!searcher.take(kelv::test::lan_answer(a), at(address, 40000), nullptr)) throw std::runtime_error("answer not taken");
            now += 10;
        }
        if (searcher.heard().size() != 32) throw std::runtime_error("not 32 lobbies");
    }
};

void BM_Found32(benchmark::State& state) {
    Heard32 h;
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto list = h.searcher.found();
        listed = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    // Of the 32 heard, k = 4, 8 and so on to 32 are echoes, so 24 remain. Another number would
    // mean the timing covered different work.
    if (listed != 32 - 8) throw std::runtime_error("unexpected listing of " + std::to_string(listed));
}
BENCHMARK(BM_Found32);

// Copies the 32 entries with the echoes included, while found() lists 24, so the two times do not
// cover equal numbers of entries.
void BM_CopyHeard32(benchmark::State& state) {
    Heard32 h;
    for (auto _ : state) {
        std::vector<kelv::net::FoundLobby> copy = h.searcher.heard();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyHeard32);

} // namespace
