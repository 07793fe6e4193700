/*
 * Turns draw items into the ordered bind, push and draw calls of one render pass, and builds the
 * stream of clipped triangles that the pass can draw as well. encode_scene collects the visible
 * meshes, plans the steps and runs an Encoder, which speaks to a PassSink; GpuPassSink carries
 * those calls out through SDL's GPU interface. The Encoder remembers what is bound and pushed and
 * joins neighbouring index ranges into one pending draw, so each state change has to flush that
 * draw first. build_clip_stream must run before encoding, over the same item objects, because its
 * ranges are looked up by item and mesh address.
 */
#include "engine/render/scene_encoder.h"

#include "engine/render/gpu_context.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>

namespace torv::render {

namespace {

// Equals what the sampler sum in Encoder::primitive gives for a texture clamped both ways: 1 + 2.
constexpr std::int32_t kEnvSampler = 3;
constexpr std::int32_t kStandInSampler = GpuContext::kStandInSampler;

Vec4 row_of(const Mat4& m, int r) { return {m.at(r, 0), m.at(r, 1), m.at(r, 2), m.at(r, 3)}; }

Vec4 v4(const std::array<float, 3>& v, float w) { return {v[0], v[1], v[2], w}; }

// Fills the values that hold for the whole frame. The Encoder keeps the result and copies it for
// each new drawing state, so per-primitive values don't leak into the next one.
FragmentUniforms frame_fragment(const DrawOptions& options, const EncodeFrame& frame) {
    FragmentUniforms fu{};
    fu.camera_pos = {frame.eye.x, frame.eye.y, frame.eye.z, 0.0f};
    fu.flat_color = options.flat_color;
    fu.fog_color = v4(options.fog_color, 0.0f);
    // The reciprocal turns the shader's division into a multiplication: start 100 and end 300 give
    // 0.005. The floor of 0.001 keeps an empty or reversed range from dividing by zero or going
    // negative.
    fu.fog_params = {options.fog_start, 1.0f / std::max(options.fog_end - options.fog_start, 0.001f),
                     options.fog_amount, options.vertex_fog ? 1.0f : 0.0f};
    fu.tint = {1.0f, 1.0f, 1.0f, 1.0f};
    const Mat4& orienting = options.use_sphere_view ? options.sphere_view : frame.view;
    fu.view_row0 = row_of(orienting, 0);
    fu.view_row1 = row_of(orienting, 1);
    // Travels in the fourth component of env_ground: 0 for no map, 1 for a cube, 2 for a bent
    // cube, 3 for a sphere. The sphere wins when both maps are set.
    float env_mode = 0.0f;
    if (options.env_sphere) {
        env_mode = 3.0f;
    } else if (options.env_cube) {
        env_mode = options.env_cube_bent ? 2.0f : 1.0f;
    }
    fu.env_sky = v4(options.env_sky, options.fresnel);
    fu.env_horizon = v4(options.env_horizon, 0.0f);
    fu.env_ground = v4(options.env_ground, env_mode);
    fu.output_mode = {options.color16 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    return fu;
}

// Compares bits and not values: a NaN matches itself, while 0 and -0 differ, which costs no more
// than a repeated push.
bool same_block(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

// Bitwise equality of N bytes (a multiple of 4), in word loads the compiler keeps inline.
template <std::size_t N>
bool same_bytes(const void* a, const void* b) {
    static_assert(N % 4 == 0);
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    std::uint64_t difference = 0;
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, pa + i, 8);
        std::memcpy(&y, pb + i, 8);
        // Differences are gathered without an early exit, which keeps the loop free of branches on
        // the data.
        difference |= x ^ y;
    }
    // N is a multiple of 4, so whatever the 8-byte loop leaves is exactly one 4-byte word; 20
    // bytes are read as 8, 8 and 4.
    if constexpr (N % 8 != 0) {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::memcpy(&x, pa + i, 4);
        std::memcpy(&y, pb + i, 4);
        difference |= x ^ y;
    }
    return difference == 0;
}

// The record's bytes from field first up to field end (exclusive): runs without padding.
#define TORV_SAME_RUN(a, b, first, end)                                                              \
    same_bytes<offsetof(scene::Primitive, end) - offsetof(scene::Primitive, first)>(&(a).first, &(b).first)

// Every field of the record but the index range, bit for bit (a field added to the record
// must join here): equal bits give equal keys and blocks, NaN included.
bool same_drawing_state(const scene::Primitive& a, const scene::Primitive& b) {
    // The fields compared one by one are kept out of the byte runs, where padding beside them
    // could make equal records look different.
    const scene::Material& ma = a.material;
    const scene::Material& mb = b.material;
    return TORV_SAME_RUN(a, b, texture, material) &&
           same_bytes<offsetof(scene::Material, material_lighting)>(&ma, &mb) &&
           ma.material_lighting == mb.material_lighting && ma.sheen == mb.sheen && a.view_angle == b.view_angle &&
           TORV_SAME_RUN(a, b, reflection_color1, reflection_mode) && a.reflection_mode == b.reflection_mode &&
           a.has_reflection_point == b.has_reflection_point && TORV_SAME_RUN(a, b, reflection_point, has_fog_color) &&
           a.has_fog_color == b.has_fog_color && same_bytes<sizeof a.fog_color>(&a.fog_color, &b.fog_color);
}

#undef TORV_SAME_RUN

Vec4 scaled_row(const Mat4& m, int r, float s) { return {m.at(r, 0) * s, m.at(r, 1) * s, m.at(r, 2) * s, m.at(r, 3) * s}; }

} // namespace

// Starts from zeros, which means no vertex lighting, and fills the material part, the reflection
// part, both or neither. The fourth component of eye_dir selects the mode: 1 for lit, 2 for sheen,
// 3 or 4 for reflection. Lights and materials are copied from fu, so fill_primitive_fragment has
// to run on it first.
VertexLighting vertex_lighting(const FragmentUniforms& fu, const DrawItem& item, const scene::Primitive& p,
                               bool textured, const DrawOptions& options, const Mat4& view, Vec3 eye) {
    VertexLighting vl{};
    if (p.flags & prim::kDoubleColor) vl.vertex_color[0] = 1.0f;
    const scene::Material& m = p.material;
    const bool unlit = (p.flags & prim::kUnlit) != 0;
    const Mat4& orienting = options.use_sphere_view ? options.sphere_view : view;
    const float s = item.size_scale;
    const Vec3 eye_scaled{eye.x * s * s, eye.y * s * s, eye.z * s * s};

    const bool sheen = m.material_lighting && m.sheen && !unlit;
    // A primitive for which reflection_only holds goes without the light block, unless it has
    // sheen, which needs the lights in any case.
    if (m.material_lighting && !unlit && (m.sheen || !reflection_only(p, textured))) {
        vl.eye_dir = {orienting.at(2, 0), orienting.at(2, 1), orienting.at(2, 2), 1.0f};
        if (sheen) {
            const float lift = options.sheen_lift * s;
            // Sheen replaces the view direction with an eye position, raised along the view's up
            // axis (row 1) by the scaled lift.
            vl.eye_dir = {eye_scaled.x + orienting.at(1, 0) * lift, eye_scaled.y + orienting.at(1, 1) * lift,
                          eye_scaled.z + orienting.at(1, 2) * lift, 2.0f};
        }
        vl.light_dir = {fu.light_dir, fu.light2_dir, fu.light3_dir, fu.light4_dir};
        // Must follow the copy above, which would overwrite it.
        vl.light_dir[0][3] = 1.0f;
        vl.light_diffuse = {fu.light_diffuse, fu.light2_diffuse, fu.light3_diffuse, fu.light4_diffuse};
        vl.light_specular = {fu.light_specular, fu.light2_specular, fu.light3_specular, fu.light4_specular};
        vl.light_ambient = fu.light_ambient;
        vl.mat_ambient = fu.mat_ambient;
        vl.mat_diffuse = fu.mat_diffuse;
        vl.mat_specular = fu.mat_specular;
        vl.mat_emission = fu.mat_emission;
    }

    // Reflection mapping in the vertex stage takes over the eye field.
    if (item.sphere_env && textured && (p.flags & prim::kEnvMapped) && p.reflection_mode != 0) {
        // Runs after the lighting part on purpose: it replaces eye_dir, even the sheen form, while
        // the light and material fields set above stay.
        vl.eye_dir = {eye_scaled.x, eye_scaled.y, eye_scaled.z, p.reflection_mode == 3 ? 4.0f : 3.0f};
        vl.env_c0 = {p.reflection_color1[0], p.reflection_color1[1], p.reflection_color1[2], p.reflection_values[0]};
        vl.env_c1 = {p.reflection_color2[0], p.reflection_color2[1], p.reflection_color2[2], p.reflection_values[1]};
        if (p.reflection_mode == 2) {
            vl.env_rows = {scaled_row(orienting, 0, s), scaled_row(orienting, 1, s), scaled_row(orienting, 2, s)};
        } else {
            // Row 2 of a view matrix points backwards, so its negation is the direction looked in.
            // A reflection point replaces it with the vector from the eye to that point.
            Vec3 d{-orienting.at(2, 0), -orienting.at(2, 1), -orienting.at(2, 2)};
            if (p.has_reflection_point) {
                d = {p.reflection_point[0] - eye.x, p.reflection_point[1] - eye.y, p.reflection_point[2] - eye.z};
            }
            // The sign of the component sum picks one of two headings, 45 or 225 degrees. For d =
            // (1, 0, 0), a is 1, the angle 0.785 and the first env_pano value 0.875 - 0.125 =
            // 0.75; otherwise a is 5 and that value is 0.25. A sum of exactly zero takes the
            // second.
            const float a = d.x + d.y + d.z > 0.0f ? 1.0f : 5.0f;
            const float angle = a * 0.78539816f;
            const float c = std::cos(angle);
            const float sn = std::sin(angle);
            vl.env_rows = {Vec4{c, 0.0f, -sn, 0.0f}, Vec4{0.0f, 1.0f, 0.0f, 0.0f}, Vec4{sn, 0.0f, c, 0.0f}};
            vl.env_pano = {0.875f - a / 8.0f, options.pano_scale / 6.0f, options.pano_offset + 0.5f, 0.0f};
        }
    }
    return vl;
}

namespace {

// Each bind or push method follows one order: return if the state is unchanged, flush the pending
// draw, call the sink, then remember the new state. Breaking that order would draw pending
// triangles with the wrong state or skip a needed bind.
class Encoder {
public:
    Encoder(PassSink& sink, std::span<const Visible> visibles, const DrawOptions& options, const EncodeFrame& frame,
            EncodeResult& result)
        : sink_(sink), visibles_(visibles), options_(options), frame_(frame), result_(result),
          base_fragment_(frame_fragment(options, frame)) {
        vp_ = frame.projection * frame.view;
        Mat4 biased = frame.projection;
        // Adds 0.0001 of the w row to the z row, which after the division by w raises depth by
        // 0.0001. The near plane is at depth 1, so overlay lines come out slightly in front of the
        // surfaces they trace.
        for (int c = 0; c < 4; ++c) biased[4 * c + 2] += 0.0001f * biased[4 * c + 3];
        biased_vp_ = biased * frame.view;
        cube_ = options.env_cube ? TextureBinding{options.env_cube, kEnvSampler}
                                 : TextureBinding{frame.placeholder_cube, kStandInSampler};
        sphere_ = options.env_sphere ? TextureBinding{options.env_sphere, kEnvSampler}
                                     : TextureBinding{frame.white, kStandInSampler};
        // Makes the sink agree with lighting_ from the start, so push_lighting can compare against
        // it without a "nothing pushed yet" case.
        sink_.push_lighting(lighting_);  // no vertex lighting unless a primitive asks
    }

