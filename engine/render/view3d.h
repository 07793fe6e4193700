#pragma once

#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/render_math.h"
#include "engine/render/scene_encoder.h"
#include "engine/render/scene_encoding.h"
#include "engine/render/screen_batch.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One 3D view on the screen: owns the GPU textures of the view and turns draw items into a
// picture inside a rectangle of SDL's 2D renderer. Also renders into offscreen slots, an
// environment cube and a caller's texture. Main thread only; every frame's GPU work goes into
// one command buffer.
namespace torv::render {

class View3D {
public:
    using ClipRange = render::ClipRange;
    using SpinRect = render::SpinRect;
    using Items = ItemsKind;

    // The view's growable GPU stream (the guard-band pieces); the buffers only grow.
    struct Streamed {
        SDL_GPUBuffer* vertex = nullptr;
        SDL_GPUBuffer* index = nullptr;
        SDL_GPUTransferBuffer* transfer = nullptr;
        std::uint32_t vertex_capacity = 0;
        std::uint32_t index_capacity = 0;
        std::uint32_t transfer_capacity = 0;

        bool upload(SDL_GPUDevice* device, SDL_GPUCommandBuffer* commands, const void* vertices,
                    std::uint32_t vertex_bytes, const void* indices, std::uint32_t index_bytes);
        void release(SDL_GPUDevice* device);
    };

    // What the screen batches uploaded for this frame; filled by the post passes.
    struct ScreenUpload {
        std::uint32_t under_first = 0;
        std::uint32_t after_first = 0;
        std::uint32_t post_first = 0;
        bool uploaded = false;
    };

    // One resample pass: a grid of filtered taps from a source into the current target.
    struct Resample {
        std::array<float, 2> uv_scale{1.0f, 1.0f};
        std::array<float, 2> uv_offset{};
        std::array<float, 2> clamp_min{};
        std::array<float, 2> clamp_max{1.0f, 1.0f};
        std::array<float, 2> taps{1.0f, 1.0f};
        std::array<float, 2> step{};
        // Moves the taps of one axis along the other: a tap's offset is
        // (k.x step.x + k.y shear.x, k.y step.y + k.x shear.y), so one row of taps can slant.
        std::array<float, 2> shear{};
        std::array<float, 2> spread{};  // > 0 Gaussian, < 0 tent, 0 equal weights (in taps)
        float threshold = 0.0f;
        std::array<float, 3> tint{1.0f, 1.0f, 1.0f};
        std::uint8_t additive = 0;
    };
    // The blend of a resample pass: 2 additive, 0 replacing (opaque, unmasked), else 1.
    static std::uint8_t resample_blend(const Resample& r, float alpha, bool masked);
    // A plain copy of the used w by h area of a source allocated at cw by ch.
    static Resample resample_copy(std::int32_t w, std::int32_t h, std::int32_t cw, std::int32_t ch);
    // A box downsample by factors fx, fy of the used frame_w by frame_h area of a source allocated
    // at cw by ch into a level of lw by lh.
    static Resample resample_down(float fx, float fy, std::int32_t frame_w, std::int32_t frame_h, std::int32_t cw,
                                  std::int32_t ch, std::int32_t lw, std::int32_t lh);
    // The glow filter's pass over the used frame_w by frame_h area of a source allocated at cw
    // by ch: a points x points grid (at most kGlowPointsMax a side) whose outer taps lie the
    // radius (a share of the frame's diagonal) away, shifted by the two steps (shares of the
    // diagonal), each tap the part of its colour above a, their mean times sum and gain.
    static Resample glow_resample(const DrawOptions::GlowFilter& glow, std::int32_t frame_w, std::int32_t frame_h,
                                  std::int32_t cw, std::int32_t ch);

    static constexpr int kOffscreenSlots = 4;

    explicit View3D(GpuContext& context);
    ~View3D();
    View3D(const View3D&) = delete;
    View3D& operator=(const View3D&) = delete;

    // Draws one frame into rect of the renderer; false when nothing was drawn.
    bool draw(SDL_Renderer* renderer, const SDL_FRect& rect, const Mat4& view, const Mat4& projection,
              const Vec3& eye, const std::vector<DrawItem>& items, const DrawOptions& options);

    bool ensure_target(SDL_Renderer* renderer, std::int32_t width, std::int32_t height);
    bool ensure_half(SDL_Renderer* renderer);
    bool ensure_quad();
    void release_target();
    void release_cube();
    void release_offscreen();

