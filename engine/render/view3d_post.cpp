// The post passes of a 3D view: the grade target and the post pass, the trail pictures, the
// screen batches and the frame capture.
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/png.h"
#include "engine/render/post_math.h"
#include "engine/render/uniform_blocks.h"
#include "engine/render/view3d.h"
#include "engine/render/view3d_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace torv::render {

namespace {

using view3d_passes::begin_unloaded;
using view3d_passes::cleared_depth;
using view3d_passes::color_target;
using view3d_passes::fcolor;
using view3d_passes::kColorFormat;
using view3d_passes::set_viewport;

// Each texture made through ensure_post is drawn into or copied into and later read by a shader,
// so it needs both usages.
constexpr SDL_GPUTextureUsageFlags kPostUsage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;

// This relies on a value-initialised Mat4 being the identity; if its default members changed,
// every full-view quad here would be transformed wrongly.
Mat4 identity() { return Mat4{}; }

// The blocks of a full-view pass: positions through mvp (as given by default), colours not
// doubled.
void push_flat_blocks(SDL_GPUCommandBuffer* commands, const Mat4& mvp = identity()) {
    // Uniform data belongs to the command buffer and stays in force for the draws that follow.
    // Both vertex slots are therefore pushed again here, so no matrices or lighting left by scene
    // items reach the quad.
    VertexUniforms vertex{};
    vertex.mvp = mvp;
    vertex.model = identity();
    vertex.normal_mat = identity();
    SDL_PushGPUVertexUniformData(commands, 0, &vertex, sizeof vertex);
    const VertexLighting lighting{};
    SDL_PushGPUVertexUniformData(commands, 1, &lighting, sizeof lighting);
}

// Neutral fragment values that the full-view draws start from: white tint and no shading selector.
// Callers then overwrite params[3] to choose how the fragment shader treats the draw, and tint[3]
// or the whole tint for its weight.
FragmentUniforms base_fragment() {
    FragmentUniforms f{};
    f.light_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    f.params = {-1.0f, 1.0f, 0.0f, 0.0f};
    f.tint = {1.0f, 1.0f, 1.0f, 1.0f};
    return f;
}

} // namespace

// ---- Targets ---------------------------------------------------------------------------------

bool View3D::ensure_post(SDL_GPUTexture** slot) {
    // Targets are made on first use at the full target size, not the current frame size. An
    // existing texture is returned without a size check, so release_post must run before
    // target_width_ or target_height_ changes.
    if (!slot) return false;
    if (*slot) return true;
    if (target_width_ <= 0 || target_height_ <= 0) return false;
    // The refusal sets an SDL error so that the warning below prints a reason, just as it does for
    // a real creation failure.
    if (gpu_test_hooks().refuse_view_post)
        SDL_SetError("post-process target refused");
    else
        *slot = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat, kPostUsage, target_width_, target_height_, 1,
                             SDL_GPU_SAMPLECOUNT_1);
    if (!*slot) {
        log_message(LogLevel::Warn, "3D post-process target %dx%d: %s", target_width_, target_height_, SDL_GetError());
        return false;
    }
    return true;
}

// Drops every lazily made post texture so that the next ensure_post builds it afresh. Both trail
// records are reset as a whole, because a valid flag or a size that outlived its texture would
// make post_wanted ask for a picture that is gone.
void View3D::release_post() {
    release(grade_target_);
    release(copy_target_);
    release(dof_target_);
    release(spin_mask_);
    release(previous_.texture);
    release(older_.texture);
    previous_ = {};
    older_ = {};
    post_pass_ = false;
    // Cleared together with the targets so that it cannot go on naming one of the textures
    // released above.
    scene_resolve_ = nullptr;
}

// A trail weight alone is not enough: the kept picture must be valid too. On the first frame with
// trails, when nothing has been kept yet, only the grade can ask for the post pass.
bool View3D::post_wanted(const DrawOptions& options) const {
    return options.grade.enabled || (options.trail_older > 0.0f && older_.valid) ||
           (options.trail_previous > 0.0f && previous_.valid);
}

// Copies the width x height corner of one texture to the same corner of another. It opens its own
// copy pass, so it must be called while no render pass is open on the command buffer. With cycle
// set, the destination may be given fresh storage, so its pixels outside the copied area are not
// to be relied on.
void View3D::copy_picture(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* source, SDL_GPUTexture* destination,
                          std::int32_t width, std::int32_t height, bool cycle) {
    if (!commands || !source || !destination || width <= 0 || height <= 0) return;
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    if (!copy) return;
    SDL_GPUTextureLocation from{};
    from.texture = source;
    SDL_GPUTextureLocation to{};
    to.texture = destination;
    SDL_CopyGPUTextureToTexture(copy, &from, &to, static_cast<std::uint32_t>(width),
                                static_cast<std::uint32_t>(height), 1, cycle);
    SDL_EndGPUCopyPass(copy);
}

// ---- Resample -------------------------------------------------------------------------------

std::uint8_t View3D::resample_blend(const Resample& r, float alpha, bool masked) {
    if (r.additive) return 2;
    return (alpha >= 1.0f && !masked) ? 0 : 1;
}

// Maps a w x h picture lying in the corner of a cw x ch texture. For 100 x 50 in 200 x 100 the
// scale is 0.5 on both axes, and u is clamped to 0.0025..0.4975. Staying half a texel inside keeps
// bilinear reads from mixing in stale texels beyond the picture.
View3D::Resample View3D::resample_copy(std::int32_t w, std::int32_t h, std::int32_t cw, std::int32_t ch) {
    Resample r;
    const float fw = static_cast<float>(std::max(cw, 1));
    const float fh = static_cast<float>(std::max(ch, 1));
    r.uv_scale = {static_cast<float>(w) / fw, static_cast<float>(h) / fh};
    r.clamp_min = {0.5f / fw, 0.5f / fh};
    r.clamp_max = {(static_cast<float>(w) - 0.5f) / fw, (static_cast<float>(h) - 0.5f) / fh};
    return r;
}

