// Cost of the earlier game's program tables at a race start: every typed reader as the
// session's race inputs call them (the division caches warm after the first iteration), and
// copying a ProgramData.

#include "engine/sim/exact/code_index.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/table_sites.h"

#include "engine/base/log.h"

#include <benchmark/benchmark.h>

namespace {

using namespace torv::sim::exact;
using Table = ProgramData::Table;

// A synthetic set as a race session fills it: the common tables poked with varied bytes and
// the optional tables of the short edition present.
ProgramData race_data() {
    ProgramData pd = ProgramData::synthetic(torv::sim::Program::ombrel_third_asia);
    for (int t = 0; t < ProgramData::kTableCount; ++t) {
        pd.tables[t].bytes.resize(ProgramData::size_of(static_cast<Table>(t)));
        for (std::size_t i = 0; i < pd.tables[t].bytes.size(); ++i)
            pd.tables[t].bytes[i] = static_cast<std::uint8_t>(1 + (i * 37 + t * 11) % 251);
    }
    pd.poke(Table::static_block, 11, 8);
    return pd;
}

void RaceReaders(benchmark::State& state) {
    const ProgramData pd = race_data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(statics(pd));
        benchmark::DoNotOptimize(surface_bumps(pd));
        benchmark::DoNotOptimize(slipstream(pd));
        benchmark::DoNotOptimize(condition(pd));
        benchmark::DoNotOptimize(aid_tunables(pd, 2));
        benchmark::DoNotOptimize(brake_heat_consts(pd));
        benchmark::DoNotOptimize(steer_feel(pd));
        benchmark::DoNotOptimize(effect_tables(pd));
        benchmark::DoNotOptimize(sound_scales(pd));
        benchmark::DoNotOptimize(kind7_ride(pd));
        benchmark::DoNotOptimize(pad_constants(pd));
    }
}
BENCHMARK(RaceReaders);

void EffectTablesAlone(benchmark::State& state) {
    const ProgramData pd = race_data();
    for (auto _ : state) benchmark::DoNotOptimize(effect_tables(pd));
}
BENCHMARK(EffectTablesAlone);

void CopyProgramData(benchmark::State& state) {
    const ProgramData pd = race_data();
    for (auto _ : state) {
        ProgramData copy = pd;
        benchmark::DoNotOptimize(copy.tables[0].bytes.data());
    }
}
BENCHMARK(CopyProgramData);

// A 4 MiB image of code-like words: a return every 64 words through 3 MiB, loads from
// program addresses, then 1 MiB of data.
std::vector<std::uint8_t> code_image() {
    std::vector<std::uint8_t> image(4u << 20);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < image.size() / 4; ++i) {
        x = x * 1103515245u + 12345u;
        std::uint32_t w = x;
        if (i < (3u << 18)) {
            if (i % 64 == 63) w = CodeIndex::kReturn;
            else if (i % 8 == 0) w = 0x3C020000u | (0x10 + (x >> 28)); // lui $2, program page
            else if (i % 8 == 1) w = 0x8C430000u | (x >> 16);          // lw $3, off($2)
        }
        for (int k = 0; k < 4; ++k) image[4 * i + k] = static_cast<std::uint8_t>(w >> (8 * k));
    }
    return image;
}

void CodeIndex4MiB(benchmark::State& state) {
    const auto image = code_image();
    for (auto _ : state) {
        const CodeIndex index(image, 0x100000, 0x100000, {.mix_loaded_data = true});
        benchmark::DoNotOptimize(index.words.data());
    }
}
BENCHMARK(CodeIndex4MiB)->Unit(benchmark::kMillisecond);

// 94 table sites and 264 rule sites, as many as the programs' own lists, over the image.
void Load4MiB(benchmark::State& state) {
    const auto image = code_image();
    const CodeIndex index(image, 0x100000, 0x100000, {.mix_loaded_data = true});
    std::vector<TableSite> tables;
    std::vector<RuleSite> rules;
    for (int i = 0; i < 94; ++i) {
        const std::uint32_t at = 64u * 97 * static_cast<std::uint32_t>(i + 1) % static_cast<std::uint32_t>(index.words.size() - 128);
        const auto sig = code_signature(std::span(index.words).subspan(at, 40));
        tables.push_back({static_cast<std::uint8_t>(i % 29), sig, 40, 0, 1, 0x07, 0});
    }
    for (int i = 0; i < 264; ++i) {
        const std::uint32_t at = 64u * 89 * static_cast<std::uint32_t>(i + 1) % static_cast<std::uint32_t>(index.words.size() - 128);
        rules.push_back({static_cast<std::uint8_t>(i % 70), code_signature(std::span(index.words).subspan(at, 30)), 30,
                         0x07, 255});
    }
    torv::log_set_level(torv::LogLevel::Error);
    for (auto _ : state) benchmark::DoNotOptimize(load_tables(image, 0x100000, 0x100000, tables, rules).known);
}
BENCHMARK(Load4MiB)->Unit(benchmark::kMillisecond);

} // namespace