    // The slot's colour texture (owned by the view) or null.
    SDL_GPUTexture* render_offscreen(int slot, std::int32_t width, std::int32_t height, const Mat4& view,
                                     const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                                     const DrawOptions& options);
    bool ensure_cube(std::int32_t size);
    // Draws the faces whose bit is set in face_mask (bit i: +X, -X, +Y, -Y, +Z, -Z).
    SDL_GPUTexture* render_env_cube(const Vec3& centre, const std::vector<DrawItem>& items,
                                    const DrawOptions& options, std::int32_t size, std::uint32_t face_mask);
    SDL_GPUTexture* placeholder_cube();
    bool draw_to(SDL_GPUTexture* texture, std::int32_t width, std::int32_t height, const Mat4& view,
                 const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                 const DrawOptions& options);

    // Records the items of one kind into an open pass; the counters start at zero.
    void encode(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const Mat4& view, const Mat4& projection,
                const Vec3& eye, const std::vector<DrawItem>& items, const DrawOptions& options, Items kind);
    // The after_scene items, their counters added to the scene's; then the after-screen batch.
    void encode_after_scene(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const Mat4& view,
                            const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                            const DrawOptions& options, const ScreenUpload& screen);
    // Cuts and streams the guard-band pieces; true when nothing needed clipping or the upload worked.
    bool upload_clipped(SDL_GPUCommandBuffer* commands, const Mat4& view, const Mat4& projection, const Vec3& eye,
                        const std::vector<DrawItem>& items, const DrawOptions& options);

    // ---- Post passes ----
    // Draws one resample quad into the pass the caller has begun, at depth in the reversed range.
    void encode_resample(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, SDL_GPUTexture* source,
                         const Resample& resample, float alpha, float depth, bool single, SDL_GPUTexture* mask);
    // Filters the spinning areas of frame in place (the copy target holds the unfiltered frame).
    void spin_resolve(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* frame, std::int32_t width,
                      std::int32_t height, bool cycle, bool masked);
    // Renders the spin mask (0 in red over spin-mask items' visible surfaces, 1 elsewhere)
    // against the scene's depth; whether the pass ran.
    bool encode_spin_mask(SDL_GPUCommandBuffer* commands, const Mat4& view, const Mat4& projection, const Vec3& eye,
                          const std::vector<DrawItem>& items, const DrawOptions& options, std::int32_t width,
                          std::int32_t height);
    // The fx and copy programs exist and some item is a spin mask (not after the scene).
    bool spin_mask_wanted(const std::vector<DrawItem>& items) const;
    // Some spin rectangle of the last scene really sweeps and is wider than one pixel block.
    bool spin_filter_wanted() const;
    SDL_GPUTexture* spin_mask_texture() const { return spin_mask_; }
    SDL_GPUTexture* copy_target() const { return copy_target_; }
    // Makes sure the slot holds a post-process texture of the target size.
    bool ensure_post(SDL_GPUTexture** slot);
    // The grade table texture holding the grade's table (uploaded only when it changed), or null.
    SDL_GPUTexture* grade_table_texture(SDL_GPUCommandBuffer* commands, const DrawOptions::PostGrade& grade);
    // Draws source over the pass's target with opacity alpha, through grade when given.
    void encode_post(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, SDL_GPUTexture* source,
                     std::int32_t source_width, std::int32_t source_height, float alpha,
                     const DrawOptions::PostGrade* grade, SDL_GPUTexture* table);
    bool post_wanted(const DrawOptions& options) const;
    void copy_picture(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* source, SDL_GPUTexture* destination,
                      std::int32_t width, std::int32_t height, bool cycle);
    ScreenUpload upload_screen(SDL_GPUCommandBuffer* commands, const DrawOptions& options, std::int32_t frame_width,
                               std::int32_t frame_height);
    void encode_screen(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const ScreenBatch& batch,
                       std::uint32_t first, bool frame_sampling);

    // ---- Depth of field ----
    // One blur level; capacity only grows, factors are 1 in the console form.
    struct DofLevel {
        SDL_GPUTexture* texture = nullptr;
        std::int32_t capacity_width = 0;
        std::int32_t capacity_height = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t factor_x = 1;
        std::int32_t factor_y = 1;
    };
    // Pyramid levels 0-4, two scratch levels, the console-size screen level, the streak level
    // and the glow level.
    static constexpr int kDofLevelCount = 10;
    static constexpr int kDofScratchA = 5;
    static constexpr int kDofScratchB = 6;
    static constexpr int kDofScreenLevel = 7;
    static constexpr int kDofStreakLevel = 8;
    static constexpr int kDofGlowLevel = 9;
    // The glow filter's grid is at most this many points a side.
    static constexpr std::int32_t kGlowPointsMax = 31;

