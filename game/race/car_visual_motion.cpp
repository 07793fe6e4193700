/*
 * Plays a car model's script so that its parts move and its bands change shape. The state of one
 * playback lives in a Motion, which make_motion creates and restart_motion returns to the start.
 * Each step_motion writes the host cells, runs the scripts, then reads part matrices and band
 * weights back from the registers. When a weight changed, morphed_band computes the vertices that
 * are uploaded to the Motion's own band models. A car without moving data gets no Motion.
 */
#include "game/race/car_visual.h"

#include <cmath>

namespace kelv::race {

std::unique_ptr<CarVisual::Motion> CarVisual::make_motion() const {
    if (!moving) return nullptr;
    auto motion = std::make_unique<Motion>(moving->script);
    restart_motion(*motion);
    return motion;
}

// Setup scripts run on a fresh state. The band models are dropped along with the zeroed weights,
// so the next weight change builds them anew from the car's own band models.
void CarVisual::restart_motion(Motion& motion) const {
    if (!moving) return;
    motion.state = mdls::ScriptState(moving->script);
    motion.time_ms = 0;
    for (const auto& entry : moving->script.entries)
        if (entry.setup >= 0) mdls::run_script(moving->script, entry.setup, motion.state);
    motion.matrices = moving->part_matrices;
    motion.weights.assign(moving->registers.size(), 0.0f);
    motion.band_models[0].reset();
    motion.band_models[1].reset();
}

// Each weight adds its share of the offset from base to target, so several registers can act on
// one vertex. With base 1, targets 3 and 2, and weights 0.5 and 1, the result is 1 + 1 + 1 = 3.
// Offsets are measured from the unmorphed base, not from the running sum.
std::vector<torv::scene::Mesh> CarVisual::morphed_band(std::size_t band, std::span<const float> weights) const {
    if (!moving || band > 1) return {};
    const Moving::Band& b = moving->bands[band];
    std::vector<torv::scene::Mesh> meshes = b.meshes;
    for (std::size_t j = 0; j < weights.size() && j < b.targets.size(); ++j) {
        const float w = weights[j];
        if (w == 0.0f) continue;
        const auto& lists = b.targets[j];
        for (std::size_t m = 0; m < meshes.size() && m < lists.size(); ++m) {
            auto& vertices = meshes[m].vertices;
            const auto& target = lists[m];
            const auto& base = b.meshes[m].vertices;
            for (std::size_t v = 0; v < vertices.size() && v < target.size(); ++v) {
                auto& out = vertices[v];
                const auto& t = target[v];
                const auto& s = base[v];
                for (int k = 0; k < 3; ++k)
                    out.position[k] = std::fma(t.position[k] - s.position[k], w, out.position[k]);
                for (int k = 0; k < 3; ++k) out.normal[k] = std::fma(t.normal[k] - s.normal[k], w, out.normal[k]);
                for (int k = 0; k < 2; ++k) out.uv[k] = std::fma(t.uv[k] - s.uv[k], w, out.uv[k]);
            }
        }
    }
    return meshes;
}

void CarVisual::step_motion(Motion& motion, float dt, const MotionInput& input) const {
    if (!moving) return;
    // Negative steps count as 0, and only whole milliseconds are added: 1/60 s is 16.67 and adds
    // 16.
    const float ms = std::fmax(dt * 1000.0f, 0.0f);
    // A step past the 32-bit range (or not a number) adds nothing rather than overflowing.
    const auto add = ms < 4294967296.0f ? static_cast<std::uint32_t>(std::trunc(ms)) : 0u;
    motion.time_ms += add;

    auto& host = motion.state.host;
    const auto put = [&](std::int32_t cell, std::uint32_t value) {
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
    // The host cells are already written here, and every tick script runs before the first draw
    // script.
    for (const auto& entry : script.entries)
        if (entry.tick >= 0) mdls::run_script(script, entry.tick, motion.state);
    for (const auto& entry : script.entries)
        if (entry.draw >= 0) mdls::run_script(script, entry.draw, motion.state);

    if (!moving->parts.empty()) motion.matrices = part_matrices(motion.state);

    motion.weights.resize(moving->registers.size(), 0.0f);
    bool changed = false;
    for (std::size_t j = 0; j < moving->registers.size(); ++j) {
        const float r = motion.state.register_f(moving->registers[j]);
        // A register that is not a number keeps its last weight; others are clamped, so 1.4 counts
        // as 1.
        if (std::isnan(r)) continue;
        const float w = std::fmin(std::fmax(r, 0.0f), 1.0f);
        if (w != motion.weights[j]) {
            motion.weights[j] = w;
            changed = true;
        }
    }
    if (!changed) return;
    for (std::size_t k = 0; k < 2; ++k) {
        const Moving::Band& band = moving->bands[k];
        if (band.meshes.empty() || !band.model) continue;
        // The copy is made at the first weight change, so this Motion's morphing goes to its own
        // model.
        if (!motion.band_models[k]) {
            if (!context_) continue;
            motion.band_models[k] = std::make_unique<torv::render::GpuModel>(*context_, *band.model);
        }
        const std::vector<torv::scene::Mesh> meshes = morphed_band(k, motion.weights);
        motion.band_models[k]->update_geometry(meshes);
    }
}

void CarVisual::set_still_skeleton(std::size_t driver, const posture::Skeleton& skeleton) {
    if (driver < drivers.size() && drivers[driver]) drivers[driver]->set_skeleton(skeleton);
}

} // namespace kelv::race