// Draws one quad that reads source through the tap grid, shear, offset and clamp in r. The pass
// must already be open with its viewport set, and ensure_quad must have succeeded earlier, because
// a missing quad or pipeline returns without drawing. Callers pass single as true for passes on
// one plain colour texture and false for passes begun over the depth buffer, since a pipeline has
// to match its pass's targets.
void View3D::encode_resample(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, SDL_GPUTexture* source,
                             const Resample& r, float alpha, float depth, bool single, SDL_GPUTexture* mask) {
    if (!commands || !pass || !source || !quad_vertices_ || !quad_indices_) return;
    PipelineKey key;
    key.blend = resample_blend(r, alpha, mask != nullptr);
    key.resample = 1;
    key.single = single ? 1 : 0;
    SDL_GPUGraphicsPipeline* pipeline = context_.pipeline(key);
    if (!pipeline) return;
    SDL_GPUTexture* cube = placeholder_cube();
    // The shader's third sampler must be bound even without a mask, so white stands in and
    // flat_color[2] below tells the shader whether a real mask is there.
    SDL_GPUTexture* mask_texture = mask ? mask : context_.white_texture();
    if (!cube || !mask_texture) return;
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    const SDL_GPUBufferBinding vertices{quad_vertices_, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
    const SDL_GPUBufferBinding indices{quad_indices_, 0};
    SDL_BindGPUIndexBuffer(pass, &indices, SDL_GPU_INDEXELEMENTSIZE_32BIT);

    // The depth moves the quad along z. Depth is reversed, so 1 puts it nearest and lets it cover
    // a scene already in the depth buffer; passes without a depth target use 0.
    push_flat_blocks(commands, translate({0.0f, 0.0f, depth}));

    std::array<SDL_GPUTextureSamplerBinding, 3> bindings{};
    bindings[0] = {source, context_.sampler(7)};
    bindings[1] = {cube, context_.sampler(GpuContext::kStandInSampler)};
    bindings[2] = {mask_texture, context_.sampler(7)};
    SDL_BindGPUFragmentSamplers(pass, 0, bindings.data(), 3);

    FragmentUniforms f = base_fragment();
    f.params[3] = 6.0f;
    f.flat_color = {r.spread[0], r.spread[1], mask ? 1.0f : 0.0f, r.threshold};
    f.tint = {r.tint[0], r.tint[1], r.tint[2], alpha};
    f.view_row0 = {r.uv_scale[0], r.uv_scale[1], r.uv_offset[0], r.uv_offset[1]};
    f.view_row1 = {r.clamp_min[0], r.clamp_min[1], r.clamp_max[0], r.clamp_max[1]};
    // Tap counts are bounded so a bad value cannot make the loop endless.
    f.grade = {std::clamp(r.taps[0], 0.0f, 64.0f), std::clamp(r.taps[1], 0.0f, 64.0f), r.step[0], r.step[1]};
    // std::clamp returns NaN unchanged because both of its comparisons are false, so NaN has to be
    // caught separately. One tap then makes it a plain read.
    if (std::isnan(f.grade[0])) f.grade[0] = 1.0f;
    if (std::isnan(f.grade[1])) f.grade[1] = 1.0f;
    f.grade2 = {r.shear[0], r.shear[1], 0.0f, 0.0f};
    SDL_PushGPUFragmentUniformData(commands, 0, &f, sizeof f);
    SDL_DrawGPUIndexedPrimitives(pass, 6, 1, 0, 0, 0);
    ++counters_.draw_calls;
}

// ---- Spin resolve ----------------------------------------------------------------------------

void View3D::spin_resolve(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* frame, std::int32_t width,
                          std::int32_t height, bool cycle, bool masked) {
    if (!commands || !frame || !ensure_post(&copy_target_) || !ensure_quad()) return;
    copy_picture(commands, frame, copy_target_, width, height, cycle);
    SDL_GPUColorTargetInfo color{};
    color.texture = frame;
    // Loaded, not cleared: only the scissored boxes are redrawn and the rest of the frame must
    // survive. For the same reason the frame itself is not cycled, only the copy is.
    color.load_op = SDL_GPU_LOADOP_LOAD;
    color.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, nullptr);
    if (!pass) return;
    set_viewport(pass, width, height);
    Resample r = resample_copy(width, height, target_width_, target_height_);
    // One step is one texel of the full target, not of the frame, because texture coordinates span
    // the whole texture.
    r.step = {1.0f / static_cast<float>(std::max(target_width_, 1)), 1.0f / static_cast<float>(std::max(target_height_, 1))};
    const std::int32_t samples = spin_samples();
    for (const SpinRect& rect : spin_rects_) {
        const SpinBox box = spin_box(rect, width, height, samples);
        // A box with no width is skipped, as it would give a scissor with nothing in it.
        if (box.x0 >= box.x1) continue;
        const SDL_Rect scissor{box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0};
        SDL_SetGPUScissor(pass, &scissor);
        // The level is used on both axes, so level 4 reads a 4 x 4 grid of neighbouring texels.
        // The box's weight then sets how strongly the result replaces the sharp pixels.
        r.taps = {static_cast<float>(rect.level), static_cast<float>(rect.level)};
        encode_resample(commands, pass, copy_target_, r, box.weight, 0.0f, true, masked ? spin_mask_ : nullptr);
    }
    SDL_EndGPURenderPass(pass);
}

// ---- Spin mask --------------------------------------------------------------------------------

bool View3D::spin_mask_wanted(const std::vector<DrawItem>& items) const {
    if (!context_.shader(GpuContext::Stage::ModelFragFx) || !context_.shader(GpuContext::Stage::ModelVertCopy) ||
        !context_.shader(GpuContext::Stage::ModelFragCopy))
        return false;
    return std::any_of(items.begin(), items.end(),
                       [](const DrawItem& item) { return item.spin_mask != 0 && item.after_scene == 0; });
}