    bool ensure_dof_levels(float aspect, std::int32_t w, std::int32_t h, bool console_levels);
    bool ensure_dof_texture(DofLevel& level, std::int32_t w, std::int32_t h);
    void release_dof_levels();
    // Builds the levels from the depth-of-field target and composites the layers into destination.
    void encode_dof(SDL_GPUCommandBuffer* commands, const DrawOptions& options, const Mat4& projection, float aspect,
                    SDL_GPUTexture* destination, bool cycle);
    const std::array<DofLevel, kDofLevelCount>& dof_levels() const { return dof_levels_; }
    // Whether the last frame drew its depth of field.
    bool dof_ran() const { return dof_ran_; }

    // ---- Frame capture (TORV_CAPTURE3D=first,count,path) ----
    void capture_from_env();
    void capture_frame(SDL_GPUCommandBuffer* commands);
    void write_capture();
    std::int32_t capture_count() const { return capture_count_; }

    bool trail_previous_valid() const { return previous_.valid; }
    bool trail_older_valid() const { return older_.valid; }
    SDL_GPUTexture* grade_target() const { return grade_target_; }
    // The texture the last frame's scene pass wrote its picture to (its resolve target with MSAA).
    SDL_GPUTexture* scene_resolve_target() const { return scene_resolve_; }

    const EncodeCounters& counters() const { return counters_; }
    float supersample_cap() const { return cap_; }
    std::int32_t target_width() const { return target_width_; }
    std::int32_t target_height() const { return target_height_; }
    std::int32_t frame_width() const { return frame_width_; }
    std::int32_t frame_height() const { return frame_height_; }
    SDL_GPUTexture* color_texture() const { return color_; }
    SDL_GPUTexture* half_texture() const { return half_; }
    std::int32_t half_width() const { return half_width_; }
    std::int32_t half_height() const { return half_height_; }
    bool dest_alpha_written() const { return dest_alpha_written_; }
    bool clip_ready() const { return clip_ready_; }
    const ClipRanges& clip_ranges() const { return clip_.ranges; }
    // The screen areas needing spin blur, collected by the last frame's scene pass.
    const std::vector<SpinRect>& spin_rects() const { return spin_rects_; }

private:
    // A pass drawing into `target` over the scene's depth, through the multisampled colour when
    // there is one (`keep_samples` keeps it after the resolve); a null `clear` loads, unless
    // `load` is false (the pass covers every pixel itself). The viewport and scissor cover
    // width x height.
    SDL_GPURenderPass* begin_over_depth(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, const SDL_FColor* clear,
                                        bool cycle, bool keep_samples, bool keep_depth, std::int32_t width,
                                        std::int32_t height, bool load = true);
    struct Slot {
        SDL_GPUTexture* color = nullptr;
        SDL_GPUTexture* msaa = nullptr;
        SDL_GPUTexture* depth = nullptr;
        std::int32_t width = 0;
        std::int32_t height = 0;
        SDL_GPUSampleCount samples = SDL_GPU_SAMPLECOUNT_1;
    };

    SDL_GPUTexture* make_texture(SDL_GPUTextureType type, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage,
                                 std::int32_t width, std::int32_t height, std::uint32_t layers,
                                 SDL_GPUSampleCount samples);
    void release(SDL_GPUTexture*& texture);
    void release_slot(Slot& slot);
    // Colour, MSAA colour and depth of the size; false (all released) on failure.
    bool make_slot(Slot& slot, std::int32_t width, std::int32_t height);
    bool msaa() const { return context_.sample_count() != SDL_GPU_SAMPLECOUNT_1; }
    std::int32_t spin_samples() const;
    EncodeFrame encode_frame(const Mat4& view, const Mat4& projection, const Vec3& eye, Items kind);
    void encode_into(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const Mat4& view,
                     const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                     const DrawOptions& options, Items kind, bool add_counters);
    static bool any_reset_depth(const std::vector<DrawItem>& items);
    void set_blend(SDL_Texture* texture, SDL_BlendMode mode);

