/*
 * Relays datagrams between two loopback ports on one socket and one thread. run() alternates
 * between sending the copies whose time has come and reading what has arrived, which it drops or
 * queues under a random due time. The thread alone touches the queue and the random generator;
 * other threads see its progress through the atomic counters.
 */
#include "tests/support/chaos_proxy.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

namespace kelv::test {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

ChaosProxy::ChaosProxy(std::uint16_t a, std::uint16_t b, ChaosSettings settings) : a_(a), b_(b), settings_(settings) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the system choose a free port, which getsockname() then reports for port().
    sockaddr_in sa = loopback(0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) throw std::runtime_error("chaos proxy: cannot bind");
    socklen_t len = sizeof(sa);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    // The thread starts last, once the socket and the port are set.
    thread_ = std::thread([this] { run(); });
}

ChaosProxy::~ChaosProxy() {
    running_ = false;
    // Joining before the close keeps the thread from using a closed descriptor. Copies still
    // waiting in the queue are discarded.
    thread_.join();
    ::close(fd_);
}

void ChaosProxy::run() {
    std::mt19937 random(settings_.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Due time -> (target side, bytes).
    std::multimap<double, std::pair<int, std::vector<std::uint8_t>>> pending;
    std::vector<std::uint8_t> buffer(65536);
    while (running_) {
        const double now = now_ms();
        while (!pending.empty() && pending.begin()->first <= now) {
            const auto& [side, bytes] = pending.begin()->second;
            const sockaddr_in to = loopback(side == 0 ? a_ : b_);
            const ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            if (n == static_cast<ssize_t>(bytes.size())) ++legs_[side].sent;
            // Raised after `sent`, so a reader who sees a copy in `dealt` finds its success
            // already counted.
            ++legs_[side].dealt;
            pending.erase(pending.begin());
        }
        // The wait of 1 ms bounds how long an idle loop takes to notice a due copy or the stop
        // flag.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 1) <= 0) continue;
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            const std::uint16_t sender = ntohs(from.sin_port);
            if (b_ == 0 && sender != a_) b_ = sender;
            // Datagrams from strangers are ignored and not counted.
            if (sender != a_ && sender != b_) continue;
            const int side = sender == a_ ? 0 : 1;
            // The draw is at least 0 and below 1, so a chance of 0 never drops and a chance of 1
            // always does.
            if (unit(random) < settings_.drop) {
                ++dropped_;
                ++legs_[side].taken;
                continue;
            }
            const int copies = unit(random) < settings_.duplicate ? 2 : 1;
            for (int c = 0; c < copies; ++c) {
                // Each copy draws its own delay. With a maximum of 20 ms, draws of 0.9 and 0.1
                // give 18 ms and 2 ms, so the later copy can leave first.
                pending.emplace(now_ms() + unit(random) * settings_.max_delay_ms,
                                std::pair{1 - side, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n)});
                ++forwarded_;
                ++legs_[1 - side].queued;
            }
            // Counted after the copies are queued, so a datagram seen in `taken` already shows in
            // `queued` or `dropped`.
            ++legs_[side].taken;
        }
    }
}

} // namespace kelv::test