// Tells whether any rectangle would change the picture enough to pay for the copy and the pass.
// With 4 samples, a sweep of 0.1 gives a weight of 0.025 and counts, while 0.04 gives 0.01 and
// does not. Level 1 is a single tap and never counts.
bool View3D::spin_filter_wanted() const {
    const auto samples = static_cast<float>(std::max(spin_samples(), 1));
    return std::any_of(spin_rects_.begin(), spin_rects_.end(), [&](const SpinRect& r) {
        return r.level > 1 && std::min(r.sweep / samples, 1.0f) >= 0.02f;
    });
}

// Opens a pass that tests against the scene's depth, so an earlier pass must have stored depth_.
// With MSAA the drawing goes into msaa_color_ and only resolves into target, which means that load
// reads the old samples and not target's pixels. A clear colour takes precedence over load; with
// neither, the old contents are undefined and the caller must cover every pixel.
SDL_GPURenderPass* View3D::begin_over_depth(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target,
                                            const SDL_FColor* clear, bool cycle, bool keep_samples, bool keep_depth,
                                            std::int32_t width, std::int32_t height, bool load) {
    SDL_GPUColorTargetInfo color{};
    color.load_op = clear ? SDL_GPU_LOADOP_CLEAR : load ? SDL_GPU_LOADOP_LOAD : SDL_GPU_LOADOP_DONT_CARE;
    if (clear) color.clear_color = *clear;
    color.cycle = cycle;
    if (msaa_color_) {
        color.texture = msaa_color_;
        // Plain RESOLVE leaves the samples undefined afterwards. A later pass that loads them
        // needs keep_samples here.
        color.store_op = keep_samples ? SDL_GPU_STOREOP_RESOLVE_AND_STORE : SDL_GPU_STOREOP_RESOLVE;
        color.resolve_texture = target;
        color.cycle_resolve_texture = cycle;
    } else {
        color.texture = target;
        color.store_op = SDL_GPU_STOREOP_STORE;
    }
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = depth_;
    depth.load_op = SDL_GPU_LOADOP_LOAD;
    depth.store_op = keep_depth ? SDL_GPU_STOREOP_STORE : SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, &depth);
    if (pass) set_viewport(pass, width, height);
    return pass;
}

// Draws the spin items into spin_mask_ over a white background, tested against the scene's depth.
// With MSAA this clears and reuses msaa_color_, and neither samples nor depth are kept, so it must
// come after everything that needs them. False means that the mask must not be used.
bool View3D::encode_spin_mask(SDL_GPUCommandBuffer* commands, const Mat4& view, const Mat4& projection,
                              const Vec3& eye, const std::vector<DrawItem>& items, const DrawOptions& options,
                              std::int32_t width, std::int32_t height) {
    if (!commands || !ensure_post(&spin_mask_)) return false;
    const SDL_FColor white{1.0f, 1.0f, 1.0f, 1.0f};
    SDL_GPURenderPass* pass = begin_over_depth(commands, spin_mask_, &white, false, false, false, width, height);
    if (!pass) return false;
    // The mask pass does not count, and its encoding must not replace the scene's rectangles.
    const EncodeCounters saved = counters_;
    const std::vector<SpinRect> rects = spin_rects_;
    encode_half_width_ = static_cast<float>(frame_width_) / 2.0f;  // the copies as in the scene
    encode(commands, pass, view, projection, eye, items, options, Items::spin_mask);
    // Put back to zero at once so that later encodes are not affected by the value meant for this
    // pass.
    encode_half_width_ = 0.0f;
    counters_ = saved;
    spin_rects_ = rects;
    SDL_EndGPURenderPass(pass);
    return true;
}

// ---- Grade -----------------------------------------------------------------------------------

SDL_GPUTexture* View3D::grade_table_texture(SDL_GPUCommandBuffer* commands, const DrawOptions::PostGrade& grade) {
    SDL_GPUDevice* device = context_.device();
    if (!commands) return nullptr;
    if (!grade_table_) {
        grade_table_ = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER, 256, 1, 1,
                                    SDL_GPU_SAMPLECOUNT_1);
        if (!grade_table_) return nullptr;
        // A new texture holds nothing yet, so the remembered bytes must not be allowed to match
        // and skip the upload.
        grade_table_valid_ = false;
    }
    static_assert(sizeof grade.table == 768);
    if (grade_table_valid_ && std::memcmp(grade_table_copy_.data(), grade.table.data(), 768) == 0) return grade_table_;

    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    // 256 texels of four bytes. The source has three bytes per entry, 768 in all, and the loop
    // below adds an opaque alpha to each.
    info.size = 1024;
    SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &info);
    if (!transfer) return nullptr;
    auto* mapped = static_cast<std::uint8_t*>(SDL_MapGPUTransferBuffer(device, transfer, false));
    if (!mapped) {
        SDL_ReleaseGPUTransferBuffer(device, transfer);
        return nullptr;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        mapped[4 * i] = grade.table[i][0];
        mapped[4 * i + 1] = grade.table[i][1];
        mapped[4 * i + 2] = grade.table[i][2];
        mapped[4 * i + 3] = 255;
    }
    SDL_UnmapGPUTransferBuffer(device, transfer);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    if (!copy) {
        SDL_ReleaseGPUTransferBuffer(device, transfer);
        return nullptr;
    }
    SDL_GPUTextureTransferInfo source{};
    source.transfer_buffer = transfer;
    SDL_GPUTextureRegion region{};
    region.texture = grade_table_;
    region.w = 256;
    region.h = 1;
    region.d = 1;
    // Cycling lets earlier frames still in flight keep reading the old table while this one is
    // written.
    SDL_UploadToGPUTexture(copy, &source, &region, true);
    SDL_EndGPUCopyPass(copy);
    SDL_ReleaseGPUTransferBuffer(device, transfer);  // released once the command buffer completes
    // Recorded only after the upload has been encoded. The early returns above leave the old
    // state, so a failed upload is tried again on the next call.
    std::memcpy(grade_table_copy_.data(), grade.table.data(), 768);
    grade_table_valid_ = true;
    ++gpu_test_hooks().grade_table_uploads;
    return grade_table_;
}