    // The post passes' steps (most in view3d_post.cpp).
    void shift_trails(SDL_GPUCommandBuffer* commands, const DrawOptions& options);
    // Which passes of the post chain run this frame (the targets they need exist).
    struct ChainPlan {
        bool dof = false;
        bool under = false;
        bool streak = false;
        bool glow = false;
        // With MSAA the scene resolved into the copy target (its samples not kept), and the
        // chain's pass draws it back first.
        bool moved = false;
        bool runs() const { return dof || under || streak || glow; }
    };
    ChainPlan plan_post_chain(const DrawOptions& options, const ScreenUpload& screen, float aspect);
    // The streak and glow levels, the screen-under copy, then one pass over destination with
    // the scene copy (when moved), the glow and streak layers, the screen-under batch and the
    // after-scene items.
    void run_post_chain(SDL_GPUCommandBuffer* commands, const ChainPlan& plan, SDL_GPUTexture* destination,
                        const Mat4& view, const Mat4& projection, const Vec3& eye, const std::vector<DrawItem>& items,
                        const DrawOptions& options, const ScreenUpload& screen);
    void resolve_spin(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* frame, const Mat4& view, const Mat4& projection,
                      const Vec3& eye, const std::vector<DrawItem>& items, const DrawOptions& options);
    void keep_trail(SDL_GPUCommandBuffer* commands, const DrawOptions& options);
    // Step 17: the scene destination through the grade into the colour texture, then the post
    // batch and the trail pictures.
    void run_post_pass(SDL_GPUCommandBuffer* commands, const DrawOptions& options, const ScreenUpload& screen,
                       bool cycle);
    void encode_screen(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, const DrawOptions& options,
                       const ScreenUpload& screen);
    void release_post();

    struct Trail {
        SDL_GPUTexture* texture = nullptr;
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool valid = false;
    };

    GpuContext& context_;

    // Main target.
    SDL_GPUTexture* color_ = nullptr;
    SDL_GPUTexture* msaa_color_ = nullptr;
    SDL_GPUTexture* depth_ = nullptr;
    SDL_Texture* wrapper_ = nullptr;
    std::int32_t target_width_ = 0;
    std::int32_t target_height_ = 0;
    SDL_GPUSampleCount target_samples_ = SDL_GPU_SAMPLECOUNT_1;
    std::int32_t frame_width_ = 0;
    std::int32_t frame_height_ = 0;

    SDL_GPUTexture* half_ = nullptr;
    SDL_Texture* half_wrapper_ = nullptr;
    std::int32_t half_width_ = 0;
    std::int32_t half_height_ = 0;

    float cap_ = 4.0f;

    SDL_GPUBuffer* quad_vertices_ = nullptr;
    SDL_GPUBuffer* quad_indices_ = nullptr;

    Streamed stream_;
    ClipStream clip_;
    bool clip_ready_ = false;

    Slot cube_;
    std::array<SDL_GPUTexture*, 6> cube_faces_{};  // MSAA faces
    SDL_GPUTexture* cube_resolve_ = nullptr;        // with MSAA: one face resolved, then copied in
    std::int32_t cube_size_ = 0;
    std::array<Slot, kOffscreenSlots> offscreen_{};
    Slot draw_to_;
    SDL_GPUTexture* placeholder_ = nullptr;

    std::vector<SpinRect> spin_rects_;
    float encode_half_width_ = 0.0f;  // set only while the frame's scene is encoded

    bool dest_alpha_written_ = false;
    EncodeCounters counters_;

    // Post passes.
    SDL_GPUTexture* grade_target_ = nullptr;
    SDL_GPUTexture* copy_target_ = nullptr;
    SDL_GPUTexture* scene_resolve_ = nullptr;  // not owned: the last scene pass's picture
    SDL_GPUTexture* dof_target_ = nullptr;
    SDL_GPUTexture* spin_mask_ = nullptr;
    Trail previous_;
    Trail older_;
    std::array<DofLevel, kDofLevelCount> dof_levels_{};
    bool dof_ran_ = false;
    bool screen_layer_ready_ = false;  // the console-size screen level holds this frame's copy
    SDL_GPUTexture* grade_table_ = nullptr;
    std::array<std::uint8_t, 768> grade_table_copy_{};
    bool grade_table_valid_ = false;
    bool post_pass_ = false;  // this frame's scene went into the grade target
    Streamed screen_;
    std::vector<scene::Vertex> screen_vertices_;
    std::vector<std::uint32_t> screen_indices_;

    // Capture.
    std::int32_t capture_first_ = 0;
    std::int32_t capture_count_ = 0;
    std::int32_t capture_frames_ = 0;
    std::uint32_t capture_width_ = 0;
    std::uint32_t capture_height_ = 0;
    std::string capture_path_;
    std::vector<SDL_GPUTexture*> capture_textures_;

    bool blend_modes_made_ = false;
    SDL_BlendMode keep_alpha_mode_ = SDL_BLENDMODE_NONE;
    SDL_BlendMode alpha_cut_mode_ = SDL_BLENDMODE_NONE;
    bool blend_refusal_logged_ = false;
};

} // namespace torv::render
