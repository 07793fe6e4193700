// Cost of package transfers: one pump of 24 chunks of 1,000 bytes into a connection's
// reliable outbox; and a 32 MiB package received chunk by chunk with its final SHA-256 check,
// beside `sha256sum` of the same bytes from a file in the same iterations (counter
// receive_over_sha256sum, the ratio of the two times).

#include "engine/base/sha256.h"
#include "engine/net/session.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Session;
using torv::net::Writer;
using Clock = std::chrono::steady_clock;

// Makes two Session members callable from the benchmarks, so that a chunk can be handled or a pump
// run without a socket loop around it. It changes no behaviour.
class Open : public Session {
public:
    using Session::handle;
    using Session::pump_transfers;
};

// The fixed seed gives the same bytes on every run, and so the same SHA-256 package name.
std::vector<std::uint8_t> noise(std::size_t n) {
    std::mt19937_64 random(7);
    std::vector<std::uint8_t> b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    return b;
}

// Times a single pump that starts from an empty outbox and stops at the outbox limit.
void BM_PumpOf24Chunks(benchmark::State& state) {
    Open session;
    auto& conn = session.add_conn(kelv::test::loopback(1));
    Access::player_id(conn) = 1;
    // 1,048,576 bytes are far more than 24 chunks hold, so the pump ends at the outbox limit and
    // not at the end of the package.
    const auto bytes = noise(1 << 20);
    const std::string name = torv::sha256_hex(bytes);
    session.offer_package(name, bytes);
    for (auto _ : state) {
        state.PauseTiming();
        // The last pump left the outbox full and its send entry advanced. Both lists are emptied
        // and a new entry is added with the clock paused, so each iteration does the same work.
        Access::outbox(conn).clear();
        Access::sends(conn).clear();
        Access::sends(conn).push_back({name, session.packages.offered.at(name), 0});
        state.ResumeTiming();
        session.pump_transfers(conn);
        if (Access::outbox(conn).size() != torv::net::kPumpOutboxMax) throw std::runtime_error("the pump sent no 24 chunks");
    }
}
BENCHMARK(BM_PumpOf24Chunks);

// Feeds prepared chunk messages straight into the handler, so the receive time holds no socket
// work.
void BM_Receive32MiBVsSha256sum(benchmark::State& state) {
    const auto bytes = noise(torv::net::kPackageMax);
    const std::string name = torv::sha256_hex(bytes);
    char path[] = "/tmp/kelv-bench-package-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("no temporary file");
    // mkstemp only reserves a unique name here; the file is opened again by its path.
    close(fd);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // sha256sum reads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Chunk messages as the sender writes them.
    std::vector<std::vector<std::uint8_t>> chunks;
    // Each message repeats the package name and total size and gives its own offset. With
    // 1,000-byte chunks, 33,554,432 bytes make 33,555 messages, the last one at offset 33,554,000
    // with 432 bytes.
    for (std::size_t at = 0; at < bytes.size(); at += torv::net::kChunkMax) {
        Writer w;
        w.u8_(torv::net::msg_package_chunk);
        w.str(name);
        w.u32_(static_cast<std::uint32_t>(bytes.size()));
        w.u32_(static_cast<std::uint32_t>(at));
        const std::size_t end = std::min(bytes.size(), at + torv::net::kChunkMax);
        w.data.insert(w.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        chunks.push_back(std::move(w.data));
    }
    Open joiner;
    if (!joiner.socket().open_for(kelv::test::loopback(1), nullptr)) throw std::runtime_error("no socket");
    auto& host = joiner.add_conn(kelv::test::loopback(2));
    // The same id is passed to request_package below, so the chunks come from the player who was
    // asked.
    Access::player_id(host) = 0;
    double receive_s = 0, tool_s = 0;
    const std::string command = "sha256sum " + std::string(path) + " > /dev/null";
    for (auto _ : state) {
        // The finished download is forgotten so that the same name can be requested afresh.
        // Whatever the request put in the outbox is dropped, which keeps it from growing over the
        // iterations.
        joiner.packages.downloads.clear();
        joiner.request_package(name, 0);
        Access::outbox(host).clear();
        const auto t0 = Clock::now();
        for (const auto& c : chunks) joiner.handle(host, c, 0.0);
        const auto t1 = Clock::now();
        // The tool's time includes starting a shell and the process, besides reading and hashing
        // the file.
        if (std::system(command.c_str()) != 0) throw std::runtime_error("sha256sum failed");
        const auto t2 = Clock::now();
        const auto* d = joiner.download(name);
        if (!d || !d->done) throw std::runtime_error("the package did not arrive whole");
        receive_s += std::chrono::duration<double>(t1 - t0).count();
        tool_s += std::chrono::duration<double>(t2 - t1).count();
        // Events left by the receive are taken out here, after the clocks have been read, so they
        // do not pile up.
        while (joiner.next_event()) {
        }
    }
    // The ratio comes from the two separate sums. The benchmark's own time, and the byte rate
    // below, cover the whole loop body, sha256sum included.
    state.counters["receive_over_sha256sum"] = receive_s / tool_s;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    std::remove(path);
}
// A fixed count runs the costly setup once, with no trial runs to find a number of iterations.
BENCHMARK(BM_Receive32MiBVsSha256sum)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