    // The overlay state is set up once, at the first wireframe step. A primitive or depth reset
    // step after that would replace the overlay's pipeline for later wireframes, so wireframe
    // steps have to come last.
    void run(std::span<const DrawStep> steps) {
        bool overlay_started = false;
        for (const DrawStep& step : steps) {
            switch (step.type) {
            case DrawStep::Type::primitive: primitive(step); break;
            case DrawStep::Type::depth_reset: depth_reset(); break;
            case DrawStep::Type::wireframe:
                if (!overlay_started) start_overlay();
                overlay_started = true;
                overlay(visibles_[step.visible]);
                break;
            }
        }
        // The last merged range is still waiting when the steps run out.
        flush();
    }

private:
    // An index range not yet sent to the sink. It can still grow while the next primitive
    // continues it under the same state.
    struct Pending {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::int32_t vertex_offset = 0;
        std::uint32_t instances = 1;
    };

    // Sends the waiting range under the state bound at this moment, so it has to be called before
    // that state changes. With nothing pending it does nothing.
    void flush() {
        if (!pending_) return;
        sink_.draw(pending_->count, pending_->instances, pending_->first, pending_->vertex_offset);
        ++result_.counters.draw_calls;
        pending_.reset();
    }

    void bind_key(const PipelineKey& key) {
        // Bytes, not the field-by-field ordering: this runs once per primitive.
        if (bound_key_ && std::memcmp(&*bound_key_, &key, sizeof key) == 0) return;
        flush();
        sink_.bind_pipeline(key);
        bound_key_ = key;
    }

