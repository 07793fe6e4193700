#pragma once

// Course effect inputs for tests: a one-texture CT32 Tex1 set of one colour, and Env0 blocks
// with the smoke kinds or the wet-road settings filled in.

#include "tests/support/course_files.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelv::test {

// A Tex1 set of one CT32 texture of 2^tw × 2^th texels, every texel `rgba` (raw GS words: alpha
// 0x80 is opaque).
std::vector<std::uint8_t> solid_tex1(std::uint32_t tw, std::uint32_t th, std::uint32_t rgba);

struct SmokeKindRecord {
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    float density = 0.0f;
    float size = 0.3f;
    float growth = 2.4f;
    float rise = 0.9f;
    float spin = 114.0f;
    float fade = 0.6f;
    float gravity = 0.0f;
    float strength_floor = 1.0f;
    std::uint32_t fade_spread = 0;
};

// A 2,336-byte block with the six kinds at 1,232 + 68 k, the base light at 2,320 and the two
// words at 2,324 and 2,332.
Env0 smoke_env(const std::array<SmokeKindRecord, 6>& kinds, float base_light = 0.42f,
               std::uint32_t word_a = 0, std::uint32_t word_b = 0);

struct WetRoadRecord {
    bool cars = false;
    bool streaks = false;
    std::uint8_t mode = 0x54;
    std::int32_t width = 64;
    std::int32_t height = 128;
    std::int32_t blur = 1;
    std::array<float, 3> fog_color{};
    float fog_start = 0.0f;
    float fog_factor = 1.0f;
    std::array<float, 3> streak_color{1.0f, 1.0f, 1.0f};
    float streak_intensity = 1.0f;
    float width_full = 1.0f;
    float width_none = 1.0f;
    float top_limit = 1.0f;
    float length = 1.0f;
    std::array<float, 3> reflection_color{1.0f, 1.0f, 1.0f};  // at 3088; scale at 3100
    float reflection_scale = 1.0f;
};

// A 3,712-byte block with the wet road's settings.
Env0 wet_env(const WetRoadRecord& r);

// An engine course file whose reflection part (section 9) is a unit quad in the x-y plane with
// one 4 x 4 texture of the raw GS colour `texel` (or of the 16 texels of `picture`, row after
// row), and when asked a mask part (section 13): the same quad, white, drawn into the alpha
// layer only.
std::vector<std::uint8_t> reflection_course(std::uint32_t texel, bool mask);
std::vector<std::uint8_t> reflection_course(const std::vector<std::uint32_t>& picture, bool mask);
// A 4 x 4 picture of sixteen colours (raw GS words, opaque).
std::vector<std::uint32_t> sixteen_colours();
// Four corners of a quad, in the order of their texture coordinates (0,0), (1,0), (0,1), (1,1).
using QuadCorners = std::array<std::array<float, 3>, 4>;
// The same with the reflection quad and the mask quad (when given) at the corners.
std::vector<std::uint8_t> reflection_course(const std::vector<std::uint32_t>& picture, const QuadCorners& reflection,
                                            const std::optional<QuadCorners>& mask);

} // namespace kelv::test
