// The file namespace: lookups among 50,000 mod paths over a disc volume of 5,000 files,
// reads through it, and a scan of 50 mods of 2,000 files each. The mods are written once
// per run into a temporary folder.

#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "tests/support/game_volume.h"
#include "tests/support/memory_reader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kScanMods = 50;
// Mods linked into the lookup folder: 25 * 2000 gives the 50,000 paths. It can't exceed kScanMods,
// since the links point at mods written for the scan.
constexpr int kLookupMods = 25;
constexpr int kFilesPerMod = 2000;
constexpr int kDiscFiles = 5000;

std::string mod_name(int m) {
    char name[16];
    std::snprintf(name, sizeof name, "mod%02d", m);
    return name;
}

std::string folder_name(int folder) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d", folder);
    return name;
}

// Mod 3, file 47 gives "menu/p07/m03_file0047.bin". The mod number in the name keeps mods from
// overriding one another, and the 20 must match the folders Workspace creates, because opening a
// file for writing doesn't make its folder.
std::string file_path(int m, int f) {
    char path[64];
    std::snprintf(path, sizeof path, "menu/p%02d/m%02d_file%04d.bin", f % 20, m, f);
    return path;
}

// Members are declared in order of dependence. They are destroyed in reverse, so the Vfs goes
// before the volume it was given, and the volume before its reader.
struct Workspace {
    fs::path dir;
    std::unique_ptr<kelv::test::MemoryReader> reader;
    std::unique_ptr<torv::Volume> volume;
    std::unique_ptr<torv::Vfs> vfs;

    Workspace() {
        torv::log_set_level(torv::LogLevel::Warn);
        // The process id keeps runs at the same time out of each other's folders.
        dir = fs::temp_directory_path() / ("kelv-bench-vfs-" + std::to_string(::getpid()));
        for (int m = 0; m < kScanMods; ++m) {
            const fs::path mod = dir / "scan" / mod_name(m);
            for (int folder = 0; folder < 20; ++folder) fs::create_directories(mod / "files" / "menu" / folder_name(folder));
            for (int f = 0; f < kFilesPerMod; ++f) std::ofstream(mod / "files" / file_path(m, f)) << "x";
            std::ofstream(mod / "mod.ini") << "[mod]\npriority = " << m % 3 << "\n";
        }
        fs::create_directories(dir / "lookup");
        // Links spare writing another 50,000 files. Removing the tree later deletes the links
        // without following them.
        for (int m = 0; m < kLookupMods; ++m)
            fs::create_directory_symlink(dir / "scan" / mod_name(m), dir / "lookup" / mod_name(m));

        std::vector<kelv::test::TocEntry> entries;
        for (int f = 0; f < kDiscFiles; ++f)
            entries.push_back({"disc/d" + std::to_string(f % 50) + "/file" + std::to_string(f) + ".bin", 1, 16, 16, false});
        // The table is built twice because the data's sector depends on the table's length. It is
        // padded to whole sectors plus one for data: 5000 bytes would become 8192, with the data
        // in sector 3. The second build must come out as long as the first, which holds as long as
        // sector numbers don't change the length.
        std::string toc = kelv::test::build_toc(entries);
        toc.resize((toc.size() + 2047) / 2048 * 2048 + 2048, 'd');
        for (auto& e : entries) e.sector = static_cast<std::uint32_t>(toc.size() / 2048 - 1);
        std::string part = kelv::test::build_toc(entries);
        part.resize(toc.size(), 'd');
        reader = std::make_unique<kelv::test::MemoryReader>(part);
        volume = std::make_unique<torv::Volume>(*reader, 0, reader->size(), "bench volume");
        vfs = std::make_unique<torv::Vfs>(volume.get());
        vfs->scan_mods((dir / "lookup").string(), nullptr);
    }
    ~Workspace() {
        // With an error code a failed removal is ignored; an exception leaving a destructor would
        // end the program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built by the first benchmark that asks, before its timed loop, and shared by the rest until
// exit.
Workspace& workspace() {
    static Workspace w;
    return w;
}

// Paths made before timing, in an order that jumps across the index.
std::vector<std::string> mod_paths() {
    std::vector<std::string> paths;
    // Multiplying by 7919 scatters the file numbers: i = 1 gives mod 1, file 1919, and i = 2 gives
    // mod 2, file 1838.
    for (int i = 0; i < 4096; ++i) paths.push_back(file_path(i % kLookupMods, (i * 7919) % kFilesPerMod));
    return paths;
}

std::vector<std::string> disc_paths() {
    std::vector<std::string> paths;
    for (int i = 0; i < 4096; ++i) {
        // 7919 shares no factor with 5000, so the 4096 paths are all different; i = 1 gives
        // "disc/d19/file2919.bin". The format must match the entries Workspace puts in the volume.
        const int f = (i * 7919) % kDiscFiles;
        paths.push_back("disc/d" + std::to_string(f % 50) + "/file" + std::to_string(f) + ".bin");
    }
    return paths;
}

void BM_VfsLookupModPath(benchmark::State& state) {
    Workspace& w = workspace();
    const std::vector<std::string> paths = mod_paths();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.vfs->exists(paths[i++ % paths.size()]));
}
BENCHMARK(BM_VfsLookupModPath);

// Mod files all lie under "menu/", so no mod holds these paths and the volume has to answer for
// them.
void BM_VfsLookupDiscPath(benchmark::State& state) {
    Workspace& w = workspace();
    const std::vector<std::string> paths = disc_paths();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.vfs->source_of(paths[i++ % paths.size()]));
}
BENCHMARK(BM_VfsLookupDiscPath);

// A disc file held in memory: the lookup and the volume's read, no host access.
void BM_VfsReadDiscFile(benchmark::State& state) {
    Workspace& w = workspace();
    const std::vector<std::string> paths = disc_paths();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.vfs->read(paths[i++ % paths.size()]));
}
BENCHMARK(BM_VfsReadDiscFile);

// A mod file: the lookup and a whole host-file read.
void BM_VfsReadModFile(benchmark::State& state) {
    Workspace& w = workspace();
    const std::vector<std::string> paths = mod_paths();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.vfs->read(paths[i++ % paths.size()]));
}
BENCHMARK(BM_VfsReadModFile);

void BM_ScanMods(benchmark::State& state) {
    Workspace& w = workspace();
    // A Vfs of its own, so that scanning 50 mods doesn't replace the 25-mod index the lookup
    // benchmarks share.
    torv::Vfs vfs(w.volume.get());
    for (auto _ : state) vfs.scan_mods((w.dir / "scan").string(), nullptr);
    state.counters["files"] = static_cast<double>(kScanMods * kFilesPerMod);
}
BENCHMARK(BM_ScanMods)->Unit(benchmark::kMillisecond);

// The rebuild alone: index, wheels and textures from the mod list scanned once.
void BM_RebuildIndex(benchmark::State& state) {
    Workspace& w = workspace();
    torv::Vfs vfs(w.volume.get());
    // Scanned once outside the timing; the loop then works from the list this leaves.
    vfs.scan_mods((w.dir / "scan").string(), nullptr);
    for (auto _ : state) vfs.rebuild_index();
}
BENCHMARK(BM_RebuildIndex)->Unit(benchmark::kMillisecond);

} // namespace