    void bind_buffers(const BufferBinding& buffers) {
        if (bound_buffers_ && *bound_buffers_ == buffers) return;
        // The pending range was recorded against the old buffers and must be drawn before they are
        // replaced.
        flush();
        sink_.bind_buffers(buffers);
        bound_buffers_ = buffers;
    }

    void bind_textures(const std::array<TextureBinding, 3>& textures) {
        if (bound_textures_ && *bound_textures_ == textures) return;
        flush();
        sink_.bind_textures(textures);
        bound_textures_ = textures;
    }

    void push_fragment(const FragmentUniforms& fu) {
        if (last_fragment_ && same_block(&*last_fragment_, &fu, sizeof fu)) return;
        flush();
        sink_.push_fragment(fu);
        last_fragment_ = fu;
    }

    void push_lighting(const VertexLighting& lighting) {
        // No optional is needed here, unlike for the fragment block, because the constructor has
        // already pushed lighting_.
        if (same_block(&lighting_, &lighting, sizeof lighting)) return;
        flush();
        sink_.push_lighting(lighting);
        lighting_ = lighting;
    }

    VertexUniforms vertex_block(const Visible& v, bool overlay) const {
        const DrawItem& item = *v.item;
        VertexUniforms vu;
        vu.mvp = (overlay ? biased_vp_ : vp_) * v.world;
        vu.model = v.world;
        // The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: a
        // stretch by 2 along x scales a normal's x by 0.5. A singular world matrix yields the
        // identity here, through inverse.
        vu.normal_mat = transpose(inverse(v.world));
        vu.view_z = row_of(frame_.view, 2);
        // The guard distance is sent for guarded items in passes that have clip ranges; elsewhere
        // it is 0. It is divided by the size factor just as in build_clip_stream, so both sides
        // put the border in the same place.
        const bool clipped = !overlay && frame_.clip_ranges && item.guard_clip;
        vu.fog = {options_.fog_start, options_.fog_amount, options_.vertex_fog ? 1.0f : 0.0f,
                  clipped ? options_.near_guard / item_size_factor(item) : 0.0f};
        vu.far_clip = {overlay ? 0.0f : item_far(item, options_), 0.0f, 0.0f, 0.0f};
        if (v.copies > 0) {
            // The first column of the inverse node matrix is the x axis carried back into the
            // mesh's own space, and its translation is the origin carried back likewise. They
            // become the spin axis and pivot. The angle is shared among the copies: a spin of 1.2
            // over 4 copies gives steps of 0.3.
            const Mat4 inverse_node = inverse(v.mesh->node_matrix);
            float x = inverse_node.at(0, 0);
            float y = inverse_node.at(1, 0);
            float z = inverse_node.at(2, 0);
            float length = std::sqrt(x * x + y * y + z * z);
            // A zero axis is left as it is, since dividing by its length would give NaN.
            if (length > 0.0f) {
                x /= length;
                y /= length;
                z /= length;
            }
            vu.spin_axis = {x, y, z, item.spin / static_cast<float>(v.copies)};
            vu.spin_pivot = {inverse_node[12], inverse_node[13], inverse_node[14], 0.0f};
        }
        return vu;
    }

