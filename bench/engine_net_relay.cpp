// Cost of the relay conversation and punching: a punch round of a joiner over 15 other players
// whose endpoint texts are already resolved, and a relay tick of a host with 15 pending joins
// and 15 forwarded links, each beside the same datagrams sent with plain sendto on the same
// socket in the same iterations (counters round_over_sendto and tick_over_sendto); and one
// relay answer taken apart and handled (a Slots answer to a waiting host, a LinkReady).

#include "engine/net/session.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Address;
using torv::net::Session;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using kelv::test::loopback;

// A ready-made datagram and its destination, for the plain half of a comparison.
struct Plain {
    Address to;
    Bytes bytes;
};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Reads until the socket has nothing more to give. The benchmarks call it after each iteration's
// clocks are read, so the sink's buffer does not fill up and the reads are not counted.
void drain(torv::net::UdpSocket& sink) {
    std::uint8_t buffer[2048];
    Address from;
    while (sink.recv_from(from, buffer, sizeof buffer)) {}
}

// The bytes are built beforehand, so this costs little more than the system calls. Results are
// ignored: it is a yardstick, not a delivery check.
void send_plain(int fd, const std::vector<Plain>& plain) {
    for (const auto& p : plain) ::sendto(fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to.storage), p.to.length);
}

// The session plays player 1. Players 0 and 1 have no endpoint texts, so the round goes to ids 2
// to 16, which makes 15 targets, all at the one sink socket.
void BM_PunchRound15(benchmark::State& state) {
    Session s;
    torv::net::UdpSocket sink;
    if (!s.socket().open_for(loopback(1), nullptr) || !sink.open_for(loopback(1), nullptr)) throw std::runtime_error("no socket");
    const std::string at = "127.0.0.1:" + std::to_string(sink.local_port());
    Access::own_id(s) = 1;
    s.session_key = 0x0123456789ABCDEFULL;
    Access::players(s).push_back(torv::net::Player{0, 0.0, "host", "", 0, false, false, {}});
    Access::players(s).push_back(torv::net::Player{1, 0.0, "me", "", 0, false, false, {}});
    std::vector<Plain> plain;
    for (std::uint8_t id = 2; id <= 16; ++id) {
        Access::players(s).push_back(torv::net::Player{id, 0.0, "p", "", 0, false, false, {at}});
        // The counterpart of what the session sends this player: the same key, from id 1 to this
        // id. If the punch format or the number of endpoints changes, this list must follow or the
        // ratio compares unlike work.
        plain.push_back({loopback(sink.local_port()), torv::net::write_punch({s.session_key, 1, id, false})});
    }
    double now = 1e6, round_s = 0, plain_s = 0;
    // It also creates the punch entries whose first_try the loop resets.
    s.punch(now); // resolves and caches every text
    const int fd = s.socket().fd();
    for (auto _ : state) {
        // Time is simulated: the step makes the punches of the previous iteration due again
        // without waiting.
        now += 101;
        for (auto& [id, p] : s.relay.punches) p.first_try = now; // never times out
        const auto t0 = Clock::now();
        s.punch(now);
        const auto t1 = Clock::now();
        send_plain(fd, plain);
        const auto t2 = Clock::now();
        round_s += seconds(t0, t1);
        plain_s += seconds(t1, t2);
        // Only the punch round counts as benchmark time; the plain sends enter through the counter
        // alone.
        state.SetIterationTime(seconds(t0, t1));
        drain(sink);
    }
    // An entry for each of the 15 targets and a punch stamped with the last simulated time show
    // that the rounds were not skipped.
    if (s.relay.punches.size() != 15 || s.relay.punches.begin()->second.last_punch != now) throw std::runtime_error("the round punched nobody");
    state.counters["round_over_sendto"] = plain_s > 0 ? round_s / plain_s : 0;
}
BENCHMARK(BM_PunchRound15)->UseManualTime();

