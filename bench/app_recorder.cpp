// Presence messages and the video recorder's per-frame work.

#include "bench/allocation_count.h"
#include "engine/platform/discord_presence.h"
#include "game/app/video_recorder.h"

#include <benchmark/benchmark.h>

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

void BM_ActivityJson(benchmark::State& state) {
    torv::platform::DiscordActivity a{"Racing at a long course name", "Lap 2 of 3, third place", 1700000000,
                                      "logo", "Kelvara 0.1.0", 2, 4};
    for (auto _ : state) benchmark::DoNotOptimize(torv::platform::discord::activity_json(a, 123456, 77));
}
BENCHMARK(BM_ActivityJson);

std::filesystem::path scratch() {
    // The process id keeps two running programs apart. Benchmarks of one process share the folder:
    // each removes it at its end, and the next call here makes it again.
    auto dir = std::filesystem::temp_directory_path() / ("kelv-bench-recorder-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "bin");
    return dir;
}

void BM_WavWrite(benchmark::State& state) {
    auto dir = scratch();
    kelv::VideoRecorder::Wav wav;
    wav.open((dir / "bench.wav").string());
    std::vector<std::int16_t> samples(1600, 1234);
    for (auto _ : state) {
        wav.write(samples.data(), samples.size());
        // A write passes 1,600 samples of 2 bytes, so 1 GiB is passed after about 335,545 writes;
        // the reopening is kept out of the time.
        if (wav.data_bytes > (1u << 30)) {
            state.PauseTiming();
            wav.open((dir / "bench.wav").string());
            state.ResumeTiming();
        }
    }
    wav.close();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WavWrite);

// 1280x720 on the software renderer into an encoder that throws its input away. The frame's
// drawing, outside the timing, lasts `drawing_ms` (0: frames back to back, so the writer
// thread's pace shows through the queue; otherwise the drawing thread's own share).
void recorder_frames(benchmark::State& state, int drawing_ms) {
    auto dir = scratch();
    {
        // The stream's block closes the file, so the script is complete before the recorder can
        // start it.
        std::ofstream script(dir / "bin" / "ffmpeg");
        script << "#!/bin/sh\nexec cat > /dev/null\n";
    }
    // Without the execute permission the search along PATH would pass the script over.
    std::filesystem::permissions(dir / "bin" / "ffmpeg", std::filesystem::perms::owner_all);
    const char* old = std::getenv("PATH");
    // Copied because the setenv() below may invalidate the pointer from getenv(). The script's
    // folder goes in front of the old value, so its ffmpeg is found before an installed one.
    std::string saved = old ? old : "";
    ::setenv("PATH", ((dir / "bin").string() + ":" + saved).c_str(), 1);
    SDL_Surface* target = SDL_CreateSurface(1280, 720, SDL_PIXELFORMAT_XRGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    SDL_SetRenderDrawColor(renderer, 40, 90, 160, 255);
    SDL_RenderClear(renderer);
    long long allocations = 0;
    {
        kelv::VideoRecorder recorder((dir / "out.mkv").string());
        recorder.frame(renderer, nullptr); // starts the encoder
        for (auto _ : state) {
            if (drawing_ms > 0) {
                state.PauseTiming();
                std::this_thread::sleep_for(std::chrono::milliseconds(drawing_ms));
                state.ResumeTiming();
            }
            // The counter covers the whole process, so what the writer thread allocates during
            // this call is included.
            const long long before = allocation_count();
            recorder.frame(renderer, nullptr);
            allocations += allocation_count() - before;
        }
        recorder.finish();
        // Read after finish(), so that a failure while the file is being completed is reported
        // too.
        if (recorder.failed) state.SkipWithError("the recorder failed");
    }
    state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    // The software renderer draws into the surface, so it goes first.
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(target);
    ::setenv("PATH", saved.c_str(), 1);
    std::filesystem::remove_all(dir);
}

void BM_RecorderFrame(benchmark::State& state) { recorder_frames(state, 0); }
BENCHMARK(BM_RecorderFrame)->Unit(benchmark::kMillisecond);

// Frames 12 ms of drawing apart, about what a 60 Hz frame leaves.
void BM_RecorderFrameBetweenDrawing(benchmark::State& state) { recorder_frames(state, 12); }
// The count is fixed because the sleeps are not in the measured time: 240 frames sleep 2.88 s in
// all, while a count chosen by the library from the measured time could sleep far longer.
BENCHMARK(BM_RecorderFrameBetweenDrawing)->Unit(benchmark::kMillisecond)->Iterations(240);

} // namespace