    void push_vertex(std::uint32_t visible, bool overlay) {
        // The overlay flag is part of the comparison because the same visible mesh has a different
        // block, with the biased matrix, when drawn as lines.
        if (last_vertex_ == visible && last_vertex_overlay_ == overlay) return;
        flush();
        sink_.push_vertex(vertex_block(visibles_[visible], overlay));
        last_vertex_ = visible;
        last_vertex_overlay_ = overlay;
    }

    // Draws one primitive: skips it if hidden, reuses or works out its state, adds its range to
    // the pending draw, then adds its clipped triangles if there are some.
    void primitive(const DrawStep& step) {
        const Visible& v = visibles_[step.visible];
        const DrawItem& item = *v.item;
        const scene::Primitive& p = v.mesh->primitives[step.primitive];
        const bool spin_mask_pass = frame_.kind == ItemsKind::spin_mask;
        // Skipped primitives return before the memo is touched, so those on either side of one can
        // still share state.
        if (item.hide_marked && (p.flags & prim::kHideMarked)) return;
        if (spin_mask_pass && (p.flags & kSpinMaskSkipped)) return;

        // A primitive drawn like the one before (same item, kind, copies and drawing state)
        // reuses its key, binding and blocks: runs of one material cost a merged draw only.
        const bool reuse = memo_ && memo_->item == &item && memo_->kind == step.kind && memo_->copies == v.copies &&
                           memo_->copy_weight == v.copy_weight && same_drawing_state(*memo_->primitive, p);
        if (reuse) {
            memo_->primitive = &p;
            // Binding again matters even on reuse: the previous primitive may have ended with its
            // clip stream draw, which leaves the clipped pipeline and the stream's buffers bound.
            // When nothing changed these calls return at once and the pending draw survives.
            bind_key(memo_->key);
            bind_buffers({BufferBinding::Source::model, item.gpu_model});
            push_vertex(step.visible, false);
            bind_textures({memo_->texture, cube_, sphere_});
        } else {
            // Cleared first so that the early return for a missing key can't leave a memo
            // describing an older primitive.
            memo_.reset();
            TextureBinding texture{frame_.white, kStandInSampler};
            bool texture_exists = false;
            if (item.texture_override) {
                texture = {item.texture_override, kEnvSampler};
                texture_exists = true;
            } else if (const GpuModel::TextureSlot* slot = primitive_slot(item, p)) {
                // The index is a sum of three flags: 1 for clamped u, 2 for clamped v, 4 for
                // base_only. Primitive and slot can each ask for a clamp; a primitive clamping u
                // on a base_only slot gives 1 + 4 = 5.
                const std::int32_t sampler = ((p.flags & prim::kClampU) || slot->clamp_u ? 1 : 0) +
                                             ((p.flags & prim::kClampV) || slot->clamp_v ? 2 : 0) +
                                             (slot->base_only ? 4 : 0);
                texture = {slot->texture, sampler};
                texture_exists = true;
            }

            KeyContext context;
            context.kind = step.kind;
            context.has_copies = v.copies > 0;
            context.spin_mask_pass = spin_mask_pass;
            context.texture_exists = texture_exists;
            bool dest_alpha = false;
            // An empty key means that the primitive isn't drawn in this pass. Nothing has been
            // bound for it by then, so the pending draw is unaffected.
            const std::optional<PipelineKey> key = primitive_key(item, options_, p, context, &dest_alpha);
            if (!key) return;
            if (dest_alpha) result_.dest_alpha_written = true;

            bind_key(*key);
            bind_buffers({BufferBinding::Source::model, item.gpu_model});
            push_vertex(step.visible, false);
            bind_textures({texture, cube_, sphere_});

            FragmentUniforms fu = base_fragment_;
            PrimitiveDraw draw;
            draw.item = &item;
            draw.options = &options_;
            draw.primitive = &p;
            draw.textured = texture_exists;
            draw.kind = step.kind;
            draw.blend = key->blend;
            draw.clip_stream_ready = frame_.clip_ranges != nullptr;
            draw.spin_mask_pass = spin_mask_pass;
            draw.spin_weight = v.copies > 0 ? v.copy_weight : 0.0f;
            fill_primitive_fragment(fu, draw);
            // Reads the lights and materials that fill_primitive_fragment has just put into fu, so
            // these two calls can't be swapped.
            push_lighting(vertex_lighting(fu, item, p, texture_exists, options_, frame_.view, frame_.eye));
            push_fragment(fu);
            // Stored last, once the blocks it stands for have been pushed; the reuse path relies
            // on that and pushes neither lighting nor fragment values.
            memo_ = Memo{&item, &p, step.kind, v.copies, v.copy_weight, *key, texture};
        }
        const PipelineKey& key = memo_->key;

        // A primitive's range counts from its mesh's start; adding the mesh's own start gives a
        // position in the model's index buffer.
        const std::uint32_t first = v.mesh->first_index + p.first_index;
        const auto vertex_offset = static_cast<std::int32_t>(v.mesh->base_vertex);
        const std::uint32_t instances = static_cast<std::uint32_t>(std::max(1, v.copies));
        // A range still pending here shares all bound state, since a change would have flushed it.
        // Ranges merge when they also touch: pending first 300 with count 36 takes in a primitive
        // starting at 336. Vertex offset and instance count must match because a draw has one of
        // each.
        if (pending_ && pending_->vertex_offset == vertex_offset && pending_->instances == instances &&
            pending_->first + pending_->count == first) {
            pending_->count += p.index_count;
        } else {
            flush();
            pending_ = Pending{first, p.index_count, vertex_offset, instances};
        }
        // Every instance counts: 36 indices drawn with 2 copies add 24 triangles.
        result_.counters.triangles += static_cast<std::uint64_t>(instances) * (p.index_count / 3);

        if (frame_.clip_ranges && item.guard_clip) {
            auto found = frame_.clip_ranges->find(ClipKey{&item, v.mesh, step.primitive});
            if (found != frame_.clip_ranges->end() && found->second.count > 0) {
                // The clipped triangles use the primitive's own uniforms and textures and differ
                // in pipeline flag and buffers, so the memo stays valid after this draw.
                PipelineKey clipped = key;
                clipped.clipped = 1;
                bind_key(clipped);
                flush();
                bind_buffers({BufferBinding::Source::clip_stream, nullptr});
                // Goes straight to the sink with vertex offset 0, as the stream's indices address
                // its own vertex array.
                sink_.draw(found->second.count, 1, found->second.first, 0);
                ++result_.counters.draw_calls;
            }
        }
    }