// The sink stands for the relay server and for the endpoint of every join, so both kinds of
// datagram end in one socket that is drained once per iteration.
void BM_ServerTickHost15(benchmark::State& state) {
    Session s;
    torv::net::UdpSocket sink;
    if (!s.socket().open_for(loopback(1), nullptr) || !sink.open_for(loopback(1), nullptr)) throw std::runtime_error("no socket");
    const Address server = loopback(sink.local_port());
    s.set_server(server);
    s.set_hosting(true);
    // Registration is written in directly, so the tick starts as a registered host without an
    // exchange with a server.
    s.relay.registered = true;
    s.relay.code = "AB2CD3EF";
    s.session_key = 0x0123456789ABCDEFULL;
    s.relay.server_token = 77;
    const std::string at = "127.0.0.1:" + std::to_string(sink.local_port());
    std::vector<Plain> plain;
    // Each token stands for a join to punch and a link to request. The plain list gets one
    // datagram for each, 30 in all for 15 tokens.
    for (std::uint64_t token = 1; token <= 15; ++token) {
        s.relay.joins[token].endpoints = {at};
        s.bind(token, 0, 0, 0);
        plain.push_back({server, torv::net::write_punch({token, 0, 255, false})});
        // Built field by field to match the session's own request: server token 77 as set above,
        // the link's token, the code, then zeros up to the fixed request size.
        torv::net::Writer w = torv::net::rv_request(torv::net::Rv::LinkRequest, 77, s.relay_version());
        torv::net::put_u64(w, token);
        w.str(s.relay.code);
        torv::net::put_u64(w, 0);
        w.u8_(0), w.u8_(0);
        torv::net::rv_pad(w, torv::net::kRelayRequestSize);
        plain.push_back({server, w.data});
    }
    double now = 1e6, tick_s = 0, plain_s = 0;
    const int fd = s.socket().fd();
    std::size_t sent = 0;
    for (auto _ : state) {
        now += 101;
        s.relay.last_request = now; // no keep-alive in the measured ticks
        // Keeps every join at the same age in each iteration, however far the simulated clock has
        // moved.
        for (auto& [token, join] : s.relay.joins) join.heard_at = now - 1000;
        // With now above 1,000,000, a last send at 0 is long past, so every link request is due in
        // each tick.
        for (auto& [key, bind] : s.relay.binds) bind.last_sent = 0;
        const auto t0 = Clock::now();
        s.server_tick(now);
        const auto t1 = Clock::now();
        send_plain(fd, plain);
        const auto t2 = Clock::now();
        tick_s += seconds(t0, t1);
        plain_s += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
        // Looks at the first link in every iteration, so a single tick that sent no request shows
        // up in the check below; the joins are checked for the last tick only.
        sent += s.relay.binds.begin()->second.last_sent == now ? 1 : 0;
        drain(sink);
    }
    if (sent != static_cast<std::size_t>(state.iterations()) || s.relay.joins.begin()->second.last_punch != now) throw std::runtime_error("the tick sent nothing");
    state.counters["tick_over_sendto"] = plain_s > 0 ? tick_s / plain_s : 0;
}
BENCHMARK(BM_ServerTickHost15)->UseManualTime();

// Puts raw field bytes behind the relay header. Callers write the fields out themselves, low byte
// first, in the order the handler reads them.
Bytes answer(torv::net::Rv kind, const Bytes& fields) {
    torv::net::Writer w = torv::net::rv_begin(kind, torv::net::kRelayProtocol);
    w.data.insert(w.data.end(), fields.begin(), fields.end());
    return w.data;
}

// Parsing and handling are timed together. The same answer is applied each time, so the state
// settles after the first iteration.
void BM_HandleServerSlots(benchmark::State& state) {
    Session s;
    s.set_hosting(true);
    s.slots.waiting = true;
    // As the check after the loop shows, the byte 2 arrives as the place and the byte 150 as the
    // seconds.
    const Bytes datagram = answer(torv::net::Rv::Slots, {1, 0, 2, 0, 150, 0});
    for (auto _ : state) {
        torv::net::Rv kind{};
        // Reading moves a Reader forward, so each iteration needs a new one from rv_parse.
        torv::net::Reader r;
        if (!torv::net::rv_parse(datagram, kind, r)) throw std::runtime_error("bad answer");
        s.handle_server(kind, r);
        benchmark::DoNotOptimize(s.relay.slots_answer_ms);
    }
    if (s.slots.place != 2 || s.slots.seconds != 150) throw std::runtime_error("the answer was not taken");
}
BENCHMARK(BM_HandleServerSlots);

// Measures the answer for one link among 120.
void BM_HandleServerLinkReady(benchmark::State& state) {
    Session s;
    for (std::uint64_t key = 1; key <= 120; ++key) s.bind(key, 0, 0, 0);
    // The eight bytes are the link's 64-bit key, low byte first: 60, one of the keys bound above.
    const Bytes datagram = answer(torv::net::Rv::LinkReady, {60, 0, 0, 0, 0, 0, 0, 0});
    for (auto _ : state) {
        // Cleared each time so that the handler has a flag to set again. This lookup is part of
        // the measured time.
        s.relay.binds[60].ready = false;
        torv::net::Rv kind{};
        torv::net::Reader r;
        if (!torv::net::rv_parse(datagram, kind, r)) throw std::runtime_error("bad answer");
        s.handle_server(kind, r);
    }
    // The flag was cleared at the start of the last iteration, so finding it set proves that the
    // last answer reached link 60.
    if (!s.relay.binds[60].ready) throw std::runtime_error("the answer was not taken");
}
BENCHMARK(BM_HandleServerLinkReady);

} // namespace
