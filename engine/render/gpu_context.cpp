/*
 * Opens the GPU device and the 2D renderer on top of it, then owns what 3D drawing shares:
 * shaders, samplers, a pool of textures keyed by content, and a cache of pipelines. init() runs in
 * a fixed order, since sample counts depend on the depth format and pipelines on both. Pipelines
 * are built on first use or ahead of time by a warming thread, and both ways meet in one cache
 * under pipeline_mutex_. Changing the sample count empties that cache, and the destructor stops
 * the thread before it releases anything.
 */
#include "engine/render/gpu_context.h"

#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/render/sdl_compat.h"
#include "engine/render/shaders.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

namespace torv::render {

// One set of hooks for the whole program, handed out by reference. They are read while the device
// and the shaders are made, so a test sets them before create().
GpuTestHooks& gpu_test_hooks() {
    static GpuTestHooks hooks;
    return hooks;
}

namespace {

constexpr ShaderCode code_of(const unsigned char* spv, std::size_t size, const char* msl) { return {spv, size, msl}; }

ShaderCode stage_code(GpuContext::Stage stage) {
    using namespace shaders;
    // The stage's number is the index, so the rows must follow the order of Stage. A stage without
    // a row would get empty code, which create_shader() refuses.
    static const ShaderCode kCode[kShaderStageCount] = {
        code_of(model_vert_spv, model_vert_spv_size, model_vert_msl),
        code_of(model_clip_vert_spv, model_clip_vert_spv_size, model_clip_vert_msl),
        code_of(model_frag_spv, model_frag_spv_size, model_frag_msl),
        code_of(model_frag_plain_spv, model_frag_plain_spv_size, model_frag_plain_msl),
        code_of(model_frag_filter_spv, model_frag_filter_spv_size, model_frag_filter_msl),
        code_of(model_frag_resample_spv, model_frag_resample_spv_size, model_frag_resample_msl),
        code_of(model_frag_fx_spv, model_frag_fx_spv_size, model_frag_fx_msl),
        code_of(model_vert_copy_spv, model_vert_copy_spv_size, model_vert_copy_msl),
        code_of(model_frag_copy_spv, model_frag_copy_spv_size, model_frag_copy_msl),
        code_of(no_color_frag_spv, no_color_frag_spv_size, no_color_frag_msl),
    };
    return kCode[static_cast<int>(stage)];
}

bool is_vertex(GpuContext::Stage stage) {
    return stage == GpuContext::Stage::ModelVert || stage == GpuContext::Stage::ModelClipVert ||
           stage == GpuContext::Stage::ModelVertCopy;
}

// A module that does not even look like SPIR-V never reaches the driver, which may not
// check it before compiling a pipeline from it.
bool plausible_spirv(const unsigned char* code, std::size_t size) {
    // 20 bytes is the five-word SPIR-V header. The copy into a word avoids reading it through a
    // pointer that may not be aligned.
    if (!code || size < 20 || size % 4 != 0) return false;
    std::uint32_t magic;
    std::memcpy(&magic, code, 4);
    return magic == 0x07230203u;
}

// Long enough to pass the size checks but without the SPIR-V magic number, so plausible_spirv()
// turns it down before the driver sees it.
const unsigned char kBrokenModule[20] = {0xde, 0xad, 0xbe, 0xef};

// SDL numbers the counts 0 to 3 as powers of two, so the value 3 means 8 samples.
int samples_of(SDL_GPUSampleCount count) { return 1 << static_cast<int>(count); }

SDL_GPUSampleCount sample_count_for(std::uint32_t samples) {
    // Rounds down to a count SDL has: 6 asks for 4, 16 for 8, and 0 for 1.
    switch (power_level(static_cast<long>(samples), 8)) {
    case 8: return SDL_GPU_SAMPLECOUNT_8;
    case 4: return SDL_GPU_SAMPLECOUNT_4;
    case 2: return SDL_GPU_SAMPLECOUNT_2;
    default: return SDL_GPU_SAMPLECOUNT_1;
    }
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The largest power of two that is neither above value nor above top; zero and negative values
// give 1. With top 16, 12 gives 8. top must itself be a power of two, because the doubling would
// step over any other limit: from 4 it would go to 8 with a top of 5.
int power_level(long value, int top) {
    int level = 1;
    while (level < top && value >= 2L * level) level *= 2;
    return level;
}

void set_vsync(SDL_Renderer* renderer, bool on) {
    // A renderer without a window has nothing to synchronise with and is left alone.
    if (renderer && SDL_GetRenderWindow(renderer)) SDL_SetRenderVSync(renderer, on ? 1 : 0);
}

std::unique_ptr<GpuContext> GpuContext::create(SDL_Window* window, const GpuOptions& options) {
    std::unique_ptr<GpuContext> context(new GpuContext());
    // On failure the unique_ptr destroys the half-built context, so the destructor has to cope
    // with members that were not filled in yet.
    if (!context->init(window, options)) return nullptr;
    return context;
}

bool GpuContext::init(SDL_Window* window, const GpuOptions& options) {
    if (!open_sdl_gpu(window, options)) return false;
    set_vsync(renderer_, options.vsync);

    for (int i = 0; i < kShaderStageCount; ++i) {
        Stage stage = static_cast<Stage>(i);
        shaders_[static_cast<std::size_t>(i)] = make_shader(stage);
        // The two copy stages may fail without ending start-up. warm_thread() then passes over the
        // spin copy pipelines, and create_pipeline() answers null for a pipeline whose shader is
        // missing.
        bool optional = stage == Stage::ModelVertCopy || stage == Stage::ModelFragCopy;
        if (!shaders_[static_cast<std::size_t>(i)] && !optional) return false;
    }

    const SDL_GPUTextureFormat depth_formats[] = {SDL_GPU_TEXTUREFORMAT_D32_FLOAT, SDL_GPU_TEXTUREFORMAT_D24_UNORM,
                                                  SDL_GPU_TEXTUREFORMAT_D16_UNORM};
    // The formats are listed by preference and the first one the device can use as a depth target
    // is taken.
    for (SDL_GPUTextureFormat format : depth_formats) {
        if (SDL_GPUTextureSupportsFormat(device_, format, SDL_GPU_TEXTURETYPE_2D,
                                         SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)) {
            depth_format_ = format;
            break;
        }
    }

    // Comes after the choice of depth format, because msaa_supported() asks about that format too,
    // and before prime_pipeline_layouts(), whose pipelines use the sample count.
    set_msaa(options.msaa);
    // Clamping alone would let a NaN through, so values that are not finite become 1 first.
    render_scale_ = std::isfinite(options.render_scale) ? std::clamp(options.render_scale, 0.5f, 4.0f) : 1.0f;
    anisotropy_ = std::clamp(options.anisotropy, 1, 16);
    if (!create_samplers()) return false;
    prime_pipeline_layouts();

    Uploader uploader(device_);
    const std::uint32_t white = 0xFFFFFFFFu;
    white_texture_ = uploader.texture_rgba(1, 1, std::span(&white, 1), false);
    if (!white_texture_ || !uploader.submit()) return false;

    std::string driver = gles_ ? "OpenGL ES" : "SDL_GPU ";
    std::string driver_name = gles_ ? "" : (SDL_GetGPUDeviceDriver(device_) ? SDL_GetGPUDeviceDriver(device_) : "");
    log_message(LogLevel::Info, "3D renderer: %s%s, MSAA %dx, anisotropy %dx, depth format %d, render scale %.2f",
                driver.c_str(), driver_name.c_str(), samples_of(sample_count_),
                anisotropy_available_ ? anisotropy_ : 1, static_cast<int>(depth_format_),
                static_cast<double>(render_scale_));
    return true;
}

SDL_GPUDevice* GpuContext::make_device(const GpuOptions& options, bool anisotropy) {
    if (anisotropy && gpu_test_hooks().refuse_anisotropy_device) {
        SDL_SetError("the anisotropy feature was refused");
        return nullptr;
    }
    SDL_PropertiesID props = SDL_CreateProperties();
    // Both shader formats are offered, which leaves SDL free to pick a Vulkan or a Metal driver.
    // create_shader() later asks the device which of them it takes.
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_SPIRV_BOOLEAN, true);
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_MSL_BOOLEAN, true);
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_DEBUGMODE_BOOLEAN, options.debug);
    // A feature left on is demanded of the GPU, and the device is refused without it. These three
    // are switched off to accept more hardware; anisotropy is the one open_sdl_gpu() asks for
    // first and then gives up.
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_FEATURE_CLIP_DISTANCE_BOOLEAN, false);
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_FEATURE_DEPTH_CLAMPING_BOOLEAN, false);
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_FEATURE_INDIRECT_DRAW_FIRST_INSTANCE_BOOLEAN, false);
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_FEATURE_ANISOTROPY_BOOLEAN, anisotropy);
    if (!options.pipeline_cache.empty()) {
        SDL_SetStringProperty(props, kVulkanPipelineCacheFileProperty, options.pipeline_cache.c_str());
        // The driver's one warning about a cache file it refuses reaches the log.
        if (SDL_GetLogPriority(SDL_LOG_CATEGORY_GPU) > SDL_LOG_PRIORITY_WARN)
            SDL_SetLogPriority(SDL_LOG_CATEGORY_GPU, SDL_LOG_PRIORITY_WARN);
    }
    SDL_GPUDevice* device = SDL_CreateGPUDeviceWithProperties(props);
    SDL_DestroyProperties(props);
    return device;
}

