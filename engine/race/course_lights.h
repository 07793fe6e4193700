#pragma once

// The course's light effects as a race loads them from the course file's sections: the sun's
// glare and disc, the roadside lamp glows and billboards, the car lamp glows and tyre smoke.
// Glows add to a view's screen batch and test lines of sight through the caller's `blocked`
// (true when the line between two points is hidden; an empty one finds nothing hidden).
//
// Lamp file (little-endian): "VXFX" at 0; +16 non-zero when it holds lamps; +20 offset L of
// the list table: at L the list count, then one offset per list (0 for an empty list); a list
// is a lamp count, then lamps of 32 bytes: style word (low 3 bits), position, direction, phase.
//
// Threads: loading and drawing on the thread that owns the GPU context.

#include "engine/course/visibility.h"
#include "engine/race/billboards.h"
#include "engine/race/car_lamp_set.h"
#include "engine/race/flare.h"
#include "engine/race/sun_params.h"
#include "engine/race/tyre_smoke.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_model.h"
#include "engine/scene/scene.h"
#include "engine/render/gpu_context.h"
#include "engine/render/render_math.h"
#include "engine/render/screen_batch.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace torv {
class Vfs;
}
namespace torv::texture_pack {
class Pack;
}

namespace torv::race {

using Section = std::span<const std::uint8_t>;
using Blocked = std::function<bool(const render::Vec3& from, const render::Vec3& to)>;

// The sun's glare: a sprite ("race/glare.img") drawn over the sun's place in the view, dimmed
// by the visibility the caller measured.
class SunGlare {
public:
    SunParams params;
    std::unique_ptr<render::SpriteTexture> sprite = std::make_unique<render::SpriteTexture>();

    // A second load keeps an existing sprite and refreshes only the parameters. pack: the
    // texture pack whose pictures replace the console's (null for none).
    void load(const Vfs& vfs, SDL_Renderer* renderer, render::GpuContext* gpu, Section env,
              const texture_pack::Pack* pack = nullptr);
    bool loaded() const { return sprite && (sprite->sdl_texture || sprite->gpu_texture); }

    void add(render::ScreenBatch& batch, const SDL_FRect& view, const render::Mat4& view_matrix,
             const render::Frustum& frustum, float visibility) const;
    void draw(SDL_Renderer* renderer, const SDL_FRect& view, const render::Mat4& view_matrix,
              const render::Frustum& frustum, float visibility) const;

    // Adds the sprite the glare draws with (what load makes from the picture).
    static void add_glare(render::ScreenBatch& batch, const render::SpriteTexture& sprite, const SunParams& params,
                          const SDL_FRect& view, const render::Mat4& view_matrix, const render::Frustum& frustum,
                          float visibility);
};

// A small bright disc 10 units from the eye toward the sun, drawn twice over itself.
class SunDisc {
public:
    std::unique_ptr<render::GpuModel> model;
    render::Vec3 direction;
    float size = 0.0f;

    // The "sun_disc" model: empty without a sun or a disc size.
    static scene::Model build(const SunParams& params);
    // Builds and, with a context, uploads the model; without one nothing is drawn.
    void load(render::GpuContext* gpu, const SunParams& params);
    bool loaded() const { return model != nullptr; }
    void add_items(std::vector<render::DrawItem>& items, const render::Vec3& eye, const render::Vec3& axis_x,
                   const render::Vec3& axis_y) const;
    static render::Mat4 transform(const render::Vec3& position, const render::Vec3& direction, float size,
                                  const render::Vec3& axis_x, const render::Vec3& axis_y);
};

struct Lamp {
    std::int32_t style = 0; // 0 to 7
    render::Vec3 position;
    render::Vec3 direction;
    float phase = 0.0f;
};

struct LampStyle {
    std::array<float, 3> color{};
    float intensity = 0.0f;
    float glow_size = 0.0f;
    float halo_radius = 0.0f;
    float halo_strength = 0.0f;
    float facing_power = 0.0f;
    std::array<float, 3> falloff{}; // c0, c1, c2
    float max_distance = 0.0f;
    float extra = 0.0f;
    float blink_period = 0.0f;
};

// The visible fraction 0 to 1 of a point at the screen position and distance, from nine
// lines of sight around it; five clear give 1.
float box_visibility(float sx, float sy, float distance, const SDL_FRect& view, const render::Frustum& frustum,
                     const render::Mat4& view_matrix, const render::Vec3& eye, const Blocked& blocked);
// The rectangle (x - half_width, y - half_height, 2 half_width, 2 half_height), alpha 1.
void add_sprite(render::ScreenBatch& batch, const render::SpriteTexture& sprite, float x, float y, float half_width,
                float half_height, const float* rgb);
// The built-in glow sprite's 128 x 128 texels, row-major: white, alpha in the top byte.
std::vector<std::uint32_t> glow_sprite_pixels();
bool make_sprite(render::SpriteTexture& sprite, SDL_Renderer* renderer, render::GpuContext* gpu);

// The roadside lamps' glows: lamps from the lamp file, eight styles from the environment, the
// visibility table choosing lists by the eye's place, and the course's flare meshes (else the
// built-in glow sprite).
class LampGlows {
public:
    static constexpr std::size_t kMaxLamps = 100;

