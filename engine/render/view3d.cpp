/*
 * Draws 3D scenes into GPU textures and composites the result into the 2D renderer, with side
 * paths for offscreen slots, an environment cube and a caller's texture. draw() sizes the frame,
 * makes its targets, records uploads, the scene pass, post passes and an optional halving into one
 * command buffer, submits it and then draws the wrapped texture. Each path funnels its items
 * through encode_into(), which reads view state such as clip_ready_, encode_half_width_ and the
 * quad buffers, and updates counters_ and dest_alpha_written_. Copy passes and helper textures
 * therefore have to be finished before a render pass begins. Targets are cached by size and sample
 * count, and are rebuilt when either changes.
 */
#include "engine/render/view3d.h"

#include "engine/base/log.h"
#include "engine/render/uploader.h"
#include "engine/render/view3d_passes.h"
#include "engine/render/view_sizing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace torv::render {

namespace {

using view3d_passes::cleared_depth;
using view3d_passes::color_target;
using view3d_passes::fcolor;
using view3d_passes::kColorFormat;
using view3d_passes::set_viewport;

// Halves a length rounding up, with a floor of 1: 5 gives 3, 4 gives 2, and 0 gives 1. The
// addition is done in 64 bits, so the largest 32-bit value does not overflow.
std::int32_t half_up(std::int32_t v) { return std::max(1, static_cast<std::int32_t>((std::int64_t{v} + 1) / 2)); }

} // namespace

// ---- Streamed -------------------------------------------------------------------------------

bool View3D::Streamed::upload(SDL_GPUDevice* device, SDL_GPUCommandBuffer* commands, const void* vertices,
                              std::uint32_t vertex_bytes, const void* indices, std::uint32_t index_bytes) {
    // A refusal here looks to draw() like any other failed upload: clip_ready_ stays false and the
    // frame is encoded without clip ranges.
    if (gpu_test_hooks().refuse_view_streams) return false;
    // Makes sure a buffer holds at least the needed bytes. Old contents are not carried over,
    // because upload() rewrites the stream from its start.
    auto grow = [&](SDL_GPUBuffer*& buffer, std::uint32_t& capacity, std::uint32_t needed,
                    SDL_GPUBufferUsageFlags usage) {
        // An existing buffer is enough for a request of 0 bytes, whereas without a buffer and with
        // a capacity of 0 the same request ends in the size check below and fails.
        if (buffer && capacity >= needed) return true;
        if (buffer) SDL_ReleaseGPUBuffer(device, buffer);
        buffer = nullptr;
        // Doubling keeps a slowly growing stream from reallocating on each call: with a capacity
        // of 1000, a need of 1200 gives 2000 and a need of 5000 gives 5000. This has to read the
        // old capacity before the next line clears it.
        const std::uint64_t size = std::max<std::uint64_t>(needed, std::uint64_t{capacity} * 2);
        // Cleared before anything can fail, so an early return leaves a null buffer with capacity
        // 0 and the next call starts afresh.
        capacity = 0;
        if (size == 0 || size > std::numeric_limits<std::uint32_t>::max()) return false;
        SDL_GPUBufferCreateInfo info{};
        info.usage = usage;
        info.size = static_cast<std::uint32_t>(size);
        buffer = SDL_CreateGPUBuffer(device, &info);
        if (!buffer) return false;
        capacity = info.size;
        return true;
    };
    if (!grow(vertex, vertex_capacity, vertex_bytes, SDL_GPU_BUFFERUSAGE_VERTEX)) return false;
    if (!grow(index, index_capacity, index_bytes, SDL_GPU_BUFFERUSAGE_INDEX)) return false;

    // Vertices and indices share one transfer buffer, with the indices starting at the next
    // multiple of 16: 100 vertex bytes put them at 112, and 96 leave them at 96. The sum is kept
    // in 64 bits until it has been checked against the 32-bit sizes SDL takes.
    const std::uint64_t index_offset = (std::uint64_t{vertex_bytes} + 15) / 16 * 16;
    const std::uint64_t needed = index_offset + index_bytes;
    if (needed > std::numeric_limits<std::uint32_t>::max()) return false;
    // Follows the same growth rule as the two GPU buffers, but measured against the padded total
    // of both parts.
    if (!transfer || transfer_capacity < needed) {
        if (transfer) SDL_ReleaseGPUTransferBuffer(device, transfer);
        transfer = nullptr;
        const std::uint64_t size = std::max<std::uint64_t>(needed, std::uint64_t{transfer_capacity} * 2);
        transfer_capacity = 0;
        if (size > std::numeric_limits<std::uint32_t>::max()) return false;
        SDL_GPUTransferBufferCreateInfo info{};
        info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
        info.size = static_cast<std::uint32_t>(size);
        transfer = SDL_CreateGPUTransferBuffer(device, &info);
        if (!transfer) return false;
        transfer_capacity = info.size;
    }
    // Mapping with cycling on gives fresh memory when an earlier frame's copy is still pending, so
    // writing here neither waits for the GPU nor changes data it has yet to read. The block must
    // be unmapped before the copies are recorded.
    auto* mapped = static_cast<std::uint8_t*>(SDL_MapGPUTransferBuffer(device, transfer, true));
    if (!mapped) return false;
    if (vertex_bytes) std::memcpy(mapped, vertices, vertex_bytes);
    if (index_bytes) std::memcpy(mapped + index_offset, indices, index_bytes);
    SDL_UnmapGPUTransferBuffer(device, transfer);

    // A copy pass cannot be opened inside another pass, so upload() has to be called while no
    // render pass is active on this command buffer.
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    if (!copy) return false;
    const SDL_GPUTransferBufferLocation vertex_source{transfer, 0};
    const SDL_GPUBufferRegion vertex_region{vertex, 0, vertex_bytes};
    // The destination is cycled as well, so draws already submitted keep the vertices they were
    // recorded with. Empty parts are skipped, since their source pointer may be null.
    if (vertex_bytes) SDL_UploadToGPUBuffer(copy, &vertex_source, &vertex_region, true);
    const SDL_GPUTransferBufferLocation index_source{transfer, static_cast<std::uint32_t>(index_offset)};
    const SDL_GPUBufferRegion index_region{index, 0, index_bytes};
    if (index_bytes) SDL_UploadToGPUBuffer(copy, &index_source, &index_region, true);
    SDL_EndGPUCopyPass(copy);
    return true;
}