    void depth_reset() {
        // Draws recorded before the reset must reach the pass before it does.
        flush();
        memo_.reset();
        PipelineKey key;
        key.depth_reset = 1;
        bind_key(key);
        bind_buffers({BufferBinding::Source::quad, nullptr});
        sink_.draw(6, 1, 0, 0);
        ++result_.counters.draw_calls;
    }

    void start_overlay() {
        flush();
        // The overlay pushes its own fragment and lighting blocks, which the memo's reuse path
        // would not restore.
        memo_.reset();
        PipelineKey key;
        key.depth_write = 1;
        key.lines = 1;
        bind_key(key);
        FragmentUniforms fu = base_fragment_;
        fu.params = {-1.0f, 1.0f, 0.0f, 1.0f};
        fu.fog_color[3] = 0.0f;
        fu.wheel_blur[2] = 0.0f;  // no fade
        fu.tint[3] = 1.0f;
        push_fragment(fu);
        // An all-zero block switches vertex lighting off, which the last primitive may have left
        // on.
        push_lighting(VertexLighting{});
        bind_textures({TextureBinding{frame_.white, kStandInSampler}, cube_, sphere_});
    }

    void overlay(const Visible& v) {
        bind_buffers({BufferBinding::Source::model, v.item->gpu_model});
        // The index comes from pointer distance, so v must refer to an element of visibles_ and
        // not to a copy.
        push_vertex(static_cast<std::uint32_t>(&v - visibles_.data()), true);
        flush();
        // The edge indices lie directly behind the mesh's triangle indices: with first_index 300
        // and index_count 36 the lines start at 336.
        sink_.draw(v.mesh->edge_count, 1, v.mesh->first_index + v.mesh->index_count,
                   static_cast<std::int32_t>(v.mesh->base_vertex));
        ++result_.counters.draw_calls;
    }

    PassSink& sink_;
    std::span<const Visible> visibles_;
    // This and the other references are borrowed, as is the visibles span, so what they refer to
    // must outlive the Encoder.
    const DrawOptions& options_;
    const EncodeFrame& frame_;
    EncodeResult& result_;
    FragmentUniforms base_fragment_;
    Mat4 vp_;
    Mat4 biased_vp_;
    TextureBinding cube_;
    TextureBinding sphere_;
    // Empty until the first bind, which makes that bind go through whatever its value; the other
    // optionals work the same way.
    std::optional<PipelineKey> bound_key_;
    std::optional<BufferBinding> bound_buffers_;
    std::optional<std::array<TextureBinding, 3>> bound_textures_;
    std::optional<FragmentUniforms> last_fragment_;
    VertexLighting lighting_{};
    std::optional<std::uint32_t> last_vertex_;
    bool last_vertex_overlay_ = false;
    std::optional<Pending> pending_;

