// The menus' STRB vector-movie reader: any bytes parse or are refused with a FormatError,
// in memory bounded by the file's size; a parsed movie samples at any time without reading
// outside its lists.

#include "engine/base/error.h"
#include "game/menu_actors/flash_movie.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::menu::FlashMovie movie;
    try {
        movie = kelv::menu::FlashMovie::parse(std::span(data, size));
    } catch (const torv::FormatError&) {
        return 0;
    }
    std::vector<kelv::menu::FlashSprite> sprites;
    for (const float seconds : {0.0f, 0.5f, 1.0f / 3, 2.99f, 100.0f, -1.0f, INFINITY, NAN}) {
        movie.at(seconds, sprites);
        std::size_t most = 0;
        for (const auto& frame : movie.frames) most = frame.size() > most ? frame.size() : most;
        if (sprites.size() > most) std::abort();
        for (const auto& s : sprites)
            if (s.image < 0) std::abort();
    }
    return 0;
}
