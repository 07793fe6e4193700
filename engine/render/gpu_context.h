#pragma once

#include "engine/render/pipeline.h"
#include "engine/render/uploader.h"

#include <SDL3/SDL.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// The window's SDL GPU device with SDL's 2D renderer on it, and everything the 3D renderer
// shares across views: shader programs, samplers, depth format, MSAA, render scale, the
// pipeline cache with its warming thread, and a content-addressed pool of model textures.
//
// Threads: pipeline() and build_pipeline() may run on any thread at once; everything else
// belongs to the main thread.
namespace torv::render {

// An MSAA sample count or anisotropy level rounded down to a power of two from 1 to `top`.
int power_level(long value, int top);
// Turns vsync on or off on a renderer that has a window; one without has nothing to sync to.
void set_vsync(SDL_Renderer* renderer, bool on);

struct GpuOptions {
    std::uint32_t msaa = 1;
    bool vsync = true;
    bool debug = false;
    float render_scale = 1.0f;
    std::int32_t anisotropy = 4;
    // The OpenGL ES back end's choices; that back end is never opened, so create reads neither.
    bool gles = false;              // an OpenGL ES back end is asked for
    bool gles_own_library = false;  // not the system's own GLES driver
    std::string driver = "auto";
    std::string pipeline_cache;  // the driver's pipeline cache file; empty for none
};

// One shader program in the forms this program carries.
struct ShaderCode {
    const unsigned char* spv = nullptr;
    std::size_t spv_size = 0;
    const char* msl = nullptr;
};

// Failures the tests force on an otherwise working machine.
struct GpuTestHooks {
    bool refuse_anisotropy_device = false;  // the first device (with anisotropy) fails
    int corrupt_stage = -1;                 // this stage gets a broken SPIR-V module
    bool refuse_warming = false;            // contexts answer gles(): no pipeline warming
    std::int32_t refuse_view_textures_over = 0;  // 3D views' textures wider than this fail (0: none)
    bool refuse_view_streams = false;            // 3D views' clip-stream uploads fail
    std::int32_t grade_table_uploads = 0;        // counted: 3D views' grade table uploads
    bool refuse_view_post = false;               // 3D views' post-process targets fail
    bool refuse_view_dof = false;                // 3D views' depth-of-field level textures fail
    std::int32_t dof_textures_made = 0;          // counted: 3D views' depth-of-field level textures
    bool keep_scene_samples = false;             // 3D views keep the scene's samples, never moving it
                                                 // into the copy target
    std::uint64_t white_binds = 0;               // counted: 3D scene binds of the white texture
    std::uint64_t white_anisotropic_binds = 0;   // counted: those on a sampler with anisotropy
};
GpuTestHooks& gpu_test_hooks();

class GpuContext {
public:
    using Stage = ShaderStage;

    struct TextureKey {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint64_t hash1 = 0;
        std::uint64_t hash2 = 0;
        auto operator<=>(const TextureKey&) const = default;
    };

    static constexpr int kSamplerCount = 8;
    // The sampler of the stand-in textures (the white texture, the placeholder cube), which
    // are 1x1 and so sample the same under any filter: one without anisotropy. Mesa's software
    // rasterizer walks an anisotropic footprint without capping it at the maximum anisotropy, so
    // coordinates far outside a primitive (a nearly edge-on one) stall a frame for seconds.
    static constexpr int kStandInSampler = 4;

    static std::unique_ptr<GpuContext> create(SDL_Window* window, const GpuOptions& options);
    ~GpuContext();
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    SDL_GPUShader* create_shader(const ShaderCode& code, bool vertex, std::uint32_t samplers,
                                 std::uint32_t uniform_buffers);
    SDL_GPUShader* make_shader(Stage stage);

    void set_msaa(std::uint32_t samples);
    std::vector<std::uint32_t> msaa_levels();
    bool msaa_supported(SDL_GPUSampleCount count);

    void set_anisotropy(std::int32_t level);
    bool create_samplers();
    void release_samplers();

    void set_render_scale(float scale);
    void set_render_ceiling(float scale);

