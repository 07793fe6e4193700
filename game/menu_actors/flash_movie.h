#pragma once

// The menus' reader of STRB vector movies ("FlashFace" widgets): the header, the images
// (embedded Tex1 sets), the shapes with their texture matrices, the first timeline's
// animators, keys and frames; and the sprites of one moment.
//
// Errors (torv::FormatError): "not a STRB movie", "STRB: a table is outside the file"
// (also for an image's picture set reaching past the end, and when the records a file asks
// for would take more than 64 times its size, as tables may overlap), "read past end of
// buffer".
//
// Threads: a parsed movie is plain data; `at` is const.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::menu {

struct FlashImage {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint16_t first = 0;
    std::uint16_t second = 0;
};

struct FlashShape {
    std::array<float, 4> bounds{};
    std::int32_t image = -1;
    std::array<float, 16> uv{};
};

struct FlashKey {
    float scale_x = 0;
    float scale_y = 0;
    float move_x = 0;
    float move_y = 0;
    std::array<float, 4> color{};
};

struct FlashAnimator {
    std::int32_t kind = 0;
    std::int32_t start = 0;
    std::int32_t third = 0;
    std::int32_t shape = 0;
    std::vector<FlashKey> keys;
};

struct FlashSprite {
    std::array<float, 4> rect{};
    std::array<float, 4> uv{};
    std::int32_t image = -1;
    std::array<float, 4> color{};
};

struct FlashMovie {
    float width = 0;
    float height = 0;
    float frame_rate = 0;
    std::int32_t length = 0;
    std::vector<FlashImage> images;
    std::vector<FlashAnimator> animators;
    std::vector<std::vector<std::int32_t>> frames;
    std::int32_t loop_frames = 0;
    std::vector<FlashShape> shapes;

    static FlashMovie parse(std::span<const std::uint8_t> bytes);
    // The sprites at that time; nothing past the end, for a negative or non-finite frame.
    std::vector<FlashSprite> at(float seconds) const;
    void at(float seconds, std::vector<FlashSprite>& out) const;
};

} // namespace kelv::menu
