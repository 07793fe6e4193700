// Disc image reading: CHD hunks decompressed sequentially (beside chdman extractraw of the same
// image to /dev/null, and libchdr alone on one thread) and served from the cache, and a walk
// over every directory of an ISO 9660 image of 20,000 entries. The images are made once per run
// with chdman and xorriso in a private temporary folder removed at exit. Sequential reads use
// the read-ahead workers, so their figures are wall time and their CPU time is the whole
// process's (workers included); each repeats five times to show its spread, and
// BM_ChdSequential* reports `x_chdman`, how many times faster than chdman it is
// (chdman's figure measured in the same run, wall time, process start included).

#include "bench/private_folder.h"
#include "engine/base/chd_image.h"
#include "engine/base/iso9660.h"

#include <benchmark/benchmark.h>
#include <libchdr/chd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImageBytes = 48u * 1024 * 1024;
constexpr std::size_t kMixedImageBytes = 200u * 1000 * 1000;
constexpr std::size_t kReadBytes = 64 * 1024;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Text-like bytes: words picked at random, so hunks compress to roughly a third.
const fs::path& raw_image() {
    static fs::path path = [] {
        fs::path p = kelv::bench::private_folder() / "image.bin";
        const char* words[] = {"course ", "engine ", "tyre ", "gear ", "lap ", "brake ", "wheel ", "turbo ",
                               "race ",   "pit ",    "grip ", "drift ", "apex ", "chassis ", "rev ", "boost "};
        std::mt19937 random(1);
        std::string data;
        data.reserve(kImageBytes + 16);
        while (data.size() < kImageBytes) {
            data += words[random() % 16];
            if (random() % 8 == 0) data += std::to_string(random());
        }
        data.resize(kImageBytes);
        std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return p;
    }();
    return path;
}

// A disc's mix: runs of text, of random bytes (pictures and sound that do not compress) and of
// zeros, a few hunks each.
const fs::path& mixed_image() {
    static fs::path path = [] {
        fs::path p = kelv::bench::private_folder() / "mixed.bin";
        std::mt19937 random(2);
        std::string data;
        data.reserve(kMixedImageBytes + 65536);
        std::string text;
        while (data.size() < kMixedImageBytes) {
            const std::size_t run = (1 + random() % 8) * 16384;
            switch (random() % 3) {
            case 0:
                while (text.size() < run) text += "lap " + std::to_string(random() % 1000) + " sector split ";
                data.append(text, 0, run);
                text.clear();
                break;
            case 1:
                for (std::size_t i = 0; i < run; i += 4) {
                    const std::uint32_t word = random();
                    data.append(reinterpret_cast<const char*>(&word), 4);
                }
                break;
            default: data.append(run, '\0'); break;
            }
        }
        data.resize(kMixedImageBytes);
        std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return p;
    }();
    return path;
}

// "mixed" is the mixed image with chdman's default codecs; the others the text image.
fs::path chd(const std::string& compression) {
    fs::path p = kelv::bench::private_folder() / ("image-" + compression + ".chd");
    if (!fs::exists(p)) {
        std::string command = "chdman createraw -f -hs 16384 -us 2048 -i ";
        command.append((compression == "mixed" ? mixed_image() : raw_image()).string()).append(" -o ").append(p.string());
        if (compression != "default" && compression != "mixed") command += " -c " + compression;
        if (!run(command)) return {};
    }
    return p;
}

std::unique_ptr<torv::ChdImage> open_chd(benchmark::State& state, const std::string& compression) {
    fs::path path = chd(compression);
    auto file = path.empty() ? nullptr : torv::File::open(path.string());
    if (!file) {
        state.SkipWithError("chdman could not make the image");
        return nullptr;
    }
    return torv::ChdImage::open(std::move(file));
}

// chdman extractraw of the same image to /dev/null, wall time of the whole process; negative
// when chdman fails.
double chdman_seconds(const fs::path& image) {
    const std::string command = "chdman extractraw -f -i " + image.string() + " -o /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run(command);
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1.0;
}

void sequential_read(benchmark::State& state, const std::string& compression) {
    auto image = open_chd(state, compression);
    if (!image) return;
    std::vector<std::uint8_t> buffer(kReadBytes);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // A fresh pass over the whole image: every hunk is decompressed once.
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t at = 0; at < image->size(); at += kReadBytes)
            image->read_at(at, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, image->size() - at)));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(buffer.data());
        // chdman beside each pass, outside the timed part, so both see the same load.
        state.PauseTiming();
        const double seconds = chdman_seconds(chd(compression));
        state.ResumeTiming();
        if (seconds < 0) {
            state.SkipWithError("chdman extractraw failed");
            return;
        }
        theirs += seconds;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image->size()));
    state.counters["x_chdman"] = ours > 0 ? theirs / ours : 0.0;
}

void BM_ChdSequentialDefaultCodecs(benchmark::State& state) { sequential_read(state, "default"); }
void BM_ChdSequentialLzma(benchmark::State& state) { sequential_read(state, "lzma"); }
void BM_ChdSequentialZlib(benchmark::State& state) { sequential_read(state, "zlib"); }
void BM_ChdSequentialMixed200MB(benchmark::State& state) { sequential_read(state, "mixed"); }

