#pragma once

// The replays' heat haze, drifting points that each bend a small hexagon of the picture, and
// the vignette ring around the picture's edge, both drawn in a virtual screen of 640 x 448.
// For now the haze makes no points, so it has no lenses, and the batches get nothing added.
//
// Main thread.

#include "engine/base/ee_float.h"
#include "engine/race/sun_params.h"
#include "engine/render/render_math.h"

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

    void setup(const SunParams& sun);
    // The lenses visible in the view, appended to out.
    void lenses(const render::Mat4& view, const render::Mat4& projection, std::vector<HazeLens>& out) const;
};

void add_haze_lenses(render::ScreenBatch& batch, const std::vector<HazeLens>& lenses);
void add_vignette(render::ScreenBatch& batch, const SunParams& sun);

} // namespace torv::race