// Returns the stream to its initial state, so upload() can be used again afterwards and a second
// release finds nothing to free.
void View3D::Streamed::release(SDL_GPUDevice* device) {
    if (vertex) SDL_ReleaseGPUBuffer(device, vertex);
    if (index) SDL_ReleaseGPUBuffer(device, index);
    if (transfer) SDL_ReleaseGPUTransferBuffer(device, transfer);
    vertex = nullptr;
    index = nullptr;
    transfer = nullptr;
    vertex_capacity = index_capacity = transfer_capacity = 0;
}

// ---- Lifetime and textures ------------------------------------------------------------------

View3D::View3D(GpuContext& context) : context_(context) {}

// The context is held by reference and its device is needed for each release, so the context must
// outlive the view. Helpers that null their handles may overlap here without freeing anything
// twice.
View3D::~View3D() {
    release_dof_levels();
    release_target();
    SDL_GPUDevice* device = context_.device();
    if (quad_vertices_) SDL_ReleaseGPUBuffer(device, quad_vertices_);
    if (quad_indices_) SDL_ReleaseGPUBuffer(device, quad_indices_);
    stream_.release(device);
    release_cube();
    release_offscreen();
    release_slot(draw_to_);
    release(placeholder_);
    release(grade_table_);
    screen_.release(device);
    for (SDL_GPUTexture*& texture : capture_textures_) release(texture);
}

// Common creation path for the view's textures, with a single mip level. It returns null on
// failure and leaves the reason in SDL_GetError(), which callers put in their log messages; that
// is why the checks made here set an error themselves.
SDL_GPUTexture* View3D::make_texture(SDL_GPUTextureType type, SDL_GPUTextureFormat format,
                                     SDL_GPUTextureUsageFlags usage, std::int32_t width, std::int32_t height,
                                     std::uint32_t layers, SDL_GPUSampleCount samples) {
    if (width < 1 || height < 1) {
        SDL_SetError("texture size %dx%d", width, height);
        return nullptr;
    }
    const std::int32_t limit = gpu_test_hooks().refuse_view_textures_over;
    // Only the width is compared, and a limit of 0 or less turns the check off. This imitates a
    // device that refuses large textures and so exercises the fallback in draw().
    if (limit > 0 && width > limit) {
        SDL_SetError("texture wider than %d refused", limit);
        return nullptr;
    }
    SDL_GPUTextureCreateInfo info{};
    info.type = type;
    info.format = format;
    info.usage = usage;
    info.width = static_cast<std::uint32_t>(width);
    info.height = static_cast<std::uint32_t>(height);
    info.layer_count_or_depth = layers;
    info.num_levels = 1;
    info.sample_count = samples;
    return SDL_CreateGPUTexture(context_.device(), &info);
}

// Takes the handle by reference and nulls it, which lets cleanup paths call it on members that
// were never created or have already been released.
void View3D::release(SDL_GPUTexture*& texture) {
    if (texture) SDL_ReleaseGPUTexture(context_.device(), texture);
    texture = nullptr;
}

void View3D::release_slot(Slot& slot) {
    release(slot.color);
    release(slot.msaa);
    release(slot.depth);
    slot.width = slot.height = 0;
    slot.samples = SDL_GPU_SAMPLECOUNT_1;
}

// Gives the slot a sampleable colour texture, a multisampled one when msaa() holds, and a depth
// buffer. Testing the colour handle and the recorded size is enough to reuse it, because the size
// is written after everything has succeeded and a failure empties the whole slot.
bool View3D::make_slot(Slot& slot, std::int32_t width, std::int32_t height) {
    const SDL_GPUSampleCount samples = context_.sample_count();
    if (slot.color && slot.width == width && slot.height == height && slot.samples == samples) return true;
    release_slot(slot);
    slot.color = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat,
                              SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height, 1,
                              SDL_GPU_SAMPLECOUNT_1);
    bool ok = slot.color != nullptr;
    // Multisampled textures are drawn to and then resolved into slot.color; without multisampling
    // the pass draws into slot.color directly. Depth has to use the same sample count as the
    // attachment it is paired with.
    if (ok && msaa()) {
        slot.msaa = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width,
                                 height, 1, samples);
        ok = slot.msaa != nullptr;
    }
    if (ok) {
        slot.depth = make_texture(SDL_GPU_TEXTURETYPE_2D, context_.depth_format(),
                                  SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, width, height, 1, samples);
        ok = slot.depth != nullptr;
    }
    if (!ok) {
        log_message(LogLevel::Warn, "Offscreen buffer %dx%d: %s", width, height, SDL_GetError());
        release_slot(slot);
        return false;
    }
    slot.width = width;
    slot.height = height;
    slot.samples = samples;
    return true;
}

