// Cost of the version check's take, which the update screen calls once a frame: on a check
// whose result was already handed out (the common frame) and on one still waiting for a
// silent server. Both checks run against a local socket that never answers.

#include "engine/net/socket.h"
#include "engine/net/version_check.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using torv::net::VersionCheck;

std::string silent_server(torv::net::UdpSocket& socket) {
    std::string error;
    if (!socket.open(0, &error)) throw std::runtime_error(error);
    return "127.0.0.1:" + std::to_string(socket.local_port());
}

void BM_TakeAfterTheResult(benchmark::State& state) {
    torv::net::UdpSocket socket;
    VersionCheck check;
    check.start(silent_server(socket), {0, 1, 0, {}}, torv::net::rv_linux, 2, std::nullopt);
    std::optional<VersionCheck::Result> result;
    for (int i = 0; i < 5000 && !result; ++i) {
        result = check.take();
        if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!result || result->error.rfind("no answer from ", 0) != 0) throw std::runtime_error("the check did not finish");
    for (auto _ : state) benchmark::DoNotOptimize(check.take());
    if (check.take()) throw std::runtime_error("a result was handed out twice");
}
BENCHMARK(BM_TakeAfterTheResult);

void BM_TakeWhileWaiting(benchmark::State& state) {
    torv::net::UdpSocket socket;
    VersionCheck check;
    check.start(silent_server(socket), {0, 1, 0, {}}, torv::net::rv_linux, 60000, std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(check.take());
    if (VersionCheck::workers() < 1) throw std::runtime_error("the check is not waiting");
}
BENCHMARK(BM_TakeWhileWaiting);

} // namespace
