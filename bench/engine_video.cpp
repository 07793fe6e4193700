#include "engine/video/deinterlace.h"
#include "engine/video/idct.h"
#include "engine/video/ipu.h"
#include "engine/video/movie.h"
#include "engine/video/movie_player.h"
#include "engine/video/mpeg2_decoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* const kStreamPath = "/tmp/kelv_bench_video_640x448.m2v";

// 300 pictures of 640 x 448 (I, P and B) at about 6 Mbit/s, made by ffmpeg once.
const Bytes& stream() {
    static const Bytes bytes = [] {
        std::ifstream probe(kStreamPath, std::ios::binary);
        if (!probe) {
            const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x448:rate=30 -frames:v 300 "
                                                "-c:v mpeg2video -pix_fmt yuv420p -b:v 6M -maxrate 6M -bufsize 2M -bf 2 -g 15 "
                                                "-f mpeg2video ") + kStreamPath;
            if (std::system(cmd.c_str()) != 0) return Bytes{};
        }
        std::ifstream in(kStreamPath, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

// Seconds ffmpeg needs for the same stream on one thread with the integer transform.
double ffmpeg_seconds() {
    static const double seconds = [] {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const std::string cmd = std::string("ffmpeg -v error -threads 1 -idct int -i ") + kStreamPath + " -f null -";
            if (std::system(cmd.c_str()) != 0) return 0.0;
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

void BM_Mpeg2Decode(benchmark::State& state) {
    const Bytes& s = stream();
    if (s.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    const double reference = ffmpeg_seconds();
    std::int64_t frames = 0;
    double seconds = 0;
    torv::video::Frame f;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        torv::video::Mpeg2Decoder d;
        for (std::size_t at = 0; at < s.size(); at += 2048) {
            d.push(s.data() + at, std::min<std::size_t>(2048, s.size() - at), -1);
            while (d.pop(f)) ++frames;
        }
        d.flush();
        while (d.pop(f)) ++frames;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    if (reference > 0) {
        const double per_run = seconds / static_cast<double>(state.iterations());
        state.counters["ffmpeg_s"] = reference;
        state.counters["x_ffmpeg_time"] = per_run / reference;
    }
}
BENCHMARK(BM_Mpeg2Decode)->Unit(benchmark::kMillisecond);

void BM_Idct(benchmark::State& state) {
    std::mt19937 rng(1);
    std::int16_t input[64];
    for (auto& c : input) c = static_cast<std::int16_t>(static_cast<int>(rng() % 512) - 256);
    alignas(16) std::int16_t block[64];
    for (auto _ : state) {
        std::copy(std::begin(input), std::end(input), block);
        torv::video::idct_8x8(block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_Idct);

// A 640 x 448 still of intra macroblocks with up to six coefficients a block (three on
// average, escape-coded), about 70 KB of picture data.
Bytes still() {
    std::vector<std::uint8_t> out{'i', 'p', 'u', 'm', 0, 0, 0, 0, 0x80, 0x02, 0xC0, 0x01, 0, 0, 0, 0};
    std::size_t bits = 0;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0) out.push_back(0);
            if ((v >> i) & 1) out.back() |= static_cast<std::uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    };
    std::mt19937 rng(2);
    put(0x20, 8); // intra table one
    for (int mb = 0; mb < 40 * 28; ++mb) {
        if (mb > 0) put(1, 1);
        put(0b01, 2); // quantised
        put(4, 5);
        for (int k = 0; k < 6; ++k) {
            put(k < 4 ? 0b100 : 0b00, k < 4 ? 3 : 2); // DC difference 0
            for (int c = 0, n = static_cast<int>(rng() % 7); c < n; ++c) {
                put(0b000001, 6); // escape
                put(rng() % 4, 6);
                put((rng() % 40 + 1) & 0xFFF, 12);
            }
            put(0b0110, 4); // end of block
        }
    }
    const auto size = static_cast<std::uint32_t>(out.size() - 16);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return out;
}

void BM_DecodeIpum(benchmark::State& state) {
    static const Bytes file = still();
    for (auto _ : state) benchmark::DoNotOptimize(torv::video::decode_ipum(file));
}
BENCHMARK(BM_DecodeIpum)->Unit(benchmark::kMicrosecond);

// The same kind of stream as a program stream, as the disc's movies come.
const char* const kMoviePath = "/tmp/kelv_bench_video_640x448.vob";

const Bytes& movie_file() {
    static const Bytes bytes = [] {
        std::ifstream probe(kMoviePath, std::ios::binary);
        if (!probe) {
            const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x448:rate=30 -frames:v 300 "
                                                "-c:v mpeg2video -pix_fmt yuv420p -b:v 6M -maxrate 6M -bufsize 2M -bf 2 -g 15 "
                                                "-an -f vob ") + kMoviePath;
            if (std::system(cmd.c_str()) != 0) return Bytes{};
        }
        std::ifstream in(kMoviePath, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

std::unique_ptr<torv::video::Movie> open_movie() {
    const Bytes* b = &movie_file();
    return std::make_unique<torv::video::Movie>(
        [b](std::uint64_t offset, void* dst, std::size_t n) { std::memcpy(dst, b->data() + offset, n); }, b->size());
}

void BM_MovieNextFrame(benchmark::State& state) {
    if (movie_file().empty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    std::int64_t frames = 0;
    torv::video::Frame f;
    for (auto _ : state) {
        auto m = open_movie();
        while (m->next_frame(f)) ++frames;
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovieNextFrame)->Unit(benchmark::kMillisecond);

// A 640 x 448 frame with texture in both fields, and neighbours that moved.
torv::video::Frame field_frame(int shift) {
    torv::video::Frame f;
    f.width = 640;
    f.height = 448;
    f.y.resize(640 * 448);
    f.cb.resize(320 * 224);
    f.cr.resize(320 * 224);
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 640; ++x) f.y[y * 640 + x] = static_cast<std::uint8_t>((x * 3 + y * 7 + shift * 5) ^ (y < 224 ? 0 : 0x55));
    for (std::size_t i = 0; i < f.cb.size(); ++i) f.cb[i] = f.cr[i] = static_cast<std::uint8_t>(i * 13 + shift);
    return f;
}

void BM_DeinterlaceFields(benchmark::State& state) {
    const torv::video::Frame prev = field_frame(0), cur = field_frame(1), next = field_frame(2);
    torv::video::Frame out;
    for (auto _ : state) {
        torv::video::deinterlace_fields(prev, cur, next, out);
        benchmark::DoNotOptimize(out.y.data());
    }
}
BENCHMARK(BM_DeinterlaceFields)->Unit(benchmark::kMicrosecond);

// One update that uploads a 640 x 448 frame into the software renderer's IYUV texture; the
// clock moves one frame a step, the decode thread runs ahead untimed.
void BM_MoviePlayerUpdate(benchmark::State& state) {
    if (movie_file().empty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    SDL_Surface* surface = SDL_CreateSurface(640, 480, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    std::uint64_t now = 0;
    {
        torv::video::MoviePlayer player;
        player.clock = [&] { return now; };
        int uploads = 0;
        for (auto _ : state) {
            state.PauseTiming();
            if (player.finished()) player.start(open_movie(), 0.0f);
            while (player.queued_frames() == 0 && !player.finished()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            now += 1'000'000'000 / 30;
            state.ResumeTiming();
            uploads += player.update(renderer);
        }
        state.counters["uploads"] = uploads;
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(BM_MoviePlayerUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
