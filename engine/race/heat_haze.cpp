#include "engine/race/heat_haze.h"

#include "engine/render/screen_batch.h"

namespace torv::race {

void HeatHaze::setup(const SunParams&) {
    points.clear();
    settings = {};
}

void HeatHaze::lenses(const render::Mat4&, const render::Mat4&, std::vector<HazeLens>&) const {}

void add_haze_lenses(render::ScreenBatch&, const std::vector<HazeLens>&) {}

void add_vignette(render::ScreenBatch&, const SunParams&) {}

} // namespace torv::race
