#pragma once

#include "engine/render/draw_item.h"
#include "engine/render/gpu_model.h"
#include "engine/render/pipeline.h"
#include "engine/render/render_math.h"
#include "engine/render/uniform_blocks.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The CPU side of encoding a list of draw items: placing and culling meshes, the far drop,
// the draw order (backdrops, the opaque walk with groups and depth resets, the translucent
// list) and the pipeline key of every primitive draw. Pure functions over the caller's
// values; the view turns their result into GPU commands.
namespace torv::render {

using FrustumPlanes = std::array<std::array<float, 4>, 6>;

// Which items one encoding takes (items without a model or buffers are never taken).
enum class ItemsKind : int {
    all = 0,          // every item but spin_mask ones
    scene = 1,        // neither after_scene nor spin_mask
    after_scene = 2,  // after_scene, not spin_mask
    spin_mask = 3,    // spin_mask, not after_scene; only with the fx and copy programs
};

// A mesh placed in the world for culling.
struct Placed {
    Mat4 world;
    Vec3 center;
    float radius = 0.0f;
    float distance = 0.0f;
};

// One drawn mesh, in collection order.
struct Visible {
    const DrawItem* item = nullptr;
    const MeshInfo* mesh = nullptr;
    Mat4 world;
    float distance = 0.0f;
    std::int32_t copies = 0;  // spin copies, 0 for none
    float copy_weight = 0.0f;
};

// One screen area needing spin blur: the rectangle in normalised device coordinates
// (x0, y0, x1, y1), the largest sweep in pixels and the level (1, 2 or 4).
struct SpinRect {
    const DrawItem* item = nullptr;
    std::array<float, 4> rect{};
    float sweep = 0.0f;
    std::int32_t level = 1;
};

struct EncodeCounters {
    std::int32_t visible = 0;
    std::int32_t culled = 0;
    std::int32_t draw_calls = 0;
    std::uint64_t triangles = 0;
};

// left, right, bottom, top, near, far; each normalised by its first three components.
FrustumPlanes frustum_planes(const Mat4& view_projection);

// The size factor of an item: size_scale × extra_scale, at least 0.000001.
float item_size_factor(const DrawItem& item);
// The far distance of an item: 0 for none.
float item_far(const DrawItem& item, const DrawOptions& options);
// The level an item draws: its lod, or the options' for -2.
std::int32_t resolved_lod(const DrawItem& item, const DrawOptions& options);

Placed place_mesh(const DrawItem& item, const MeshInfo& mesh, Vec3 eye);
// Depth of a point in front of the eye along the view direction.
float view_depth(const Mat4& view, Vec3 point);
bool culled(const DrawItem& item, const Placed& placed, const DrawOptions& options, const FrustumPlanes& planes,
            const Mat4& view);

bool item_taken(const DrawItem& item, ItemsKind kind, bool fx_programs);
bool two_stage_reflection(const scene::Primitive& primitive);

// Collects the visibles of the items in list order and counts visible and culled meshes.
// spin_samples: the sample count for spin copies, 0 when the fx and copy programs are missing.
// half_width: the frame's half-width in pixels, known (above 0) only in the frame's scene and
// spin-mask passes; then spinning meshes get more copies by their size on screen and their
// screen areas go to spin_rects (when given).
std::vector<Visible> collect_visibles(std::span<const DrawItem> items, const DrawOptions& options,
                                      const Mat4& view, const Mat4& projection, Vec3 eye, ItemsKind kind,
                                      std::int32_t spin_samples, EncodeCounters& counters,
                                      float half_width = 0.0f, std::vector<SpinRect>* spin_rects = nullptr);

// One step of the draw order.
struct DrawStep {
    enum class Type : std::uint8_t { primitive, depth_reset, wireframe };
    Type type = Type::primitive;
    std::uint32_t visible = 0;
    std::uint32_t primitive = 0;
    DrawKind kind = DrawKind::Ordinary;
};

// The order in which the visibles' primitives are drawn, the depth resets between groups
// (only when quad_ready) and the wireframe overlay's meshes.
std::vector<DrawStep> plan_draws(std::span<const Visible> visibles, const DrawOptions& options, bool quad_ready);

// Primitives the spin mask pass leaves out: additive, multiplying, alpha-only and depth-only.
inline constexpr std::uint32_t kSpinMaskSkipped = prim::kAdditive | prim::kMultiply | prim::kAlphaOnly | prim::kDepthOnly;

// What the pipeline key of one primitive draw depends on besides the item and options.
struct KeyContext {
    DrawKind kind = DrawKind::Ordinary;
    bool has_copies = false;
    bool spin_mask_pass = false;
    bool texture_exists = false;  // the primitive's texture slot has a texture
};

// The texture slot a primitive samples from its model, or null (no texture, a slot past the
// model's list, or a slot without a texture). An item's override texture is not looked at.
const GpuModel::TextureSlot* primitive_slot(const DrawItem& item, const scene::Primitive& primitive);

// The key of one primitive draw, or none when the primitive is not drawn (an alpha-only
// primitive of an item without dest_alpha). Sets *dest_alpha_written when the draw writes
// destination alpha into a view that does not keep alpha.
std::optional<PipelineKey> primitive_key(const DrawItem& item, const DrawOptions& options,
                                         const scene::Primitive& primitive, const KeyContext& context,
                                         bool* dest_alpha_written = nullptr);

// Every pipeline key that encoding the items with the options can bind, wherever the camera
// stands: every mesh of every level (part lists, levels and culling are not looked at), both
// passes of two-pass primitives, guard-band pieces, spin copies with and without the copies,
// the spin mask (with the fx and copy programs), depth resets and the wireframe overlay.
// `may_fade`: the items may also be drawn with an opacity below 1 (and those below 1 at full).
void add_draw_keys(std::span<const DrawItem> items, const DrawOptions& options, bool fx_programs, bool may_fade,
                   PipelineKeySet& keys);

} // namespace torv::render
