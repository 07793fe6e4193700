#include "bench/private_folder.h"
#include "engine/base/bytes.h"
#include "engine/video/deinterlace.h"
#include "engine/video/idct.h"
#include "engine/video/ipu.h"
#include "engine/video/movie.h"
#include "engine/video/movie_player.h"
#include "engine/video/mpeg2_decoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 300 pictures of 640 x 448 (I, P and B) at the given rate in Mbit/s, made by ffmpeg in the
// program's private folder on first use; grain that changes every frame keeps even the
// highest rate filled.
std::filesystem::path stream_path(int mbit) {
    return kelv::bench::private_folder() / ("video_640x448_" + std::to_string(mbit) + "M.m2v");
}

const Bytes& stream(int mbit) {
    static std::map<int, Bytes> streams;
    auto found = streams.find(mbit);
    if (found != streams.end()) return found->second;
    const std::string path = stream_path(mbit).string();
    const std::string rate = std::to_string(mbit) + "M";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x448:rate=30,noise=alls=12:allf=t+u -frames:v 300 -threads 1 "
                            "-c:v mpeg2video -pix_fmt yuv420p -b:v " + rate + " -maxrate " + rate + " -bufsize " +
                            std::to_string(std::max(2, mbit / 3)) + "M -bf 2 -g 15 -f mpeg2video " + path;
    Bytes bytes;
    if (!kelv::bench::private_folder().empty() && std::system(cmd.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    return streams.emplace(mbit, std::move(bytes)).first->second;
}

struct DecodeTime {
    double cpu = 0, real = 0; // seconds
};

// ffmpeg's own timing of its decode of the file on one thread ("-benchmark": from the start of
// its decode loop to its end, without start-up), with its integer transform (the one the tests
// compare against) or its default, vectorised one.
std::optional<DecodeTime> ffmpeg_decode(const std::string& path, bool integer_idct) {
    const std::string cmd = std::string("ffmpeg -hide_banner -nostats -benchmark -threads 1 ") +
                            (integer_idct ? "-idct int " : "") + "-i " + path + " -f null - 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::optional<DecodeTime> t;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        double user = 0, system = 0, real = 0;
        if (std::sscanf(line, "bench: utime=%lfs stime=%lfs rtime=%lfs", &user, &system, &real) == 3)
            t = DecodeTime{user + system, real};
    }
    if (::pclose(pipe) != 0) return std::nullopt;
    return t;
}

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Decodes the whole stream in packets of 2 KiB; `each` sees every frame in display order.
template <typename Each>
std::int64_t decode_stream(const Bytes& s, torv::video::Frame& f, Each&& each) {
    std::int64_t frames = 0;
    torv::video::Mpeg2Decoder d;
    for (std::size_t at = 0; at < s.size(); at += 2048) {
        d.push(s.data() + at, std::min<std::size_t>(2048, s.size() - at), -1);
        while (d.pop(f)) each(f), ++frames;
    }
    d.flush();
    while (d.pop(f)) each(f), ++frames;
    return frames;
}

std::uint32_t fnv1a(std::uint32_t h, const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

// Our decode and ffmpeg's (integer transform, then default transform) alternate, one of each an
// iteration, so that all see the same load; the ratios are of the medians, "ours is N x faster"
// (ffmpeg's time / ours): x_ffmpeg on CPU time against the integer transform, x_ffmpeg_real
// the same on wall time, x_ffmpeg_default_idct on CPU time against the default transform. The frames' checksum (FNV-1a of every plane of every frame in order) is reported
// for comparing decoder versions; with KELV_BENCH_MPEG2_FRAMES naming a file, every frame's
// checksum is appended there as "<rate> <frame> <checksum>".
void BM_Mpeg2Decode(benchmark::State& state) {
    const int mbit = static_cast<int>(state.range(0));
    const Bytes& s = stream(mbit);
    if (s.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    torv::video::Frame f;
    std::uint32_t all = 2166136261u;
    std::vector<std::uint32_t> each_frame;
    const std::int64_t frames = decode_stream(s, f, [&](const torv::video::Frame& fr) {
        const std::uint32_t h = fnv1a(fnv1a(fnv1a(2166136261u, fr.y), fr.cb), fr.cr);
        each_frame.push_back(h);
        all = (all ^ h) * 16777619u;
    });
    if (const char* list = std::getenv("KELV_BENCH_MPEG2_FRAMES")) {
        std::ofstream out(list, std::ios::app);
        for (std::size_t i = 0; i < each_frame.size(); ++i) out << mbit << ' ' << i << ' ' << each_frame[i] << '\n';
    }

    std::vector<double> ours_cpu, ours_real, theirs_cpu, theirs_real, default_cpu;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_seconds();
        benchmark::DoNotOptimize(decode_stream(s, f, [](const torv::video::Frame&) {}));
        const double cpu = thread_cpu_seconds() - cpu_start;
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(real);
        ours_cpu.push_back(cpu);
        ours_real.push_back(real);
        if (const auto t = ffmpeg_decode(stream_path(mbit).string(), true)) {
            theirs_cpu.push_back(t->cpu);
            theirs_real.push_back(t->real);
        }
        if (const auto t = ffmpeg_decode(stream_path(mbit).string(), false)) default_cpu.push_back(t->cpu);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_fnv32"] = static_cast<double>(all);
    state.counters["ours_cpu_ms"] = 1000 * median(ours_cpu);
    state.counters["ours_real_ms"] = 1000 * median(ours_real);
    if (theirs_cpu.size() == ours_cpu.size() && default_cpu.size() == ours_cpu.size()) {
        state.counters["ffmpeg_cpu_ms"] = 1000 * median(theirs_cpu);
        state.counters["ffmpeg_real_ms"] = 1000 * median(theirs_real);
        state.counters["x_ffmpeg"] = median(theirs_cpu) / median(ours_cpu);
        state.counters["x_ffmpeg_real"] = median(theirs_real) / median(ours_real);
        state.counters["ffmpeg_default_idct_cpu_ms"] = 1000 * median(default_cpu);
        state.counters["x_ffmpeg_default_idct"] = median(default_cpu) / median(ours_cpu);
    } else {
        state.SkipWithError("ffmpeg's -benchmark decode failed");
    }
}
BENCHMARK(BM_Mpeg2Decode)->Arg(2)->Arg(6)->Arg(15)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    torv::put_le32_at(out, 4, size);
    return out;
}

void BM_DecodeIpum(benchmark::State& state) {
    static const Bytes file = still();
    for (auto _ : state) benchmark::DoNotOptimize(torv::video::decode_ipum(file));
}
BENCHMARK(BM_DecodeIpum)->Unit(benchmark::kMicrosecond);

// The same kind of stream as a program stream, as the disc's movies come.
const Bytes& movie_file() {
    static const Bytes bytes = [] {
        if (kelv::bench::private_folder().empty()) return Bytes{};
        const std::string path = (kelv::bench::private_folder() / "video_640x448.vob").string();
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x448:rate=30 -frames:v 300 "
                                "-c:v mpeg2video -pix_fmt yuv420p -b:v 6M -maxrate 6M -bufsize 2M -bf 2 -g 15 "
                                "-an -f vob " + path;
        if (std::system(cmd.c_str()) != 0) return Bytes{};
        std::ifstream in(path, std::ios::binary);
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