// Draws a kept or graded picture over the current pass, with the viewport chosen by post_viewport
// from the target, frame and source sizes. That lets a trail kept at another frame size still be
// placed. A null grade draws the picture unchanged apart from its weight, which is how trails are
// drawn.
void View3D::encode_post(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, SDL_GPUTexture* source,
                         std::int32_t source_width, std::int32_t source_height, float alpha,
                         const DrawOptions::PostGrade* grade, SDL_GPUTexture* table) {
    if (!commands || !pass || !source) return;
    const PostViewport area =
        post_viewport(target_width_, target_height_, frame_width_, frame_height_, source_width, source_height);
    if (!area.draw) return;
    if (!quad_vertices_ || !quad_indices_) return;
    PipelineKey key;
    // Full weight uses the opaque pipeline, so the graded scene replaces the cleared colour
    // outright, while a trail below 1 blends over what is already there.
    key.blend = alpha < 1.0f ? 1 : 0;
    SDL_GPUGraphicsPipeline* pipeline = context_.pipeline(key);
    if (!pipeline) return;

    const SDL_GPUViewport viewport{0.0f, 0.0f, area.width, area.height, 0.0f, 1.0f};
    SDL_SetGPUViewport(pass, &viewport);
    // The viewport follows the source's placement and may reach beyond the frame; the scissor
    // keeps the drawing inside the frame.
    const SDL_Rect scissor{0, 0, frame_width_, frame_height_};
    SDL_SetGPUScissor(pass, &scissor);
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    const SDL_GPUBufferBinding vertices{quad_vertices_, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
    const SDL_GPUBufferBinding indices{quad_indices_, 0};
    SDL_BindGPUIndexBuffer(pass, &indices, SDL_GPU_INDEXELEMENTSIZE_32BIT);
    push_flat_blocks(commands);

    std::array<SDL_GPUTextureSamplerBinding, 3> bindings{};
    // Bilinear without anisotropy: a 1:1 copy reads each texel exactly (anisotropic reads soften
    // fine detail on some drivers); post textures have one level, so nothing else changes.
    bindings[0] = {source, context_.sampler(7)};
    bindings[1] = {placeholder_cube(), context_.sampler(GpuContext::kStandInSampler)};
    bindings[2] = {table ? table : context_.white_texture(), context_.sampler(7)};
    if (!bindings[1].texture || !bindings[2].texture) return;
    SDL_BindGPUFragmentSamplers(pass, 0, bindings.data(), 3);

    FragmentUniforms f = base_fragment();
    f.params[3] = kShadePost;
    f.tint[3] = std::isnan(alpha) ? 0.0f : alpha;
    if (grade) {
        f.grade = {grade->curve[0], grade->curve[1], grade->curve[2], grade->saturation};
        f.grade2 = {grade->black, grade->white, table ? 2.0f : 1.0f, 0.0f};
    }
    SDL_PushGPUFragmentUniformData(commands, 0, &f, sizeof f);
    SDL_DrawGPUIndexedPrimitives(pass, 6, 1, 0, 0, 0);
    ++counters_.draw_calls;
}

// ---- Trails and the post pass ----------------------------------------------------------------

void View3D::shift_trails(SDL_GPUCommandBuffer* commands, const DrawOptions& options) {
    if (!options.trail_shift) return;
    // With nothing to move, the older slot is emptied too; otherwise a picture from before the gap
    // would come back as a trail.
    if (!previous_.valid) {
        older_.valid = false;
        return;
    }
    if (!ensure_post(&older_.texture)) {
        older_.valid = false;
        return;
    }
    copy_picture(commands, previous_.texture, older_.texture, previous_.width, previous_.height, false);
    // The size travels with the pixels, since the frame size may have changed since the picture
    // was kept and encode_post needs the picture's own size.
    older_.width = previous_.width;
    older_.height = previous_.height;
    older_.valid = true;
}

// Keeps the finished picture in color_ for later frames, so every pass that draws into color_ must
// have ended before it is called. A frame that does not keep its picture invalidates the slot but
// leaves the texture allocated for reuse.
void View3D::keep_trail(SDL_GPUCommandBuffer* commands, const DrawOptions& options) {
    if (!options.trail_keep || !ensure_post(&previous_.texture)) {
        previous_.valid = false;
        return;
    }
    copy_picture(commands, color_, previous_.texture, frame_width_, frame_height_, false);
    previous_.width = frame_width_;
    previous_.height = frame_height_;
    previous_.valid = true;
}

// Builds the final picture in color_ from the scene held in grade_target_. The order is what the
// viewer sees: the graded scene, the post screen batch on top of it, then the older trail and last
// the previous one. The batch and the trails come after the grade and so are not graded by it.
void View3D::run_post_pass(SDL_GPUCommandBuffer* commands, const DrawOptions& options, const ScreenUpload& screen,
                           bool cycle) {
    if (!ensure_quad()) return;
    SDL_GPUTexture* table = nullptr;
    // Fetched before the render pass begins, because the upload needs a copy pass and passes
    // cannot nest.
    if (options.grade.enabled && options.grade.table_enabled) table = grade_table_texture(commands, options.grade);

    const SDL_GPUColorTargetInfo color = color_target(color_, 0, msaa_color_, fcolor(options.clear_color), cycle);
    // Nothing reads this pass's depth later, so it is cleared and not stored.
    const SDL_GPUDepthStencilTargetInfo depth = cleared_depth(depth_, false, cycle);
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, &depth);
    if (!pass) return;
    encode_post(commands, pass, grade_target_, frame_width_, frame_height_, 1.0f,
                options.grade.enabled ? &options.grade : nullptr, table);
    if (options.screen_post) encode_screen(commands, pass, *options.screen_post, screen.post_first, false);
    if (older_.valid && options.trail_older > 0.0f)
        encode_post(commands, pass, older_.texture, older_.width, older_.height, std::min(options.trail_older, 1.0f),
                    nullptr, nullptr);
    if (previous_.valid && options.trail_previous > 0.0f)
        encode_post(commands, pass, previous_.texture, previous_.width, previous_.height,
                    std::min(options.trail_previous, 1.0f), nullptr, nullptr);
    SDL_EndGPURenderPass(pass);
}