// Makes the main colour, multisample and depth textures plus the 2D wrapper. The wrapper is
// created last, so a non-null wrapper_ means the rest exists too, and that is what the early
// return relies on. Any failure releases everything, leaving no half-built target behind.
bool View3D::ensure_target(SDL_Renderer* renderer, std::int32_t width, std::int32_t height) {
    const SDL_GPUSampleCount samples = context_.sample_count();
    if (wrapper_ && target_width_ == width && target_height_ == height && target_samples_ == samples) return true;
    release_target();
    color_ = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat,
                          SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height, 1,
                          SDL_GPU_SAMPLECOUNT_1);
    bool ok = color_ != nullptr;
    if (ok && msaa()) {
        msaa_color_ = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width,
                                   height, 1, samples);
        ok = msaa_color_ != nullptr;
    }
    if (ok) {
        depth_ = make_texture(SDL_GPU_TEXTURETYPE_2D, context_.depth_format(),
                              SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, width, height, 1, samples);
        ok = depth_ != nullptr;
    }
    if (!ok) {
        log_message(LogLevel::Warn, "3D target %dx%d creation failed: %s", width, height, SDL_GetError());
        release_target();
        return false;
    }
    wrapper_ = wrap_texture(renderer, color_, width, height, SDL_TEXTUREACCESS_STATIC);
    if (!wrapper_) {
        release_target();
        return false;
    }
    target_width_ = width;
    target_height_ = height;
    target_samples_ = samples;
    return true;
}

// Makes the half-size texture the first time a frame needs halving. Its size follows the target
// rather than the current frame, for example 1921x1080 gives 961x540, so smaller frames within the
// same target can reuse it. release_target() drops it, which keeps it from outliving the size it
// was derived from.
bool View3D::ensure_half(SDL_Renderer* renderer) {
    if (half_ && half_wrapper_) return true;
    const std::int32_t width = half_up(target_width_);
    const std::int32_t height = half_up(target_height_);
    half_ = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat,
                         SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height, 1,
                         SDL_GPU_SAMPLECOUNT_1);
    if (!half_) {
        log_message(LogLevel::Warn, "3D half-size target %dx%d: %s", width, height, SDL_GetError());
        return false;
    }
    half_wrapper_ = wrap_texture(renderer, half_, width, height, SDL_TEXTUREACCESS_STATIC);
    if (!half_wrapper_) {
        // Dropped so that the texture and its wrapper exist together or not at all; the next call
        // then starts over without leaking half_.
        release(half_);
        return false;
    }
    half_width_ = width;
    half_height_ = height;
    return true;
}