bool GpuContext::open_sdl_gpu(SDL_Window* window, const GpuOptions& options) {
    device_ = make_device(options, true);
    if (device_) {
        anisotropy_available_ = true;
    } else {
        // The second try differs only in not asking for anisotropy. If it works, the context runs
        // without that filtering instead of failing.
        device_ = make_device(options, false);
        if (!device_) {
            log_message(LogLevel::Warn, "No SDL_GPU device: %s", SDL_GetError());
            return false;
        }
        anisotropy_available_ = false;
        log_message(LogLevel::Info, "3D renderer: anisotropic filtering unavailable on this GPU");
    }
    const std::string name = device_label(gpu_device_name(device_));
    std::string info = gpu_driver_info(device_);
    log_message(LogLevel::Info, "3D renderer: GPU %s%s%s", name.c_str(), info.empty() ? "" : ", driver ",
                info.c_str());

    renderer_ = SDL_CreateGPURenderer(device_, window);
    if (!renderer_) {
        log_message(LogLevel::Warn, "SDL_CreateGPURenderer failed: %s", SDL_GetError());
        SDL_DestroyGPUDevice(device_);
        // Cleared because create() now destroys the context, and the destructor would otherwise
        // destroy the device a second time.
        device_ = nullptr;
        return false;
    }
    return true;
}

