#pragma once

// Tyre smoke and dust: a pool of 256 puffs emitted at sliding wheels, which grow, turn, rise
// or sink and fade, drawn as camera-facing quads of one dynamic GPU model. The six kinds (one
// per ground class) come from the course's Env0 block, the picture from a Tex1 set. Host
// floats; the random numbers come from the smoke's own generator, never reset by `load`.
//
// Threads: one owner; loading and drawing on the thread that owns the GPU context.

#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/scene/scene.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace torv::texture_pack {
class Pack;
}

namespace torv::race {

struct SmokeKind {
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    float density = 0.0f;  // emits only from 0.01; scales the puffs' alpha
    float size = 0.3f;
    float growth = 2.4f;
    float rise = 0.9f;
    float spin = 114.0f;  // degrees a second
    float fade = 0.6f;
    float gravity = 0.0f;
    float strength_floor = 1.0f;
    std::uint32_t fade_spread = 0;
};

struct SmokeParticle {
    bool alive = false;
    std::uint8_t variant = 0;  // 0 to 7
    std::uint8_t kind = 0;     // 0 to 5
    bool spin_positive = false;
    std::array<float, 3> color{};
    float size = 0.0f;
    float strength = 0.0f;
    float strength_scale = 0.0f;
    float angle = 0.0f;  // degrees
    float rise_speed = 0.0f;
    float fade_rate = 0.0f;
    float growth_rate = 0.0f;
    render::Vec3 position;
    render::Vec3 origin;  // where it was emitted
};

// Which puffs a view draws: all when `direction` is zero, else those at a depth d along it
// with near < d < far (and size × near_scale < 2 d when near_scale > 0).
struct SmokeView {
    render::Vec3 direction;
    float near_scale = 0.0f;
    float near = 0.0f;
    float far = 0.0f;
};

// The Env0 values the smoke reads.
struct SmokeSettings {
    std::array<SmokeKind, 6> kinds{};
    float base_light = 0.42f;
    bool two_models = false;
};

class TyreSmoke {
public:
    static constexpr std::size_t kParticles = 256;
    static constexpr std::size_t kVerticesPerPuff = 10;
    static constexpr std::size_t kEnvBytes = 2336;
    static constexpr std::uint32_t kSeed = 0x12345678u;

    std::array<SmokeKind, 6> kinds{};
    float base_light = 0.42f;
    bool two_models = false;
    std::vector<SmokeParticle> particles = std::vector<SmokeParticle>(kParticles);
    std::vector<scene::Vertex> vertices;  // the puff mesh's CPU copy
    std::unique_ptr<render::GpuModel> model;
    std::unique_ptr<render::GpuModel> alt_model;
    std::uint32_t seed = kSeed;

    // The settings of a block of at least kEnvBytes starting "Env0"; none otherwise.
    static std::optional<SmokeSettings> parse_settings(std::span<const std::uint8_t> env0);
    // The "smoke" texture: texture 0 of a Tex1 set, replaced by the pack's picture when it has
    // one (pack may be null). Throws on a broken set.
    static scene::Texture parse_texture(std::span<const std::uint8_t> texture, const texture_pack::Pack* pack);
    // The "tyre_smoke" model: one mesh "puffs" of 10 vertices a puff, two fans each.
    static scene::Model build_model(scene::Texture texture, bool two_models);

    // Kills every puff and drops the models, then builds them from the block and the set. With
    // a null context the puffs run on the CPU only and nothing is drawn. A broken set logs
    // WARN "Tyre smoke: %s" and leaves the smoke unloaded. True when loaded.
    bool load(render::GpuContext* gpu, std::span<const std::uint8_t> env0, std::span<const std::uint8_t> texture,
              const texture_pack::Pack* pack = nullptr);
    bool loaded() const { return built_; }

    void clear();
    std::size_t live() const;
    // One draw of the generator, in [0, 1).
    float rand01();

    // A puff at the wheel; surface is the ground class. A value that is not finite emits
    // nothing.
    void emit(const render::Vec3& position, int surface, float amount, float light, bool spin_positive);
    void update(double elapsed);

    // Writes `vertices` for the puffs the view accepts, farthest first; the number written.
    std::size_t fill_vertices(const render::Vec3& eye, const render::Vec3& right, const render::Vec3& up,
                              const SmokeView& view, bool alternate);
    // fill_vertices, then uploads and appends the item (pinned, after_scene); `alternate`
    // draws the second model when there is one.
    void add_items(std::vector<render::DrawItem>& items, const render::Vec3& eye, const render::Vec3& right,
                   const render::Vec3& up, const SmokeView& view, bool alternate);
    // The item of each smoke model as add_items draws it, without puffs: the pipelines smoke
    // will need.
    void add_model_items(std::vector<render::DrawItem>& items) const;

private:
    bool built_ = false;
};

} // namespace torv::race
