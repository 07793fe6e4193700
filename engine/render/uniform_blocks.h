#pragma once

#include "engine/scene/scene.h"
#include "engine/render/draw_item.h"
#include "engine/render/render_math.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The CPU forms of the three std140 uniform blocks that every model and post program shares
// (shaders/vertex_blocks.glsl, shaders/fragment_blocks.glsl): vertex slots 0 and 1, fragment
// slot 0. Filled as plain structures and pushed byte for byte.
namespace torv::render {

using Vec4 = std::array<float, 4>;

struct VertexUniforms {
    Mat4 mvp;
    Mat4 model;
    Mat4 normal_mat;  // upper 3x3 used
    Vec4 view_z{};    // the view matrix's third row
    Vec4 fog{};       // fog_start, fog_amount, vertex fog, near guard distance
    Vec4 far_clip{};  // x the item's far distance
    Vec4 spin_axis{};
    Vec4 spin_pivot{};
    // Always 0: the shaders read the uniforms that decide branches at this offset.
    std::array<std::int32_t, 4> indirect{};
};

struct VertexLighting {
    Vec4 eye_dir{};  // w: 3 sphere and 4 panorama reflection, 2 sheen, 1 vertex lighting, 0 none
    std::array<Vec4, 4> light_dir{};
    std::array<Vec4, 4> light_diffuse{};
    std::array<Vec4, 4> light_specular{};
    Vec4 light_ambient{};
    Vec4 mat_ambient{};
    Vec4 mat_diffuse{};
    Vec4 mat_specular{};
    Vec4 mat_emission{};
    std::array<Vec4, 3> env_rows{};
    Vec4 env_c0{};
    Vec4 env_c1{};
    Vec4 env_pano{};
    Vec4 vertex_color{};
};

struct FragmentUniforms {
    Vec4 light_dir{};
    Vec4 camera_pos{};
    Vec4 params{};  // alpha reference, unlit, reflection amount, shading mode
    Vec4 flat_color{};
    Vec4 fog_color{};
    Vec4 fog_params{};
    Vec4 tint{};
    Vec4 view_row0{};
    Vec4 view_row1{};
    Vec4 grade{};
    Vec4 grade2{};
    Vec4 light_ambient{};
    Vec4 light_diffuse{};
    Vec4 env_sky{};
    Vec4 env_horizon{};
    Vec4 env_ground{};
    Vec4 light_specular{};
    Vec4 mat_ambient{};
    Vec4 mat_diffuse{};
    Vec4 mat_specular{};
    Vec4 mat_emission{};
    Vec4 light2_dir{};
    Vec4 light2_diffuse{};
    Vec4 light2_specular{};
    Vec4 light3_dir{};
    Vec4 light3_diffuse{};
    Vec4 light3_specular{};
    Vec4 light4_dir{};
    Vec4 light4_diffuse{};
    Vec4 light4_specular{};
    Vec4 env_c0{};
    Vec4 env_c1{};
    Vec4 output_mode{};  // 16-bit colour, screen-linear colours, fx program, opaque discard
    Vec4 wheel_blur{};   // mode, amount, fade, spin copy weight
    Vec4 wheel_steps{};
    Vec4 uv_region{};
    Vec4 picture{};
    // Always 0: the shaders read the uniforms that decide branches at this offset.
    std::array<std::int32_t, 4> indirect{};
};

static_assert(sizeof(Mat4) == 64);
static_assert(sizeof(VertexUniforms) == 288);
static_assert(sizeof(VertexLighting) == 400);
static_assert(sizeof(FragmentUniforms) == 608);
static_assert(offsetof(VertexUniforms, spin_pivot) == 256);
static_assert(offsetof(VertexLighting, vertex_color) == 384);
static_assert(offsetof(FragmentUniforms, picture) == 576);

// Shading modes (FragmentUniforms::params.w).
inline constexpr float kShadeGeneral = 0.0f;
inline constexpr float kShadeFlat = 1.0f;
inline constexpr float kShadeSheen = 2.0f;
inline constexpr float kShadeReflection = 3.0f;
inline constexpr float kShadeSphere = 4.0f;
inline constexpr float kShadePost = 5.0f;

// Whether a primitive shades by reflection only (shading mode 3): environment mapped with
// flag 0x2 (flags 0x12), and untextured or unlit.
bool reflection_only(const scene::Primitive& primitive, bool textured);

// The exponent of a material's shininess: 4 below 6, 8 below 12, else 16.
float specular_exponent(float shininess);

// X of the picture term: 128 for a brightness of 1, else floor(brightness × 128) limited to
// 255 and raised to 128 below 129.
std::int32_t picture_multiplier(float brightness);

// picture.x and picture.y for multiplier x, the item's colour scale w (clamped to 0..255) and
// whether the draw blends additively (blends 2 and 4).
std::array<float, 2> picture_term(std::int32_t x, std::int32_t w, bool additive);

// The sheen of the vertex stage for one vertex as bytes, red in bits 0-7: each channel
// floor(light specular × material specular × 128 × lighting scale × c^exponent) with its
// truncating remainder by 256, as the console wraps it.
std::uint32_t sheen_vertex_bytes(const scene::Material& material, Vec3 light_dir,
                                 std::array<float, 3> light_specular, Vec3 eye, Vec3 position, Vec3 normal);

// Encoding kinds of a primitive draw.
enum class DrawKind : int {
    Ordinary = 0,
    AlphaFirstPass = 1,       // two-pass alpha test: texels above the reference, depth written
    AlphaSecondPass = 2,      // texels at or below it (reference raised by 2), no depth writes
    ReflectionFirstPass = 3,  // two-stage reflection primitive
    ReflectionSecondPass = 4,
};

// What one primitive draw brings to the fragment block besides the frame.
struct PrimitiveDraw {
    const DrawItem* item = nullptr;
    const DrawOptions* options = nullptr;
    const scene::Primitive* primitive = nullptr;
    bool textured = false;       // the primitive's texture or the item's override is bound
    DrawKind kind = DrawKind::Ordinary;
    std::uint8_t blend = 0;      // the pipeline key's blend (0 opaque, 1-5)
    bool clip_stream_ready = false;
    bool spin_mask_pass = false;
    float spin_weight = 0.0f;    // the spin copy weight; 0 without copies
};

// The fields of the fragment block that change per item and primitive: parameters and
// shading mode, fog colour, tint, lights (the item's own or the view's, scaled by the item),
// material, reflection colours, output flags, fade, texture region and picture term. The
// frame's fields (eye, flat colour, fog parameters, view rows, environment, grade, 16-bit
// output) are left as they are.
void fill_primitive_fragment(FragmentUniforms& fu, const PrimitiveDraw& draw);

} // namespace torv::render
