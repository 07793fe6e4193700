#pragma once

// A host and a joiner session on the loopback, admitted and in the race's loading, on one
// clock the test moves (both sessions read it; it starts at 10,000 ms). The clock moves only
// once every datagram either side sent has been taken off the other's socket (waiting at most
// two seconds), so a starved receive thread never lets the clock run past the sessions'
// time-outs while datagrams are still on their way. With `proxy_drop` the
// joiner reaches the host through a chaos proxy that loses that share of datagrams. Pure code
// without GoogleTest, so benchmarks can use it too; throws std::runtime_error when the two do
// not meet.

#include "engine/net/session.h"
#include "tests/support/chaos_proxy.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kelv::test {

class NetPlayers {
public:
    explicit NetPlayers(double proxy_drop = -1, std::uint32_t seed = 1);
    ~NetPlayers();

    // Polls both sessions and moves the clock `step_ms` a round until `done` holds (at most
    // `rounds` rounds of about a millisecond); whether it held.
    bool pump(const std::function<bool()>& done, int rounds = 3000, double step_ms = 1);
    // Every event either session holds, dropped.
    void drain();
    // Moves the clock `ms` once the datagrams have settled (or the wait ran out).
    void advance(double ms);
    // Every datagram sent so far by either side has been taken off the other's socket (or
    // dropped by the proxy), or the receiving side's socket is closed.
    bool settled();
    // Waits for settled(), at most `most_ms` of real time; whether it came.
    bool settle(double most_ms = 2000);

    std::atomic<double> clock_ms{10000.0};
    torv::net::Session host;
    torv::net::Session joiner;
    std::unique_ptr<ChaosProxy> proxy;
};

} // namespace kelv::test