// ---- The post chain --------------------------------------------------------------------------

View3D::ChainPlan View3D::plan_post_chain(const DrawOptions& options, const ScreenUpload& screen, float aspect) {
    ChainPlan plan;
    if (options.dof.enabled && options.dof.focus > 0.0f && ensure_post(&dof_target_))
        plan.dof = ensure_dof_levels(aspect, frame_width_, frame_height_, options.dof.console_levels != 0) &&
                   ensure_quad();
    // Reset every frame. Here true means only that the layer's texture exists; run_post_chain
    // keeps it true only if the layer's pass also begins.
    screen_layer_ready_ = false;
    if (options.screen_under && !options.screen_under->vertices.empty() && screen.uploaded) {
        plan.under = ensure_post(&copy_target_);
        // Tall frames draw the layer at console size and scale it up.
        if (plan.under && frame_height_ > kDofConsoleHeight && ensure_quad()) {
            // An aspect of 16:9 gives 853 columns. A NaN aspect becomes 0 and then one column, and
            // the upper clamp keeps a wild aspect from asking for an enormous texture.
            const float width = std::round(480.0f * (std::isnan(aspect) ? 0.0f : std::clamp(aspect, 0.0f, 64.0f)));
            screen_layer_ready_ =
                ensure_dof_texture(dof_levels_[kDofScreenLevel], std::max(static_cast<std::int32_t>(width), 1), 224);
        }
    }
    if (options.streak && options.streak_weight > 0.0f && options.streak_taps > 0 && options.streak_length > 0.0f &&
        ensure_quad()) {
        // The picture is scaled down to at most 448 rows and then halved across and quartered
        // down. A 1600 x 896 frame has f = 0.5 and gives 400 x 112; frames below 448 rows are not
        // scaled up first.
        const float f = std::min(448.0f / static_cast<float>(std::max(frame_height_, 1)), 1.0f);
        const auto w = static_cast<std::int32_t>(f * static_cast<float>(frame_width_)) / 2;
        const auto h = static_cast<std::int32_t>(f * static_cast<float>(frame_height_)) / 4;
        plan.streak = ensure_dof_texture(dof_levels_[kDofStreakLevel], w, h);
    }
    const DrawOptions::GlowFilter& glow = options.glow;
    // Written so that NaN settings fail the comparisons and leave the glow out. The threshold a
    // must stay below 1, as no colour in an 8-bit normalised target exceeds 1.
    if (glow.enabled && glow.points > 0 && glow.radius > 0.0f && glow.a >= 0.0f && glow.a < 1.0f &&
        glow.gain * glow.sum > 0.0f && ensure_quad()) {
        // At most console height: 448 rows.
        const float f = std::min(448.0f / static_cast<float>(std::max(frame_height_, 1)), 1.0f);
        const auto w = static_cast<std::int32_t>(f * static_cast<float>(frame_width_));
        const auto h = static_cast<std::int32_t>(f * static_cast<float>(frame_height_));
        plan.glow = ensure_dof_texture(dof_levels_[kDofGlowLevel], w, h);
    }
    return plan;
}

// Turns the glow settings into an n x n tap grid. Radius and offsets are fractions of the frame's
// diagonal, so the glow keeps its proportions at any resolution.
View3D::Resample View3D::glow_resample(const DrawOptions::GlowFilter& glow, std::int32_t frame_w,
                                       std::int32_t frame_h, std::int32_t cw, std::int32_t ch) {
    Resample r = resample_copy(frame_w, frame_h, cw, ch);
    const float diagonal = std::hypot(static_cast<float>(frame_w), static_cast<float>(frame_h));
    const float fcw = static_cast<float>(std::max(cw, 1));
    const float fch = static_cast<float>(std::max(ch, 1));
    const std::int32_t n = std::clamp(glow.points, 1, kGlowPointsMax);
    // The outer taps lie the radius away from the pixel; the grid sits half a console pixel off.
    const float spacing = n > 1 ? 2.0f * glow.radius * diagonal / static_cast<float>(n - 1) : 0.0f;
    // Overflowing or NaN settings become 0, so a bad value gives no spread, no offset or no glow
    // instead of spoiling every coordinate.
    const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    r.taps = {static_cast<float>(n), static_cast<float>(n)};
    r.step = {finite(spacing / fcw), finite(spacing / fch)};
    r.uv_offset = {finite(glow.steps[0] * diagonal / fcw), finite(glow.steps[1] * diagonal / fch)};
    r.threshold = glow.a;
    // Each of the n x n samples weighs sum / (n x n): the grid's mean times the sum, then the gain.
    const float weight = finite(glow.gain * glow.sum);
    r.tint = {weight, weight, weight};
    return r;
}

