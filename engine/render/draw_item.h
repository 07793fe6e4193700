#pragma once

#include "engine/render/render_math.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <vector>

// What a 3D view is asked to draw: a list of draw items and one set of draw options. Plain
// values owned by the caller; a view reads them during one call and keeps nothing.
namespace torv::render {

class GpuModel;
class ScreenBatch;

// Primitive flag bits (torv::scene::Primitive::flags) as the renderer reads them.
namespace prim {
inline constexpr std::uint32_t kAlphaBlend = 0x1;        // blend 1
inline constexpr std::uint32_t kAdditive = 0x2;          // blend 2 (blend 4 with 0x1000 for dest_alpha items)
inline constexpr std::uint32_t kAlphaTest = 0x4;         // the primitive's reference, or the view's below 0
inline constexpr std::uint32_t kItemCull = 0x8;          // culling from the item's cull_back
inline constexpr std::uint32_t kEnvMapped = 0x10;
inline constexpr std::uint32_t kUnlit = 0x20;
inline constexpr std::uint32_t kNoDepthWrite = 0x40;
inline constexpr std::uint32_t kTwoPassAlpha = 0x100;    // with 0x4: tested texels opaque, the rest blended after
inline constexpr std::uint32_t kMultiply = 0x200;        // blend 3
inline constexpr std::uint32_t kAlphaOnly = 0x400;       // dest_alpha items only, writing alpha only
inline constexpr std::uint32_t kNoAlphaKey = 0x800;      // never takes the alpha key 1
inline constexpr std::uint32_t kDestAlphaAdd = 0x1000;
inline constexpr std::uint32_t kDoubleColor = 0x2000;    // vertex colours times 1.9921875
inline constexpr std::uint32_t kDepthOnly = 0x4000;
inline constexpr std::uint32_t kOpaqueDiscard = 0x8000;  // reflection-only: alpha above 0.996078431 discarded
inline constexpr std::uint32_t kHideMarked = 0x10000;
inline constexpr std::uint32_t kDepthBias = 0x20000;
inline constexpr std::uint32_t kClampU = 0x40000;
inline constexpr std::uint32_t kClampV = 0x80000;
// Any of these makes a primitive translucent for the draw order.
inline constexpr std::uint32_t kTranslucentMask = 0x4603;
} // namespace prim

struct ItemLights {
    std::int32_t count = 0;  // 0 to 4; below 1 no directional light
    std::array<float, 3> ambient{};
    std::array<std::array<float, 3>, 4> dir{};  // need not be unit length
    std::array<std::array<float, 3>, 4> diffuse{};
    std::array<std::array<float, 3>, 4> specular{};
};

struct DrawItem {
    const GpuModel* gpu_model = nullptr;
    Mat4 transform;
    std::int32_t lod = 0;  // -1 every level, -2 DrawOptions::lod
    std::uint8_t pinned = 0;
    std::uint8_t backdrop = 0;
    float cull_distance = -1.0f;  // below 0 the view's, 0 none
    float opacity = 1.0f;
    float brightness = 1.0f;
    std::uint8_t sphere_env = 0;
    float ambient_scale = 1.0f;
    float diffuse_scale = 1.0f;
    float specular_scale = 1.0f;
    float reflection_scale = 1.0f;
    // Times the item's colour and alpha; blending and draw order still follow `opacity` alone.
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    const ItemLights* lights = nullptr;
    std::uint8_t group = 0;
    std::uint8_t group_continues = 0;
    std::uint8_t reset_depth = 0;
    std::uint8_t dest_alpha = 0;
    float size_scale = 1.0f;
    float extra_scale = 1.0f;  // the product with size_scale is at least 0.000001
    float glow = 0.0f;
    SDL_GPUTexture* texture_override = nullptr;
    std::uint8_t fx_program = 0;
    std::uint8_t alpha_blend = 0;  // 1 blend 5, other non-zero values blend 4
    std::uint8_t cull_back = 0;
    std::uint8_t hide_marked = 0;
    std::uint8_t after_scene = 0;
    std::int32_t color_scale = 128;  // 1/128 units, 0 to 255
    std::uint8_t wheel_blur = 0;
    float wheel_blur_amount = 0.0f;
    float alpha_ref_override = -1.0f;
    std::array<float, 4> wheel_steps{};
    float spin = 0.0f;  // radians a frame about the item's x axis
    std::uint8_t spin_mask = 0;
    std::uint8_t no_fog = 0;
    std::uint8_t drop_far = 0;
    std::uint8_t guard_clip = 0;
    const std::vector<std::uint16_t>* parts = nullptr;  // node numbers; null draws every mesh
    float fade = 1.0f;  // below 1 dithered away, sent as at least 0.001
};

struct DrawOptions {
    struct PostGrade {
        std::uint8_t enabled = 0;
        float black = 0.0f;
        float white = 1.0f;
        std::array<float, 3> curve{0.5f, 0.5f, 0.5f};
        float saturation = 1.0f;
        std::uint8_t table_enabled = 0;
        std::array<std::array<std::uint8_t, 3>, 256> table{};
    };

