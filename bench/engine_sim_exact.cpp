// Cost of the earlier game's program tables at a race start: every typed reader as the
// session's race inputs call them (the division caches warm after the first iteration), and
// copying a ProgramData.

#include "engine/sim/exact/table_readers.h"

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

} // namespace
