/*
 * Runs a car's scripted movement and turns the results into part matrices and morphed band
 * geometry. The visual holds the shared script, base meshes and targets, while each Motion holds
 * its own script state, clock, weights and band copies. make_motion prepares a Motion through
 * restart_motion, and step_motion then feeds inputs to the scripts, reads their registers and
 * reshapes the bands only when a weight changes.
 */
#include "game/race/visuals/car_visual.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

std::unique_ptr<CarVisual::Motion> CarVisual::make_motion() const {
    if (!moving) return nullptr;
    auto motion = std::make_unique<Motion>(moving->script);
    restart_motion(*motion);
    return motion;
}

// Setup scripts run on a fresh state, so nothing from the earlier run survives.
void CarVisual::restart_motion(Motion& motion) const {
    if (!moving) return;
    motion.state = mdls::ScriptState(moving->script);
    motion.time_ms = 0;
    for (const auto& entry : moving->script.entries)
        if (entry.setup >= 0) mdls::run_script(moving->script, entry.setup, motion.state);
    motion.matrices = moving->part_matrices;
    // Zero weights and dropped band copies belong together. step_motion reshapes only on a changed
    // weight, so a kept copy would go on showing its old shape while the weights stayed at 0.
    motion.weights.assign(moving->registers.size(), 0.0f);
    motion.band_models[0].reset();
    motion.band_models[1].reset();
}

namespace {

// out += (target - base) x w for the position, normal and uv of each vertex both lists hold,
// one fused multiply-add per float.
inline void blend_fused(std::vector<torv::scene::Vertex>& out, const std::vector<torv::scene::Vertex>& base,
                        const std::vector<torv::scene::Vertex>& target, float w) {
    // Lists of different length are blended only over their common part, so no index runs past the
    // shortest.
    const std::size_t n = std::min({out.size(), base.size(), target.size()});
    for (std::size_t v = 0; v < n; ++v) {
        auto& o = out[v];
        const auto& t = target[v];
        const auto& s = base[v];
        // The difference is taken from base and not from out, so several targets add up
        // independently. With base 1, a target of 3 at weight 0.5 and one of 0 at weight 0.25 give
        // 1 + 1 - 0.25 = 1.75.
        for (int k = 0; k < 3; ++k) o.position[k] = std::fma(t.position[k] - s.position[k], w, o.position[k]);
        for (int k = 0; k < 3; ++k) o.normal[k] = std::fma(t.normal[k] - s.normal[k], w, o.normal[k]);
        for (int k = 0; k < 2; ++k) o.uv[k] = std::fma(t.uv[k] - s.uv[k], w, o.uv[k]);
    }
}

void blend_portable(std::vector<torv::scene::Vertex>& out, const std::vector<torv::scene::Vertex>& base,
                    const std::vector<torv::scene::Vertex>& target, float w) {
    blend_fused(out, base, target, w);
}

using Blend = void (*)(std::vector<torv::scene::Vertex>&, const std::vector<torv::scene::Vertex>&,
                       const std::vector<torv::scene::Vertex>&, float);

#if defined(__x86_64__) && defined(__GNUC__)
// The same sums with the processor's FMA instructions where it has them (the baseline build
// calls libm for each one); a fused multiply-add is exact either way.
__attribute__((target("fma"))) void blend_with_fma_instructions(std::vector<torv::scene::Vertex>& out,
                                                                const std::vector<torv::scene::Vertex>& base,
                                                                const std::vector<torv::scene::Vertex>& target,
                                                                float w) {
    // The speed gain depends on blend_fused being inlined here; a separate copy would be compiled
    // without the FMA target.
    blend_fused(out, base, target, w);
}

Blend chosen_blend() {
    // The processor is asked once, on the first call, and the choice is kept. The FMA version must
    // not run where the check fails, as its instructions would be illegal there.
    static const Blend blend = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") ? blend_with_fma_instructions : blend_portable;
    }();
    return blend;
}
#else
Blend chosen_blend() { return blend_portable; }
#endif

} // namespace

