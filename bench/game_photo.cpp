// Speed of the picture arithmetic: a new colour level table (every call misses the cache)
// beside the same table worked with host powf (x_powf: the host's time over ours, so 1/20 is
// twenty times slower), a cached table, the photo writer on a 1280 x 960 picture beside
// `cjpeg -dct float -quality 95` on the same picture (x_cjpeg: cjpeg's time less its start-up
// over ours), and the exposure samples.

#include "bench/private_folder.h"
#include "game/photo/jpeg_writer.h"
#include "game/photo/picture_helpers.h"
#include "game/race/picture_settings.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The level table's formula on host floats.
kelv::race::LevelTable host_levels(const std::array<float, 3>& gammas, float black, float white, float out_max) {
    kelv::race::LevelTable t{};
    const float inv = white == black ? 0.0f : 1.0f / (white - black);
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i) / 255.0f;
        if (black >= v) continue;
        const float x = std::min((v - black) * inv, 1.0f);
        for (int j = 0; j < 3; ++j) {
            const float o = std::min(powf(x, 1.0f / gammas[static_cast<std::size_t>(j)]) * 255.0f, out_max);
            t[static_cast<std::size_t>(3 * i + j)] = static_cast<std::uint8_t>(std::max(o, 0.0f));
        }
    }
    return t;
}

void BM_NewLevelTable(benchmark::State& state) {
    std::uint32_t step = 0;
    std::vector<double> ours, host;
    for (auto _ : state) {
        // A gamma never asked before: every call works the table.
        const std::array<float, 3> g{std::bit_cast<float>(0x3F800000u + ++step), 1.1f, 0.9f};
        auto start = Clock::now();
        benchmark::DoNotOptimize(kelv::race::correction_levels(g, 0.0f, 0.95f, 255.0f));
        ours.push_back(seconds_since(start));
        state.SetIterationTime(ours.back());
        start = Clock::now();
        benchmark::DoNotOptimize(host_levels(g, 0.0f, 0.95f, 255.0f));
        host.push_back(seconds_since(start));
    }
    state.counters["ours_us"] = median(ours) * 1e6;
    state.counters["powf_us"] = median(host) * 1e6;
    state.counters["x_powf"] = median(host) / median(ours);
}
BENCHMARK(BM_NewLevelTable)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CachedLevelTable(benchmark::State& state) {
    const std::array<float, 3> g{1.3f, 1.0f, 0.8f};
    (void)kelv::race::correction_levels(g, 0.0f, 1.0f, 255.0f);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::race::correction_levels(g, 0.0f, 1.0f, 255.0f));
}
BENCHMARK(BM_CachedLevelTable)->Unit(benchmark::kNanosecond);

void BM_RaceGrade(benchmark::State& state) {
    const kelv::race::PictureSettings settings{3, 1, -2, 2};
    (void)settings.grade();
    for (auto _ : state) benchmark::DoNotOptimize(settings.grade());
}
BENCHMARK(BM_RaceGrade)->Unit(benchmark::kNanosecond);

// A smooth picture with some detail, as photos are.
std::vector<std::uint8_t> photo_pixels(int w, int h) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    std::uint32_t s = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const int noise = static_cast<int>(s >> 29);
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3;
            rgb[at] = static_cast<std::uint8_t>((x * 255 / w + noise) & 255);
            rgb[at + 1] = static_cast<std::uint8_t>(static_cast<int>(127 + 100 * std::sin(x * 0.02 + y * 0.03)) + noise);
            rgb[at + 2] = static_cast<std::uint8_t>(((x / 40 + y / 40) % 2 != 0 ? 200 : 60) + noise);
        }
    return rgb;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double children_cpu_seconds() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

void write_ppm(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgb, int w, int h) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

// CPU times on both sides, which a loaded machine disturbs less than wall time: ours the
// thread's, cjpeg's its process's less its start-up (measured on a 16 x 16 picture).
void BM_EncodeJpeg1280(benchmark::State& state) {
    const int w = 1280, h = 960;
    const std::vector<std::uint8_t> rgb = photo_pixels(w, h);
    const auto& dir = kelv::bench::private_folder();
    write_ppm(dir / "photo.ppm", rgb, w, h);
    write_ppm(dir / "tiny.ppm", photo_pixels(16, 16), 16, 16);
    const bool have_cjpeg = std::system("command -v cjpeg >/dev/null 2>&1") == 0;
    std::vector<double> ours, theirs, startup;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = thread_cpu_seconds();
        const auto file = kelv::photo::encode_jpeg(rgb, w, h, 95, std::nullopt);
        ours.push_back(thread_cpu_seconds() - cpu);
        state.SetIterationTime(seconds_since(start));
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
        if (!have_cjpeg) continue;
        for (const auto* name : {"photo", "tiny"}) {
            const double cpu = children_cpu_seconds();
            const std::string command = "cjpeg -dct float -quality 95 -outfile /dev/null " + (dir / (std::string(name) + ".ppm")).string();
            if (std::system(command.c_str()) != 0) break;
            (std::string(name) == "photo" ? theirs : startup).push_back(children_cpu_seconds() - cpu);
        }
    }
    state.counters["ours_ms"] = median(ours) * 1e3;
    state.counters["bytes"] = static_cast<double>(bytes);
    if (!theirs.empty() && !startup.empty()) {
        const double cjpeg = median(theirs) - median(startup);
        state.counters["cjpeg_ms"] = cjpeg * 1e3;
        state.counters["x_cjpeg"] = cjpeg / median(ours);
    }
}
BENCHMARK(BM_EncodeJpeg1280)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_Samples32(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kelv::photo::samples(32));
}
BENCHMARK(BM_Samples32)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
