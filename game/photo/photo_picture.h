#pragma once

// The photo that the photo screen leaves for the menus: the picture, its JPEG bytes, how the
// photo face shows it, and what the photo card saves with it. A plain value.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::menu {

struct PhotoPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels; // RGBA, red in the low byte
    std::vector<std::uint8_t> jpeg;
    std::array<std::uint8_t, 24> photo_data{};
    bool has_photo_data = false;
    std::uint64_t change = 0; // raised whenever the pixels change
    float x_offset = 0;       // page units
    float y_offset = 0;
    float magnification = 1.0f;
    std::string course;
    std::string car;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> film;
};

} // namespace kelv::menu
