// The split-screen battle's HUD values of one half (at most 5 us) and a frame's own work
// without the world's drawing: the layout, both halves' blended states and poses, their lenses
// and mirrors, both HUD fills and the divider (at most 100 us), over a ring race of two
// computer-driven cars run past their countdown.

#include "bench/race_bench_app.h"
#include "game/race/screen/split_hud.h"
#include "game/race/screen/split_race.h"
#include "game/race/screen/split_views.h"
#include "game/race/sources/world_sources.h"
#include "game/race/visuals/car_pose.h"
#include "tests/support/split_ring_race.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <string>

namespace {

const std::map<std::string, std::string, std::less<>> kWords{
    {"RaceFinish", "FINISH"}, {"RaceStart", "START"}, {"Penalty", "PENALTY %d"},
    {"WordOfLapTime", "LAP "}, {"WordOfSectionTime", "SECTOR "}};

const kelv::HudWords words = [](std::string_view key) {
    const auto it = kWords.find(key);
    return it == kWords.end() ? std::string(key) : it->second;
};

struct MovingRace {
    std::unique_ptr<kelv::App> app;
    std::unique_ptr<kelv::SplitRace> race;
};

// The ring race run past its countdown with both cars moving, a lap time and a gap showing;
// empty, with the state told why, otherwise.
MovingRace moving_race(benchmark::State& state) {
    MovingRace m;
    m.app = kelv::bench::race_bench_app(state, "split_views", 40);
    if (!m.app) return {};
    kelv::SplitSetup setup = kelv::test::split_ring_race("car_a", "car_b");
    setup.laps = 99;
    m.race = std::make_unique<kelv::SplitRace>(kelv::world_sources(*m.app), setup);
    const std::array<kelv::input::RaceInput, 2> none{};
    const auto moving = [&m] {
        const auto cars = m.race->world->simulation->cars();
        return cars.size() == 2 && cars[0].speed > 1.0f && cars[1].speed > 1.0f;
    };
    for (int i = 0; i < 60 * 30 && !moving(); ++i) m.race->step(none, false);
    for (int i = 0; i < 120; ++i) m.race->step(none, false);
    if (!moving()) {
        state.SkipWithError("the split race's cars do not move");
        return {};
    }
    for (kelv::SplitRace::Half& h : m.race->halves) {
        h.time_timer = 20;
        h.time_lap = 1;
        h.time_ms = 61234;
        h.gap_timer = 20;
        h.gap_ms = -1500;
    }
    m.race->blend = 0.5f;
    return m;
}

void split_hud_fill(benchmark::State& state) {
    MovingRace m = moving_race(state);
    if (!m.race) return;
    const kelv::menu::GameSettings settings;
    kelv::HudState hud;
    for (auto _ : state) {
        kelv::fill_split_hud(hud, *m.race, 1, 2, settings, words);
        benchmark::DoNotOptimize(hud.event_text.data());
    }
    if (hud.map_points.size() != 2 || hud.event_text.empty()) state.SkipWithError("the HUD was not filled");
}
BENCHMARK(split_hud_fill)->Unit(benchmark::kMicrosecond);

void split_frame_work(benchmark::State& state) {
    MovingRace m = moving_race(state);
    if (!m.race) return;
    kelv::SplitRace& race = *m.race;
    const kelv::menu::GameSettings settings;
    std::array<kelv::HudState, 2> huds;
    std::vector<kelv::race::CarState> drawn;
    float sink = 0;
    for (auto _ : state) {
        const kelv::SplitLayout layout = kelv::split_layout(640, 360, true);
        const auto states = race.shown_states();
        drawn.resize(states.size());
        for (std::size_t i = 0; i < states.size() && i < race.states_before.size(); ++i)
            drawn[i] = kelv::race::blend_states(race.states_before[i], states[i], race.blend);
        for (std::size_t y = 0; y < 2; ++y) {
            kelv::race::ViewPose pose = race.half_pose(y, true);
            pose.fov = kelv::split_fov(layout, y, pose.fov);
            const SDL_FRect mirror = kelv::split_mirror(layout, y);
            sink += pose.fov + mirror.w + kelv::split_mirror_lens(layout, y)[0];
            kelv::fill_split_hud(huds[y], race, y, kelv::split_hud_mode(layout), settings, words);
        }
        sink += layout.divider.w;
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(huds[1].event_text.data());
    }
    if (!(sink > 0) || huds[0].map_points.size() != 2) state.SkipWithError("the frame's work did not run");
}
BENCHMARK(split_frame_work)->Unit(benchmark::kMicrosecond);

} // namespace