    // Shared by content: identical pixels give the same texture until its last user
    // releases it. The caller submits the uploader.
    SDL_GPUTexture* acquire_texture(Uploader& uploader, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint32_t> pixels);
    void release_texture(SDL_GPUTexture* texture);
    // Before overwriting pixels in place: false while another user shares the texture.
    bool take_texture(SDL_GPUTexture* texture);

    void frame_presented();
    bool gpu_renderer_supported() const { return true; }

    SDL_GPUGraphicsPipeline* pipeline(const PipelineKey& key);
    bool build_pipeline(const PipelineKey& key);
    SDL_GPUGraphicsPipeline* create_pipeline(const PipelineKey& key);
    void warm_pipelines();
    void stop_warming();
    // Waits until a running warming thread has built its whole list.
    void finish_warming();
    void release_pipelines();
    std::size_t cached_pipeline_count();
    // Pipelines that pipeline() had to build, the caller (a draw, or a warmer that asks through
    // it) waiting for each.
    std::size_t first_use_builds() const { return first_use_builds_.load(std::memory_order_relaxed); }

    SDL_GPUDevice* device() const { return device_; }
    SDL_Renderer* renderer() const { return renderer_; }
    SDL_GPUShader* shader(Stage stage) const { return shaders_[static_cast<std::size_t>(stage)]; }
    SDL_GPUSampler* sampler(int index) const { return samplers_[static_cast<std::size_t>(index)]; }
    // Whether sampler `index` filters with anisotropy (the mipmapped four, when it is on).
    bool anisotropic(int index) const { return index < 4 && anisotropy_available_ && anisotropy_ > 1; }
    SDL_GPUTexture* white_texture() const { return white_texture_; }
    SDL_GPUTextureFormat depth_format() const { return depth_format_; }
    SDL_GPUSampleCount sample_count() const { return sample_count_; }
    float render_scale() const { return render_scale_; }
    float render_ceiling() const { return render_ceiling_; }
    std::int32_t anisotropy() const { return anisotropy_; }
    bool anisotropy_available() const { return anisotropy_available_; }
    bool gles() const { return gles_ || gpu_test_hooks().refuse_warming; }

    // The pool's content key of width × height pixels: FNV-1a 64 over the words, and a
    // multiply-rotate mix, computed in one pass.
    static TextureKey content_key(std::uint32_t width, std::uint32_t height, std::span<const std::uint32_t> pixels);

private:
    GpuContext() = default;
    bool init(SDL_Window* window, const GpuOptions& options);
    bool open_sdl_gpu(SDL_Window* window, const GpuOptions& options);
    SDL_GPUDevice* make_device(const GpuOptions& options, bool anisotropy);
    void warm_thread(std::vector<PipelineKey> keys);
    void prime_pipeline_layouts();

    SDL_GPUDevice* device_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool gles_ = false;
    bool anisotropy_available_ = true;
    std::int32_t anisotropy_ = 4;
    float render_scale_ = 1.0f;
    float render_ceiling_ = 0.0f;
    std::array<SDL_GPUShader*, kShaderStageCount> shaders_{};
    std::array<SDL_GPUSampler*, kSamplerCount> samplers_{};
    SDL_GPUTexture* white_texture_ = nullptr;
    SDL_GPUTextureFormat depth_format_ = SDL_GPU_TEXTUREFORMAT_D16_UNORM;
    SDL_GPUSampleCount sample_count_ = SDL_GPU_SAMPLECOUNT_1;

    std::mutex pipeline_mutex_;
    std::mutex build_mutex_;  // SDL 3.2's Vulkan layout caches break under concurrent pipeline creation
    std::map<PipelineKey, SDL_GPUGraphicsPipeline*, PipelineKeyLess> pipelines_;
    std::thread warm_thread_;
    std::atomic<bool> warm_stop_{false};
    std::atomic<std::size_t> first_use_builds_{0};
    bool warm_requested_ = false;

    struct PoolEntry {
        TextureKey key;
        std::int32_t users = 0;
    };
    std::map<TextureKey, SDL_GPUTexture*> texture_by_content_;
    std::map<SDL_GPUTexture*, PoolEntry> texture_users_;
};

} // namespace torv::render