// Makes a square covering clip space from -1 to 1, needed for items that set reset_depth. Uploader
// sends it through a command buffer of its own, which is submitted before the frame's, so the
// contents are in place when the frame's draws run.
bool View3D::ensure_quad() {
    if (quad_vertices_ && quad_indices_) return true;
    const float positions[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::array<scene::Vertex, 4> vertices{};
    for (std::size_t i = 0; i < 4; ++i) {
        vertices[i].position = {positions[i][0], positions[i][1], 0.0f};
        vertices[i].normal = {0.0f, 0.0f, 1.0f};
        vertices[i].uv = {uvs[i][0], uvs[i][1]};
        vertices[i].color = 0xFFFFFFFFu;
    }
    // With corners numbered top left, top right, bottom left, bottom right, the triangles are
    // 0-2-1 and 1-2-3. Both run counter-clockwise with y pointing up, so a change to the corner
    // order must change these as well.
    const std::array<std::uint32_t, 6> indices{0, 2, 1, 1, 2, 3};
    Uploader uploader(context_.device());
    // Each buffer is created only when missing, so a call after a partial failure does not
    // replace, and leak, the one that succeeded.
    if (!quad_vertices_)
        quad_vertices_ = uploader.buffer(SDL_GPU_BUFFERUSAGE_VERTEX, vertices.data(), sizeof vertices);
    if (!quad_indices_) quad_indices_ = uploader.buffer(SDL_GPU_BUFFERUSAGE_INDEX, indices.data(), sizeof indices);
    uploader.submit();
    return quad_vertices_ && quad_indices_;
}

// The wrappers go first because they draw from color_ and half_ without owning them. Clearing the
// sizes and the sample count makes the next ensure_target() build everything again.
void View3D::release_target() {
    if (wrapper_) SDL_DestroyTexture(wrapper_);
    if (half_wrapper_) SDL_DestroyTexture(half_wrapper_);
    wrapper_ = nullptr;
    half_wrapper_ = nullptr;
    release(color_);
    release(msaa_color_);
    release(depth_);
    release(half_);
    release_post();
    half_width_ = half_height_ = 0;
    target_width_ = target_height_ = 0;
    target_samples_ = SDL_GPU_SAMPLECOUNT_1;
}

// The multisampled faces and the resolve texture lie outside the Slot, so release_slot() alone
// would leave them behind.
void View3D::release_cube() {
    release_slot(cube_);
    for (SDL_GPUTexture*& face : cube_faces_) release(face);
    release(cube_resolve_);
    cube_size_ = 0;
}

void View3D::release_offscreen() {
    for (Slot& slot : offscreen_) release_slot(slot);
}

// ---- Encoding -------------------------------------------------------------------------------

std::int32_t View3D::spin_samples() const {
    // The result is 0 when one of the three shaders is missing. Otherwise the SDL enum value is
    // the exponent of the sample count: the 4-sample value is 2, and 1 << 2 gives 4.
    const bool programs = context_.shader(ShaderStage::ModelFragFx) && context_.shader(ShaderStage::ModelVertCopy) &&
                          context_.shader(ShaderStage::ModelFragCopy);
    return programs ? static_cast<std::int32_t>(1u << static_cast<unsigned>(context_.sample_count())) : 0;
}

// Gathers the view's state for encode_scene(). The frame holds pointers into this object (clip
// ranges, spin rectangles), so it is meant for one encoding call and must not be kept.
EncodeFrame View3D::encode_frame(const Mat4& view, const Mat4& projection, const Vec3& eye, Items kind) {
    EncodeFrame frame;
    frame.view = view;
    frame.projection = projection;
    frame.eye = eye;
    frame.kind = kind;
    frame.spin_samples = spin_samples();
    frame.quad_ready = quad_vertices_ && quad_indices_;
    // A null pointer says that there is no usable clip stream this time, either because none was
    // built, because the upload failed, or because the caller is drawing something other than the
    // main frame.
    frame.clip_ranges = clip_ready_ ? &clip_.ranges : nullptr;
    frame.white = context_.white_texture();
    // Callers create the cube before opening their pass, so this normally returns the cached
    // handle. Creating it here would acquire and submit another command buffer in the middle of
    // encoding.
    frame.placeholder_cube = placeholder_cube();
    frame.half_width = encode_half_width_;
    frame.spin_rects = &spin_rects_;
    return frame;
}

// Each path that draws items ends up here. The bindings are built even when their buffers are
// null; quad_ready and clip_ranges in the frame tell the encoder what is available.
void View3D::encode_into(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const Mat4& view,
                         const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                         const DrawOptions& options, Items kind, bool add_counters) {
    const EncodeFrame frame = encode_frame(view, projection, eye, kind);
    const SDL_GPUBufferBinding clip_vertices{stream_.vertex, 0};
    const SDL_GPUBufferBinding clip_indices{stream_.index, 0};
    const SDL_GPUBufferBinding quad_vertices{quad_vertices_, 0};
    const SDL_GPUBufferBinding quad_indices{quad_indices_, 0};
    GpuPassSink sink(context_, commands, pass, &clip_vertices, &clip_indices, &quad_vertices, &quad_indices);
    const EncodeResult result = encode_scene(sink, items, options, frame);
    // Only ever raised here, so a later batch that leaves destination alpha alone cannot erase the
    // fact that an earlier one wrote it. draw() lowers it at the start of its scene pass.
    if (result.dest_alpha_written) dest_alpha_written_ = true;
    // The first batch replaces the counters and later ones add to them: a scene with 40 draw calls
    // followed by an after-scene batch with 3 reports 43.
    if (add_counters) {
        counters_.visible += result.counters.visible;
        counters_.culled += result.counters.culled;
        counters_.draw_calls += result.counters.draw_calls;
        counters_.triangles += result.counters.triangles;
    } else {
        counters_ = result.counters;
    }
}

void View3D::encode(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const Mat4& view,
                    const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                    const DrawOptions& options, Items kind) {
    encode_into(commands, pass, view, projection, eye, items, options, kind, false);
}

// Draws the late items and then the screen batches, which therefore end up on top. The viewport is
// set again because a pass starts with one covering its whole attachment, and the target can be
// larger than the frame.
void View3D::encode_after_scene(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const Mat4& view,
                                const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                                const DrawOptions& options, const ScreenUpload& screen) {
    set_viewport(pass, frame_width_, frame_height_);
    encode_into(commands, pass, view, projection, eye, items, options, Items::after_scene, true);
    encode_screen(commands, pass, options, screen);
}

// Builds the clipped geometry on the CPU and records its upload, which needs a copy pass and so
// has to precede the scene pass. The result stays in clip_, since encode_frame() hands out its
// ranges later.
bool View3D::upload_clipped(SDL_GPUCommandBuffer* commands, const Mat4& view, const Mat4& projection,
                            const Vec3& eye, const std::vector<DrawItem>& items, const DrawOptions& options) {
    build_clip_stream(items, options, view, projection, eye, clip_);
    // Nothing to clip counts as success; the stream is left as it was and no buffer is created for
    // it.
    if (clip_.indices.empty()) return true;
    // Sizes are computed in 64 bits and checked before narrowing. For instance, 1,073,741,824
    // indices of 4 bytes make 4,294,967,296, one more than 32 bits can hold, and would otherwise
    // wrap to 0.
    const std::uint64_t vertex_bytes = std::uint64_t{clip_.vertices.size()} * sizeof(ClipVertex);
    const std::uint64_t index_bytes = std::uint64_t{clip_.indices.size()} * sizeof(std::uint32_t);
    if (vertex_bytes > std::numeric_limits<std::uint32_t>::max() ||
        index_bytes > std::numeric_limits<std::uint32_t>::max())
        return false;
    return stream_.upload(context_.device(), commands, clip_.vertices.data(), static_cast<std::uint32_t>(vertex_bytes),
                          clip_.indices.data(), static_cast<std::uint32_t>(index_bytes));
}

bool View3D::any_reset_depth(const std::vector<DrawItem>& items) {
    return std::any_of(items.begin(), items.end(), [](const DrawItem& item) { return item.reset_depth != 0; });
}

// ---- The spin resolve step -----------------------------------------------------------------

void View3D::resolve_spin(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* frame, const Mat4& view,
                          const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                          const DrawOptions& options) {
    // Once a frame, when some rectangle really sweeps.
    if (!spin_filter_wanted()) return;
    // The mask is recorded first because the resolve that follows reads its outcome through
    // masked. When no mask is wanted, or encoding it fails, the resolve still runs without one.
    const bool masked = spin_mask_wanted(items) &&
                        encode_spin_mask(commands, view, projection, eye, items, options, frame_width_, frame_height_);
    spin_resolve(commands, frame, frame_width_, frame_height_, false, masked);
}

// ---- The frame ------------------------------------------------------------------------------

void View3D::set_blend(SDL_Texture* texture, SDL_BlendMode mode) {
    // Custom blend modes are not supported by every SDL renderer, so a refusal is expected and
    // handled here instead of being passed to the caller. The message is logged once per view, not
    // once per frame.
    if (SDL_SetTextureBlendMode(texture, mode)) return;
    if (!blend_refusal_logged_) {
        log_message(LogLevel::Warn, "3D view: the renderer refused a blend mode, using a standard one: %s",
                    SDL_GetError());
        blend_refusal_logged_ = true;
    }
    // Both custom modes take the source colour unblended.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
}

// Returns false when nothing was composited: wrong renderer, no target, no command buffer or a
// failed submit. The steps share one command buffer, so their recording order is also the order in
// which the GPU sees them.
bool View3D::draw(SDL_Renderer* renderer, const SDL_FRect& rect, const Mat4& view, const Mat4& projection,
                  const Vec3& eye, const std::vector<DrawItem>& items, const DrawOptions& options) {
    // The wrapper textures live on the context's renderer and draw from its device's textures, so
    // a different renderer could not use them.
    if (!renderer || renderer != context_.renderer()) return false;

    // 1. Output scale from the logical presentation.
    float sx = 1.0f;
    float sy = 1.0f;
    int logical_w = 0;
    int logical_h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_FRect presented{};
    if (SDL_GetRenderLogicalPresentation(renderer, &logical_w, &logical_h, &mode) && logical_w > 0 &&
        logical_h > 0 && SDL_GetRenderLogicalPresentationRect(renderer, &presented)) {
        // Converts logical units to output pixels. With a logical width of 800 shown 1600 pixels
        // wide, sx is 2 and a rect 400 wide covers 800 pixels. Without a logical presentation both
        // scales stay at 1.
        sx = presented.w / static_cast<float>(logical_w);
        sy = presented.h / static_cast<float>(logical_h);
    }
    const float pixel_w = rect.w * sx;
    const float pixel_h = rect.h * sy;

    // 2-4. Sizing.
    SizingInputs in;
    in.pixel_width = pixel_w;
    in.pixel_height = pixel_h;
    in.cap = cap_;
    in.no_supersample = options.no_supersample != 0;
    in.render_scale = context_.render_scale();
    in.render_ceiling = context_.render_ceiling();
    in.fixed_width = options.fixed_width;
    in.fixed_height = options.fixed_height;
    const ViewSize size = size_view(in);

    // 5. The target.
    if (!ensure_target(renderer, std::max(size.frame_width, size.target_width),
                       std::max(size.frame_height, size.target_height))) {
        // A supersampled target that cannot be created lowers the cap for later frames. This call
        // still gives up, and the next one sizes itself with the smaller cap. Fixed-size views
        // leave the cap alone, as their size was requested explicitly.
        if (size.target_scale > 1.0f && options.fixed_width < 1) {
            cap_ = lowered_cap(cap_, size.target_scale, options.fixed_width);
            log_message(LogLevel::Warn, "3D view: supersampling at most %d%% from now on",
                        static_cast<int>(std::lround(cap_ * 100.0f)));
        }
        return false;
    }

    // 6. Frame state and the command buffer.
    frame_width_ = size.frame_width;
    frame_height_ = size.frame_height;
    SDL_SetTextureScaleMode(wrapper_, options.nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
    placeholder_cube();  // made before the pass: it clears through its own command buffer
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(context_.device());
    if (!commands) return false;
    // Cycling lets SDL switch to another copy of a texture the GPU is still using, at the cost of
    // memory for that copy. It is turned off for supersampled targets, which are the large ones,
    // unless the view has a fixed width.
    const bool cycle = !(size.target_scale > 1.0f && options.fixed_width < 1);

    // 7-8. Trails, screen batches, the clip stream and the quad.
    shift_trails(commands, options);
    const ScreenUpload screen = upload_screen(commands, options, frame_width_, frame_height_);
    // Done on every frame, including when the guard is off, so that ranges from an earlier frame
    // are not used again.
    clip_ready_ = options.near_guard > 0.0f ? upload_clipped(commands, view, projection, eye, items, options) : false;
    if (any_reset_depth(items)) ensure_quad();

    // 9-12: the post targets are made only when a post pass runs.
    const bool post_needed = post_wanted(options) || (options.screen_post && !options.screen_post->vertices.empty());
    // When the post targets cannot be made, post_pass_ is false and the scene goes straight into
    // color_, so the frame is still shown without that pass.
    post_pass_ = post_needed && ensure_post(&grade_target_);
    SDL_GPUTexture* scene_destination = post_pass_ ? grade_target_ : color_;
    const float aspect = pixel_w / std::max(pixel_h, 1.0f);
    ChainPlan chain = plan_post_chain(options, screen, aspect);
    const bool post_chain = chain.runs();
    dof_ran_ = chain.dof;
    const bool spin_mask = spin_mask_wanted(items);
    // A streaked multisampled scene with something drawn after it resolves into the copy target
    // and is drawn back, rather than keeping its samples for the chain's pass.
    const bool drawn_after =
        spin_mask || (options.screen_after && !options.screen_after->vertices.empty()) ||
        std::any_of(items.begin(), items.end(), [](const DrawItem& item) { return item.after_scene != 0; });
    // The copy target is requested last in the condition, so it is made only when the other tests
    // hold. If it cannot be made, moved is false and the chain takes the ordinary route.
    chain.moved = msaa_color_ && chain.streak && !chain.under && !chain.dof && drawn_after &&
                  !gpu_test_hooks().keep_scene_samples && ensure_post(&copy_target_);

    // 13. The scene pass; with depth of field the scene goes into its own target first.
    scene_resolve_ = chain.moved ? copy_target_ : chain.dof ? dof_target_ : scene_destination;
    SDL_GPUColorTargetInfo color =
        color_target(scene_resolve_, 0, msaa_color_, fcolor(options.clear_color), cycle);
    // Otherwise the chain's composition pass loads the multisampled scene again.
    if (msaa_color_ && post_chain && !chain.dof && !chain.moved) color.store_op = SDL_GPU_STOREOP_RESOLVE_AND_STORE;
    const SDL_GPUDepthStencilTargetInfo depth = cleared_depth(depth_, post_chain || spin_mask, cycle);
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, &depth);
    if (pass) {
        set_viewport(pass, frame_width_, frame_height_);
        // Per-frame results are cleared before encoding fills them: the alpha flag decides the
        // blend mode at the composite, and the rectangles are handed to the encoder through
        // encode_frame().
        dest_alpha_written_ = false;
        spin_rects_.clear();
        // Set around this one encode() call, so after-scene, offscreen and cube encoding see 0. A
        // frame 1280 wide gives 640.
        encode_half_width_ = static_cast<float>(frame_width_) / 2.0f;
        encode(commands, pass, view, projection, eye, items, options, Items::scene);
        encode_half_width_ = 0.0f;
        // Without a chain the late items and screen batches share the scene's pass and its depth
        // buffer. With one, they are left to run_post_chain(), which receives the same arguments.
        if (!post_chain) encode_after_scene(commands, pass, view, projection, eye, items, options, screen);
        SDL_EndGPURenderPass(pass);
    }

    // 14-18.
    if (chain.dof) encode_dof(commands, options, projection, aspect, scene_destination, cycle);
    if (post_chain)
        run_post_chain(commands, chain, scene_destination, view, projection, eye, items, options, screen);
    resolve_spin(commands, scene_destination, view, projection, eye, items, options);
    if (post_pass_) run_post_pass(commands, options, screen, cycle);
    keep_trail(commands, options);

    // 19. Capture, then halve a frame far larger than the output.
    if (capture_count_ > 0) capture_frame(commands);
    SDL_Texture* shown = wrapper_;
    std::int32_t shown_w = frame_width_;
    std::int32_t shown_h = frame_height_;
    std::int32_t texture_w = target_width_;
    std::int32_t texture_h = target_height_;
    // Linear filtering reads only a 2x2 neighbourhood, so shrinking by more than half would skip
    // pixels and shimmer. Halving starts when the frame exceeds twice the output by over half a
    // pixel: for an output 800 wide, 1600 is drawn directly and 1601 is halved to 801. If the half
    // target cannot be made, the full frame is shown.
    if (options.fixed_width < 1 &&
        (frame_width_ > 2.0f * pixel_w + 0.5f || frame_height_ > 2.0f * pixel_h + 0.5f) && ensure_half(renderer)) {
        SDL_GPUBlitInfo blit{};
        blit.source.texture = color_;
        blit.source.w = static_cast<std::uint32_t>(frame_width_);
        blit.source.h = static_cast<std::uint32_t>(frame_height_);
        shown_w = half_up(frame_width_);
        shown_h = half_up(frame_height_);
        blit.destination.texture = half_;
        blit.destination.w = static_cast<std::uint32_t>(shown_w);
        blit.destination.h = static_cast<std::uint32_t>(shown_h);
        blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
        blit.filter = SDL_GPU_FILTER_LINEAR;
        SDL_BlitGPUTexture(commands, &blit);
        shown = half_wrapper_;
        texture_w = half_width_;
        texture_h = half_height_;
        SDL_SetTextureScaleMode(half_wrapper_, options.nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
    }

    // 20.
    if (!SDL_SubmitGPUCommandBuffer(commands)) {
        log_message(LogLevel::Warn, "3D view: frame submit failed: %s", SDL_GetError());
        return false;
    }
    // Runs after the submit, because the copies are not carried out before it. With a first frame
    // of 10 and a count of 5 it triggers when capture_frames_ reaches 15. The sum is taken in 64
    // bits.
    if (capture_count_ > 0 && std::int64_t{capture_first_} + capture_count_ == capture_frames_) write_capture();

    // 21. Composite.
    if (!blend_modes_made_) {
        keep_alpha_mode_ = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ZERO, SDL_BLENDOPERATION_ADD,
                                                      SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
        alpha_cut_mode_ = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ZERO, SDL_BLENDOPERATION_ADD,
                                                     SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                     SDL_BLENDOPERATION_ADD);
        blend_modes_made_ = true;
    }
    // When the image fills only part of its texture, linear filtering at the edge would blend in
    // texels from outside the frame. Ending the source half a texel early avoids that: 801 of 900
    // columns are read up to 800.5. Nearest filtering needs no inset.
    const float inset_x = (!options.nearest && shown_w < texture_w) ? 0.5f : 0.0f;
    const float inset_y = (!options.nearest && shown_h < texture_h) ? 0.5f : 0.0f;
    const SDL_FRect source{0.0f, 0.0f, static_cast<float>(shown_w) - inset_x, static_cast<float>(shown_h) - inset_y};
    float modulation = 1.0f;
    // The alpha cut comes first and ignores view_alpha, so modulation stays at 1. Otherwise a
    // clear colour or view that is not opaque selects normal blending, and an opaque one
    // overwrites the colour, keeping the destination's alpha if the scene wrote its own.
    if (options.alpha_cut) {
        set_blend(shown, alpha_cut_mode_);
    } else if (std::min(options.clear_color[3], options.view_alpha) < 1.0f) {
        set_blend(shown, SDL_BLENDMODE_BLEND);
        // NaN is caught separately because std::clamp would pass it through unchanged.
        modulation = std::isnan(options.view_alpha) ? 0.0f : std::clamp(options.view_alpha, 0.0f, 1.0f);
    } else {
        set_blend(shown, dest_alpha_written_ ? keep_alpha_mode_ : SDL_BLENDMODE_NONE);
        modulation = std::isnan(options.view_alpha) ? 0.0f : std::clamp(options.view_alpha, 0.0f, 1.0f);
    }
    SDL_SetTextureAlphaModFloat(shown, modulation);
    SDL_RenderTexture(renderer, shown, &source, &rect);
    // Wrappers are kept across frames, so the modulation is put back and does not carry over into
    // their next use.
    SDL_SetTextureAlphaModFloat(shown, 1.0f);
    return true;
}

// ---- Offscreen, cubes and a caller's texture ------------------------------------------------

SDL_GPUTexture* View3D::render_offscreen(int slot_number, std::int32_t width, std::int32_t height, const Mat4& view,
                                         const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                                         const DrawOptions& options) {
    // Renders into one of a fixed number of reusable slots. The returned texture belongs to the
    // view and stays valid until the slot is resized, changes its sample count or is released, so
    // callers must not free it.
    if (slot_number < 0 || slot_number >= kOffscreenSlots || width < 1 || height < 1) return nullptr;
    Slot& slot = offscreen_[static_cast<std::size_t>(slot_number)];
    if (!make_slot(slot, width, height)) return nullptr;
    if (any_reset_depth(items)) ensure_quad();
    placeholder_cube();
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(context_.device());
    if (!commands) return nullptr;
    const SDL_GPUColorTargetInfo color = color_target(slot.color, 0, slot.msaa, fcolor(options.clear_color), true);
    const SDL_GPUDepthStencilTargetInfo depth = cleared_depth(slot.depth, false, true);
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, &depth);
    if (pass) {
        // encode() overwrites counters_, so the main frame's figures are saved and restored around
        // it; offscreen work does not show up in them.
        const EncodeCounters saved = counters_;
        const bool clip_ready = clip_ready_;
        clip_ready_ = false;  // the clip stream belongs to the frame
        encode(commands, pass, view, projection, eye, items, options, Items::all);
        clip_ready_ = clip_ready;
        counters_ = saved;
        SDL_EndGPURenderPass(pass);
    }
    SDL_SubmitGPUCommandBuffer(commands);
    return slot.color;
}