// Starts from a copy of the base meshes and adds each target with a non-zero weight. Weight j
// belongs to target j, and surplus entries on either side are ignored. Without moving parts, or
// for a band above 1, the result is empty.
std::vector<torv::scene::Mesh> CarVisual::morphed_band(std::size_t band, std::span<const float> weights) const {
    if (!moving || band > 1) return {};
    const Moving::Band& b = moving->bands[band];
    std::vector<torv::scene::Mesh> meshes = b.meshes;
    const Blend blend = chosen_blend();
    for (std::size_t j = 0; j < weights.size() && j < b.targets.size(); ++j) {
        const float w = weights[j];
        if (w == 0.0f) continue;
        const auto& lists = b.targets[j];
        for (std::size_t m = 0; m < meshes.size() && m < lists.size(); ++m)
            blend(meshes[m].vertices, b.meshes[m].vertices, lists[m], w);
    }
    return meshes;
}

void CarVisual::step_motion(Motion& motion, float dt, const MotionInput& input) const {
    if (!moving) return;
    // fmax turns a negative or NaN step into 0. Only whole milliseconds are added below, so a step
    // of 1/60 second adds 16.
    const float ms = std::fmax(dt * 1000.0f, 0.0f);
    // A step past the 32-bit range (or not a number) adds nothing rather than overflowing.
    const auto add = ms < 4294967296.0f ? static_cast<std::uint32_t>(std::trunc(ms)) : 0u;
    motion.time_ms += add;

    auto& host = motion.state.host;
    const auto put = [&](std::int32_t cell, std::uint32_t value) {
        // A cell index outside the host list, including a negative one, is skipped.
        if (cell >= 0 && static_cast<std::size_t>(cell) < host.size()) host[static_cast<std::size_t>(cell)] = value;
    };
    put(moving->time, motion.time_ms);
    put(moving->timezone, static_cast<std::uint32_t>(timezone));
    motion.state.set_host_f(moving->engine_rpm, input.engine_rpm);
    motion.state.set_host_f(moving->brake, input.brake);
    motion.state.set_host_f(moving->taillamp, input.tail_lamps ? 1.0f : 0.0f);
    motion.state.set_host_f(moving->pedal_left, input.pedal_left);
    motion.state.set_host_f(moving->pedal_right, input.pedal_right);

    const auto& script = moving->script;
    // The host cells must be filled before this point, since the scripts run on that state. The
    // tick scripts of all entries finish before the first draw script starts.
    for (const auto& entry : script.entries)
        if (entry.tick >= 0) mdls::run_script(script, entry.tick, motion.state);
    for (const auto& entry : script.entries)
        if (entry.draw >= 0) mdls::run_script(script, entry.draw, motion.state);

    if (!moving->parts.empty()) motion.matrices = part_matrices(motion.state);

    motion.weights.resize(moving->registers.size(), 0.0f);
    bool changed = false;
    for (std::size_t j = 0; j < moving->registers.size(); ++j) {
        const float r = motion.state.register_f(moving->registers[j]);
        // A register that is not a number leaves the previous weight in place; others are limited
        // to 0..1.
        if (std::isnan(r)) continue;
        const float w = std::fmin(std::fmax(r, 0.0f), 1.0f);
        if (w != motion.weights[j]) {
            motion.weights[j] = w;
            changed = true;
        }
    }
    // Weights start at 0, so a band copy is not made until some register first gives a non-zero
    // weight.
    if (!changed) return;
    for (std::size_t k = 0; k < 2; ++k) {
        const Moving::Band& band = moving->bands[k];
        if (band.meshes.empty() || !band.model) continue;
        if (!motion.band_models[k]) {
            if (!context_) continue;
            // The shared band model is cloned on first need, because reshaping it directly would
            // change it for each Motion using this visual.
            motion.band_models[k] = std::make_unique<torv::render::GpuModel>(*context_, *band.model);
        }
        const std::vector<torv::scene::Mesh> meshes = morphed_band(k, motion.weights);
        motion.band_models[k]->update_geometry(meshes);
    }
}

// An index out of range or an empty driver slot is ignored. The skeleton is set on the visual's
// own driver, not on a Motion.
void CarVisual::set_still_skeleton(std::size_t driver, const posture::Skeleton& skeleton) {
    if (driver < drivers.size() && drivers[driver]) drivers[driver]->set_skeleton(skeleton);
}

} // namespace kelv::race
