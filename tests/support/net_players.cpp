/*
 * Brings a host and a joiner session together on the loopback and drives them in rounds of poll,
 * test and clock step. Time moves through advance(), which first waits in settle() for the
 * datagram counters of both sides to agree. The constructor already uses this loop to get the
 * joiner admitted and the race loading, so the clock has moved past its starting value when a test
 * begins.
 */
#include "tests/support/net_players.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace kelv::test {

NetPlayers::NetPlayers(double proxy_drop, std::uint32_t seed) {
    torv::net::Session::set_advertise_lan(false);
    for (torv::net::Session* s : {&host, &joiner}) s->set_clock([this] { return clock_ms.load(); });
    std::string error;
    if (!host.host(0, "Host", "", 0, &error)) throw std::runtime_error("net players: " + error);
    std::uint16_t port = host.socket().local_port();
    // A drop of 0 still routes the joiner through a proxy; only a negative value connects it
    // directly.
    if (proxy_drop >= 0) {
        proxy = std::make_unique<ChaosProxy>(port, 0, ChaosSettings{proxy_drop, 0.0, 0.0, seed});
        port = proxy->port();
    }
    if (!joiner.join("127.0.0.1:" + std::to_string(port), "Joiner", "", 0, &error))
        throw std::runtime_error("net players: " + error);
    if (!pump([&] { return joiner.own_id() > 0 && host.players().size() == 2; }, 20000))
        throw std::runtime_error("net players: the joiner was not admitted");
    host.load();
    if (!pump([&] { return joiner.race_phase == 1; }, 20000)) throw std::runtime_error("net players: no loading");
    drain();
}

// Both sessions close before any member is destroyed; clock_ms, declared first, outlives the
// sessions whose clock callbacks read it.
NetPlayers::~NetPlayers() {
    joiner.close();
    host.close();
}

// The condition is tested after both polls and before the clock moves, so success adds no further
// step. With the defaults, a failed call has moved the clock 3000 ms.
bool NetPlayers::pump(const std::function<bool()>& done, int rounds, double step_ms) {
    for (int round = 0; round < rounds; ++round) {
        host.poll();
        joiner.poll();
        if (done()) return true;
        advance(step_ms);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return false;
}

void NetPlayers::advance(double ms) {
    settle();
    // The clock moves even when settle() timed out, so a stuck datagram cannot stop a test for
    // good.
    clock_ms = clock_ms + ms;
}

bool NetPlayers::settled() {
    // Everything that reached `to`'s socket (`reached` datagrams) has been taken off it.
    const auto taken = [](torv::net::Session& to, std::uint64_t reached) {
        return !to.socket().is_open() || to.received_count() >= reached;
    };
    if (!proxy) return taken(host, joiner.socket().sent_count()) && taken(joiner, host.socket().sent_count());
    // Through the proxy (side 0 the host, side 1 the joiner): each count is read before the
    // counts that follow from it.
    for (int from = 0; from < 2; ++from) {
        torv::net::Session& sender = from == 0 ? host : joiner;
        torv::net::Session& receiver = from == 0 ? joiner : host;
        if (!receiver.socket().is_open()) continue;
        // Sent and received totals cannot be compared directly here: with 10 sent and 3 dropped,
        // the receiver would be waited on for 3 that never come. Each stage of the proxy is
        // checked instead.
        if (proxy->taken_from(from) < sender.socket().sent_count()) return false;
        const std::uint64_t queued = proxy->queued_for(1 - from);
        if (proxy->dealt_to(1 - from) < queued || !taken(receiver, proxy->sent_to(1 - from))) return false;
    }
    return true;
}

bool NetPlayers::settle(double most_ms) {
    // Real time bounds the wait, since clock_ms stands still meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(most_ms);
    while (!settled()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void NetPlayers::drain() {
    while (host.next_event()) {
    }
    while (joiner.next_event()) {
    }
}

} // namespace kelv::test