// Makes a shader from whichever form of the code the device accepts, SPIR-V before MSL. Answers
// null after logging the reason when neither fits or creation fails. The caller owns the result.
// The sampler and uniform buffer counts have to match what the shader code declares, since SDL
// binds resources by them.
SDL_GPUShader* GpuContext::create_shader(const ShaderCode& code, bool vertex, std::uint32_t samplers,
                                         std::uint32_t uniform_buffers) {
    SDL_GPUShaderFormat formats = SDL_GetGPUShaderFormats(device_);
    SDL_GPUShaderCreateInfo info{};
    if (formats & SDL_GPU_SHADERFORMAT_SPIRV) {
        info.code = code.spv;
        info.code_size = code.spv_size;
        info.entrypoint = "main";
        info.format = SDL_GPU_SHADERFORMAT_SPIRV;
        if (!plausible_spirv(code.spv, code.spv_size)) {
            SDL_SetError("not a SPIR-V module (%zu bytes)", code.spv_size);
            log_message(LogLevel::Warn, "Shader creation failed: %s", SDL_GetError());
            return nullptr;
        }
    } else if ((formats & SDL_GPU_SHADERFORMAT_MSL) && code.msl) {
        info.code = reinterpret_cast<const Uint8*>(code.msl);
        info.code_size = std::strlen(code.msl);
        // Metal does not allow a function called main, so the entry point has another name there.
        info.entrypoint = "main0";
        info.format = SDL_GPU_SHADERFORMAT_MSL;
    } else {
        const char* driver = SDL_GetGPUDeviceDriver(device_);
        log_message(LogLevel::Warn, "GPU driver %s accepts none of our shader formats", driver ? driver : "");
        return nullptr;
    }
    info.stage = vertex ? SDL_GPU_SHADERSTAGE_VERTEX : SDL_GPU_SHADERSTAGE_FRAGMENT;
    info.num_samplers = samplers;
    info.num_uniform_buffers = uniform_buffers;
    SDL_GPUShader* shader = SDL_CreateGPUShader(device_, &info);
    if (!shader) log_message(LogLevel::Warn, "Shader creation failed: %s", SDL_GetError());
    return shader;
}