    // The last primitive's choices, valid while its blocks are the last pushed ones.
    struct Memo {
        const DrawItem* item = nullptr;
        const scene::Primitive* primitive = nullptr;
        DrawKind kind = DrawKind::Ordinary;
        std::int32_t copies = 0;
        float copy_weight = 0.0f;
        PipelineKey key;
        TextureBinding texture;
    };
    std::optional<Memo> memo_;
};

} // namespace

// The visible list and the steps must live until run returns, since steps refer to meshes by their
// index in the list. Collecting and encoding add to the same counters.
EncodeResult encode_scene(PassSink& sink, std::span<const DrawItem> items, const DrawOptions& options,
                          const EncodeFrame& frame) {
    EncodeResult result;
    const std::vector<Visible> visibles = collect_visibles(items, options, frame.view, frame.projection, frame.eye,
                                                           frame.kind, frame.spin_samples, result.counters,
                                                           frame.half_width, frame.spin_rects);
    const std::vector<DrawStep> steps = plan_draws(visibles, options, frame.quad_ready);
    Encoder(sink, visibles, options, frame, result).run(steps);
    return result;
}

// The clip and quad bindings are kept as pointers, not copied, so the caller has to keep them
// alive while the sink is in use.
GpuPassSink::GpuPassSink(GpuContext& context, SDL_GPUCommandBuffer* command_buffer, SDL_GPURenderPass* pass,
                         const SDL_GPUBufferBinding* clip_vertices, const SDL_GPUBufferBinding* clip_indices,
                         const SDL_GPUBufferBinding* quad_vertices, const SDL_GPUBufferBinding* quad_indices)
    : context_(context), command_buffer_(command_buffer), pass_(pass), clip_vertices_(clip_vertices),
      clip_indices_(clip_indices), quad_vertices_(quad_vertices), quad_indices_(quad_indices) {}

void GpuPassSink::bind_pipeline(const PipelineKey& key) {
    SDL_GPUGraphicsPipeline* pipeline = context_.pipeline(key);
    // Remembered so that draw can leave out everything up to the next successful bind, instead of
    // drawing with the pipeline bound before.
    pipeline_ok_ = pipeline != nullptr;
    if (pipeline) SDL_BindGPUGraphicsPipeline(pass_, pipeline);
}

void GpuPassSink::bind_buffers(const BufferBinding& buffers) {
    const SDL_GPUBufferBinding* vertices = nullptr;
    const SDL_GPUBufferBinding* indices = nullptr;
    // Declared outside the switch because vertices and indices may point at them until the bind
    // calls below.
    SDL_GPUBufferBinding model_vertices{};
    SDL_GPUBufferBinding model_indices{};
    switch (buffers.source) {
    case BufferBinding::Source::model:
        model_vertices.buffer = buffers.model->vertex_buffer;
        model_indices.buffer = buffers.model->index_buffer;
        vertices = &model_vertices;
        indices = &model_indices;
        break;
    case BufferBinding::Source::clip_stream:
        vertices = clip_vertices_;
        indices = clip_indices_;
        break;
    case BufferBinding::Source::quad:
        vertices = quad_vertices_;
        indices = quad_indices_;
        break;
    }
    if (!vertices || !indices || !vertices->buffer || !indices->buffer) return;
    SDL_BindGPUVertexBuffers(pass_, 0, vertices, 1);
    SDL_BindGPUIndexBuffer(pass_, indices, SDL_GPU_INDEXELEMENTSIZE_32BIT);
}

void GpuPassSink::push_vertex(const VertexUniforms& block) {
    // Slot 0 carries the transform block and slot 1 the lighting block. Pushed values stay in
    // force for later draws in the command buffer, which is what lets the Encoder skip unchanged
    // blocks.
    SDL_PushGPUVertexUniformData(command_buffer_, 0, &block, sizeof block);
}

void GpuPassSink::push_lighting(const VertexLighting& block) {
    SDL_PushGPUVertexUniformData(command_buffer_, 1, &block, sizeof block);
}

void GpuPassSink::push_fragment(const FragmentUniforms& block) {
    SDL_PushGPUFragmentUniformData(command_buffer_, 0, &block, sizeof block);
}

void GpuPassSink::bind_textures(const std::array<TextureBinding, 3>& textures) {
    std::array<SDL_GPUTextureSamplerBinding, 3> bindings{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Keeps an out-of-range index within the samplers the context has.
        const int sampler = std::clamp(textures[i].sampler, 0, GpuContext::kSamplerCount - 1);
        bindings[i].texture = textures[i].texture;
        bindings[i].sampler = context_.sampler(sampler);
        if (!bindings[i].texture) return;
        if (bindings[i].texture == context_.white_texture()) {
            ++gpu_test_hooks().white_binds;
            if (context_.anisotropic(sampler)) ++gpu_test_hooks().white_anisotropic_binds;
        }
    }
    SDL_BindGPUFragmentSamplers(pass_, 0, bindings.data(), 3);
}

void GpuPassSink::draw(std::uint32_t index_count, std::uint32_t instances, std::uint32_t first_index,
                       std::int32_t vertex_offset) {
    // A pipeline that could not be made has been logged; its draws are left out.
    if (!pipeline_ok_) return;
    SDL_DrawGPUIndexedPrimitives(pass_, index_count, instances, first_index, vertex_offset, 0);
}

} // namespace torv::render

