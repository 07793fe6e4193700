// The race screen's results layer of one frame over a six-car race the player has finished:
// the results frame (the board followed, the movie stepped with its host's answers) and the
// results drawn (the movie through the HUD, its externals taken, the car icons gathered). The
// results movie has six rows, each a sprite whose enter-frame list asks the host for its row's
// visibility, change mark, name and time and writes the two texts, and ten externals: the
// screen, seven car icons (one past the board) and the two trophy places. The HUD draws on a
// software renderer with a 1 x 1 target whose queue is run outside the timing, so that
// rasterising does not count; the App has no GPU, so the gathered car icons are not drawn.
// At most 10 µs.

#include "bench/race_bench_app.h"
#include "engine/ui/menu_input.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/screen/race_session.h"
#include "game/race/movie/strobe_movie.h"
#include "game/race/movie/strobe_player.h"
#include "tests/game/race/hud/race_hud_fixture.h"
#include "tests/support/strb_builder.h"

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kelv::test;

constexpr int kRows = 6;

// The results movie: a panel, six row sprites (a bar, a name and a time), ten externals.
std::shared_ptr<const kelv::race::StrobeMovie> results_movie() {
    StrbMovie m;
    m.width = 640;
    m.height = 480;
    m.frame_rate = 60;
    m.styles = {{0, 0, 0x60202020u}, {0, 0, 0x80604020u}};
    m.shapes = {StrbShape{{0, 0, 440, 300}, {0}, {{strb_polygon({{0, 0}, {440, 0}, {440, 300}, {0, 300}})}}},
                StrbShape{{0, 0, 400, 28}, {1}, {{strb_polygon({{0, 0}, {400, 0}, {400, 28}, {0, 28}})}}}};
    m.fonts = {"hb_24"};
    m.text_fields = {{{0, 0, 200, 24}, 0x80FFFFFFu, 0, 240, 0, ""}, {{0, 0, 120, 24}, 0x80FFFFFFu, 0, 240, 1, ""}};
    StrbSprite row;
    row.tracks = {strb_placed_at(0, 1, 1, 0, 0), strb_placed_at(5, 0, 2, 40, 2, "name"), strb_placed_at(5, 1, 3, 260, 2, "time")};
    m.sprites = {row};
    std::uint16_t depth = 1;
    m.animators.push_back(strb_placed_at(0, 0, depth++, 100, 90));
    const std::vector<std::string> externals = {"_EXT",          "_EXT_CARICON1", "_EXT_CARICON2", "_EXT_CARICON3",
                                                "_EXT_CARICON4", "_EXT_CARICON5", "_EXT_CARICON6", "_EXT_CARICON7",
                                                "TropyPanel",    "BRONZ"};
    for (int r = 0; r < kRows; ++r) {
        StrbCode code;
        const double at = r;
        code.call("", "CB_ISVISIBLE", {at}, "visible");
        code.call("", "CB_STABLE", {at}, "stable");
        code.call("", "CB_GETNAME", {at}, "name.text");
        code.call("", "CB_GETTIME", {at}, "time.text");
        m.actions.push_back(code.bytes());
        StrbAnimator t = strb_placed_at(2, 1, depth++, 120, 110 + 40.0f * r, "row" + std::to_string(r + 1));
        t.events = {{StrbEvent{0x0002, static_cast<std::int16_t>(r)}}};
        m.animators.push_back(t);
    }
    for (std::size_t e = 0; e < externals.size(); ++e) {
        m.externals.push_back({{0, 0, 32, 32}, externals[e]});
        const float y = e == 0 ? 240 : 124 + 40.0f * static_cast<float>(e - 1);
        m.animators.push_back(strb_placed_at(7, static_cast<std::int16_t>(e), depth++, e == 0 ? 320 : 90, y, externals[e]));
    }
    return std::make_shared<const kelv::race::StrobeMovie>(kelv::race::StrobeMovie::parse(strb_file(m)));
}

void race_results_layer_6_rows_10_externals(benchmark::State& state) {
    unsetenv("KELV_RACE");
    const std::unique_ptr<kelv::App> made = kelv::bench::race_bench_app(state, "race_results");
    if (!made) return;
    kelv::App& app = *made;
    SDL_Surface* surface = SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        const HudDisc disc = hud_disc(frame_hud_files());
        kelv::RaceScreen screen(app, nullptr);
        kelv::Setup setup;
        setup.course = "c1";
        setup.car = "car_a";
        setup.cars = kRows;
        setup.opponents = {"car_b"};
        setup.laps = 1;
        screen.take_race(std::make_unique<kelv::Race>(app, setup, app.db()->cars()));
        kelv::Race& race = const_cast<kelv::Race&>(*screen.race());
        race.begin_run(false, false);
        std::vector<std::uint64_t> order;
        for (std::size_t c = 0; c < race.flow.cars.size(); ++c) {
            auto& car = race.flow.cars[c];
            const std::int64_t ms = 60'000 + 437 * static_cast<std::int64_t>(c);
            car.finished = true;
            car.finish_ticks = ms * 3;
            car.start_ms = 0;
            car.mark_ms = 0;
            car.best_lap_ms = ms;
            order.push_back(c);
        }
        race.flow.order = order;
        race.results.edit_board().finished(race.flow, order);

        kelv::RaceHud::Sources sources;
        sources.renderer = renderer;
        sources.vfs = disc.vfs.get();
        sources.program = program_with(usual_places());
        sources.region = "eu";
        screen.take_hud(std::make_unique<kelv::RaceHud>(sources, frame_course_map()));
        screen.results_view.set_results_movie(results_movie());
        screen.results_view.set_results_movie_read(true);
        screen.open_results(app);
        torv::Ui ui(renderer);
        const torv::MenuInput input;
        const auto frame = [&] {
            screen.results_frame(app, input, 1.0 / 60);
            screen.draw_results(app, ui);
        };
        frame();
        frame();
        // The layer does the work it is meant to: every row filled, every icon of the board.
        const std::string time = screen.results_view.results_player()
                                     ? screen.results_view.results_player()->variable("row6.time.text").to_string()
                                     : "";
        if (!screen.hud() || !screen.hud()->ready() || race.results.board().rows.size() != kRows ||
            !screen.results_view.results_player() || screen.results_view.result_icons().size() != kRows ||
            time.empty() || time != race.results.board().rows[kRows - 1].text) {
            state.SkipWithError("the results layer is not up");
        } else {
            std::uint64_t frames = 0;
            for (auto _ : state) {
                frame();
                benchmark::DoNotOptimize(screen.results_view.result_icons().data());
                // The queued commands are run untimed now and then, so that the renderer
                // reuses their memory as it does after each present.
                if (++frames % 256 == 0) {
                    state.PauseTiming();
                    SDL_FlushRenderer(renderer);
                    state.ResumeTiming();
                }
            }
        }
        SDL_FlushRenderer(renderer);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(race_results_layer_6_rows_10_externals)->Unit(benchmark::kMicrosecond);

} // namespace