SDL_GPUShader* GpuContext::make_shader(Stage stage) {
    ShaderCode code = stage_code(stage);
    // The test hook swaps in a module that create_shader() refuses, which exercises the failure of
    // one chosen stage. The null MSL makes it fail on Metal as well.
    if (static_cast<int>(stage) == gpu_test_hooks().corrupt_stage) code = {kBrokenModule, sizeof kBrokenModule, nullptr};
    // The resource counts go by the kind of stage. A new stage with other bindings needs a branch
    // of its own here.
    if (stage == Stage::NoColorFrag) return create_shader(code, false, 0, 0);
    if (is_vertex(stage)) return create_shader(code, true, 0, 2);
    return create_shader(code, false, 3, 1);
}

bool GpuContext::msaa_supported(SDL_GPUSampleCount count) {
    // Colour and depth targets of one pass must have the same sample count, so a count is usable
    // only if both formats support it.
    return SDL_GPUTextureSupportsSampleCount(device_, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, count) &&
           SDL_GPUTextureSupportsSampleCount(device_, depth_format_, count);
}

std::vector<std::uint32_t> GpuContext::msaa_levels() {
    // One sample is always offered. The others are tested separately, so the list rises but may
    // have gaps, such as 1 and 4.
    std::vector<std::uint32_t> levels{1};
    if (msaa_supported(SDL_GPU_SAMPLECOUNT_2)) levels.push_back(2);
    if (msaa_supported(SDL_GPU_SAMPLECOUNT_4)) levels.push_back(4);
    if (msaa_supported(SDL_GPU_SAMPLECOUNT_8)) levels.push_back(8);
    return levels;
}

void GpuContext::set_msaa(std::uint32_t samples) {
    SDL_GPUSampleCount count = sample_count_for(samples);
    // SDL's counts are consecutive, so subtracting one halves the samples: 8 on a GPU that stops
    // at 4 ends at 4. The loop ends at 1 at the latest.
    while (count != SDL_GPU_SAMPLECOUNT_1 && !msaa_supported(count))
        count = static_cast<SDL_GPUSampleCount>(static_cast<int>(count) - 1);
    if (count == sample_count_) return;
    SDL_WaitForGPUIdle(device_);
    // The sample count is baked into each pipeline, so all of them go. This also joins the warming
    // thread, which reads sample_count_, and therefore has to come before the assignment below.
    release_pipelines();
    sample_count_ = count;
    // The cache is filled ahead of time again only if warm_pipelines() had been asked for before;
    // otherwise pipelines return on first use.
    if (warm_requested_) warm_pipelines();
}

void GpuContext::set_anisotropy(std::int32_t level) {
    // A level between two powers goes down, so 12 becomes 8, and anything below 2 becomes 1.
    const std::int32_t snapped = power_level(level, 16);
    if (snapped == anisotropy_) return;
    std::int32_t previous = anisotropy_;
    anisotropy_ = snapped;
    // Without the device feature the level is only remembered, as new samplers would be no
    // different.
    if (!anisotropy_available_) return;
    SDL_WaitForGPUIdle(device_);
    // The new set is made before the old one goes, so a failure never leaves null samplers.
    std::array<SDL_GPUSampler*, kSamplerCount> old = samplers_;
    samplers_.fill(nullptr);
    if (create_samplers()) {
        for (SDL_GPUSampler* sampler : old)
            if (sampler) SDL_ReleaseGPUSampler(device_, sampler);
        return;
    }
    // The new set may be partly filled. What was made is released before the old samplers and the
    // old level are put back.
    release_samplers();
    samplers_ = old;
    anisotropy_ = previous;
}

