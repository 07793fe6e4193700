// A parsed vector movie played and painted on the race HUD's canvas (a small software
// renderer): between frames the input picks the game area's width, a key, a step and a
// pointer action (of any kind, NaN positions included) passed through point_movie. Nothing
// crashes and every external reported has a finite-or-not place but a name.
//
// Input: a 16-bit length n, n bytes of operations, then the movie.

#include "engine/base/error.h"
#include "game/display/game_area.h"
#include "game/race/hud/race_hud.h"
#include "game/race/movie/strobe_player.h"
#include "fuzz/support/software_canvas.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace {

struct Ops {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool more() const { return at < bytes.size(); }
    std::uint8_t byte() { return at < bytes.size() ? bytes[at++] : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kelv::fuzz::SoftwareCanvas target;
    if (!target.renderer) std::abort();
    if (size < 2) return 0;
    const std::size_t n = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    Ops ops{std::span(data + 2, n)};
    std::shared_ptr<const kelv::race::StrobeMovie> movie;
    try {
        movie = std::make_shared<const kelv::race::StrobeMovie>(
            kelv::race::StrobeMovie::parse(std::span(data + 2 + n, size - 2 - n)));
    } catch (const torv::FormatError&) {
        return 0;
    }
    kelv::race::StrobePlayer player(movie, {});
    kelv::RaceHud::Sources sources;
    sources.renderer = target.renderer;
    kelv::RaceHud hud(sources, {});
    constexpr float kWidths[] = {640, 480, 400, 853.33f, 0, 1, 100000};
    std::vector<kelv::RaceHud::MovieExternal> externals;
    for (int step = 0; step < 6; ++step) {
        kelv::game_area::g_width = kWidths[ops.byte() % 7];
        externals.clear();
        hud.draw_movie(*movie, player, ops.byte() & 1 ? &externals : nullptr);
        for (const auto& e : externals)
            if (e.name.empty() || !(e.alpha >= 0 && e.alpha <= 1)) std::abort();
        torv::PointerInput::Action a;
        a.kind = ops.byte() % 8;
        const std::uint8_t x = ops.byte(), y = ops.byte();
        a.x = x == 255 ? NAN : static_cast<float>(x) * 3;
        a.y = static_cast<float>(y) * 2;
        (void)hud.point_movie(std::span(&a, 1), player);
        player.key(ops.byte());
        player.advance(static_cast<float>(ops.byte() % 5) / 30);
        if (!ops.more() && step > 1) break;
    }
    SDL_FlushRenderer(target.renderer);
    kelv::game_area::g_width = 640;
    return 0;
}
