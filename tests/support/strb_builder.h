#pragma once

// STRB vector movies built in code for the menus' reader: the header, images, shapes with
// fill lists, fill styles and texture matrices, one timeline with animators, keys and
// frames, laid out after the 192-byte header in that order.

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::test {

struct StrbKey {
    float scale_x = 1, scale_y = 1, move_x = 0, move_y = 0;
    std::array<std::uint8_t, 4> color{128, 128, 128, 128};
};

struct StrbAnimator {
    std::int16_t kind = 0, start = 0, third = 0, shape = 0;
    std::vector<StrbKey> keys;
};

struct StrbStyle {
    std::uint16_t kind = 3;
    std::uint16_t image = 0;
    std::uint32_t matrix = 0;
};

struct StrbShape {
    std::array<float, 4> bounds{0, 0, 1, 1};
    // Fill style indices of the shape's fill list; no list (flag 0) when empty.
    std::vector<std::int16_t> fills;
};

struct StrbImage {
    std::vector<std::uint8_t> set; // an embedded Tex1 set
    std::uint16_t first = 0, second = 0;
};

struct StrbMovie {
    float width = 100, height = 50, frame_rate = 30;
    std::int16_t length = 0;
    std::int32_t loop_frames = 1;
    std::vector<StrbImage> images;
    std::vector<StrbStyle> styles;
    std::vector<std::array<float, 16>> matrices;
    std::vector<StrbShape> shapes;
    std::vector<StrbAnimator> animators;
    std::vector<std::vector<std::int16_t>> frames;
};

// Where build put the tables (file offsets), for tests that damage them.
struct StrbLayout {
    std::uint32_t images = 0, styles = 0, matrices = 0, shapes = 0, timeline = 0, animators = 0, frames = 0;
};

std::vector<std::uint8_t> strb_file(const StrbMovie& movie, StrbLayout* layout = nullptr);
// The identity texture matrix scaled by (su, sv).
std::array<float, 16> strb_matrix(float su = 1, float sv = 1);

} // namespace kelv::test