bool GpuContext::create_samplers() {
    for (int index = 0; index < kSamplerCount; ++index) {
        // The index is a set of bits: 1 clamps U, 2 clamps V, and from 4 on the sampler reads the
        // base mip level alone. Index 2 thus repeats U, clamps V and blends between mip levels.
        // Code that picks a sampler relies on this layout.
        bool nearest = index >= 4;
        SDL_GPUSamplerCreateInfo info{};
        info.min_filter = SDL_GPU_FILTER_LINEAR;
        info.mag_filter = SDL_GPU_FILTER_LINEAR;
        info.mipmap_mode = nearest ? SDL_GPU_SAMPLERMIPMAPMODE_NEAREST : SDL_GPU_SAMPLERMIPMAPMODE_LINEAR;
        info.address_mode_u = (index & 1) ? SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE : SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
        info.address_mode_v = (index & 2) ? SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE : SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
        info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
        info.mip_lod_bias = 0.0f;
        info.min_lod = 0.0f;
        info.max_lod = nearest ? 0.0f : 1000.0f;
        info.enable_anisotropy = anisotropic(index);
        info.max_anisotropy = anisotropic(index) ? static_cast<float>(anisotropy_) : 1.0f;
        info.enable_compare = false;
        samplers_[static_cast<std::size_t>(index)] = SDL_CreateGPUSampler(device_, &info);
        if (!samplers_[static_cast<std::size_t>(index)]) {
            log_message(LogLevel::Warn, "Sampler creation failed: %s", SDL_GetError());
            // Samplers made so far stay in the array, for set_anisotropy() or the destructor to
            // release.
            return false;
        }
    }
    return true;
}

void GpuContext::release_samplers() {
    for (SDL_GPUSampler*& sampler : samplers_) {
        if (sampler) SDL_ReleaseGPUSampler(device_, sampler);
        // Nulled so that a second call finds nothing left to release.
        sampler = nullptr;
    }
}

void GpuContext::set_render_scale(float scale) {
    render_scale_ = std::isfinite(scale) ? std::clamp(scale, 0.5f, 4.0f) : 1.0f;
}

void GpuContext::set_render_ceiling(float scale) {
    // Unlike the render scale, this has no lower bound of 0.5: 0.3 stays 0.3. Negative values and
    // values that are not finite become 0.
    render_ceiling_ = std::isfinite(scale) && scale >= 0.0f ? std::min(scale, 4.0f) : 0.0f;
}

GpuContext::TextureKey GpuContext::content_key(std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint32_t> pixels) {
    // One loop, so the two multiply chains overlap.
    std::uint64_t h1 = 0xcbf29ce484222325ull;
    std::uint64_t h2 = 0x9e3779b97f4a7c15ull;
    for (std::uint32_t p : pixels) {
        // Two hashes with different constants make a 128-bit key. acquire_texture() compares keys
        // and not pixels, so the key alone stands for the content. The size is part of it because
        // the same 16 pixels can be a 4x4 or a 2x8 picture.
        h1 = (h1 ^ p) * 0x100000001b3ull;
        h2 = std::rotr(h2 + p * 0xbf58476d1ce4e5b9ull, 33) * 0x94d049bb133111ebull;
    }
    return {width, height, h1, h2};
}

// Returns a pooled texture for the pixels, shared with everyone who asked for the same size and
// content. Each successful call adds one user and has to be matched by one release_texture(). An
// empty size, too few pixels or a failed creation gives null and adds nothing.
SDL_GPUTexture* GpuContext::acquire_texture(Uploader& uploader, std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint32_t> pixels) {
    if (width == 0 || height == 0 || !pixels_cover(pixels.size(), width, height)) return nullptr;
    // Pixels beyond the picture are cut off, so a longer buffer with the same picture still finds
    // the same texture.
    std::span<const std::uint32_t> content = pixels.first(static_cast<std::size_t>(width) * height);
    TextureKey key = content_key(width, height, content);
    if (auto found = texture_by_content_.find(key); found != texture_by_content_.end()) {
        // An entry is created with 0 users if there is none, so the increment below counts this
        // caller in either case.
        PoolEntry& entry = texture_users_.try_emplace(found->second, PoolEntry{key, 0}).first->second;
        ++entry.users;
        return found->second;
    }
    SDL_GPUTexture* texture = uploader.texture_rgba(width, height, content, true);
    if (!texture) return nullptr;
    // Both maps change together: one finds a texture by content, the other finds the key and user
    // count by texture.
    texture_by_content_[key] = texture;
    texture_users_[texture] = PoolEntry{key, 1};
    return texture;
}

void GpuContext::release_texture(SDL_GPUTexture* texture) {
    if (!texture) return;
    if (auto found = texture_users_.find(texture); found != texture_users_.end()) {
        // Compares the count from before the decrement: with 2 users it drops to 1 and the texture
        // stays, with 1 the last user is gone and it is released. A texture the pool does not know
        // skips this block and is released at once.
        if (found->second.users-- > 1) return;
        texture_by_content_.erase(found->second.key);
        texture_users_.erase(found);
    }
    SDL_ReleaseGPUTexture(device_, texture);
}

