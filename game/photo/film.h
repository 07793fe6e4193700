#pragma once

// A photo film: the race scene that a photo drive was shot in, kept so that the photo
// laboratory can develop it again. Only the parts that the menus read are held here.
//
// Threads: a decoded film is a plain value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::photo::film {

struct FilmCar {
    std::string label;
    std::int32_t color = 0;
};

struct Film {
    std::string course;
    std::vector<FilmCar> cars;

    // The film in the bytes, or nothing when they do not hold one.
    static std::optional<Film> decode(std::span<const std::uint8_t> bytes);
};

} // namespace kelv::photo::film
