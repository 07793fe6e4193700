// The race's STRB vector-movie reader: any bytes parse or are refused with a FormatError, in
// memory bounded by the file's size; a parsed movie's triangle lists come in threes and its
// texture views lie inside the file.

#include "engine/base/error.h"
#include "game/race/movie/strobe_movie.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::race::StrobeMovie movie;
    try {
        movie = kelv::race::StrobeMovie::parse(std::span(data, size));
    } catch (const torv::FormatError&) {
        return 0;
    }
    if (movie.sprites.empty() || movie.data.size() != size) std::abort();
    if (!(movie.fps > 0 && movie.fps < 1000)) std::abort();
    for (const auto& s : movie.sprites) {
        if (s.frames < 1) std::abort();
        for (std::size_t i = 1; i < s.tracks.size(); ++i)
            if (s.tracks[i - 1].depth > s.tracks[i].depth) std::abort();
        for (const auto& t : s.tracks) (void)t.key_at(-70000), (void)t.key_at(70000);
        (void)s.label("Menu");
    }
    for (const auto& shape : movie.shapes)
        for (const auto& g : shape.groups)
            if (g.triangles.size() % 3 != 0) std::abort();
    for (std::size_t i = 0; i <= movie.textures.size(); ++i) {
        const auto set = movie.texture_set(i);
        if (!set.empty() && (set.data() < movie.data.data() || set.data() + set.size() > movie.data.data() + size))
            std::abort();
    }
    return 0;
}