// Runs the planned effects after the scene pass. The small pictures come first, each in a pass of
// its own: streak, glow and the screen layer. Then one pass over the scene's depth adds them to
// the destination and draws the under batch and the after-scene items. The small passes cannot be
// folded into the last one, because that pass samples what they produce.
void View3D::run_post_chain(SDL_GPUCommandBuffer* commands, const ChainPlan& plan, SDL_GPUTexture* destination,
                            const Mat4& view, const Mat4& projection, const Vec3& eye,
                            const std::vector<DrawItem>& items, const DrawOptions& options,
                            const ScreenUpload& screen) {
    const std::int32_t fw = frame_width_;
    const std::int32_t fh = frame_height_;
    // The resolved scene: the copy target when the scene pass moved it there.
    SDL_GPUTexture* scene = plan.moved ? copy_target_ : destination;
    const DofLevel& streak = dof_levels_[kDofStreakLevel];
    const bool streak_ready = plan.streak && streak.texture;
    if (streak_ready) {
        if (SDL_GPURenderPass* pass = begin_unloaded(commands, streak.texture, streak.width, streak.height, false)) {
            const std::int32_t n = std::clamp(options.streak_taps, 1, 16);
            // With n = 4 a symmetric streak has 7 taps, three on each side of the pixel, and a
            // one-sided streak has 4. Both reach three steps out.
            const float taps = options.streak_symmetric ? static_cast<float>(2 * n - 1) : static_cast<float>(n);
            const float diagonal = std::hypot(static_cast<float>(fw), static_cast<float>(fh));
            const float length = options.streak_length * diagonal / static_cast<float>(n);
            Resample r = resample_copy(fw, fh, target_width_, target_height_);
            // One row of taps along the direction, slanted by the shear: tap m sits m steps of
            // the direction away (in frame pixels, converted to source coordinates).
            const float sx = options.streak_dir[0] * length / static_cast<float>(std::max(target_width_, 1));
            const float sy = options.streak_dir[1] * length / static_cast<float>(std::max(target_height_, 1));
            const float along_x = std::isfinite(sx) ? sx : 0.0f;
            const float along_y = std::isfinite(sy) ? sy : 0.0f;
            r.taps = {taps, 1.0f};
            // Each tap moves right by step and down by shear, so a one-row grid can follow any
            // direction. With direction (0, 1) the steps are purely vertical.
            r.step = {along_x, 0.0f};
            r.shear = {0.0f, along_y};
            // One-sided streaks run from the pixel along the direction.
            if (!options.streak_symmetric) {
                // The row of taps is centred on the pixel, so it is shifted by half its length.
                // With 4 taps the shift is 1.5 steps, turning positions -1.5..1.5 into 0..3.
                const float half = (taps - 1.0f) * 0.5f;
                r.uv_offset = {along_x * half, along_y * half};
            }
            r.threshold = std::max(options.streak_threshold, 0.0f);
            const float gain = std::isnan(options.streak_gain) ? 0.0f : std::max(options.streak_gain, 0.0f);
            r.tint = {gain, gain, gain};
            encode_resample(commands, pass, scene, r, 1.0f, 0.0f, true, nullptr);
            SDL_EndGPURenderPass(pass);
        }
    }
    const DofLevel& glow = dof_levels_[kDofGlowLevel];
    bool glow_ready = plan.glow && glow.texture;
    if (glow_ready) {
        SDL_GPURenderPass* pass = begin_unloaded(commands, glow.texture, glow.width, glow.height, false);
        // If the pass cannot begin, the texture still holds an older glow or nothing, so it must
        // not be added below.
        glow_ready = pass != nullptr;
        if (pass) {
            encode_resample(commands, pass, scene, glow_resample(options.glow, fw, fh, target_width_, target_height_),
                            1.0f, 0.0f, true, nullptr);
            SDL_EndGPURenderPass(pass);
        }
    }
    // The under batch samples the frame while drawing into it, so it reads this copy. It is taken
    // before the last pass, so glow and streak are not in it. It overwrites copy_target_, which is
    // why the streak and glow passes, whose source may be that texture, have to come first.
    if (plan.under) copy_picture(commands, destination, copy_target_, fw, fh, false);
    const DofLevel& layer = dof_levels_[kDofScreenLevel];
    // Narrows the flag set by plan_post_chain. encode_screen reads it to choose between the layer
    // and the plain copy, so it must be final before the last pass.
    screen_layer_ready_ = screen_layer_ready_ && plan.under && layer.texture;
    if (screen_layer_ready_) {
        SDL_GPURenderPass* pass = begin_unloaded(commands, layer.texture, layer.width, layer.height, false);
        screen_layer_ready_ = pass != nullptr;
        if (pass) {
            encode_resample(commands, pass, copy_target_,
                            resample_down(static_cast<float>(fw) / static_cast<float>(layer.width),
                                          static_cast<float>(fh) / static_cast<float>(layer.height), fw, fh,
                                          target_width_, target_height_, layer.width, layer.height),
                            1.0f, 0.0f, true, nullptr);
            SDL_EndGPURenderPass(pass);
        }
    }

    // A moved scene is copied back over the whole frame, so the old colour need not be loaded.
    // Otherwise the scene pass must have stored its colour, or its samples under MSAA, for this
    // load. Depth is kept for later passes.
    SDL_GPURenderPass* pass = begin_over_depth(commands, destination, nullptr, false, false, true, fw, fh, !plan.moved);
    if (!pass) return;
    // The copy back covers every sample; it is not depth-tested away (the quad is nearest).
    if (plan.moved)
        encode_resample(commands, pass, copy_target_, resample_copy(fw, fh, target_width_, target_height_), 1.0f, 1.0f,
                        false, nullptr);
    if (glow_ready) {
        Resample r = resample_copy(glow.width, glow.height, glow.capacity_width, glow.capacity_height);
        // Adding leaves the scene's own colours in place. The threshold and gain were already
        // applied when the small picture was made, so this draw is a plain enlargement.
        r.additive = 1;
        encode_resample(commands, pass, glow.texture, r, 1.0f, 1.0f, false, nullptr);
    }
    if (streak_ready) {
        Resample r = resample_copy(streak.width, streak.height, streak.capacity_width, streak.capacity_height);
        r.additive = 1;
        encode_resample(commands, pass, streak.texture, r, options.streak_weight, 1.0f, false, nullptr);
    }
    // Drawn after glow and streak but before the after-scene items, which therefore appear on top
    // of it.
    if (plan.under) encode_screen(commands, pass, *options.screen_under, screen.under_first, true);
    encode_after_scene(commands, pass, view, projection, eye, items, options, screen);
    SDL_EndGPURenderPass(pass);
}

