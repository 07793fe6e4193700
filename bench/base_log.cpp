// Cost of one log call with the log file open: formatting, masking, the limiter and the
// buffered write (SDL's console output is replaced by a no-op so only the log is measured).

#include "engine/base/log.h"

#include <SDL3/SDL_log.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void SDLCALL quiet(void*, int, SDL_LogPriority, const char*) {}

struct OpenLog {
    OpenLog() {
        char name[] = "/tmp/kelv-bench-log-XXXXXX";
        folder = ::mkdtemp(name) ? std::string(name) + "/" : std::string();
        SDL_SetLogOutputFunction(quiet, nullptr);
        torv::set_app_identity({"Kelvara", "0.1.0", "kelv"});
        torv::log_file::open(folder);
    }
    ~OpenLog() {
        torv::log_file::close();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

OpenLog& open_log() {
    static OpenLog log;
    return log;
}

// Stays under the 2 MiB soft limit, so every line is taken and buffered.
void BM_LogMessageWritten(benchmark::State& state) {
    open_log();
    int i = 0;
    for (auto _ : state) torv::log_message(torv::LogLevel::Info, "frame %d took %.2f ms in %s", i++, 16.7, "/home/user/discs/game.iso");
}
BENCHMARK(BM_LogMessageWritten)->Iterations(25000);

// Past the soft limit INFO lines are counted and dropped.
void BM_LogMessageAfterSoftLimit(benchmark::State& state) {
    open_log();
    int i = 0;
    for (auto _ : state) torv::log_message(torv::LogLevel::Info, "frame %d took %.2f ms in %s", i++, 16.7, "/home/user/discs/game.iso");
}
BENCHMARK(BM_LogMessageAfterSoftLimit);

void BM_LogMessageBelowMinLevel(benchmark::State& state) {
    open_log();
    for (auto _ : state) torv::log_message(torv::LogLevel::Debug, "dropped %d", 1);
}
BENCHMARK(BM_LogMessageBelowMinLevel);

// The per-line work alone, with limits that never stop it.
void BM_LinePipeline(benchmark::State& state) {
    torv::LogRedactor redactor("/home/player", "player");
    torv::LogLimiter limiter;
    limiter.soft_limit = limiter.hard_limit = ~0ull;
    int i = 0;
    for (auto _ : state) {
        std::string text = redactor.apply("open /home/player/discs/game.iso frame " + std::to_string(i++));
        std::string out = limiter.feed(torv::LogLevel::Info, text, torv::log_file::format_line(12.5, torv::LogLevel::Info, text));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LinePipeline);

} // namespace