// The cube counterpart of make_slot(). Each face gets its own multisampled texture, while the
// resolve texture and the depth buffer are shared, which works because faces are drawn one after
// another and each is copied out before the next begins.
bool View3D::ensure_cube(std::int32_t size) {
    const SDL_GPUSampleCount samples = context_.sample_count();
    if (cube_.color && cube_size_ == size && cube_.samples == samples) return true;
    release_cube();
    cube_.color = make_texture(SDL_GPU_TEXTURETYPE_CUBE, kColorFormat,
                               SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, size, size, 6,
                               SDL_GPU_SAMPLECOUNT_1);
    bool ok = cube_.color != nullptr;
    if (ok && msaa()) {
        for (SDL_GPUTexture*& face : cube_faces_) {
            face = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, size, size, 1,
                                samples);
            ok = ok && face != nullptr;
            if (!ok) break;
        }
        if (ok) {
            cube_resolve_ = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, size,
                                         size, 1, SDL_GPU_SAMPLECOUNT_1);
            ok = cube_resolve_ != nullptr;
        }
    }
    if (ok) {
        cube_.depth = make_texture(SDL_GPU_TEXTURETYPE_2D, context_.depth_format(),
                                   SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, size, size, 1, samples);
        ok = cube_.depth != nullptr;
    }
    if (!ok) {
        log_message(LogLevel::Warn, "Environment cube %d creation failed: %s", size, SDL_GetError());
        release_cube();
        return false;
    }
    cube_size_ = size;
    cube_.width = cube_.height = size;
    cube_.samples = samples;
    return true;
}

