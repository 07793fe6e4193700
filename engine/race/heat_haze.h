#pragma once

// The replays' heat haze, drifting points that each bend a small hexagon of the picture, and
// the vignette ring around the picture's edge, both drawn in a virtual screen of 640 x 448.
// The points are made and moved in the console float from a seeded random source, so two
// setups of one record give the same points; lenses are host float.
//
// Main thread.

#include "engine/base/ee_float.h"
#include "engine/race/sun_params.h"
#include "engine/render/render_math.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv::render {
class ScreenBatch;
}

namespace torv::race {

struct HazeLens {
    float x = 0, y = 0; // virtual screen units
    float size = 0;
    float depth = 0; // 0 to 1
};

struct HeatHaze {
    struct Point {
        ee::F x, y, z, vx, vy, vz;
    };
    struct Settings {
        float lens_size = 0, spread = 0, height = 0, distance = 0;
    };

    std::vector<Point> points;
    Settings settings;

    static constexpr std::size_t kMaxPoints = 800;

    void setup(const SunParams& sun);
    void step();
    // The lenses visible in the view, appended to out.
    void lenses(const render::Mat4& view, const render::Mat4& projection, std::vector<HazeLens>& out) const;
};

// One lens hexagon per lens; sets the batch's space to (0, 0, 640, 448).
void add_haze_lenses(render::ScreenBatch& batch, const std::vector<HazeLens>& lenses);

struct VignettePoint {
    float x = 0, y = 0;
    std::array<std::uint8_t, 4> color{};
};
// 32 pairs around the ring, inner point then outer point; the last pair closes it at angle 0.
std::array<VignettePoint, 64> vignette_ring(const SunParams& sun);
// The ring's 62 triangles; sets the batch's space to (0, 0, 640, 448).
void add_vignette(render::ScreenBatch& batch, const SunParams& sun);

// One wrap of lenses() around a centre at 0, and one hexagon of add_haze_lenses: six
// positions then six picture coordinates (x, y pairs), before the clamp to the screen.
float haze_wrap(float value, float period);
std::array<float, 24> haze_hexagon(float x, float y, float size);

} // namespace torv::race
