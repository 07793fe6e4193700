#include "game/photo/film.h"

namespace kelv::photo::film {

std::optional<Film> Film::decode(std::span<const std::uint8_t>) {
    // No film format is read yet: nothing decodes.
    return std::nullopt;
}

} // namespace kelv::photo::film