// ---- Screen batches --------------------------------------------------------------------------

View3D::ScreenUpload View3D::upload_screen(SDL_GPUCommandBuffer* commands, const DrawOptions& options,
                                           std::int32_t frame_width, std::int32_t frame_height) {
    ScreenUpload result;
    screen_vertices_.clear();
    screen_indices_.clear();
    const ScreenBatch* batches[3] = {options.screen_under, options.screen_after, options.screen_post};
    std::uint32_t* firsts[3] = {&result.under_first, &result.after_first, &result.post_first};
    for (int i = 0; i < 3; ++i) {
        const ScreenBatch* batch = batches[i];
        if (!batch || batch->draws.empty()) continue;
        *firsts[i] = static_cast<std::uint32_t>(screen_indices_.size());
        const auto base = static_cast<std::uint32_t>(screen_vertices_.size());
        convert_screen_vertices(*batch, i == 0, frame_width, frame_height, target_width_, target_height_,
                                screen_vertices_);
        // An index beyond the batch's vertices is pointed at its last vertex, never past the buffer.
        const auto count = static_cast<std::uint32_t>(batch->vertices.size());
        for (std::uint32_t index : batch->indices)
            screen_indices_.push_back(base + (count == 0 ? 0 : std::min(index, count - 1)));
    }
    if (screen_vertices_.empty() || screen_indices_.empty()) return result;
    const std::uint64_t vertex_bytes = std::uint64_t{screen_vertices_.size()} * sizeof(scene::Vertex);
    const std::uint64_t index_bytes = std::uint64_t{screen_indices_.size()} * sizeof(std::uint32_t);
    // The sizes are computed in 64 bits and checked first, because the casts below would wrap and
    // upload only part of the data.
    if (vertex_bytes > std::numeric_limits<std::uint32_t>::max() ||
        index_bytes > std::numeric_limits<std::uint32_t>::max())
        return result;
    result.uploaded = screen_.upload(context_.device(), commands, screen_vertices_.data(),
                                     static_cast<std::uint32_t>(vertex_bytes), screen_indices_.data(),
                                     static_cast<std::uint32_t>(index_bytes));
    return result;
}

// Draws the after batch if this frame has one that was uploaded; the other two batches are drawn
// directly through the overload below.
void View3D::encode_screen(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const DrawOptions& options,
                           const ScreenUpload& screen) {
    if (screen.uploaded && options.screen_after)
        encode_screen(commands, pass, *options.screen_after, screen.after_first, false);
}

// Draws one batch from the shared buffers, with first being its start in the index buffer. With
// frame_sampling, every draw reads the frame copy in copy_target_ and ignores its own texture;
// otherwise it uses its own texture, or white if it has none. It sets its viewport again because
// encode_post may have left another one in the same pass.
void View3D::encode_screen(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const ScreenBatch& batch,
                           std::uint32_t first, bool frame_sampling) {
    if (!commands || !pass || batch.draws.empty() || !screen_.vertex || !screen_.index) return;
    set_viewport(pass, frame_width_, frame_height_);
    const SDL_GPUBufferBinding vertices{screen_.vertex, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
    const SDL_GPUBufferBinding indices{screen_.index, 0};
    SDL_BindGPUIndexBuffer(pass, &indices, SDL_GPU_INDEXELEMENTSIZE_32BIT);
    push_flat_blocks(commands);
    FragmentUniforms f = base_fragment();
    const DofLevel& layer = dof_levels_[kDofScreenLevel];
    // The small layer is used only when it was really drawn this frame. Without it, the draws fall
    // back to the pipeline that reads just the frame copy.
    const bool fx = frame_sampling && screen_layer_ready_ && layer.texture;
    if (frame_sampling) {
        f.params[3] = kShadePost;
        f.tint[3] = 0.5f;
    }
    if (fx) {
        const float tw = static_cast<float>(std::max(target_width_, 1));
        const float th = static_cast<float>(std::max(target_height_, 1));
        f.view_row0 = {static_cast<float>(frame_width_) / tw, static_cast<float>(frame_height_) / th,
                       static_cast<float>(layer.width) / static_cast<float>(layer.capacity_width),
                       static_cast<float>(layer.height) / static_cast<float>(layer.capacity_height)};
        // Ratios that turn a frame coordinate into a layer coordinate. If the frame fills half of
        // its texture and the layer all of its own, the ratio is 2, and the frame's middle at 0.25
        // becomes 0.5. The small lower bound prevents a division by zero.
        f.view_row1 = {f.view_row0[2] / std::max(f.view_row0[0], 1e-6f), f.view_row0[3] / std::max(f.view_row0[1], 1e-6f),
                       0.0f, 0.0f};
        f.flat_color[3] = 1.0f;
    }
    SDL_PushGPUFragmentUniformData(commands, 0, &f, sizeof f);
    SDL_GPUTexture* cube = placeholder_cube();
    SDL_GPUTexture* white = context_.white_texture();
    if (!cube || !white) return;
    const std::size_t index_total = screen_indices_.size();
    for (const ScreenBatch::Draw& d : batch.draws) {
        if (d.count == 0) continue;
        // Records must lie inside this frame's upload.
        const std::uint64_t start = std::uint64_t{first} + d.first;
        if (start + d.count > index_total) continue;
        PipelineKey key;
        key.blend = static_cast<std::uint8_t>(d.mode);
        key.fx = fx ? 1 : 0;
        SDL_GPUGraphicsPipeline* pipeline = context_.pipeline(key);
        if (!pipeline) continue;
        SDL_BindGPUGraphicsPipeline(pass, pipeline);
        SDL_GPUTexture* texture = frame_sampling ? copy_target_
                                  : (d.texture && d.texture->gpu_texture) ? d.texture->gpu_texture
                                                                          : white;
        if (!texture) continue;
        std::array<SDL_GPUTextureSamplerBinding, 3> bindings{};
        bindings[0] = {texture, context_.sampler(7)};
        bindings[1] = {cube, context_.sampler(GpuContext::kStandInSampler)};
        bindings[2] = {fx ? layer.texture : white, context_.sampler(7)};
        SDL_BindGPUFragmentSamplers(pass, 0, bindings.data(), 3);
        // Repeats draw the same range again with the same state, so blended draws build up. Zero
        // or a negative count draws nothing.
        for (std::int32_t r = 0; r < d.repeat; ++r) {
            SDL_DrawGPUIndexedPrimitives(pass, d.count, 1, static_cast<std::uint32_t>(start), 0, 0);
            ++counters_.draw_calls;
        }
    }
}

// ---- Capture ---------------------------------------------------------------------------------

void View3D::capture_from_env() {
    if (capture_count_ > 0) return;
    const char* value = std::getenv("TORV_CAPTURE3D");
    if (!value) return;
    const auto request = parse_capture(value);
    if (!request) return;
    capture_first_ = request->first;
    capture_count_ = request->count;
    capture_path_ = request->path;
    capture_frames_ = 0;
}

// Counts the frame and, if it falls in the requested range, copies the finished color_ into a
// texture of its own. With first 10 and count 3, the frames numbered 10, 11 and 12 are kept. Only
// a GPU copy is encoded here, so the frame does not wait for a readback.
void View3D::capture_frame(SDL_GPUCommandBuffer* commands) {
    const std::int64_t n = capture_frames_;
    // The counter stops at its maximum, as signed overflow is undefined and a wrapped count could
    // enter the range again.
    if (capture_frames_ < std::numeric_limits<std::int32_t>::max()) ++capture_frames_;
    const std::int64_t offset = n - capture_first_;
    if (offset < 0 || offset >= capture_count_) return;
    const auto width = static_cast<std::uint32_t>(frame_width_);
    const auto height = static_cast<std::uint32_t>(frame_height_);
    if (offset == 0) {
        // The first captured frame fixes the size. write_capture reads all pictures back with this
        // one size, so a frame of another size is left out.
        capture_width_ = width;
        capture_height_ = height;
    } else if (width != capture_width_ || height != capture_height_) {
        return;
    }
    SDL_GPUTexture* texture = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                           frame_width_, frame_height_, 1, SDL_GPU_SAMPLECOUNT_1);
    // A failed texture is stored as null too: the position in this list becomes the file's number,
    // and the frames after it keep theirs.
    capture_textures_.push_back(texture);
    if (texture) copy_picture(commands, color_, texture, frame_width_, frame_height_, false);
}

