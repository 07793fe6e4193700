// Mod archives: reading one 256 MiB deflated entry (beside `unzip -p` of the same entry),
// parsing a directory of 200,000 records, and installing 2,000 files of 4 KiB (beside
// `unzip -q -o` of the same archive). The outside tools are timed once per benchmark run and
// reported as counters, so each ratio compares two figures of one run.

#include "engine/base/log.h"
#include "engine/vfs/mod_install.h"
#include "engine/vfs/zip_archive.h"
#include "tests/support/zip_builder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBigEntry = 256ull << 20;

// The first call creates the folder and registers its removal; later calls return the same path.
fs::path work_dir() {
    static const fs::path dir = [] {
        torv::log_set_level(torv::LogLevel::Warn);
        fs::path d = fs::temp_directory_path() / ("kelv-bench-zip-" + std::to_string(::getpid()));
        fs::create_directories(d);
        // The handler builds the path again instead of using dir. It is registered before dir is
        // fully constructed, so at exit dir is destroyed first and would be gone when the handler
        // runs. Both expressions must stay the same.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("kelv-bench-zip-" + std::to_string(::getpid())), ec);
        });
        return d;
    }();
    return dir;
}

// Wall time of a shell command, including the start of the shell and the tool, or -1 if it doesn't
// exit with 0.
double seconds_of(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Text-like bytes that deflate about 3:1, as game files do.
const fs::path& big_archive() {
    static const fs::path path = [] {
        const fs::path data = work_dir() / "big.bin";
        {
            // The inner block ends the stream's life, so all of big.bin is flushed before zip
            // reads it.
            std::ofstream out(data, std::ios::binary);
            // A fixed seed gives the same bytes, and so comparable figures, in every run.
            std::mt19937 random(1);
            std::string block(1 << 20, '\0');
            const char* words[] = {"wheel ", "tyre ", "brake ", "engine ", "gear ", "body ", "paint ", "race "};
            for (std::uint64_t done = 0; done < kBigEntry; done += block.size()) {
                std::size_t at = 0;
                while (at < block.size()) {
                    // One draw decides everything: an odd number picks a word by its next three
                    // bits, an even one gives a single raw byte from bits 8 to 15. So 5 gives
                    // "brake " and 0x4100 gives 'A'.
                    const std::uint32_t r = random();
                    if (r & 1) {
                        // The second condition cuts a word short at the end of the block, which it
                        // would otherwise overrun.
                        for (const char* w = words[(r >> 1) & 7]; *w && at < block.size(); ++w) block[at++] = *w;
                    } else {
                        block[at++] = static_cast<char>(r >> 8);
                    }
                }
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        const fs::path zip = work_dir() / "big.zip";
        // Running zip inside the folder stores the entry as plain "big.bin", the name unzip -p
        // asks for later. Without the archive there is nothing to measure, so failure ends the
        // program.
        if (std::system(("cd '" + work_dir().string() + "' && zip -q big.zip big.bin").c_str()) != 0) std::abort();
        fs::remove(data);
        return zip;
    }();
    return path;
}

void BM_ReadBigEntry(benchmark::State& state) {
    std::string error;
    auto archive = torv::ZipArchive::open(big_archive().string(), &error);
    if (!archive) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto& entry = archive->entries()[0];
    std::uint64_t sum = 0;
    for (auto _ : state) {
        const bool ok = archive->read(entry, [&](const std::uint8_t* d, std::size_t n) {
            // Touches one byte of each chunk, so the data is used without the loop adding a full
            // pass of its own.
            sum += d[n - 1];
            return true;
        }, &error);
        if (!ok) state.SkipWithError(error.c_str());
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.size));
    // Runs after the timed loop and so doesn't count in the benchmark's own time.
    state.counters["unzip_p_s"] = seconds_of("unzip -p '" + big_archive().string() + "' big.bin > /dev/null");
}
BENCHMARK(BM_ReadBigEntry)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseDirectory(benchmark::State& state) {
    const fs::path path = work_dir() / "many.zip";
    {
        kelv::test::ZipSpec spec;
        spec.zip64_end = true; // 200,000 entries need the ZIP64 count
        for (int i = 0; i < 200000; ++i) spec.entries.push_back({.name = "files/dir" + std::to_string(i % 100) + "/f" + std::to_string(i)});
        // The stream is a temporary that closes at the end of this statement, so the archive is
        // complete on disk before it is opened.
        std::ofstream(path, std::ios::binary) << kelv::test::build_zip(spec);
    }
    std::string error;
    auto archive = torv::ZipArchive::open(path.string(), &error);
    if (!archive) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        // Parses again on an archive that is already open, which keeps opening the file out of the
        // figure.
        if (!archive->parse(&error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(archive->entries().data());
    }
    state.counters["entries"] = static_cast<double>(archive->entries().size());
}
BENCHMARK(BM_ParseDirectory)->Unit(benchmark::kMillisecond);

// The overlap check before a plan and an install: one local header read an entry.
void BM_EntriesApart(benchmark::State& state) {
    const fs::path path = work_dir() / "many.zip";
    // Uses the archive BM_ParseDirectory left, or writes it when a filter skipped that benchmark.
    // The two specs must stay alike, or the result would depend on which ran first.
    if (!fs::exists(path)) {
        kelv::test::ZipSpec spec;
        spec.zip64_end = true;
        for (int i = 0; i < 200000; ++i) spec.entries.push_back({.name = "files/dir" + std::to_string(i % 100) + "/f" + std::to_string(i)});
        std::ofstream(path, std::ios::binary) << kelv::test::build_zip(spec);
    }
    std::string error;
    auto archive = torv::ZipArchive::open(path.string(), &error);
    if (!archive) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        if (!archive->entries_apart(&error)) state.SkipWithError(error.c_str());
    state.counters["entries"] = static_cast<double>(archive->entries().size());
}
BENCHMARK(BM_EntriesApart)->Unit(benchmark::kMillisecond);

void BM_InstallSmallFiles(benchmark::State& state) {
    const fs::path zip = work_dir() / "small.zip";
    {
        kelv::test::ZipSpec spec;
        spec.entries.push_back({.name = "Small/mod.ini", .data = "[mod]\nname = Small\n"});
        std::mt19937 random(2);
        for (int i = 0; i < 2000; ++i) {
            std::string data(4096, '\0');
            // Eight equally likely letters carry three bits a byte, so 4096 bytes deflate to
            // roughly 1.5 KiB at best.
            for (std::size_t j = 0; j < data.size(); ++j) data[j] = "abcdefgh"[random() & 7];
            spec.entries.push_back({.name = "Small/files/d" + std::to_string(i % 20) + "/f" + std::to_string(i), .data = data, .deflate = true});
        }
        std::ofstream(zip, std::ios::binary) << kelv::test::build_zip(spec);
    }
    std::string error;
    auto archive = torv::ZipArchive::open(zip.string(), &error);
    // If the archive didn't open, the plan is empty too, so the one check below covers both
    // failures and error holds the message of the step that failed.
    auto plan = archive ? torv::plan_mod_install(*archive, "small.zip", (work_dir() / "mods").string(), &error) : std::nullopt;
    if (!plan) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        // Every iteration installs the same plan into the same folder; only the first finds it
        // without an earlier iteration's result.
        if (!torv::install_mod_archive(*archive, *plan, (work_dir() / "mods").string(), (work_dir() / "mods-staging").string(),
                                       nullptr, &error))
            state.SkipWithError(error.c_str());
    }
    const fs::path out = work_dir() / "unzipped";
    fs::create_directories(out);
    double best = 1e9;
    // Keeps the fastest of three runs; -o lets the later ones overwrite without asking. A failed
    // run returns -1, which min keeps, so the counter then shows -1.
    for (int i = 0; i < 3; ++i) best = std::min(best, seconds_of("unzip -q -o '" + zip.string() + "' -d '" + out.string() + "'"));
    state.counters["unzip_o_s"] = best;
}
BENCHMARK(BM_InstallSmallFiles)->Unit(benchmark::kMillisecond);

} // namespace
