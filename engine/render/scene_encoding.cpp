/*
 * Decides on the CPU what a pass draws, in which order and with which pipeline state, without
 * issuing a GPU command. collect_visibles places the meshes of the items a pass takes, culls them
 * by bounding sphere and sets the copy counts of spinning ones. plan_draws then orders that list
 * into steps that refer to it by index, so the list must not change while the steps are in use.
 * primitive_key maps one primitive and its draw kind to a pipeline key, and add_draw_keys runs it
 * over the forms an item can take to gather keys without a view. Visibles hold pointers to the
 * items and their meshes, which must outlive them.
 */
#include "engine/render/scene_encoding.h"

#include <algorithm>
#include <cmath>

namespace torv::render {

namespace {

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// The lengths of the first three columns are the scales along the local axes. Scales of 1, 2 and 3
// give 3, so a sphere radius multiplied by the result still reaches along the most stretched axis.
float largest_axis(const Mat4& m) {
    float largest = 0.0f;
    for (int c = 0; c < 3; ++c) largest = std::max(largest, length3(m.at(0, c), m.at(1, c), m.at(2, c)));
    return largest;
}

// Guards the code below that dereferences gpu_model unchecked, such as for_each_mesh and
// primitive_slot; run it first on each item.
bool item_ready(const DrawItem& item) {
    const GpuModel* model = item.gpu_model;
    return model && model->vertex_buffer && model->index_buffer;
}

// Calls f(mesh) for every mesh of the item's parts (or all meshes) at the given level.
template <typename F> void for_each_mesh(const DrawItem& item, std::int32_t lod, F&& f) {
    const GpuModel& model = *item.gpu_model;
    auto visit = [&](const MeshInfo& mesh) {
        // A negative level visits the meshes of all levels.
        if (lod < 0 || mesh.lod == lod) f(mesh);
    };
    // A part list that is set but empty visits nothing, whereas an unset one visits the whole
    // model. Indices outside the mesh array are skipped.
    if (item.parts) {
        for (std::uint16_t node : *item.parts) {
            for (std::int32_t index : model.node_mesh_list(node)) {
                if (index >= 0 && static_cast<std::size_t>(index) < model.meshes.size()) {
                    visit(model.meshes[static_cast<std::size_t>(index)]);
                }
            }
        }
    } else {
        for (const MeshInfo& mesh : model.meshes) visit(mesh);
    }
}

bool any_flag(const scene::Primitive& p, std::uint32_t mask) { return (p.flags & mask) != 0; }
bool all_flags(const scene::Primitive& p, std::uint32_t mask) { return (p.flags & mask) == mask; }

// True exactly when add_translucent would push at least one step for this visible, so the sorted
// list holds no entries without draws.
bool translucent_visible(const Visible& v) {
    if (v.mesh->primitives.empty()) return false;
    if (v.item->opacity < 1.0f) return true;
    return std::any_of(v.mesh->primitives.begin(), v.mesh->primitives.end(),
                       [](const scene::Primitive& p) { return any_flag(p, prim::kTranslucentMask); });
}

// The translucent draws of one visible: the kind of each primitive drawn after the opaque walk.
void add_translucent(std::vector<DrawStep>& steps, const Visible& v, std::uint32_t index) {
    const bool translucent_item = v.item->opacity < 1.0f;
    for (std::size_t p = 0; p < v.mesh->primitives.size(); ++p) {
        const scene::Primitive& primitive = v.mesh->primitives[p];
        if (!translucent_item && !any_flag(primitive, prim::kTranslucentMask)) continue;
        DrawKind kind = DrawKind::Ordinary;
        // The opaque walk leaves out a faded item entirely, so its primitives are drawn once here,
        // as Ordinary. Only primitives of a full-opacity item had a first pass that needs its
        // second. The tests run in the same order as in plan_draws so that both halves agree on
        // the kind.
        if (!translucent_item) {
            if (all_flags(primitive, prim::kTwoPassAlpha | prim::kAlphaTest)) {
                kind = DrawKind::AlphaSecondPass;
            } else if (two_stage_reflection(primitive)) {
                kind = DrawKind::ReflectionSecondPass;
            }
        }
        steps.push_back({DrawStep::Type::primitive, index, static_cast<std::uint32_t>(p), kind});
    }
}

} // namespace

// Derives the planes from the clip conditions -w <= x <= w, -w <= y <= w and 0 <= z <= w. Each is
// a sum or difference of matrix rows, positive on the inner side. The near plane is row 2 alone
// because clip depth starts at 0, not at -w.
FrustumPlanes frustum_planes(const Mat4& vp) {
    auto row = [&](int r) { return std::array<float, 4>{vp.at(r, 0), vp.at(r, 1), vp.at(r, 2), vp.at(r, 3)}; };
    const auto r0 = row(0);
    const auto r1 = row(1);
    const auto r2 = row(2);
    const auto r3 = row(3);
    FrustumPlanes planes{};
    for (std::size_t i = 0; i < 4; ++i) {
        planes[0][i] = r3[i] + r0[i];
        planes[1][i] = r3[i] - r0[i];
        planes[2][i] = r3[i] + r1[i];
        planes[3][i] = r3[i] - r1[i];
        planes[4][i] = r2[i];
        planes[5][i] = r3[i] - r2[i];
    }
    // Unit normals turn a plane's value into a world distance, which culled compares with a
    // radius. A plane with a zero normal is left as it is, to avoid dividing by zero.
    for (auto& plane : planes) {
        float length = length3(plane[0], plane[1], plane[2]);
        if (length > 0.0f) {
            for (float& value : plane) value /= length;
        }
    }
    return planes;
}

// The floor keeps the result usable as a divisor: zero, negative and NaN products all become
// 0.000001.
float item_size_factor(const DrawItem& item) {
    float factor = item.size_scale * item.extra_scale;
    return factor >= 0.000001f ? factor : 0.000001f;
}

// Returns 0 for "no limit". Otherwise the view's far distance shrinks as the item's factor grows:
// far 100 with a factor of 2 gives 50.
float item_far(const DrawItem& item, const DrawOptions& options) {
    if (!(options.far > 0.0f) || item.pinned || item.backdrop) return 0.0f;
    return options.far / item_size_factor(item);
}

// Only -2 defers to the view's level. Other negative values pass through and make for_each_mesh
// visit all levels.
std::int32_t resolved_lod(const DrawItem& item, const DrawOptions& options) {
    return item.lod == -2 ? options.lod : item.lod;
}

Placed place_mesh(const DrawItem& item, const MeshInfo& mesh, Vec3 eye) {
    Placed placed;
    placed.world = item.transform * mesh.node_matrix;
    placed.center = placed.world.transform_point({mesh.sphere.center[0], mesh.sphere.center[1], mesh.sphere.center[2]});
    placed.radius = mesh.sphere.radius * largest_axis(placed.world);
    placed.distance = length3(placed.center.x - eye.x, placed.center.y - eye.y, placed.center.z - eye.z);
    return placed;
}

// The view looks down its negative z axis, so the sign is turned to make depth positive in front
// of the eye.
float view_depth(const Mat4& view, Vec3 p) {
    return -(view.at(2, 0) * p.x + view.at(2, 1) * p.y + view.at(2, 2) * p.z + view.at(2, 3));
}

// Each test drops a mesh only when its whole sphere is out, so one that straddles a limit stays.
// With a cull distance of 100, a centre at 108 and a radius of 10, the nearest point is at 98 and
// the mesh is kept.
bool culled(const DrawItem& item, const Placed& placed, const DrawOptions& options, const FrustumPlanes& planes,
            const Mat4& view) {
    if (item.pinned || item.backdrop) return false;
    // A negative distance on the item defers to the view's; zero turns the distance test off for
    // that item.
    const float cull_distance = item.cull_distance < 0.0f ? options.cull_distance : item.cull_distance;
    if (cull_distance > 0.0f && cull_distance < placed.distance - placed.radius) return true;
    // Unlike the cull distance, which is measured from the eye in a straight line, this limit
    // applies to depth along the view axis.
    const float far = item_far(item, options);
    if (far > 0.0f && far < view_depth(view, placed.center) - placed.radius) return true;
    if (options.frustum_cull) {
        for (const auto& plane : planes) {
            float d = plane[0] * placed.center.x + plane[1] * placed.center.y + plane[2] * placed.center.z + plane[3];
            if (d < -placed.radius) return true;
        }
    }
    return false;
}

// Spin-mask items are taken by the spin_mask kind alone, even where the kind is "all", and only
// with the fx programs present. One that is also marked after_scene is taken by no kind.
bool item_taken(const DrawItem& item, ItemsKind kind, bool fx_programs) {
    if (!item_ready(item)) return false;
    switch (kind) {
    case ItemsKind::all: return !item.spin_mask;
    case ItemsKind::scene: return !item.after_scene && !item.spin_mask;
    case ItemsKind::after_scene: return item.after_scene && !item.spin_mask;
    case ItemsKind::spin_mask: return item.spin_mask && !item.after_scene && fx_programs;
    }
    return false;
}

// All three bits of 0x32 must be set. A reference of 0 qualifies, but an alpha of 0 does not.
// plan_draws and add_translucent both ask here, which keeps the first and second reflection passes
// paired.
bool two_stage_reflection(const scene::Primitive& p) {
    return all_flags(p, 0x32) && p.reflection_alpha_ref >= 0.0f && p.reflection_alpha > 0.0f;
}

namespace {

// Picks the copy count from the projected size and sweep, then records the area covered. With 8
// samples, a projected radius of 60 and a spin of 1, the size is 40 and the sweep 60: 8 doubles to
// 16, then to 32, and stops because 40 < 64. The weight is then 4 and the level 2. The sample
// count must be above zero, since the ratio divides by it.
void spin_copies(Visible& v, const DrawItem& item, const Placed& placed, const Mat4& vp, const Mat4& projection,
                 std::int32_t samples, float half_width, std::vector<SpinRect>* spin_rects) {
    const Vec3 c = placed.center;
    auto clip = [&](int row) { return vp.at(row, 0) * c.x + vp.at(row, 1) * c.y + vp.at(row, 2) * c.z + vp.at(row, 3); };
    const float w = clip(3);
    const float r = placed.radius;
    const bool known = half_width > 0.0f;
    // Requires the whole sphere to lie in front of the eye by a small margin. This also keeps the
    // divisors w and w - r above zero below.
    const bool in_front = w - r > 0.001f;
    const float projected = (in_front && known) ? r * projection.at(0, 0) / w * half_width : 0.0f;
    const float sweep = std::fabs(item.spin) * projected;
    std::int32_t copies = samples;
    if (known) {
        const float size = std::min(projected / 1.5f, 64.0f);
        // Doubling needs both enough size and enough sweep, and ends at 16 times the samples. As
        // size is capped at 64, a count above 32 is not doubled.
        while (size >= 2.0f * static_cast<float>(copies) && copies < 16 * samples &&
               sweep > 1.5f * static_cast<float>(copies))
            copies *= 2;
    }
    const float ratio = static_cast<float>(copies) / static_cast<float>(samples);
    v.copies = copies;
    v.copy_weight = std::max(ratio, 1.0f);
    // The copy count and weight are already set here; only the screen area is left out when it
    // can't be computed or nobody collects it.
    if (!(in_front && known) || !spin_rects) return;
    const float cx = clip(0) / w;
    const float cy = clip(1) / w;
    // Dividing by the depth of the sphere's nearest point, not its centre, and adding a tenth
    // makes the rectangle generous. Its coordinates are normalized device coordinates, not pixels.
    const float hx = projection.at(0, 0) * 1.1f * r / (w - r);
    const float hy = projection.at(1, 1) * 1.1f * r / (w - r);
    // The ratio is a power of two, so 1 gives level 1, 2 and 4 give level 2, and 8 and 16 give
    // level 4.
    SpinRect rect{&item, {cx - hx, cy - hy, cx + hx, cy + hy}, sweep, ratio < 2.0f ? 1 : (ratio < 5.0f ? 2 : 4)};
    // Comparing with the last entry is enough because collect_visibles visits an item's meshes one
    // after another. The item ends up with one rectangle around all its meshes, with their largest
    // sweep and level.
    if (!spin_rects->empty() && spin_rects->back().item == &item) {
        SpinRect& last = spin_rects->back();
        last.rect = {std::min(last.rect[0], rect.rect[0]), std::min(last.rect[1], rect.rect[1]),
                     std::max(last.rect[2], rect.rect[2]), std::max(last.rect[3], rect.rect[3])};
        last.sweep = std::max(last.sweep, rect.sweep);
        last.level = std::max(last.level, rect.level);
    } else {
        spin_rects->push_back(rect);
    }
}

} // namespace

std::vector<Visible> collect_visibles(std::span<const DrawItem> items, const DrawOptions& options,
                                      const Mat4& view, const Mat4& projection, Vec3 eye, ItemsKind kind,
                                      std::int32_t spin_samples, EncodeCounters& counters, float half_width,
                                      std::vector<SpinRect>* spin_rects) {
    const Mat4 vp = projection * view;
    const FrustumPlanes planes = frustum_planes(vp);
    std::vector<Visible> visibles;
    for (const DrawItem& item : items) {
        // A sample count of 0 stands for missing fx programs, which excludes spin-mask items here
        // and spin copies below.
        if (!item_taken(item, kind, spin_samples > 0)) continue;
        const std::int32_t lod = resolved_lod(item, options);
        // Drops the item as a whole when the far side of any one mesh passes the limit, where
        // culled waits for the near side. With a limit of 100, a depth of 95 and a radius of 10,
        // 105 is beyond and the item goes, though culled would keep that mesh at 85.
        if (item.drop_far && options.far > 0.0f && !item.pinned && !item.backdrop) {
            const float far = options.far / item_size_factor(item);
            bool beyond = false;
            for_each_mesh(item, lod, [&](const MeshInfo& mesh) {
                Placed placed = place_mesh(item, mesh, eye);
                if (far < placed.radius + view_depth(view, placed.center)) beyond = true;
            });
            if (beyond) {
                // Adds the model's full mesh count, whatever the level or part list would have
                // selected.
                counters.culled += static_cast<std::int32_t>(item.gpu_model->meshes.size());
                continue;
            }
        }
        for_each_mesh(item, lod, [&](const MeshInfo& mesh) {
            Placed placed = place_mesh(item, mesh, eye);
            if (culled(item, placed, options, planes, view)) {
                ++counters.culled;
                return;
            }
            ++counters.visible;
            Visible v;
            v.item = &item;
            v.mesh = &mesh;
            v.world = placed.world;
            v.distance = placed.distance;
            if (item.spin != 0.0f && spin_samples > 0) {
                spin_copies(v, item, placed, vp, projection, spin_samples, half_width, spin_rects);
            }
            visibles.push_back(v);
        });
    }
    return visibles;
}

// Emits backdrops first, then opaque primitives in item order with each group's translucent ones
// at the group's end, then ungrouped translucent primitives, and wireframes last. In wireframe
// mode 2 only pinned items keep their filled draws.
std::vector<DrawStep> plan_draws(std::span<const Visible> visibles, const DrawOptions& options, bool quad_ready) {
    std::vector<DrawStep> steps;
    const bool pinned_only = options.wireframe == 2;
    auto index_of = [](std::size_t i) { return static_cast<std::uint32_t>(i); };

    // Backdrops come before everything, and primitive_key turns their depth writes off, so later
    // draws are not hidden by them.
    if (!pinned_only) {
        for (std::size_t i = 0; i < visibles.size(); ++i) {
            if (!visibles[i].item->backdrop) continue;
            for (std::size_t p = 0; p < visibles[i].mesh->primitives.size(); ++p) {
                steps.push_back({DrawStep::Type::primitive, index_of(i), static_cast<std::uint32_t>(p), DrawKind::Ordinary});
            }
        }
    }

    // Meshes of one item belong together; across items, both must be grouped and the later one
    // must ask to continue. Only neighbours in the visible list are compared.
    auto continues = [](const DrawItem* previous, const DrawItem* next) {
        return previous == next || (previous->group && next->group && next->group_continues);
    };
    std::size_t group_start = 0;
    for (std::size_t i = 0; i < visibles.size(); ++i) {
        const Visible& v = visibles[i];
        if (i > 0 && !continues(visibles[i - 1].item, v.item)) group_start = i;
        // Kept as a flag instead of a continue, because a skipped visible can still be the last of
        // its group and must trigger the flush below.
        const bool skipped = v.item->backdrop || (pinned_only && !v.item->pinned);
        if (!skipped && v.item->opacity >= 1.0f) {
            for (std::size_t p = 0; p < v.mesh->primitives.size(); ++p) {
                const scene::Primitive& primitive = v.mesh->primitives[p];
                DrawKind kind;
                if (!any_flag(primitive, prim::kTranslucentMask)) {
                    kind = DrawKind::Ordinary;
                } else if (all_flags(primitive, prim::kTwoPassAlpha | prim::kAlphaTest)) {
                    kind = DrawKind::AlphaFirstPass;
                } else if (two_stage_reflection(primitive)) {
                    kind = DrawKind::ReflectionFirstPass;
                } else {
                    // Plain translucent primitives wait for add_translucent; only the two-pass
                    // kinds also draw something in this walk.
                    continue;
                }
                steps.push_back({DrawStep::Type::primitive, index_of(i), static_cast<std::uint32_t>(p), kind});
            }
        }
        const bool last_of_group = i + 1 == visibles.size() || !continues(v.item, visibles[i + 1].item);
        // A group's translucent draws go out before the next group's opaque ones, in list order
        // and unsorted. The depth reset must follow them, so that they are still tested against
        // their own group's depth. The last visible member's reset_depth decides, and the reset
        // needs the quad.
        if (v.item->group && last_of_group) {
            for (std::size_t g = group_start; g <= i; ++g) {
                const Visible& member = visibles[g];
                if (member.item->backdrop || (pinned_only && !member.item->pinned)) continue;
                add_translucent(steps, member, index_of(g));
            }
            if (v.item->reset_depth && quad_ready) steps.push_back({DrawStep::Type::depth_reset, index_of(i), 0, {}});
        }
    }

    std::vector<std::uint32_t> translucent;
    for (std::size_t i = 0; i < visibles.size(); ++i) {
        const Visible& v = visibles[i];
        if (v.item->backdrop || v.item->group || (pinned_only && !v.item->pinned)) continue;
        if (translucent_visible(v)) translucent.push_back(index_of(i));
    }
    if (options.sort_translucent) {
        // Farthest first, so that nearer surfaces blend over those behind them. The stable sort
        // keeps item order for equal distances, which stops such draws from swapping between
        // frames.
        std::stable_sort(translucent.begin(), translucent.end(), [&](std::uint32_t a, std::uint32_t b) {
            return visibles[a].distance > visibles[b].distance;
        });
    }
    for (std::uint32_t i : translucent) add_translucent(steps, visibles[i], i);

    if (options.wireframe != 0) {
        for (std::size_t i = 0; i < visibles.size(); ++i) {
            const Visible& v = visibles[i];
            if (v.item->pinned || v.item->backdrop || v.mesh->edge_count == 0) continue;
            steps.push_back({DrawStep::Type::wireframe, index_of(i), 0, {}});
        }
    }
    return steps;
}

// Returns no key when the primitive is not to be drawn. dest_alpha_written may be null; it is only
// ever set to true, so one flag can gather the result over many primitives.
std::optional<PipelineKey> primitive_key(const DrawItem& item, const DrawOptions& options,
                                         const scene::Primitive& primitive, const KeyContext& context,
                                         bool* dest_alpha_written) {
    const std::uint32_t flags = primitive.flags;
    PipelineKey key;
    if (flags & prim::kMultiply) {
        key.blend = 3;
    } else if (flags & prim::kAdditive) {
        key.blend = 2;
    } else if (flags & prim::kAlphaBlend) {
        key.blend = 1;
    }
    // An opaque primitive of a faded item must blend for its opacity to show. This comes before
    // the item's own alpha_blend choice, which therefore replaces this mode too.
    if (key.blend == 0 && item.opacity < 1.0f) key.blend = 1;
    if (key.blend != 0 && item.alpha_blend != 0) key.blend = item.alpha_blend == 1 ? 5 : 4;

    if (options.cull_forced) {
        key.cull = options.cull_value;
    } else {
        key.cull = (flags & prim::kItemCull) ? static_cast<std::uint8_t>(item.cull_back & 1) : 1;
    }
    // Mirroring reverses the winding, so modes 1 and 2 trade places (3 - 1 = 2) and 0 stays. It
    // runs after both branches and so affects a forced value as well.
    if (options.mirror && (key.cull == 1 || key.cull == 2)) key.cull = static_cast<std::uint8_t>(3 - key.cull);

    const bool backdrop = item.backdrop != 0;
    key.depth_write = ((flags & prim::kNoDepthWrite) || context.kind == DrawKind::AlphaSecondPass || backdrop) ? 0 : 1;
    key.depth_bias = (flags & prim::kDepthBias) ? 1 : 0;
    // A clear alpha below 1 means the target's alpha belongs to the view's result. The item's
    // destination-alpha handling further down is then switched off.
    const bool view_keeps_alpha = options.clear_color[3] < 1.0f;
    key.coverage = view_keeps_alpha ? 1 : options.alpha_cut;
    key.spin_copy = context.has_copies ? 1 : 0;

    if (item.wheel_blur || context.has_copies) {
        key.fx = item.wheel_blur ? 1 : item.fx_program;
    } else {
        const bool depth_only = (flags & prim::kDepthOnly) != 0;
        const bool fog_without_vertex_fog = options.fog_on && !options.vertex_fog;
        // The plain program fits only if neither lighting nor fog has to be worked out per pixel.
        // An environment-mapped primitive stays plain only with sphere_env, a texture and a
        // reflection mode.
        bool plain = ((flags & prim::kUnlit) || primitive.material.material_lighting) && !depth_only &&
                     !fog_without_vertex_fog;
        if (plain && (flags & prim::kEnvMapped)) {
            plain = item.sphere_env && context.texture_exists && primitive.reflection_mode != 0;
        }
        if (plain) {
            key.plain = 1;
            // The fx program goes into gs_filter for an overridden texture and into fx otherwise,
            // never into both.
            if (item.texture_override) key.gs_filter = item.fx_program;
            if (!key.gs_filter) key.fx = item.fx_program;
        } else {
            key.fx = item.fx_program;
        }
    }

    if (flags & prim::kDepthOnly) {
        key.blend = 0;
        key.depth_only = 1;
    } else if (flags & prim::kAlphaOnly) {
        // An alpha-only primitive has no effect without destination alpha, so it gets no pipeline.
        if (!item.dest_alpha) return std::nullopt;
        key.blend = 0;
        key.alpha = 2;
    } else if (item.dest_alpha && !view_keeps_alpha) {
        if ((flags & (prim::kDestAlphaAdd | prim::kAdditive)) == (prim::kDestAlphaAdd | prim::kAdditive)) {
            key.blend = 4;
        } else if (!(flags & prim::kNoAlphaKey)) {
            key.alpha = 1;
            if (dest_alpha_written) *dest_alpha_written = true;
        }
    }
    key.coverage_keep = (options.alpha_cut && !(flags & prim::kDepthOnly)) ? 1 : 0;

    // Mask draws differ only in culling, so the rest of the key is reset and many primitives share
    // one pipeline. The cull mode is saved after forcing and mirroring have been applied.
    if (context.spin_mask_pass) {
        const std::uint8_t cull = key.cull;
        key = PipelineKey{};
        key.cull = cull;
        key.spin_copy = 1;
        key.spin_mask = 1;
    }
    return key;
}

// Returns null for a negative or out-of-range index and for a slot that has no texture, so callers
// need one check.
const GpuModel::TextureSlot* primitive_slot(const DrawItem& item, const scene::Primitive& primitive) {
    const auto& slots = item.gpu_model->draw_textures();
    if (primitive.texture < 0 || static_cast<std::size_t>(primitive.texture) >= slots.size()) return nullptr;
    const GpuModel::TextureSlot& slot = slots[static_cast<std::size_t>(primitive.texture)];
    return slot.texture ? &slot : nullptr;
}

// Gathers a superset of the keys: it visits all levels and parts and culls nothing, so a change of
// view or level needs no new ones. Duplicates collapse in the set.
void add_draw_keys(std::span<const DrawItem> items, const DrawOptions& options, bool fx_programs, bool may_fade,
                   PipelineKeySet& keys) {
    bool resets = false;
    for (const DrawItem& item : items) {
        if (!item_ready(item)) continue;
        resets = resets || item.reset_depth;
        if (item.spin_mask && (!fx_programs || item.after_scene)) continue;
        // The opacities and spins the item can be drawn with: as given, and the others.
        std::vector<DrawItem> forms{item};
        if (may_fade) {
            DrawItem other = item;
            // primitive_key only asks whether opacity is below 1, so 0.5 stands for every faded
            // value and 1 for every full one.
            other.opacity = item.opacity < 1.0f ? 1.0f : 0.5f;
            forms.push_back(other);
        }
        const bool copies_possible = item.spin != 0.0f && fx_programs;
        const bool clipped = item.guard_clip && !item.after_scene;
        for (const MeshInfo& mesh : item.gpu_model->meshes) {
            for (const scene::Primitive& p : mesh.primitives) {
                if (item.hide_marked && (p.flags & prim::kHideMarked)) continue;
                KeyContext context;
                context.texture_exists = item.texture_override || primitive_slot(item, p);
                const auto add = [&](const DrawItem& form, const KeyContext& c) {
                    const std::optional<PipelineKey> key = primitive_key(form, options, p, c);
                    if (!key) return;
                    keys.insert(*key);
                    // A guard-clipped item can draw some triangles normally and others from the
                    // clip stream, so both variants are needed.
                    if (clipped && !c.spin_mask_pass) {
                        PipelineKey pieces = *key;
                        pieces.clipped = 1;
                        keys.insert(pieces);
                    }
                };
                if (item.spin_mask) {
                    if (p.flags & kSpinMaskSkipped) continue;
                    context.spin_mask_pass = true;
                    add(item, context);
                    continue;
                }
                for (const DrawItem& form : forms) {
                    for (const bool copies : {false, true}) {
                        if (copies && !copies_possible) continue;
                        KeyContext c = context;
                        c.has_copies = copies;
                        c.kind = DrawKind::Ordinary;
                        add(form, c);
                        // AlphaSecondPass is the one kind that changes a key, by turning depth
                        // writes off. The first passes and the reflection passes share the
                        // Ordinary key.
                        if (form.opacity >= 1.0f && all_flags(p, prim::kTwoPassAlpha | prim::kAlphaTest)) {
                            c.kind = DrawKind::AlphaSecondPass;
                            add(form, c);
                        }
                    }
                }
            }
        }
    }
    // The reset and line keys depend on no primitive, so each is added once, after the walk.
    if (resets) {
        PipelineKey reset;
        reset.depth_reset = 1;
        keys.insert(reset);
    }
    if (options.wireframe != 0) {
        PipelineKey lines;
        lines.depth_write = 1;
        lines.lines = 1;
        keys.insert(lines);
    }
}

} // namespace torv::render