// Asks for sole ownership, for instance before changing the texture's contents. True means the
// pool no longer knows it, so later requests for the old content get a texture of their own and
// the destructor leaves this one to the caller. False means others still use it and nothing has
// changed.
bool GpuContext::take_texture(SDL_GPUTexture* texture) {
    auto found = texture_users_.find(texture);
    if (found == texture_users_.end()) return true;
    if (found->second.users > 1) return false;
    texture_by_content_.erase(found->second.key);
    texture_users_.erase(found);
    return true;
}

void GpuContext::frame_presented() { pending_gpu_work() = PendingGpuWork{}; }

SDL_GPUGraphicsPipeline* GpuContext::create_pipeline(const PipelineKey& key) {
    // info points into this description, so it has to live until the pipeline has been created.
    PipelineDescription d = describe_pipeline(key, sample_count_, depth_format_);
    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = shader(d.vertex_stage);
    info.fragment_shader = shader(d.fragment_stage);
    if (!info.vertex_shader || !info.fragment_shader) {
        SDL_SetError("a shader program of the pipeline is missing");
        log_message(LogLevel::Warn, "Pipeline creation failed: %s", SDL_GetError());
        return nullptr;
    }
    info.vertex_input_state.vertex_buffer_descriptions = &d.vertex_buffer;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = d.attributes.data();
    info.vertex_input_state.num_vertex_attributes = d.attribute_count;
    info.primitive_type = d.primitive;
    info.rasterizer_state = d.rasterizer;
    info.multisample_state = d.multisample;
    info.depth_stencil_state = d.depth_stencil;
    info.target_info.color_target_descriptions = &d.color_target;
    info.target_info.num_color_targets = 1;
    info.target_info.has_depth_stencil_target = d.has_depth_target;
    info.target_info.depth_stencil_format = d.depth_format;
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    {
        // Held for the driver call only, and separate from pipeline_mutex_, so a thread that needs
        // a cached pipeline does not wait for a build on another thread.
        std::lock_guard lock(build_mutex_);
        pipeline = SDL_CreateGPUGraphicsPipeline(device_, &info);
    }
    if (!pipeline) log_message(LogLevel::Warn, "Pipeline creation failed: %s", SDL_GetError());
    return pipeline;
}

// SDL 3.2's Vulkan driver caches descriptor layouts in tables whose look-up and insert are
// not one step: two threads making the first pipeline of a layout at once free it twice.
// Our own builds take build_mutex_; making one pipeline of each program family here, before
// any other thread runs, caches every layout the 2D renderer's pipelines share with ours.
void GpuContext::prime_pipeline_layouts() {
    PipelineKey model;
    PipelineKey no_color;
    no_color.depth_reset = 1;
    for (const PipelineKey& key : {model, no_color}) {
        // Only the cached layouts are wanted, so the pipelines are released at once and do not
        // enter pipelines_.
        if (SDL_GPUGraphicsPipeline* pipeline = create_pipeline(key)) SDL_ReleaseGPUGraphicsPipeline(device_, pipeline);
    }
}

// Answers the pipeline for a key, building it on the calling thread if it is not cached. The cache
// keeps ownership, and the pointer is good until release_pipelines(). A failed build is cached as
// null, so the same key is not tried again on each draw.
SDL_GPUGraphicsPipeline* GpuContext::pipeline(const PipelineKey& key) {
    {
        std::lock_guard lock(pipeline_mutex_);
        if (auto found = pipelines_.find(key); found != pipelines_.end()) return found->second;
    }
    auto start = std::chrono::steady_clock::now();
    SDL_GPUGraphicsPipeline* built = create_pipeline(key);
    // Counts only builds that made a caller wait; those of the warming thread go through
    // build_pipeline() and are left out.
    first_use_builds_.fetch_add(1, std::memory_order_relaxed);
    log_message(LogLevel::Info,
                "3D pipeline built on first use in %.0f ms: blend %d, cull %d, depth write %d, lines %d, coverage %d, "
                "alpha %d, spin copy %d, spin mask %d, depth only %d, depth reset %d, fx %d, plain %d, gs filter %d, "
                "resample %d, single %d, clipped %d, depth bias %d",
                elapsed_ms(start), key.blend, key.cull, key.depth_write, key.lines, key.coverage, key.alpha,
                key.spin_copy, key.spin_mask, key.depth_only, key.depth_reset, key.fx, key.plain, key.gs_filter,
                key.resample, key.single, key.clipped, key.depth_bias);
    std::lock_guard lock(pipeline_mutex_);
    // The lock was open during the build, so the warming thread may have stored the same key
    // meanwhile. The first one stays, since its pointer may already be in use, and the one just
    // built is released.
    auto [found, inserted] = pipelines_.try_emplace(key, built);
    if (!inserted && built) SDL_ReleaseGPUGraphicsPipeline(device_, built);
    return found->second;
}

