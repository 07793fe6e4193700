// The third game's career data: each program-image scan over a 4 MiB image whose texts lie at
// its end, and the whole load of a synthetic career disc of about 3,000 database records.

#include "engine/base/program_image.h"
#include "engine/third_game_career/program_texts.h"
#include "engine/third_game_career/vx_data.h"
#include "tests/support/third_career_disc.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr std::size_t kImageBytes = 4u << 20;

// Code-like words everywhere (lui a1 among them, so call sites are tried all along), the
// record names and the groups in the last 64 KiB.
const torv::CoreImage& scan_image() {
    static const torv::CoreImage image = [] {
        constexpr std::uint32_t base = 0x00100000;
        kelv::test::ProgramTextImage tail(base + kImageBytes - 65536, 65536);
        const std::uint32_t entry = tail.gp_setup(0x00108000);
        tail.record_names(kelv::test::third_record_names());
        tail.group("PRIZE_RT_MSG", {{"BONUS_PREFIX", "Bonus: "}});
        tail.group("DATABASEPARTS", {{"MUFFLER", "Muffler"}, {"TURBO", "Turbo"}});
        torv::CoreImage out;
        out.load = base;
        out.entry = entry;
        out.memory.resize(kImageBytes);
        std::mt19937 rng(7);
        for (std::size_t i = 0; i + 4 <= kImageBytes - 65536; i += 4) {
            std::uint32_t w = rng();
            if (i % 64 == 0) w = 0x3C050000u | (w & 0xFFFFu);
            torv::put_le32_at(out.memory, i, w);
        }
        std::copy(tail.memory().begin(), tail.memory().end(), out.memory.end() - 65536);
        out.size = static_cast<std::uint32_t>(out.memory.size());
        return out;
    }();
    return image;
}

void BM_RecordNames(benchmark::State& state) {
    const auto& image = scan_image();
    for (auto _ : state) {
        auto names = torv::game::find_record_names(image);
        if (names.size() != torv::game::kRecordNameCount) {
            state.SkipWithError("record names not found");
            break;
        }
        benchmark::DoNotOptimize(names);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_RecordNames)->Unit(benchmark::kMillisecond);

void BM_RealtimeGroup(benchmark::State& state) {
    const auto& image = scan_image();
    for (auto _ : state) {
        auto pairs = torv::game::find_realtime_group(image, "DATABASEPARTS");
        if (pairs.size() != 2) {
            state.SkipWithError("group not found");
            break;
        }
        benchmark::DoNotOptimize(pairs);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_RealtimeGroup)->Unit(benchmark::kMillisecond);

void BM_RealtimeDefault(benchmark::State& state) {
    const auto& image = scan_image();
    for (auto _ : state) {
        auto text = torv::game::find_realtime_default(image, "PRIZE_RT_MSG", "BONUS_PREFIX");
        if (text != "Bonus: ") {
            state.SkipWithError("prefix not found");
            break;
        }
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_RealtimeDefault)->Unit(benchmark::kMillisecond);

void BM_VxDataLoad(benchmark::State& state) {
    const kelv::test::ThirdCareerDisc disc = kelv::test::third_career_disc(69, 100);
    std::size_t records = 0;
    for (const auto& table : disc.db.contents().tables) records += table.size();
    const torv::VfsReadFn read = kelv::test::third_files_reader(disc.files());
    for (auto _ : state) {
        torv::game::VxData data;
        if (!data.load(read)) {
            state.SkipWithError(data.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(data);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_VxDataLoad)->Unit(benchmark::kMillisecond);

} // namespace