// Redraws the faces whose bit is set in face_mask and leaves the others with their earlier
// contents; a mask of 0x05 draws faces 0 and 2. The texture returned is owned by the view.
SDL_GPUTexture* View3D::render_env_cube(const Vec3& centre, const std::vector<DrawItem>& items,
                                        const DrawOptions& options, std::int32_t size, std::uint32_t face_mask) {
    if (!ensure_cube(size)) return nullptr;
    if (any_reset_depth(items)) ensure_quad();
    placeholder_cube();
    // A 90 degree field of view with aspect 1 makes six faces meet without gaps. The far plane is
    // 1.5 times the cull distance, which counts as at least 10: 200 gives 300, and 0 gives 15.
    Mat4 projection = perspective(1.5707963f, 1.0f, 0.1f, 1.5f * std::max(options.cull_distance, 10.0f));
    for (int c = 0; c < 4; ++c) projection[4 * c] = -projection[4 * c];  // mirrored x
    DrawOptions face_options = options;
    // The cube cannot be sampled while it is being rendered to, so reflections are dropped from
    // its own faces. The mirror flag is toggled because negating x in the projection reverses the
    // winding of the triangles.
    face_options.env_cube = nullptr;
    face_options.mirror = options.mirror ? 0 : 1;
    SDL_FColor clear = fcolor(options.clear_color);
    clear.a = 1.0f;

    static const Vec3 kDirections[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The up vector must not be parallel to the viewing direction, so the two y faces use the z
    // axis instead of y.
    static const Vec3 kUps[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(context_.device());
    if (!commands) return nullptr;
    const EncodeCounters saved = counters_;
    const bool clip_ready = clip_ready_;
    clip_ready_ = false;
    bool first = true;
    const bool all_faces = (face_mask & 0x3Fu) == 0x3Fu;
    for (std::uint32_t i = 0; i < 6; ++i) {
        if (!(face_mask & (1u << i))) continue;
        const Vec3 d = kDirections[i];
        const Mat4 view = look_at(centre, {centre.x + d.x, centre.y + d.y, centre.z + d.z}, kUps[i]);
        // Cycling may swap the entire cube for another copy, losing every layer. It is therefore
        // allowed only when all six faces are redrawn, and only on the first, since doing it later
        // would discard faces just drawn.
        const bool cycle = first && all_faces;
        first = false;
        // A multisampled face resolves into a 2D texture and is copied into its layer: SDL
        // 3.2's Vulkan backend leaves a cube layer untouched when a pass resolves into it.
        SDL_GPUTexture* destination = cube_faces_[i] ? cube_resolve_ : cube_.color;
        const std::uint32_t layer = cube_faces_[i] ? 0 : i;
        const SDL_GPUColorTargetInfo color = color_target(destination, layer, cube_faces_[i], clear, cycle);
        const SDL_GPUDepthStencilTargetInfo depth = cleared_depth(cube_.depth, false, false);
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, &depth);
        if (!pass) continue;
        encode(commands, pass, view, projection, centre, items, face_options, Items::all);
        SDL_EndGPURenderPass(pass);
        if (cube_faces_[i]) {
            SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
            if (!copy) continue;
            SDL_GPUTextureLocation source{};
            source.texture = cube_resolve_;
            SDL_GPUTextureLocation target{};
            target.texture = cube_.color;
            target.layer = i;
            const auto side = static_cast<std::uint32_t>(size);
            SDL_CopyGPUTextureToTexture(copy, &source, &target, side, side, 1, cycle);
            SDL_EndGPUCopyPass(copy);
        }
    }
    // Both are restored once after the loop, since each encode() in it replaced the counters and
    // the clip stream must stay hidden from all the faces.
    clip_ready_ = clip_ready;
    counters_ = saved;
    SDL_SubmitGPUCommandBuffer(commands);
    return cube_.color;
}

// A grey 1x1 cube, made on first use and then cached, which encode_frame() passes on as
// placeholder_cube. Call it before opening a pass, as it submits work of its own the first time.
// After a failure the next call tries again.
SDL_GPUTexture* View3D::placeholder_cube() {
    if (placeholder_) return placeholder_;
    placeholder_ = make_texture(SDL_GPU_TEXTURETYPE_CUBE, kColorFormat,
                                SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, 1, 1, 6,
                                SDL_GPU_SAMPLECOUNT_1);
    if (!placeholder_) {
        log_message(LogLevel::Warn, "Environment cube %d creation failed: %s", 1, SDL_GetError());
        return nullptr;
    }
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(context_.device());
    if (!commands) {
        // Without a command buffer the faces cannot be filled, so the texture is dropped instead
        // of being cached with undefined contents.
        release(placeholder_);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < 6; ++i) {
        const SDL_GPUColorTargetInfo color = color_target(placeholder_, i, nullptr, {0.5f, 0.5f, 0.5f, 1.0f}, false);
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, nullptr);
        // Ending the pass without a draw is enough, because the fill colour is applied when the
        // pass begins.
        if (pass) SDL_EndGPURenderPass(pass);
    }
    SDL_SubmitGPUCommandBuffer(commands);
    return placeholder_;
}