// The outside tool alone on the same image to /dev/null, start-up included.
void chdman_extract(benchmark::State& state, const std::string& compression) {
    const fs::path path = chd(compression);
    if (path.empty()) {
        state.SkipWithError("chdman could not make the image");
        return;
    }
    for (auto _ : state) {
        const double seconds = chdman_seconds(path);
        if (seconds < 0) {
            state.SkipWithError("chdman extractraw failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    auto file = torv::File::open(path.string());
    auto image = file ? torv::ChdImage::open(std::move(file)) : nullptr;
    if (image) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image->size()));
}

void BM_ChdmanExtractrawDefaultCodecs(benchmark::State& state) { chdman_extract(state, "default"); }
void BM_ChdmanExtractrawLzma(benchmark::State& state) { chdman_extract(state, "lzma"); }
void BM_ChdmanExtractrawZlib(benchmark::State& state) { chdman_extract(state, "zlib"); }
void BM_ChdmanExtractrawMixed200MB(benchmark::State& state) { chdman_extract(state, "mixed"); }

// libchdr alone, hunk after hunk into one buffer: the ceiling for the reader above.
void libchdr_alone(benchmark::State& state, const std::string& compression) {
    fs::path path = chd(compression);
    chd_file* handle = nullptr;
    if (path.empty() || chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &handle) != CHDERR_NONE) {
        state.SkipWithError("chdman could not make the image");
        return;
    }
    const chd_header* header = chd_get_header(handle);
    std::vector<std::uint8_t> hunk(header->hunkbytes);
    for (auto _ : state) {
        for (std::uint32_t n = 0; n < header->totalhunks; ++n) chd_read(handle, n, hunk.data());
        benchmark::DoNotOptimize(hunk.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header->logicalbytes));
    chd_close(handle);
}

void BM_LibchdrAloneDefaultCodecs(benchmark::State& state) { libchdr_alone(state, "default"); }
void BM_LibchdrAloneLzma(benchmark::State& state) { libchdr_alone(state, "lzma"); }
void BM_LibchdrAloneZlib(benchmark::State& state) { libchdr_alone(state, "zlib"); }
void BM_LibchdrAloneMixed200MB(benchmark::State& state) { libchdr_alone(state, "mixed"); }

// Reads that stay inside 32 hunks never decompress again after the first pass.
void BM_ChdCacheHits(benchmark::State& state) {
    auto image = open_chd(state, "default");
    if (!image) return;
    const std::uint64_t window = 32 * image->hunk_bytes();
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (std::uint64_t at = 0; at < window; at += kReadBytes) image->read_at(at, buffer.data(), kReadBytes);
    std::uint64_t at = 0;
    for (auto _ : state) {
        image->read_at(at, buffer.data(), kReadBytes);
        benchmark::DoNotOptimize(buffer.data());
        at = (at + kReadBytes) % window;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kReadBytes));
}

// 100 folders of 199 files: 20,000 entries with the folders themselves.
const fs::path& entries_iso() {
    static fs::path path = [] {
        fs::path root = kelv::bench::private_folder() / "tree";
        for (int d = 0; d < 100; ++d) {
            fs::path folder = root / "DIR";
            folder += std::to_string(100 + d);
            fs::create_directories(folder);
            for (int f = 0; f < 199; ++f) {
                fs::path file = folder / "F";
                file += std::to_string(1000 + f);
                file += ".DAT";
                std::ofstream touch(file);
            }
        }
        fs::path iso = kelv::bench::private_folder() / "entries.iso";
        std::string command = "xorriso -as mkisofs -quiet -o ";
        command.append(iso.string()).append(" ").append(root.string());
        if (!run(command)) return fs::path();
        fs::remove_all(root);
        return iso;
    }();
    return path;
}

void BM_IsoWalk20000Entries(benchmark::State& state) {
    auto file = entries_iso().empty() ? nullptr : torv::File::open(entries_iso().string());
    if (!file) {
        state.SkipWithError("xorriso could not make the image");
        return;
    }
    torv::Iso9660 iso(*file, 0);
    std::size_t entries = 0;
    for (auto _ : state) {
        entries = 0;
        std::function<void(const torv::Iso9660::Entry&)> walk = [&](const torv::Iso9660::Entry& dir) {
            for (const auto& entry : iso.read_dir(dir.sector, dir.size)) {
                ++entries;
                if (entry.is_dir) walk(entry);
            }
        };
        walk(iso.root());
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void chd_settings(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true); }
void sequential_settings(benchmark::internal::Benchmark* b) { chd_settings(b); b->UseRealTime()->MeasureProcessCPUTime(); }
BENCHMARK(BM_ChdSequentialDefaultCodecs)->Apply(sequential_settings);
BENCHMARK(BM_ChdmanExtractrawDefaultCodecs)->Apply(chd_settings)->UseManualTime();
BENCHMARK(BM_LibchdrAloneDefaultCodecs)->Apply(chd_settings);
BENCHMARK(BM_ChdSequentialLzma)->Apply(sequential_settings);
BENCHMARK(BM_ChdmanExtractrawLzma)->Apply(chd_settings)->UseManualTime();
BENCHMARK(BM_LibchdrAloneLzma)->Apply(chd_settings);
BENCHMARK(BM_ChdSequentialZlib)->Apply(sequential_settings);
BENCHMARK(BM_ChdmanExtractrawZlib)->Apply(chd_settings)->UseManualTime();
BENCHMARK(BM_LibchdrAloneZlib)->Apply(chd_settings);
BENCHMARK(BM_ChdSequentialMixed200MB)->Apply(sequential_settings)->Iterations(1);
BENCHMARK(BM_ChdmanExtractrawMixed200MB)->Apply(chd_settings)->UseManualTime()->Iterations(1);
BENCHMARK(BM_LibchdrAloneMixed200MB)->Apply(chd_settings)->Iterations(1);
BENCHMARK(BM_ChdCacheHits)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_IsoWalk20000Entries)->Unit(benchmark::kMillisecond);

} // namespace
