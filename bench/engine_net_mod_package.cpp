// Received mod-car packages: reading a package of the largest size (32 MiB: the definition and
// two models) beside copying its files' bytes alone, and installing a package whose picture is 2048 x 2048 (decoded, encoded again
// and written with the rest into a scratch mods folder).

#include "engine/base/png.h"
#include "engine/net/mod_package.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace {

using torv::game::ModPackage;

std::vector<std::uint8_t> noise(std::size_t n) {
    std::mt19937_64 random(7);
    std::vector<std::uint8_t> b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    return b;
}

const std::string kIni = "[car]\nlabel = m\nname = A\ndonor = g1\n";

ModPackage largest() {
    ModPackage p;
    p.name = "m";
    p.files.push_back({"cars/m.ini", std::vector<std::uint8_t>(kIni.begin(), kIni.end())});
    p.files.push_back({"a.glb", noise(torv::game::kPackageModelMax)});
    const std::size_t used = 8 + 2 + 1 + (1 + 10 + 4 + kIni.size()) + (1 + 5 + 4 + torv::game::kPackageModelMax) + (1 + 5 + 4);
    p.files.push_back({"b.glb", noise(torv::game::kModPackageMax - used)});
    return p;
}

void BM_ParseLargestPackage(benchmark::State& state) {
    const auto bytes = torv::game::serialize_mod_package(largest());
    if (bytes.size() != torv::game::kModPackageMax) throw std::runtime_error("the package is not 32 MiB");
    for (auto _ : state) {
        std::string error;
        auto read = torv::game::parse_mod_package(bytes, &error);
        if (!read || read->files.size() != 3) throw std::runtime_error("the package did not read: " + error);
        benchmark::DoNotOptimize(read->files.back().data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseLargestPackage)->Unit(benchmark::kMillisecond);

// The floor under the reader: the same files' bytes copied into new vectors, which the
// allocator takes fresh from the system each time, as the reader's are.
void BM_CopyLargestPackagesFiles(benchmark::State& state) {
    const ModPackage p = largest();
    for (auto _ : state) {
        std::vector<std::vector<std::uint8_t>> copies;
        for (const auto& f : p.files) copies.emplace_back(f.data.begin(), f.data.end());
        if (copies.back().size() != p.files.back().data.size()) throw std::runtime_error("short copy");
        benchmark::DoNotOptimize(copies.back().data());
    }
}
BENCHMARK(BM_CopyLargestPackagesFiles)->Unit(benchmark::kMillisecond);

void BM_InstallPackageWith2048Picture(benchmark::State& state) {
    constexpr std::uint32_t side = 2048;
    std::vector<std::uint32_t> pixels(std::size_t{side} * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            pixels[std::size_t{y} * side + x] = 0xFF000000u | ((x ^ y) & 0xFF) << 16 | (y & 0xFF) << 8 | (x & 0xFF);
    ModPackage p;
    p.name = "m";
    p.files.push_back({"cars/m.ini", std::vector<std::uint8_t>(kIni.begin(), kIni.end())});
    p.files.push_back({"pics/m.png", torv::encode_png(side, side, pixels)});
    // What a peer sends: it must pass the reader.
    std::string error;
    const auto read = torv::game::parse_mod_package(torv::game::serialize_mod_package(p), &error);
    if (!read) throw std::runtime_error("the package does not read: " + error);
    std::string scratch = (std::filesystem::temp_directory_path() / "kelv-bench-package-XXXXXX").string();
    if (!mkdtemp(scratch.data())) throw std::runtime_error("no scratch folder");
    const std::string mods = scratch + "/mods";
    const std::string hash(64, 'c');
    for (auto _ : state) {
        const auto folder = torv::game::install_mod_package(*read, hash, mods, "M", "bench", &error);
        if (!folder || !std::filesystem::exists(*folder + "/pics/m.png")) throw std::runtime_error("not installed: " + error);
    }
    state.counters["picture_bytes"] = static_cast<double>(p.files[1].data.size());
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}
BENCHMARK(BM_InstallPackageWith2048Picture)->Unit(benchmark::kMillisecond);

} // namespace