namespace torv::render {

namespace {

// Whether a sphere lies wholly inside the guard planes of the view-projection.
bool sphere_inside_guard(const Mat4& vp, Vec3 c, float r, float near, float far) {
    // Value of one clip-space row at the sphere's centre: 0 gives x, 1 gives y and 3 gives w.
    auto row = [&](int i) {
        return vp.at(i, 0) * c.x + vp.at(i, 1) * c.y + vp.at(i, 2) * c.z + vp.at(i, 3);
    };
    auto row_length = [&](int i) {
        return std::sqrt(vp.at(i, 0) * vp.at(i, 0) + vp.at(i, 1) * vp.at(i, 1) + vp.at(i, 2) * vp.at(i, 2));
    };
    const float x = row(0);
    const float y = row(1);
    const float w = row(3);
    const float lx = row_length(0);
    const float ly = row_length(1);
    const float lw = row_length(3);
    // Each plane's value moves at most by its gradient's length times the radius.
    if (!(w - lw * r >= near)) return false;
    // The side planes lie where |x| or |y| reaches 2w, so 2w - |x| changes by at most 2 * lw + lx
    // per unit moved. With w 10, x 4 and both lengths 1, the margin is 16 and the bound 3, so
    // radii up to 5.33 pass. The negated comparisons make NaN count as not inside, which leads to
    // the exact test.
    const float side_x = 2.0f * lw + lx;
    const float side_y = 2.0f * lw + ly;
    if (!(2.0f * w - std::fabs(x) >= side_x * r)) return false;
    if (!(2.0f * w - std::fabs(y) >= side_y * r)) return false;
    // A far value of 0 stands for no far plane.
    if (far > 0.0f && !(far - w >= lw * r)) return false;
    return true;
}

} // namespace

// Collects, for guarded items, the triangles with a vertex outside the guard planes and records
// where each primitive's output lies. Tests go from coarse to fine: whole mesh, primitive sphere,
// then single vertices, so that most of the cost falls on geometry near a plane.
void build_clip_stream(std::span<const DrawItem> items, const DrawOptions& options, const Mat4& view,
                       const Mat4& projection, Vec3 eye, ClipStream& out) {
    out.vertices.clear();
    out.indices.clear();
    out.ranges.clear();
    const Mat4 vp = projection * view;
    const FrustumPlanes planes = frustum_planes(vp);
    std::vector<std::array<float, 3>> clip;
    std::vector<std::uint8_t> state;  // 0 unknown, 1 inside, 2 outside
    for (const DrawItem& item : items) {
        const GpuModel* model = item.gpu_model;
        // Clipping reads vertices and indices on the CPU, so models that keep no such copies are
        // passed over.
        if (!model || !model->keep_cpu_copies || !model->vertex_buffer || !model->index_buffer) continue;
        if (!item.guard_clip || item.after_scene) continue;
        const float size = item_size_factor(item);
        // Distances are divided by the item's size factor because they are compared with depths of
        // the item as placed: a guard of 2 with a factor of 4 becomes 0.5.
        const float near = options.near_guard / size;
        // Pinned and backdrop items get no far plane, nor does anything when options.far is zero,
        // negative or NaN.
        const float far = (item.pinned || item.backdrop || !(options.far > 0.0f)) ? 0.0f : options.far / size;
        const std::int32_t lod = resolved_lod(item, options);
        auto clip_mesh = [&](const MeshInfo& mesh) {
            // A negative lod accepts every mesh; otherwise the level must match.
            if (lod >= 0 && mesh.lod != lod) return;
            const Placed placed = place_mesh(item, mesh, eye);
            if (culled(item, placed, options, planes, view)) return;
            if (sphere_inside_guard(vp, placed.center, placed.radius, near, far)) return;
            const Mat4 mvp = vp * placed.world;
            const auto& vertices = model->cpu_vertices;
            const auto& indices = model->cpu_indices;
            // Also keeps the unsigned subtraction below from wrapping.
            if (mesh.base_vertex >= vertices.size()) return;
            // The cache covers the mesh's vertices; a record that does not know their count
            // covers those its triangles can name.
            std::uint64_t named = mesh.vertex_count;
            if (named == 0) {
                const std::uint64_t mesh_end =
                    std::min<std::uint64_t>(std::uint64_t{mesh.first_index} + mesh.index_count, indices.size());
                // Finds one more than the highest index used: 4, 9 and 7 give 10. The sum is made
                // in 64 bits so that index 0xFFFFFFFF doesn't wrap to 0.
                for (std::uint64_t i = mesh.first_index; i < mesh_end; ++i)
                    named = std::max<std::uint64_t>(named, std::uint64_t{indices[i]} + 1);
            }
            const std::uint64_t used = std::min<std::uint64_t>(named, vertices.size() - mesh.base_vertex);
            const std::span<const scene::Vertex> local(vertices.data() + mesh.base_vertex, static_cast<std::size_t>(used));
            // Both arrays are scratch space shared by all meshes. resize may keep positions from
            // the previous mesh, so the states are reset to unknown and each position is computed
            // before it is read.
            clip.resize(local.size());
            state.assign(local.size(), 0);
            // Stores x, y and w without z, as the guard and far tests use w for distance.
            auto classify = [&](std::uint32_t index) {
                const auto& pos = local[index].position;
                const float x = mvp.at(0, 0) * pos[0] + mvp.at(0, 1) * pos[1] + mvp.at(0, 2) * pos[2] + mvp.at(0, 3);
                const float y = mvp.at(1, 0) * pos[0] + mvp.at(1, 1) * pos[1] + mvp.at(1, 2) * pos[2] + mvp.at(1, 3);
                const float w = mvp.at(3, 0) * pos[0] + mvp.at(3, 1) * pos[1] + mvp.at(3, 2) * pos[2] + mvp.at(3, 3);
                clip[index] = {x, y, w};
                state[index] = clip_vertex_outside(x, y, w, near, far) ? 2 : 1;
            };
            // Without primitive spheres every triangle is walked: classify the vertices in one
            // run; otherwise only those of primitives that may leave the band, on first use.
            const bool all_classified = mesh.primitive_spheres.empty();
            if (all_classified) {
                for (std::uint32_t i = 0; i < local.size(); ++i) classify(i);
            }
            // The factor by which placing the mesh enlarged its sphere: a radius of 2 placed as 6
            // gives 3, and a primitive sphere of 0.5 is then tested as 1.5.
            const float largest = mesh.sphere.radius > 0.0f ? placed.radius / mesh.sphere.radius : 0.0f;
            for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
                const scene::Primitive& primitive = mesh.primitives[p];
                // A primitive beyond the end of the sphere list skips the quick tests and is
                // walked in full.
                if (p < mesh.primitive_spheres.size()) {
                    const Sphere& s = mesh.primitive_spheres[p];
                    const Vec3 centre = placed.world.transform_point({s.center[0], s.center[1], s.center[2]});
                    const float radius = s.radius * largest;
                    if (sphere_inside_guard(vp, centre, radius, near, far)) continue;
                    // A primitive wholly beyond the far distance would have nothing left after
                    // clipping.
                    if (far > 0.0f && view_depth(view, centre) - radius > far) continue;
                }
                const std::size_t before = out.indices.size();
                const std::uint64_t start = std::uint64_t{mesh.first_index} + primitive.first_index;
                // Added in 64 bits, so large values can't wrap, then cut to the indices that
                // exist.
                const std::uint64_t end = std::min<std::uint64_t>(start + primitive.index_count, indices.size());
                const std::size_t n = local.size();
                // The argument's type selects one of two compiled loops; when all vertices are
                // already classified, the per-vertex state check drops out.
                auto walk = [&](auto classified) {
                    for (std::uint64_t i = start; i + 3 <= end; i += 3) {
                        const std::array<std::uint32_t, 3> triangle{indices[i], indices[i + 1], indices[i + 2]};
                        // A triangle naming a vertex outside the local span is skipped before its
                        // state is read.
                        if (triangle[0] >= n || triangle[1] >= n || triangle[2] >= n) continue;
                        if constexpr (!decltype(classified)::value) {
                            for (std::uint32_t index : triangle) {
                                if (state[index] == 0) classify(index);
                            }
                        }
                        // Combines the three states and tests the "outside" bit: 1 | 1 | 2 is 3
                        // and passes, 1 | 1 | 1 is 1 and is skipped. Triangles wholly inside need
                        // no clipped copy.
                        if (!((state[triangle[0]] | state[triangle[1]] | state[triangle[2]]) & 2)) continue;
                        append_clipped_triangle(triangle, clip, local, near, far, out.vertices, out.indices);
                    }
                };
                if (all_classified) {
                    walk(std::true_type{});
                } else {
                    walk(std::false_type{});
                }
                // A primitive that produced nothing gets no entry, which the Encoder reads as
                // having no clip draw.
                if (out.indices.size() > before) {
                    out.ranges[ClipKey{&item, &mesh, static_cast<std::uint32_t>(p)}] =
                        ClipRange{static_cast<std::uint32_t>(before), static_cast<std::uint32_t>(out.indices.size() - before)};
                }
            }
        };
        // An item with a part list contributes the meshes of those nodes; negative or too large
        // mesh numbers are ignored. Without a list, all meshes take part.
        if (item.parts) {
            for (std::uint16_t node : *item.parts) {
                for (std::int32_t index : model->node_mesh_list(node)) {
                    if (index >= 0 && static_cast<std::size_t>(index) < model->meshes.size()) {
                        clip_mesh(model->meshes[static_cast<std::size_t>(index)]);
                    }
                }
            }
        } else {
            for (const MeshInfo& mesh : model->meshes) clip_mesh(mesh);
        }
    }
}

} // namespace torv::render