// The warming thread's way into the cache. False means the key was there already; true means it
// was built here, even if the creation failed and the stored pipeline is null.
bool GpuContext::build_pipeline(const PipelineKey& key) {
    {
        std::lock_guard lock(pipeline_mutex_);
        if (pipelines_.contains(key)) return false;
    }
    SDL_GPUGraphicsPipeline* built = create_pipeline(key);
    std::lock_guard lock(pipeline_mutex_);
    auto [found, inserted] = pipelines_.try_emplace(key, built);
    if (!inserted && built) SDL_ReleaseGPUGraphicsPipeline(device_, built);
    return true;
}

std::size_t GpuContext::cached_pipeline_count() {
    std::lock_guard lock(pipeline_mutex_);
    return pipelines_.size();
}

void GpuContext::stop_warming() {
    // The flag is looked at between pipelines, so the join waits for at most the one being built.
    // finish_warming() leaves the flag alone and waits for the whole list.
    warm_stop_.store(true, std::memory_order_release);
    if (warm_thread_.joinable()) warm_thread_.join();
}

void GpuContext::finish_warming() {
    if (warm_thread_.joinable()) warm_thread_.join();
}

void GpuContext::warm_pipelines() {
    if (gles()) return;
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // joined first. Only then may the flag be cleared, or that run could miss its order to stop.
    stop_warming();
    warm_requested_ = true;
    warm_stop_.store(false, std::memory_order_release);
    warm_thread_ = std::thread(&GpuContext::warm_thread, this, warm_keys());
}

void GpuContext::warm_thread(std::vector<PipelineKey> keys) {
    auto start = std::chrono::steady_clock::now();
    int built = 0;
    // Spin copy pipelines need both optional shaders. Trying them without would log a warning for
    // each key and store nulls.
    bool have_copy = shader(Stage::ModelVertCopy) && shader(Stage::ModelFragCopy);
    for (const PipelineKey& key : keys) {
        if (warm_stop_.load(std::memory_order_acquire)) return;
        if (key.spin_copy && !have_copy) continue;
        if (build_pipeline(key)) ++built;
    }
    log_message(LogLevel::Info, "3D pipelines warmed: %d in %.0f ms", built, elapsed_ms(start));
}

void GpuContext::release_pipelines() {
    // Has to come before the lock: the thread takes pipeline_mutex_ in build_pipeline(), so
    // joining it with the mutex held could wait forever.
    stop_warming();
    std::lock_guard lock(pipeline_mutex_);
    for (auto& [key, pipeline] : pipelines_)
        if (pipeline) SDL_ReleaseGPUGraphicsPipeline(device_, pipeline);
    pipelines_.clear();
}

GpuContext::~GpuContext() {
    // The warming thread uses the device, the shaders and the cache, so it ends before any of them
    // is released.
    stop_warming();
    if (device_) {
        SDL_WaitForGPUIdle(device_);
        release_pipelines();
        release_samplers();
        if (white_texture_) SDL_ReleaseGPUTexture(device_, white_texture_);
        // Pooled textures go whatever their user count, so holders must give theirs back before
        // the context ends. The white texture is not in the pool and is released on its own.
        for (auto& [texture, entry] : texture_users_) SDL_ReleaseGPUTexture(device_, texture);
        texture_users_.clear();
        texture_by_content_.clear();
        for (SDL_GPUShader*& shader : shaders_) {
            if (shader) SDL_ReleaseGPUShader(device_, shader);
            shader = nullptr;
        }
    }
    // The 2D renderer was created on this device and has to go first.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (device_) SDL_DestroyGPUDevice(device_);
}

} // namespace torv::render
