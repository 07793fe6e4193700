// Cost of the session's members: one poll of a host with 15 admitted, idle connections (each
// flush sends nothing: every connection was heard and pinged "now"); admission of one hello
// on a fresh connection, welcome and settings queued (the connection is then removed). INFO
// lines are switched off: both would log through SDL otherwise.

#include "engine/net/session.h"
#include "engine/base/log.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Session;
using torv::net::Writer;
using kelv::test::loopback;

class Open : public Session {
public:
    using Session::handle;
};

void BM_PollIdleHost(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn);
    double clock = 1000.0;
    Session::set_advertise_lan(false);
    Open host;
    host.set_clock([&clock] { return clock; });
    if (!host.host(0, "host", "", 0, nullptr)) throw std::runtime_error("no socket");
    host.stop_rx();
    for (std::uint16_t k = 1; k <= 15; ++k) {
        auto& c = host.add_conn(loopback(static_cast<std::uint16_t>(40000 + k)));
        Access::player_id(c) = k;
        torv::net::Player p;
        p.id = static_cast<std::uint8_t>(k);
        Access::players(host).push_back(p);
    }
    host.poll(); // roster and pings go out once
    for (const auto& c : host.conns()) Access::outbox(*c).clear(); // as if acknowledged
    for (auto _ : state) {
        clock += 0.001; // within the ping, keep-alive and roster periods
        for (const auto& c : host.conns()) Access::last_heard(*c) = clock;
        host.poll();
    }
    if (host.conns().size() != 15 || host.players().size() != 16) throw std::runtime_error("connections lost");
}
BENCHMARK(BM_PollIdleHost);

void BM_AdmitHello(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn);
    Open host;
    if (!host.host(0, "host", "", 0, nullptr)) throw std::runtime_error("no socket");
    host.stop_rx();
    const Writer hello = host.hello_msg("joiner", "car", 1);
    for (auto _ : state) {
        auto& conn = host.add_conn(loopback(40001));
        host.handle(conn, hello.data, 0.0);
        if (Access::player_id(conn) != 1) throw std::runtime_error("not admitted");
        state.PauseTiming();
        Access::players(host).pop_back();
        host.drop_conn(&conn, "done");
        Access::roster_dirty(host) = false;
        while (host.next_event()) {
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AdmitHello);

} // namespace
