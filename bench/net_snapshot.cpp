// Online race traffic: a car snapshot with three inputs written and read, and the pit
// service record of 255 events put into a car info block, and the host relaying one car's
// state to 15 other players.

#include "engine/net/session.h"
#include "engine/net/snapshot.h"
#include "game/net/service_log.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using Access = torv::net::SessionTestAccess;

// Write, read and relay benchmarks all start from this one snapshot, so their times are for the
// same bytes. The size check in WriteSnapshot depends on these values and on the three inputs, so
// a change here means working that sum out again.
torv::net::CarSnapshot three_inputs() {
    torv::net::CarSnapshot s;
    s.car = 3, s.counter = 1234, s.tick = 90000;
    for (std::size_t k = 0; k < 3; ++k) s.motion.pos[k] = 0x43000000u + k;
    s.motion.heading = 0x3F800000u;
    s.motion.susp_q = {100, 200, 300, 400};
    s.inputs[0] = {1, 2, 1, -300, 4096, 0, 0, 0};
    s.inputs[1] = {1, 2, 0, -290, 4096, 0, 0, 0};
    s.inputs[2] = {1, 2, 0, -280, 4000, 12, 5, 0};
    s.input_count = 3;
    return s;
}

void WriteSnapshot(benchmark::State& state) {
    const auto s = three_inputs();
    torv::net::Writer w;
    for (auto _ : state) {
        // Emptied each round so that the size checked after the loop is that of one snapshot, 92 +
        // 8 + 8 + 10 = 118 bytes, however many rounds ran.
        w.data.clear();
        torv::net::write_snapshot(w, s);
        benchmark::DoNotOptimize(w.data.data());
    }
    if (w.data.size() != 92 + 8 + 8 + 10) throw std::runtime_error("unexpected snapshot size");
}
BENCHMARK(WriteSnapshot);

void ReadSnapshot(benchmark::State& state) {
    torv::net::Writer w;
    torv::net::write_snapshot(w, three_inputs());
    torv::net::CarSnapshot back;
    for (auto _ : state) {
        // A new reader each round begins at the first byte again, while `back` is reused and holds
        // the last round's result for the check below.
        torv::net::Reader r(w.data);
        if (!torv::net::read_snapshot(r, back)) throw std::runtime_error("snapshot did not read");
        benchmark::DoNotOptimize(back);
    }
    if (back.input_count != 3) throw std::runtime_error("inputs lost");
}
BENCHMARK(ReadSnapshot);

void WithService255(benchmark::State& state) {
    kelv::net::CarService service{4, {}};
    // The second value runs from 1 to 9 and round again: k = 254 gives {12700, 3, 254}.
    for (int k = 0; k < 255; ++k) service.events.push_back({k * 50, static_cast<std::uint8_t>(1 + k % 9), k});
    const std::vector<std::uint8_t> block(60, 7);
    std::size_t size = 0;
    for (auto _ : state) {
        auto out = kelv::net::with_service(block, service);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    if (size <= block.size()) throw std::runtime_error("no service record");
}
BENCHMARK(WithService255);

// Makes `handle` public, so a message can be given to the host directly, without a socket.
class Host : public torv::net::Session {
public:
    using Session::handle;
};

void HostRelaysAStateTo15(benchmark::State& state) {
    Host host;
    host.set_hosting(true);
    Access::own_id(host) = 0;
    for (int id = 1; id <= 16; ++id) {
        auto& c = host.add_conn(kelv::test::loopback(static_cast<std::uint16_t>(9000 + id)));
        Access::player_id(c) = id;
    }
    torv::net::Writer message;
    message.u8_(torv::net::msg_state);
    torv::net::write_snapshot(message, three_inputs());
    // The sender is the first connection, whose player id is 1; the other fifteen are the
    // receivers.
    auto& from = *host.conns()[0];
    std::uint32_t counter = 1;
    for (auto _ : state) {
        // The counter grows as a sender's does, so every state is stored.
        message.data[2] = static_cast<std::uint8_t>(counter), message.data[3] = static_cast<std::uint8_t>(counter >> 8);
        // Bytes 2 to 5 take the counter with the low byte first: 258 is stored as 2, 1, 0, 0.
        message.data[4] = static_cast<std::uint8_t>(counter >> 16), message.data[5] = static_cast<std::uint8_t>(counter >> 24);
        ++counter;
        host.handle(from, message.data, 1.0);
        // Emptying the queues (as a flush would) is timed too: a slight overestimate.
        for (const auto& c : host.conns()) Access::unreliable_out(*c).clear();
    }
    // The queues are empty after the loop, so handling the last message once more must leave one
    // message for the last connection and none for the sender. The repeat must not raise the
    // stored count: after 1,000 rounds `counter` is 1,001 and the count has to be 1,000.
    host.handle(from, message.data, 1.0);
    if (Access::unreliable_out(*host.conns()[15]).size() != 1 || !Access::unreliable_out(*host.conns()[0]).empty() || !host.remote(1) ||
        host.remote(1)->count + 1 != counter)
        throw std::runtime_error("states were not relayed and stored");
}
BENCHMARK(HostRelaysAStateTo15);

} // namespace
