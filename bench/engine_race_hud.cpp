// Cost of one frame's HUD row lookup (asked for at most 50 ns): on the empty store (the
// built-in rows) and on a store of the disc's tables with all 16 modes listed; and the cost
// of building the store from two tables of that size.

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"
#include "engine/race_hud/hud_tables.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace torv::race;

struct Files {
    std::vector<std::uint8_t> modes;
    std::vector<std::uint8_t> details;
};

// 16 modes of 20 rows each over 320 detail records.
Files disc_tables() {
    Files f;
    auto header = [](std::vector<std::uint8_t>& out, std::uint16_t count, std::uint16_t size) {
        out = {'V', 'X', 'D', 'T'};
        torv::put_u16(out, 0);
        torv::put_u16(out, 0);
        torv::put_u16(out, count);
        torv::put_u16(out, size);
        torv::put_u32(out, 0);
    };
    header(f.modes, 16, 272);
    header(f.details, 320, 34);
    for (std::uint32_t m = 0; m < 16; ++m) {
        torv::put_u64(f.modes, m);
        f.modes.push_back(static_cast<std::uint8_t>(m));
        f.modes.insert(f.modes.end(), 7, 0);
        for (std::uint32_t i = 0; i < 32; ++i)
            torv::put_u64(f.modes, i < 20 ? 0x1000 + m * 20 + i : torv::db::id_hash("(Null)"));
    }
    for (std::uint32_t d = 0; d < 320; ++d) {
        torv::put_u64(f.details, 0x1000 + d);
        torv::put_u16(f.details, static_cast<std::uint16_t>(1 + d % 26));
        f.details.insert(f.details.end(), 16, 0);
        torv::put_u16(f.details, 127);
        for (int k = 0; k < 4; ++k) torv::put_u16(f.details, static_cast<std::uint16_t>(d + k));
    }
    return f;
}

void lookups(benchmark::State& state) {
    int mode = 0;
    for (auto _ : state) {
        auto rows = hud_layout(static_cast<HudMode>(mode));
        benchmark::DoNotOptimize(rows);
        mode = (mode + 5) & 15;
    }
}

void BM_HudLayoutBuiltIn(benchmark::State& state) {
    clear_hud_tables();
    lookups(state);
}
BENCHMARK(BM_HudLayoutBuiltIn);

void BM_HudLayoutDiscTables(benchmark::State& state) {
    const Files f = disc_tables();
    if (!set_hud_tables(f.modes, f.details)) state.SkipWithError("the tables do not read");
    lookups(state);
    clear_hud_tables();
}
BENCHMARK(BM_HudLayoutDiscTables);

// One hud_row lookup per built-in row of every mode (asked for at most 100 ns each).
void BM_HudRowBuiltIn(benchmark::State& state) {
    clear_hud_tables();
    struct Ask {
        HudMode mode;
        HudPart part;
        int type;
        int player;
    };
    std::vector<Ask> asks;
    for (int m = 0; m <= 15; ++m)
        for (const HudRow& row : hud_layout(static_cast<HudMode>(m)))
            asks.push_back({static_cast<HudMode>(m), static_cast<HudPart>(row.part), row.sub,
                            row.variant == 127 ? 0 : row.variant});
    for (const Ask& a : asks)
        if (hud_row(a.mode, a.part, a.type, a.player) == nullptr) state.SkipWithError("a built-in row is not found");
    std::size_t i = 0;
    for (auto _ : state) {
        const Ask& a = asks[i];
        benchmark::DoNotOptimize(hud_row(a.mode, a.part, a.type, a.player));
        i = i + 1 == asks.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_HudRowBuiltIn);

void BM_SetHudTables(benchmark::State& state) {
    const Files f = disc_tables();
    for (auto _ : state) benchmark::DoNotOptimize(set_hud_tables(f.modes, f.details));
    clear_hud_tables();
}
BENCHMARK(BM_SetHudTables)->Unit(benchmark::kMicrosecond);

} // namespace