    std::vector<std::vector<Lamp>> lists;
    std::size_t lamp_count = 0;
    std::array<LampStyle, 8> styles{};
    course::Visibility visibility;
    Flare flare;
    std::unique_ptr<render::SpriteTexture> sprite = std::make_unique<render::SpriteTexture>();
    double clock = 0.0; // seconds; the owner advances it

    // lamps, env0, visibility and flare sections. Clears earlier contents; returns the lamp
    // count. Reads past a section raise torv::FormatError.
    std::size_t load(SDL_Renderer* renderer, render::GpuContext* gpu, Section lamps, Section env, Section visibility,
                     Section flare);
    std::size_t count() const { return lamp_count; }

    // projection: null when the batch is drawn without depth.
    void add(render::ScreenBatch& batch, const SDL_FRect& view, const render::Mat4& view_matrix,
             const render::Vec3& eye, const render::Frustum& frustum, const Blocked& blocked,
             const render::Mat4* projection) const;
    void draw(SDL_Renderer* renderer, const SDL_FRect& view, const render::Mat4& view_matrix, const render::Vec3& eye,
              const render::Frustum& frustum, const Blocked& blocked) const;
};

// The glows and halos of the cars' own lamps: the look from the environment section (bit 15),
// the course's flare meshes or else the built-in glow sprite. A course loads one set lit as its
// environment says and, on an unlit course, a lit variant for the cars that carry lit lamps.
class CarLampGlows {
public:
    static constexpr std::size_t kMaxLamps = 100;
    static constexpr std::size_t kEnvBytes = 2588;

    struct Car {
        const CarLampSet* lamps = nullptr;
        render::Mat4 body; // car space to world
        float level = 0.0f;
        bool lit = false;
    };
    struct Look {
        std::array<float, 3> color{};
        float intensity = 0.0f;
        float glow_size = 0.0f; // the file value times 8
        float halo_size = 0.0f;
        float halo_strength = 0.0f;
        std::array<float, 3> falloff{}; // c0, c1, c2
        float max_distance = 0.0f;
    };

    bool enabled = false;
    Look look;
    Flare flare;
    std::unique_ptr<render::SpriteTexture> sprite = std::make_unique<render::SpriteTexture>();

    bool load(SDL_Renderer* renderer, render::GpuContext* gpu, Section env, Section flare);
    bool loaded() const { return enabled; }

    void add(render::ScreenBatch& batch, const SDL_FRect& view, const render::Mat4& view_matrix,
             const render::Vec3& eye, const render::Frustum& frustum, const std::vector<Car>& cars,
             const Blocked& blocked, const render::Mat4* projection) const;
    void draw(SDL_Renderer* renderer, const SDL_FRect& view, const render::Mat4& view_matrix, const render::Vec3& eye,
              const render::Frustum& frustum, const std::vector<Car>& cars, const Blocked& blocked) const;

    // The 2 x 2 matrix that stretches a bar lamp's halo disc along its on-screen axis.
    static std::array<float, 4> bar_halo(float ax, float ay, float size_a, float size_b, float halo_size);
};

} // namespace torv::race
