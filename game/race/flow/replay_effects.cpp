/*
 * Fills the draw options with the effects that the course, the player's settings and the shot all
 * allow. The vignette is built once in setup, which must run before apply, while the haze lenses
 * are rebuilt for the view on each apply. Haze may also show outside a replay; the other two may
 * not.
 */
#include "game/race/flow/replay_effects.h"

#include <algorithm>

namespace kelv::race {

namespace {

void empty(torv::render::ScreenBatch& batch) {
    batch.vertices.clear();
    batch.indices.clear();
    batch.draws.clear();
}

} // namespace

void ReplayEffects::setup(const torv::race::SunParams& sun) {
    haze.setup(sun);
    haze_on = sun.valid && sun.haze_on;
    vignette_on = sun.valid && sun.vignette_on;
    focus_floor = sun.valid ? sun.replay_focus_min : 0.0f;
    // Both batches are emptied first, so nothing of the previous course's effects remains.
    empty(lens_batch);
    empty(vignette_batch);
    if (vignette_on) torv::race::add_vignette(vignette_batch, sun);
}

void ReplayEffects::apply(torv::render::DrawOptions& options, const ViewPose& pose,
                          const torv::render::Mat4& projection, const EffectView& view,
                          const ReplayEffectSettings& settings, float depth_scale) {
    if (view.plain) return;
    empty(lens_batch);
    if (settings.heat_haze && haze_on && pose.haze && !haze.points.empty()) {
        lenses.clear();
        haze.lenses(pose.view, projection, lenses);
        torv::race::add_haze_lenses(lens_batch, lenses);
        options.screen_under = &lens_batch;
    }
    if (!view.replay) return;
    if (settings.depth_of_field != 0 && pose.depth_of_field) {
        auto& dof = options.dof;
        dof.enabled = 1;
        dof.console_levels = settings.depth_of_field == 1 ? 1 : 0;
        dof.f_number = pose.f_number;
        dof.film_height = 24;
        // The course's floor keeps the focus from coming nearer than its sun parameters permit.
        dof.focus = std::max(pose.focus, focus_floor);
        dof.far = depth_scale;
    }
    if (settings.vignette && vignette_on) options.screen_post = &vignette_batch;
}

} // namespace kelv::race