// Reads the kept pictures back one at a time and saves each as a PNG. It blocks on the GPU, so it
// belongs outside the frame loop's normal path. A picture that fails at any step is dropped, its
// resources are still released, and the next one is tried.
void View3D::write_capture() {
    SDL_GPUDevice* device = context_.device();
    // The copies made by capture_frame may still be running; their textures must be complete
    // before they are read and released.
    SDL_WaitForGPUIdle(device);
    const std::uint64_t bytes = std::uint64_t{capture_width_} * capture_height_ * 4;
    for (std::size_t i = 0; i < capture_textures_.size(); ++i) {
        SDL_GPUTexture*& texture = capture_textures_[i];
        if (!texture) continue;
        SDL_GPUTransferBuffer* transfer = nullptr;
        // A transfer buffer's size is 32-bit, so an empty or larger picture gets no buffer and
        // falls through to the release below. 1920 x 1080 needs 8,294,400 bytes.
        if (bytes > 0 && bytes <= std::numeric_limits<std::uint32_t>::max()) {
            SDL_GPUTransferBufferCreateInfo info{};
            info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
            info.size = static_cast<std::uint32_t>(bytes);
            transfer = SDL_CreateGPUTransferBuffer(device, &info);
        }
        SDL_GPUCommandBuffer* commands = transfer ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
        if (commands) {
            SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
            if (copy) {
                SDL_GPUTextureRegion region{};
                region.texture = texture;
                region.w = capture_width_;
                region.h = capture_height_;
                region.d = 1;
                SDL_GPUTextureTransferInfo destination{};
                destination.transfer_buffer = transfer;
                SDL_DownloadFromGPUTexture(copy, &region, &destination);
                SDL_EndGPUCopyPass(copy);
            }
            // Submitted even when no copy pass could begin, since an acquired command buffer has
            // to be handed back. The fence matters because mapping before the download finishes
            // would give unfinished pixels.
            SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
            if (fence) {
                SDL_WaitForGPUFences(device, true, &fence, 1);
                SDL_ReleaseGPUFence(device, fence);
                if (const void* mapped = SDL_MapGPUTransferBuffer(device, transfer, false)) {
                    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bytes / 4));
                    std::memcpy(pixels.data(), mapped, static_cast<std::size_t>(bytes));
                    SDL_UnmapGPUTransferBuffer(device, transfer);
                    // The top byte is alpha on a little-endian machine. It is forced opaque
                    // because blending can leave other values in it: 0x00112233 becomes
                    // 0xFF112233.
                    for (std::uint32_t& p : pixels) p |= 0xFF000000u;
                    const std::string name = capture_file_name(capture_path_, i);
                    const std::vector<std::uint8_t> png = encode_png(capture_width_, capture_height_, pixels);
                    if (!png.empty() && write_host_file(name, png))
                        log_message(LogLevel::Info, "3D capture saved: %s", name.c_str());
                }
            }
        }
        if (transfer) SDL_ReleaseGPUTransferBuffer(device, transfer);
        // The reference lets release work on the list's own entry, so the list does not keep a
        // stale handle until it is cleared.
        release(texture);
    }
    capture_width_ = capture_height_ = 0;
    // A zero count ends the capture: capture_frame keeps nothing more and capture_from_env may
    // accept another request, counting from frame 0 again.
    capture_first_ = capture_count_ = capture_frames_ = 0;
    capture_path_.clear();
    capture_textures_.clear();
}

} // namespace torv::render
