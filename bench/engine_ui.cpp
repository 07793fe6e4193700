// The 2D kit's text paths: measuring, wrapping and drawing with a warm atlas on SDL's
// software renderer.

#include "engine/ui/ui.h"
#include "engine/ui/ui_font.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string kLine = "The quick brown fox jumps over the lazy dog, 0123456789 times!!!";

void measure_width(benchmark::State& state) {
    const std::string text = kLine.substr(0, 64);
    torv::ui_font::width(torv::FontFace::body, 11, text); // loads the faces
    for (auto _ : state) benchmark::DoNotOptimize(torv::ui_font::width(torv::FontFace::body, 11, text));
    state.SetLabel(std::to_string(text.size()) + " ASCII characters");
}
BENCHMARK(measure_width);

void wrap_2k(benchmark::State& state) {
    std::string text;
    while (text.size() < 2048) text += kLine + " ";
    text.resize(2048);
    for (auto _ : state) benchmark::DoNotOptimize(torv::Ui::wrap(text, 300));
}
BENCHMARK(wrap_2k);

void draw_text(benchmark::State& state) {
    // The format of a window surface.
    SDL_Surface* surface = SDL_CreateSurface(640, 360, SDL_PIXELFORMAT_XRGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        torv::Ui ui(renderer);
        const std::string text = kLine.substr(0, 64);
        ui.text(10, 100, text, torv::colors::kText); // warms the atlas
        for (auto _ : state) {
            ui.text(10, 100, text, torv::colors::kText);
            SDL_FlushRenderer(renderer);
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(draw_text);

} // namespace
