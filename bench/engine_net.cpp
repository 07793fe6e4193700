// Cost of the session transport: a 100-byte message written and read back; flush of 32 queued
// 1 KB reliable messages beside the same datagrams sent with plain sendto on the same socket in
// the same iterations (counter flush_over_sendto, the ratio of the two times); process of one
// 1,200-byte datagram of ten messages with the empty handler; and the receive thread taking
// 20,000 datagrams a second from loopback (counters received and dropped).

#include "engine/net/session.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Address;
using torv::net::Session;
using torv::net::Writer;
using Clock = std::chrono::steady_clock;

using kelv::test::loopback;

void BM_MessageRoundTrip(benchmark::State& state) {
    const std::string name(63, 'n');
    std::size_t bytes = 0;
    for (auto _ : state) {
        Writer w;
        w.u8_(7);
        w.u16_(513);
        w.u32_(0xDEADBEEF);
        for (int k = 0; k < 5; ++k) w.f32_(1.5f * k);
        torv::net::put_u64(w, 0x0102030405060708ull);
        w.str(name);
        w.u8_(1);
        torv::net::Reader r(w.data);
        std::uint64_t sum = r.u8_() + r.u16_() + r.u32_();
        for (int k = 0; k < 5; ++k) sum += static_cast<std::uint64_t>(r.f32_());
        sum += torv::net::get_u64(r);
        sum += r.str().size() + r.u8_();
        if (!r.ok || w.data.size() != 100) throw std::runtime_error("message round trip failed");
        bytes += w.data.size();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_MessageRoundTrip);

void BM_FlushVsSendto(benchmark::State& state) {
    Session session;
    torv::net::UdpSocket sink;
    if (!session.socket().open_for(loopback(1), nullptr) || !sink.open_for(loopback(1), nullptr)) throw std::runtime_error("no socket");
    auto& conn = session.add_conn(loopback(sink.local_port()));
    Writer message;
    message.data.assign(1024, 0x5A);
    for (int k = 0; k < 32; ++k) session.send_reliable(conn, message);
    // The same datagrams, built once, for the plain sends.
    std::vector<std::vector<std::uint8_t>> plain;
    for (const auto& out : Access::outbox(conn)) {
        std::vector<std::uint8_t> d = {'V', 'X', '3', 'N', 6, 0, 0, 0, 1};
        torv::put_u16(d, out.seq);
        torv::put_u16(d, static_cast<std::uint16_t>(out.bytes.size()));
        d.insert(d.end(), out.bytes.begin(), out.bytes.end());
        d.push_back(0);
        plain.push_back(std::move(d));
    }
    const int fd = session.socket().fd();
    const Address& to = Access::address(conn);
    double now = 1e6, flush_s = 0, plain_s = 0;
    std::uint8_t drain[2048];
    for (auto _ : state) {
        now += 1000; // every message is due again
        const auto t0 = Clock::now();
        session.flush(conn, now);
        const auto t1 = Clock::now();
        for (const auto& d : plain)
            ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to.storage), to.length);
        const auto t2 = Clock::now();
        const double f = std::chrono::duration<double>(t1 - t0).count();
        flush_s += f;
        plain_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(f);
        Address from;
        while (sink.recv_from(from, drain, sizeof(drain))) {}
    }
    if (Access::outbox(conn).size() != 32 || Access::outbox(conn).front().sent_at != now) throw std::runtime_error("flush sent nothing");
    state.counters["flush_over_sendto"] = plain_s > 0 ? flush_s / plain_s : 0;
}
BENCHMARK(BM_FlushVsSendto)->UseManualTime();

void BM_Process1200(benchmark::State& state) {
    Session session;
    if (!session.socket().open_for(loopback(1), nullptr)) throw std::runtime_error("no socket");
    auto& conn = session.add_conn(loopback(9));
    std::vector<std::uint8_t> d = {'V', 'X', '3', 'N', 6, 0, 0, 0, 10};
    for (std::uint16_t k = 0; k < 10; ++k) {
        torv::put_u16(d, k);
        torv::put_u16(d, 115);
        // Pongs, which any connection may send: a stranger's other messages end its link.
        d.push_back(torv::net::msg_pong);
        d.insert(d.end(), 114, static_cast<std::uint8_t>(k));
    }
    d.push_back(0);
    d.resize(1200, 0); // bytes after the last field are ignored
    for (auto _ : state) {
        Access::next_in(conn) = 0;
        session.process(conn, d, 1000.0);
        benchmark::DoNotOptimize(Access::next_in(conn));
    }
    if (Access::next_in(conn) != 10) throw std::runtime_error("process took nothing");
}
BENCHMARK(BM_Process1200);

// Counts the punch datagrams that the dispatch hands over.
class Counting : public Session {
public:
    std::size_t punches = 0;

protected:
    void handle_punch(const Address&, std::span<const std::uint8_t>) override { ++punches; }
};

void BM_ReceiveThreadRate(benchmark::State& state) {
    for (auto _ : state) {
        Counting session;
        torv::net::UdpSocket sender;
        if (!session.socket().open_for(loopback(1), nullptr) || !sender.open_for(loopback(1), nullptr)) throw std::runtime_error("no socket");
        session.start_rx();
        const Address to = loopback(session.socket().local_port());
        std::vector<std::uint8_t> datagram(200, 'P');
        datagram[0] = 'V', datagram[1] = 'X', datagram[2] = '3';
        std::size_t sent = 0;
        const auto start = Clock::now();
        for (int ms = 0; ms < 1000; ++ms) {
            for (int k = 0; k < 20; ++k) sent += sender.send_to(to, datagram) ? 1 : 0;
            if (ms % 16 == 15) session.take_queue();
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        session.take_queue();
        session.stop_rx();
        const std::size_t taken = session.punches;
        state.counters["received"] = static_cast<double>(taken);
        state.counters["dropped"] = static_cast<double>(sent - taken);
        if (sent != 20000) throw std::runtime_error("sends failed");
    }
}
BENCHMARK(BM_ReceiveThreadRate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
