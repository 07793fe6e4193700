// The online race's overlays: a frame of draw_race (16 cars, 16 name tags, 4 messages) on SDL's
// software renderer, and the overlays' frame with four messages, quiet or taking a new one.

#include "engine/ui/ui.h"
#include "game/net/online_race_ui.h"
#include "tests/support/net_race_states.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelv::net::CarLabel;
using kelv::net::OnlineRaceUi;

std::vector<std::string> sixteen_names() {
    std::vector<std::string> names;
    for (int k = 0; k < 16; ++k) names.push_back("Player " + std::to_string(k + 1));
    return names;
}

void draw_race(benchmark::State& state) {
    kelv::test::NetRaceStates s(sixteen_names(), 0, true);
    s.finish(3, 95.0);
    s.leave(7);
    s.ghost(5, "a lap apart");
    OnlineRaceUi overlays;
    for (int k = 0; k < 4; ++k) s.race.messages.push_back("Player " + std::to_string(k + 2) + " left the race");
    overlays.frame(&s.race, 0.01);
    std::vector<CarLabel> labels;
    std::vector<int> places;
    for (std::size_t k = 0; k < 16; ++k) {
        labels.push_back({k, 40.0f + 36.0f * static_cast<float>(k), 90.0f + 4.0f * static_cast<float>(k % 5),
                          8.0f + 9.0f * static_cast<float>((k * 7) % 16), true});
        places.push_back(static_cast<int>((k * 5) % 16) + 1);
    }
    SDL_Surface* surface = SDL_CreateSurface(640, 360, SDL_PIXELFORMAT_XRGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) throw std::runtime_error(SDL_GetError());
    {
        torv::Ui ui(renderer);
        std::vector<torv::UiDraw> log;
        ui.draw_log = &log;
        overlays.draw_race(ui, s.race, labels, places); // warms the atlas
        std::size_t tags = 0, lines = 0;
        for (const torv::UiDraw& d : log)
            if (d.kind == torv::UiDraw::Kind::Text) ++(d.y < 110 ? tags : lines);
        // Tags of 14 cars (not the own, not the one that left); 16 lines and 4 messages with shadows.
        if (tags != 14 || lines != 40) throw std::runtime_error("the overlays drew " + std::to_string(tags) + " tags and " +
                                                               std::to_string(lines) + " lines");
        ui.draw_log = nullptr;
        for (auto _ : state) {
            overlays.draw_race(ui, s.race, labels, places);
            SDL_FlushRenderer(renderer);
        }
    }
    // The frames drew: text and tags cover a good part of the black surface.
    std::size_t lit = 0;
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * surface->pitch);
        for (int x = 0; x < surface->w; ++x) lit += (row[x] & 0xFFFFFFu) != 0;
    }
    if (lit < 5000) throw std::runtime_error("the overlays lit only " + std::to_string(lit) + " pixels");
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(draw_race)->Unit(benchmark::kMicrosecond);

// Four messages ageing by a frame that never ends them.
void frame_quiet(benchmark::State& state) {
    kelv::test::NetRaceStates s(sixteen_names());
    OnlineRaceUi overlays;
    for (int k = 0; k < 4; ++k) s.race.messages.push_back("Player " + std::to_string(k + 2) + " left the race");
    overlays.frame(&s.race, 0.0);
    for (auto _ : state) overlays.frame(&s.race, 1e-12);
    if (overlays.messages().size() != 4) throw std::runtime_error("the messages were lost");
}
BENCHMARK(frame_quiet);

// Every frame a new message comes and the oldest of four goes.
void frame_taking_one(benchmark::State& state) {
    kelv::test::NetRaceStates s(sixteen_names());
    OnlineRaceUi overlays;
    const std::string text = "Warning: Player 12 went through the wall (seen by Player 3)";
    for (auto _ : state) {
        s.race.messages.push_back(text);
        overlays.frame(&s.race, 1.0 / 60.0);
    }
    const auto kept = static_cast<std::size_t>(std::min<benchmark::IterationCount>(state.iterations(), 4));
    if (overlays.messages().size() != kept || overlays.messages().back().text != text)
        throw std::runtime_error("the messages were lost");
}
BENCHMARK(frame_taking_one);

} // namespace
