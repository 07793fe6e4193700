#pragma once

// The finishing of the replay picture: heat haze lenses, the vignette and depth of field, each
// switched by the course's sun parameters, the player's "video" settings and the shot.
//
// apply hands the effects' own batches to the draw options by pointer: the effects must
// outlive the drawing of those options. The depth of field's far figure is the depth scale
// given, the race world's far clipping distance.
//
// Main thread.

#include "engine/race/heat_haze.h"
#include "engine/race/sun_params.h"
#include "engine/render/draw_item.h"
#include "engine/render/render_math.h"
#include "engine/render/screen_batch.h"
#include "game/race/flow/replay_view.h"
#include "game/race/visuals/view_pose.h"

#include <vector>

namespace kelv::race {

// Set by the race screen for the race world.
struct EffectView {
    bool replay = false; // depth of field and the vignette may apply
    bool plain = false;  // no effects at all
};

struct ReplayEffects {
    torv::race::HeatHaze haze;
    std::vector<torv::race::HazeLens> lenses;
    torv::render::ScreenBatch lens_batch, vignette_batch;
    bool vignette_on = false, haze_on = false;
    float focus_floor = 0; // metres

    void setup(const torv::race::SunParams& sun);
    void apply(torv::render::DrawOptions& options, const ViewPose& pose, const torv::render::Mat4& projection,
               const EffectView& view, const ReplayEffectSettings& settings, float depth_scale);
};

} // namespace kelv::race
