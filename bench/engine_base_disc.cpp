// Disc image reading: CHD hunks decompressed sequentially (beside chdman extractraw of the same
// image, and libchdr alone on one thread) and served from the cache, and a walk over every
// directory of an ISO 9660 image of 20,000 entries. The images are made once per run with
// chdman and xorriso in a temporary folder. The CHD figures repeat five times to show their
// spread.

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
constexpr std::size_t kReadBytes = 64 * 1024;

struct Workspace {
    fs::path dir;
    Workspace() {
        dir = fs::temp_directory_path() / ("kelv-bench-disc-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Text-like bytes: words picked at random, so hunks compress to roughly a third.
const fs::path& raw_image() {
    static fs::path path = [] {
        fs::path p = workspace().dir / "image.bin";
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

fs::path chd(const std::string& compression) {
    fs::path p = workspace().dir / ("image-" + compression + ".chd");
    if (!fs::exists(p)) {
        std::string command = "chdman createraw -f -hs 16384 -us 2048 -i ";
        command.append(raw_image().string()).append(" -o ").append(p.string());
        if (compression != "default") command += " -c " + compression;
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

void sequential_read(benchmark::State& state, const std::string& compression) {
    auto image = open_chd(state, compression);
    if (!image) return;
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (auto _ : state) {
        // A fresh pass over the whole image: every hunk is decompressed once.
        for (std::uint64_t at = 0; at < image->size(); at += kReadBytes)
            image->read_at(at, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, image->size() - at)));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image->size()));
}

void BM_ChdSequentialDefaultCodecs(benchmark::State& state) { sequential_read(state, "default"); }
void BM_ChdSequentialLzma(benchmark::State& state) { sequential_read(state, "lzma"); }
void BM_ChdSequentialZlib(benchmark::State& state) { sequential_read(state, "zlib"); }

// The outside tool on the same image, start-up and output file included.
void chdman_extract(benchmark::State& state, const std::string& compression) {
    const fs::path path = chd(compression);
    if (path.empty()) {
        state.SkipWithError("chdman could not make the image");
        return;
    }
    const fs::path out = workspace().dir / ("extracted-" + compression + ".bin");
    const std::string command = "chdman extractraw -f -i " + path.string() + " -o " + out.string();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = run(command);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("chdman extractraw failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(out)));
    std::error_code ec;
    fs::remove(out, ec);
}

void BM_ChdmanExtractrawDefaultCodecs(benchmark::State& state) { chdman_extract(state, "default"); }
void BM_ChdmanExtractrawLzma(benchmark::State& state) { chdman_extract(state, "lzma"); }
void BM_ChdmanExtractrawZlib(benchmark::State& state) { chdman_extract(state, "zlib"); }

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
        fs::path root = workspace().dir / "tree";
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
        fs::path iso = workspace().dir / "entries.iso";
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
BENCHMARK(BM_ChdSequentialDefaultCodecs)->Apply(chd_settings);
BENCHMARK(BM_ChdmanExtractrawDefaultCodecs)->Apply(chd_settings)->UseManualTime();
BENCHMARK(BM_LibchdrAloneDefaultCodecs)->Apply(chd_settings);
BENCHMARK(BM_ChdSequentialLzma)->Apply(chd_settings);
BENCHMARK(BM_ChdmanExtractrawLzma)->Apply(chd_settings)->UseManualTime();
BENCHMARK(BM_LibchdrAloneLzma)->Apply(chd_settings);
BENCHMARK(BM_ChdSequentialZlib)->Apply(chd_settings);
BENCHMARK(BM_ChdmanExtractrawZlib)->Apply(chd_settings)->UseManualTime();
BENCHMARK(BM_LibchdrAloneZlib)->Apply(chd_settings);
BENCHMARK(BM_ChdCacheHits)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_IsoWalk20000Entries)->Unit(benchmark::kMillisecond);

} // namespace
