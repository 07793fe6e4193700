// Speed of the in-race vector movies: parsing a 1 MB movie of 10,000 paths, cutting a
// 2,000-point polygon into triangles, a run of 200,000 actions, and one played frame over 300
// clips whose enter-frame events each run a short list.

#include "game/race/strobe_player.h"
#include "tests/support/strb_builder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using kelv::race::StrobeMovie;
using kelv::race::StrobePlayer;
using namespace kelv::test;

std::vector<std::uint8_t> paths_movie() {
    StrbMovie m;
    // 100 shapes of 100 groups, each one path of four segments, every other one curved.
    for (int s = 0; s < 100; ++s) {
        StrbShape shape{{0, 0, 100, 100}, {}, {}};
        for (int g = 0; g < 100; ++g) {
            const float x = static_cast<float>(g % 10) * 10, y = static_cast<float>(g / 10) * 10;
            StrbPath p;
            p.start_x = x;
            p.start_y = y;
            const float bend = g % 2 ? 3.0f : 0.0f;
            p.segments = {{x + 4, y - bend, x + 8, y},
                          {x + 8 + bend, y + 4, x + 8, y + 8},
                          {x + 4, y + 8 + bend, x, y + 8},
                          {x - bend, y + 4, x, y}};
            shape.paths.push_back({p});
        }
        m.shapes.push_back(std::move(shape));
    }
    return strb_file(m);
}

void parse_movie(benchmark::State& state) {
    const auto bytes = paths_movie();
    for (auto _ : state) benchmark::DoNotOptimize(StrobeMovie::parse(bytes));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(parse_movie)->Unit(benchmark::kMillisecond);

void triangulate_2000(benchmark::State& state) {
    std::vector<StrobeMovie::Point> polygon;
    for (int i = 0; i < 2000; ++i) {
        const double a = i * 6.283185307179586 / 2000;
        const double r = i % 2 ? 100 : 96;
        polygon.push_back({static_cast<float>(std::cos(a) * r), static_cast<float>(std::sin(a) * r)});
    }
    std::vector<StrobeMovie::Point> out;
    for (auto _ : state) {
        out.clear();
        std::uint64_t work = ~std::uint64_t{0};
        kelv::race::strobe_triangulate(polygon, out, work);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = static_cast<double>(out.size() / 3);
}
BENCHMARK(triangulate_2000)->Unit(benchmark::kMillisecond);

void run_200000_actions(benchmark::State& state) {
    StrbCode loop;
    loop.label("top").push("n").push("n").op(StrbCode::GetVariable).op(StrbCode::Increment);
    loop.op(StrbCode::SetVariable).jump("top");
    StrbMovie m;
    m.actions = {loop.bytes()};
    m.frame_actions = {{0, 0}};
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    // go_to queues the frame's list again and runs it: one run of 200,000 actions.
    for (auto _ : state) player.go_to(0);
}
BENCHMARK(run_200000_actions)->Unit(benchmark::kMillisecond);

void advance_300_clips(benchmark::State& state) {
    StrbCode tick;
    tick.push("n").push("n").op(StrbCode::GetVariable).op(StrbCode::Increment).op(StrbCode::SetVariable);
    StrbMovie m;
    m.loop_frames = 60;
    m.actions = {tick.bytes()};
    for (int i = 0; i < 300; ++i) {
        StrbAnimator t;
        t.kind = 2;
        t.shape = 1;
        t.third = 60;
        t.depth = static_cast<std::uint16_t>(i);
        t.events = {{0x0002, 0}};
        t.keys = {{1, 1, static_cast<float>(i), 0}};
        m.animators.push_back(t);
    }
    m.sprites.push_back({{}, {}, {}, 30});
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    for (auto _ : state) player.advance(1.0f / 30);
}
BENCHMARK(advance_300_clips)->Unit(benchmark::kMicrosecond);

} // namespace