    struct DepthOfField {
        std::uint8_t enabled = 0;
        std::uint8_t console_levels = 0;
        float f_number = 10.0f;
        float film_height = 35.0f;  // millimetres
        float focus = 10.0f;        // runs only above 0
        float far = 1000.0f;
    };

    std::uint8_t wireframe = 0;  // 0 off, 1 outlines, 2 outlines and only pinned items solid
    std::int32_t lod = 0;
    std::uint8_t cull_value = 0;
    std::uint8_t cull_forced = 0;
    std::array<float, 4> clear_color{0.1f, 0.11f, 0.14f, 1.0f};
    float view_alpha = 1.0f;
    std::uint8_t alpha_cut = 0;
    std::array<float, 3> light_dir{0.45f, 0.8f, 0.4f};
    float ambient_level = 0.35f;
    float alpha_ref = 0.5f;
    float alpha_ref_blended = 0.02f;
    float env_amount = 0.35f;
    float reflection_amount = 0.4f;
    std::uint8_t lighting = 0;
    float sheen_lift = 2.0f;
    std::array<float, 3> ambient{0.3f, 0.3f, 0.3f};
    std::array<float, 3> diffuse{1.0f, 1.0f, 1.0f};
    std::array<float, 3> specular{0.7f, 0.7f, 0.7f};
    std::int32_t extra_lights = 0;  // 0 to 3
    std::array<std::array<float, 3>, 3> extra_dir{};
    std::array<std::array<float, 3>, 3> extra_diffuse{};
    std::array<std::array<float, 3>, 3> extra_specular{};
    std::array<float, 3> env_sky{0.35f, 0.55f, 0.85f};
    std::array<float, 3> env_horizon{0.75f, 0.78f, 0.82f};
    std::array<float, 3> env_ground{0.18f, 0.17f, 0.16f};
    float fresnel = 0.0f;
    SDL_GPUTexture* env_cube = nullptr;
    std::uint8_t env_cube_bent = 0;
    float pano_scale = 4.0f;
    float pano_offset = 0.25f;
    SDL_GPUTexture* env_sphere = nullptr;
    Mat4 sphere_view{{}};
    std::uint8_t use_sphere_view = 0;
    std::uint8_t color16 = 0;
    float brightness = 1.0f;
    std::uint8_t mirror = 0;
    float near_guard = 0.0f;
    float far = 0.0f;
    std::array<float, 4> flat_color{0.55f, 0.95f, 0.55f, 1.0f};
    std::uint8_t frustum_cull = 0;
    float cull_distance = 0.0f;
    std::uint8_t sort_translucent = 0;
    std::uint8_t fog_on = 0;
    std::array<float, 3> fog_color{0.7f, 0.75f, 0.8f};
    float fog_start = 300.0f;
    float fog_end = 2000.0f;
    float fog_amount = 1.0f;
    std::uint8_t vertex_fog = 0;
    PostGrade grade;
    std::uint8_t trail_shift = 0;
    float trail_older = 0.0f;
    float trail_previous = 0.0f;
    std::uint8_t trail_keep = 0;
    std::uint8_t streak = 0;
    std::uint8_t streak_symmetric = 0;
    float streak_threshold = 0.0f;
    float streak_length = 0.0f;
    float streak_gain = 1.0f;
    float streak_weight = 0.0f;
    std::array<float, 2> streak_dir{};
    std::int32_t streak_taps = 1;
    DepthOfField dof;
    ScreenBatch* screen_under = nullptr;
    ScreenBatch* screen_after = nullptr;
    ScreenBatch* screen_post = nullptr;
    std::int32_t fixed_width = 0;
    std::int32_t fixed_height = 0;
    std::uint8_t nearest = 0;
    std::uint8_t no_supersample = 0;
    // A glow laid over the scene before the after-scene items: the part of the picture above
    // a, averaged over a points x points grid reaching radius (a share of the frame's diagonal)
    // around each pixel and shifted by steps (shares of the diagonal), times sum and gain.
    struct GlowFilter {
        std::uint8_t enabled = 0;
        float a = 0.0f;
        float radius = 0.0f; // share of the picture's diagonal
        std::int32_t points = 0; // per side of a square grid
        float sum = 0.0f;
        float gain = 0.0f;
        std::array<float, 2> steps{};
    };
    GlowFilter glow;
    std::uint64_t lens_value = 0;      // a photo lens's last value, unchanged
};

} // namespace torv::render