// Draws into a texture the caller owns, keeping just the multisample and depth attachments here.
// The texture needs colour-target usage and, when multisampling, the format kColorFormat, as a
// resolve requires matching formats.
bool View3D::draw_to(SDL_GPUTexture* texture, std::int32_t width, std::int32_t height, const Mat4& view,
                     const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                     const DrawOptions& options) {
    if (!texture || width < 1 || height < 1) return false;
    const SDL_GPUSampleCount samples = context_.sample_count();
    // draw_to_.color stays null on this path, so the depth texture serves as the sign that the
    // slot is complete.
    if (!(draw_to_.depth && draw_to_.width == width && draw_to_.height == height && draw_to_.samples == samples)) {
        release_slot(draw_to_);
        bool ok = true;
        if (msaa()) {
            draw_to_.msaa = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width,
                                         height, 1, samples);
            ok = draw_to_.msaa != nullptr;
        }
        if (ok) {
            draw_to_.depth = make_texture(SDL_GPU_TEXTURETYPE_2D, context_.depth_format(),
                                          SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, width, height, 1, samples);
            ok = draw_to_.depth != nullptr;
        }
        if (!ok) {
            log_message(LogLevel::Warn, "3D target %dx%d: %s", width, height, SDL_GetError());
            release_slot(draw_to_);
            return false;
        }
        draw_to_.width = width;
        draw_to_.height = height;
        draw_to_.samples = samples;
    }
    if (any_reset_depth(items)) ensure_quad();
    placeholder_cube();
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(context_.device());
    if (!commands) return false;
    const SDL_GPUColorTargetInfo color = color_target(texture, 0, draw_to_.msaa, fcolor(options.clear_color), false);
    const SDL_GPUDepthStencilTargetInfo depth = cleared_depth(draw_to_.depth, false, false);
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, &depth);
    if (pass) {
        const bool clip_ready = clip_ready_;
        // The clip stream was built for the main frame's camera and items, so it is hidden while
        // another view is encoded.
        clip_ready_ = false;
        // Two batches in one pass: the late items are drawn over the scene with its depth buffer
        // still in place. The first call replaces the counters and the second adds to them, and
        // they are not restored afterwards, unlike in render_offscreen().
        encode(commands, pass, view, projection, eye, items, options, Items::scene);
        encode_into(commands, pass, view, projection, eye, items, options, Items::after_scene, true);
        clip_ready_ = clip_ready;
        SDL_EndGPURenderPass(pass);
    }
    return SDL_SubmitGPUCommandBuffer(commands);
}

} // namespace torv::render
