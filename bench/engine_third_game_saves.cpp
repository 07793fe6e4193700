// Paint assignment of a 16-car field of 16-colour models, a received paint added to a
// registry of 1,000 paints, guide triangles filled over a 4096 x 4096 picture, and the text
// save of a 200-car career.
#include "engine/base/vxdt_table.h"
#include "engine/third_game_saves/custom_paints.h"
#include "engine/third_game_saves/livery_template.h"
#include "engine/third_game_saves/paint_assignment.h"
#include "engine/third_game_saves/text_save.h"
#include "tests/support/third_save_states.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

torv::race::CarColors sixteen_models() {
    torv::race::CarColors colors;
    for (std::uint32_t model = 0; model < 16; ++model) {
        auto& ids = colors.ids_by_car[torv::db::id_hash("model" + std::to_string(model))];
        for (std::uint32_t c = 0; c < 16; ++c) {
            const std::uint32_t id = model * 16 + c + 1;
            ids.push_back(id);
            colors.rgb_by_id[id] = (id * 2654435761u) & 0xFFFFFFu;
        }
    }
    return colors;
}

void BM_AssignPaints16Cars16Colours(benchmark::State& state) {
    const auto colors = sixteen_models();
    std::vector<torv::race::PaintEntry> field;
    for (int i = 0; i < 16; ++i) field.push_back({"model" + std::to_string(i % 16), -1});
    for (auto _ : state) {
        torv::GameRandom random;
        const auto result = torv::race::assign_paints(colors, field, random);
        if (result.size() != 16 || result[15] < 0) state.SkipWithError("a car got no colour");
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_AssignPaints16Cars16Colours)->Unit(benchmark::kMicrosecond);

void BM_ReceivedPaintOn1000Paints(benchmark::State& state) {
    auto registry = std::make_shared<torv::race::CustomPaints>(sixteen_models());
    for (int i = 0; i < 1000; ++i) {
        torv::race::CustomPaint p;
        p.model = "model" + std::to_string(i % 16);
        p.rgb = static_cast<std::uint32_t>(i);
        p.paint = i % 16;
        if (!registry->add(p, nullptr, nullptr)) std::abort();
    }
    const std::shared_ptr<const torv::race::CustomPaints> base = registry;
    std::uint32_t colour = 0x100000;
    for (auto _ : state) {
        state.PauseTiming();
        torv::race::set_custom_paints(base);
        state.ResumeTiming();
        const int index = torv::race::received_paint("model3", ++colour, 2, "peer");
        if (index < 16) state.SkipWithError("the paint was not added");
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_ReceivedPaintOn1000Paints)->Unit(benchmark::kMicrosecond);

void BM_FillTriangle4096(benchmark::State& state) {
    constexpr std::uint32_t kSide = 4096;
    std::vector<std::uint32_t> pixels(std::size_t(kSide) * kSide, 0);
    std::int64_t covered = 0;
    for (auto _ : state) {
        torv::race::detail::fill_triangle(pixels.data(), kSide, kSide, {0, 0}, {4096, 0}, {0, 4096}, 0x60E08030u);
        benchmark::ClobberMemory();
        covered += std::int64_t(kSide) * kSide; // the box the fill walks
    }
    if (pixels[1] == 0) state.SkipWithError("nothing was drawn");
    state.SetItemsProcessed(covered);
}
BENCHMARK(BM_FillTriangle4096)->Unit(benchmark::kMillisecond);

} // namespace

void BM_SaveToText200Cars(benchmark::State& state) {
    const torv::game::GameState career = kelv::test::full_vx_state(200);
    if (career.garage.size() != 200) std::abort();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = torv::game::save_to_text(career);
        if (text.size() < 200 * 300 || text.compare(text.size() - 4, 4, "end\n") != 0) std::abort();
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SaveToText200Cars)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
