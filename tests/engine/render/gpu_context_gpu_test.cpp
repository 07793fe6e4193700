/*
 * Starts GpuContext on test windows and checks its drawing, settings, texture pool, failure paths
 * and pipeline cache file. The first test follows a frame all the way: vertices are uploaded, a
 * render pass draws into a GPU texture, the 2D renderer draws that texture, and the pixels are
 * read back. The failure tests set a global hook or an SDL hint before the context is created, as
 * that is when it takes effect, and undo it afterwards for the tests that follow. The cache tests
 * run whole contexts from start to end and judge them by the file left behind and the lines
 * logged.
 */
#include "engine/render/gpu_context.h"
#include "engine/base/compress.h"
#include "engine/render/render_math.h"
#include "engine/render/uploader.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::LogCapture;

// One vertex as the scene pipelines read it: 12 + 12 + 8 + 4 = 36 bytes without padding. The
// assertion below catches a change of size, but not two fields that trade places, so the order has
// to be kept in step by hand.
struct Vertex {
    float pos[3];
    float normal[3];
    float uv[2];
    std::uint8_t color[4];
};
static_assert(sizeof(Vertex) == kSceneVertexStride);

// The textures one draw needs: colour and depth to draw into, and a cube map to fill a sampler
// slot. It owns the three textures but only borrows the device, so it must be destroyed before the
// context; the test declares it after the context for that reason.
struct GpuTarget {
    SDL_GPUDevice* device;
    SDL_GPUTexture* color = nullptr;
    SDL_GPUTexture* depth = nullptr;
    SDL_GPUTexture* cube = nullptr;
    GpuTarget(GpuContext& context, Uint32 w, Uint32 h) : device(context.device()) {
        // One description serves all three textures, and each step changes only what differs from
        // the one before. The order matters: the cube overwrites the width and height that colour
        // and depth need.
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
        info.width = w;
        info.height = h;
        info.layer_count_or_depth = 1;
        info.num_levels = 1;
        color = SDL_CreateGPUTexture(device, &info);
        // The depth texture takes the context's own format, because a pipeline can only be used in
        // a pass whose target formats match those it was built with.
        info.format = context.depth_format();
        info.usage = SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET;
        depth = SDL_CreateGPUTexture(device, &info);
        // A cube map has six square layers. One texel a side is enough, as the flat colour drawn
        // here does not depend on its content.
        info.type = SDL_GPU_TEXTURETYPE_CUBE;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
        info.width = info.height = 1;
        info.layer_count_or_depth = 6;
        cube = SDL_CreateGPUTexture(device, &info);
    }
    // SDL frees a released texture once the GPU no longer uses it, so there is no need to wait for
    // the submitted work here.
    ~GpuTarget() {
        SDL_ReleaseGPUTexture(device, color);
        SDL_ReleaseGPUTexture(device, depth);
        SDL_ReleaseGPUTexture(device, cube);
    }
};

// Reads one pixel from tightly packed rows, top row first: (4, 60) at width 64 starts at byte (60
// x 64 + 4) x 4 = 15376. The position must lie inside the image, as nothing checks it.
std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

TEST(GpuContext, DrawsAWarmedPipelineAndCompositesItThroughThe2dRenderer) {
    LogCapture log;
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    // Pins the defaults: without options a context starts with one sample and 4x anisotropy.
    EXPECT_TRUE(log.contains("3D renderer: SDL_GPU vulkan, MSAA 1x, anisotropy 4x, depth format "));
    EXPECT_TRUE(log.contains("3D renderer: GPU "));

    PipelineKey key;
    key.depth_write = 1;
    key.coverage = 1;
    // The key has to be one of warm_keys(), so the pipeline drawn with is one from that list and
    // not a combination made up for the test.
    ASSERT_NE(std::find(warm_keys().begin(), warm_keys().end(), key), warm_keys().end());
    SDL_GPUGraphicsPipeline* pipeline = context.pipeline(key);
    ASSERT_NE(pipeline, nullptr);

    const int size = 64;
    GpuTarget target(context, size, size);
    ASSERT_TRUE(target.color && target.depth && target.cube) << SDL_GetError();

    // The lower-left corner triangle of the target in clip space.
    const Vertex vertices[3] = {{{-1, -1, 0.5f}, {0, 0, 1}, {0, 0}, {255, 255, 255, 255}},
                                {{0, -1, 0.5f}, {0, 0, 1}, {0, 0}, {255, 255, 255, 255}},
                                {{-1, 0, 0.5f}, {0, 0, 1}, {0, 0}, {255, 255, 255, 255}}};
    Uploader uploader(context.device());
    SDL_GPUBuffer* buffer = uploader.buffer(SDL_GPU_BUFFERUSAGE_VERTEX, vertices, sizeof vertices);
    ASSERT_NE(buffer, nullptr);
    // The upload must be submitted before the draw below, whose commands read this buffer.
    ASSERT_TRUE(uploader.submit());

    std::array<float, 68> vertex_uniforms{};
    // With three identity matrices the vertex positions reach clip space unchanged, so the covered
    // pixels can be worked out by hand.
    Mat4 identity;
    std::memcpy(&vertex_uniforms[0], identity.m.data(), 64);
    std::memcpy(&vertex_uniforms[16], identity.m.data(), 64);
    std::memcpy(&vertex_uniforms[32], identity.m.data(), 64);
    std::array<float, 100> vertex_lighting{};
    std::array<float, 148> fragment_uniforms{};
    // The block is laid out in groups of four floats: group 2, component 3 is float 11, and the
    // colour takes floats 12 to 15, with red and alpha set to 1.
    fragment_uniforms[2 * 4 + 3] = 1.0f;  // params.w: flat colour
    fragment_uniforms[3 * 4 + 0] = 1.0f;  // flat_color: opaque red
    fragment_uniforms[3 * 4 + 3] = 1.0f;

    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(context.device());
    SDL_GPUColorTargetInfo color{};
    color.texture = target.color;
    // Blue marks what the pass cleared but did not draw on. Red then stands for the triangle, and
    // the green used further down for places the composite missed.
    color.clear_color = {0.0f, 0.0f, 1.0f, 1.0f};
    color.load_op = SDL_GPU_LOADOP_CLEAR;
    color.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = target.depth;
    // The triangle lies at depth 0.5, so a pipeline that kept only smaller depths than the cleared
    // 0.0 would draw nothing.
    depth.clear_depth = 0.0f;
    depth.load_op = SDL_GPU_LOADOP_CLEAR;
    // Nothing reads the depth after this pass, so its content may be dropped.
    depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, &depth);
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    SDL_GPUBufferBinding binding{buffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &binding, 1);
    // The slots are 2D, cube, 2D, and each needs a texture of the kind the shader declares there,
    // even though the flat colour decides the result.
    SDL_GPUTextureSamplerBinding samplers[3] = {{context.white_texture(), context.sampler(0)},
                                                {target.cube, context.sampler(0)},
                                                {context.white_texture(), context.sampler(0)}};
    SDL_BindGPUFragmentSamplers(pass, 0, samplers, 3);
    // The sizes are in bytes and cover the whole arrays: 68, 100 and 148 floats make 272, 400 and
    // 592. The data must be pushed before the draw call that uses it.
    SDL_PushGPUVertexUniformData(commands, 0, vertex_uniforms.data(), 272);
    SDL_PushGPUVertexUniformData(commands, 1, vertex_lighting.data(), 400);
    SDL_PushGPUFragmentUniformData(commands, 0, fragment_uniforms.data(), 592);
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    // This submit comes before the 2D renderer's work, which samples the texture drawn here.
    ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(commands));

    SDL_Renderer* renderer = context.renderer();
    SDL_Texture* wrapped = wrap_texture(renderer, target.color, size, size, SDL_TEXTUREACCESS_TARGET);
    ASSERT_NE(wrapped, nullptr);
    // The wrapper must refer to the very same GPU texture, not to a copy of it.
    EXPECT_EQ(SDL_GetPointerProperty(SDL_GetTextureProperties(wrapped), SDL_PROP_TEXTURE_GPU_TEXTURE_POINTER, nullptr),
              target.color);
    SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
    SDL_RenderClear(renderer);
    ASSERT_TRUE(SDL_RenderTexture(renderer, wrapped, nullptr, nullptr));
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba = kelv::test::read_rgba(renderer, width, height);
    ASSERT_EQ(width, size);
    ASSERT_EQ(height, size);
    const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // The triangle's corners fall on pixels (0, 64), (32, 64) and (0, 32), so a pixel is inside
    // when x < y - 32. (20, 58) is in, as 20 < 26; (24, 44) is out, as 24 > 12.
    EXPECT_EQ(pixel(rgba, width, 4, 60), red);    // inside the triangle
    EXPECT_EQ(pixel(rgba, width, 10, 50), red);
    EXPECT_EQ(pixel(rgba, width, 20, 58), red);
    EXPECT_EQ(pixel(rgba, width, 40, 60), blue);  // beside it
    EXPECT_EQ(pixel(rgba, width, 24, 44), blue);
    EXPECT_EQ(pixel(rgba, width, 4, 20), blue);
    EXPECT_EQ(pixel(rgba, width, 60, 4), blue);   // the cleared area

    // Only the wrapper goes here; the GPU texture under it is still the target's to release.
    SDL_DestroyTexture(wrapped);
    SDL_ReleaseGPUBuffer(context.device(), buffer);
}

// Puts the global hooks back to their defaults on every way out, including an ASSERT that returns
// early. It is declared first in a test, so it runs after the context is gone.
struct HookGuard {
    ~HookGuard() { gpu_test_hooks() = GpuTestHooks{}; }
};

TEST(GpuContext, MsaaFollowsWhatBothFormatsSupport) {
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    std::vector<std::uint32_t> expected{1};
    // A sample count is usable only if the colour and the depth format both support it, as both
    // are attached to the same pass. The device is asked directly, so the list does not rely on
    // the context's own answer.
    for (auto [samples, count] : {std::pair{2u, SDL_GPU_SAMPLECOUNT_2}, std::pair{4u, SDL_GPU_SAMPLECOUNT_4},
                                  std::pair{8u, SDL_GPU_SAMPLECOUNT_8}}) {
        if (SDL_GPUTextureSupportsSampleCount(context.device(), SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, count) &&
            SDL_GPUTextureSupportsSampleCount(context.device(), context.depth_format(), count))
            expected.push_back(samples);
    }
    EXPECT_EQ(context.msaa_levels(), expected);
    EXPECT_EQ(context.msaa_levels(), (std::vector<std::uint32_t>{1, 4}));  // lavapipe

    // Relies on the levels being in rising order, so the last match is the highest. With levels 1
    // and 4, asking for at most 2 gives 1 and at most 8 gives 4.
    auto highest_at_most = [&](std::uint32_t samples) {
        std::uint32_t best = 1;
        for (std::uint32_t level : expected)
            if (level <= samples) best = level;
        return best;
    };
    struct Case {
        std::uint32_t asked, samples;
    } cases[] = {{3, highest_at_most(2)}, {16, highest_at_most(8)}, {0, 1}, {4, highest_at_most(4)}, {7, highest_at_most(4)}};
    for (const Case& c : cases) {
        context.set_msaa(c.asked);
        // SDL's sample count values are 0 to 3 for 1, 2, 4 and 8 samples, so a shift turns them
        // into the number: value 2 gives 1 << 2 = 4.
        EXPECT_EQ(1u << static_cast<int>(context.sample_count()), c.samples) << c.asked;
    }
}

TEST(GpuContext, AnisotropySnapsOnChangeButNotAtStart) {
    GpuOptions options;
    options.anisotropy = 5;
    ContextOnWindow setup(options);
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    EXPECT_EQ(context.anisotropy(), 5);
    // The same number as the one stored must not be skipped as no change: the start took 5 as
    // given, and only this call rounds it down to a power of two, 4. Likewise 12 gives 8, and the
    // ends are held at 1 and 16.
    context.set_anisotropy(5);
    EXPECT_EQ(context.anisotropy(), 4);
    EXPECT_NE(context.sampler(0), nullptr);
    context.set_anisotropy(0);
    EXPECT_EQ(context.anisotropy(), 1);
    context.set_anisotropy(12);
    EXPECT_EQ(context.anisotropy(), 8);
    context.set_anisotropy(99);
    EXPECT_EQ(context.anisotropy(), 16);
    // A change of anisotropy must leave no sampler slot empty.
    for (int i = 0; i < GpuContext::kSamplerCount; ++i) EXPECT_NE(context.sampler(i), nullptr);
}

TEST(GpuContext, RenderScaleAndCeilingAreClamped) {
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    // NaN and infinity fall back to 1.0 instead of being clamped, while finite values are held
    // between 0.5 and 4.0.
    const std::pair<float, float> scales[] = {{NAN, 1.0f}, {0.2f, 0.5f}, {9.0f, 4.0f}, {1.5f, 1.5f}, {INFINITY, 1.0f}};
    for (auto [asked, stored] : scales) {
        context.set_render_scale(asked);
        EXPECT_EQ(context.render_scale(), stored) << asked;
    }
    // The ceiling has other rules than the scale: NaN and negative values give 0, and there is no
    // lower limit of 0.5, so 0.2 stays 0.2.
    const std::pair<float, float> ceilings[] = {{-1.0f, 0.0f}, {NAN, 0.0f}, {9.0f, 4.0f}, {2.5f, 2.5f}, {0.2f, 0.2f}};
    for (auto [asked, stored] : ceilings) {
        context.set_render_ceiling(asked);
        EXPECT_EQ(context.render_ceiling(), stored) << asked;
    }
}

TEST(GpuContext, DeviceWithoutAnisotropyStillWorks) {
    HookGuard guard;
    // Has to be set before the context is made, because the device is chosen during creation.
    gpu_test_hooks().refuse_anisotropy_device = true;
    LogCapture log;
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    EXPECT_TRUE(log.contains("3D renderer: anisotropic filtering unavailable on this GPU"));
    EXPECT_TRUE(log.contains(", anisotropy 1x, "));
    EXPECT_FALSE(context.anisotropy_available());
    SDL_GPUSampler* sampler = context.sampler(0);
    context.set_anisotropy(8);
    EXPECT_EQ(context.anisotropy(), 8);
    EXPECT_EQ(context.sampler(0), sampler);  // only recorded
}

TEST(GpuContext, IdenticalPixelsShareOnePooledTexture) {
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    std::vector<std::uint32_t> pixels(16 * 8);
    // The multiplier is odd, so all 128 values differ even after wrapping at 32 bits.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 0x01030507u);
    Uploader uploader(context.device());
    SDL_GPUTexture* first = context.acquire_texture(uploader, 16, 8, pixels);
    ASSERT_NE(first, nullptr);
    SDL_GPUTexture* second = context.acquire_texture(uploader, 16, 8, pixels);
    EXPECT_EQ(second, first);
    std::vector<std::uint32_t> other = pixels;
    // One changed bit in one pixel is enough to need a texture of its own.
    other[5] ^= 1;
    SDL_GPUTexture* third = context.acquire_texture(uploader, 16, 8, other);
    EXPECT_NE(third, first);
    // The same 128 pixels in another shape: the size must count in the comparison as well as the
    // content.
    SDL_GPUTexture* reshaped = context.acquire_texture(uploader, 8, 16, pixels);
    EXPECT_NE(reshaped, first);
    ASSERT_TRUE(uploader.submit());

    // The texture has two users here, so it cannot be taken. The release leaves one, the next
    // acquire makes two again, and the release after that leaves one, which is when taking it
    // succeeds.
    EXPECT_FALSE(context.take_texture(first));
    context.release_texture(first);
    // Still pooled for the second user.
    EXPECT_EQ(context.acquire_texture(uploader, 16, 8, pixels), first);
    EXPECT_TRUE(uploader.submit());
    context.release_texture(first);
    EXPECT_TRUE(context.take_texture(first));  // one user: leaves the pool, stays the caller's
    // A texture taken out of the pool is still released through the context, by the caller who
    // took it.
    context.release_texture(first);
    EXPECT_TRUE(context.take_texture(third));
    context.release_texture(third);
    context.release_texture(reshaped);
    context.release_texture(nullptr);
}

TEST(GpuContext, RefusesEmptyAndShortPixelLists) {
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    Uploader uploader(context.device());
    // 15 pixels are one short of the 4 x 4 case.
    std::vector<std::uint32_t> pixels(15, 0xFF00FF00u);
    EXPECT_EQ(context.acquire_texture(uploader, 0, 4, pixels), nullptr);
    EXPECT_EQ(context.acquire_texture(uploader, 4, 0, pixels), nullptr);
    EXPECT_EQ(context.acquire_texture(uploader, 4, 4, pixels), nullptr);
    // 0x10000 x 0x10000 is 2^32, which wraps to 0 in 32 bits. The product has to be formed in a
    // wider type, or 15 pixels would seem to be enough.
    EXPECT_EQ(context.acquire_texture(uploader, 0x10000, 0x10000, pixels), nullptr);
    // The refusals come before anything is queued, so the uploader holds no work for a texture
    // that does not exist.
    EXPECT_TRUE(uploader.ops().empty());
}

TEST(GpuContext, CorruptShaderReleasesThePartialContext) {
    HookGuard guard;
    LogCapture log;
    // The window is held apart from the context here, so that it outlives the failed one and can
    // serve the second.
    kelv::test::HiddenWindow window;
    gpu_test_hooks().corrupt_stage = static_cast<int>(GpuContext::Stage::ModelFrag);
    EXPECT_EQ(GpuContext::create(window.window, GpuOptions{}), nullptr);
    EXPECT_TRUE(log.contains("Shader creation failed: "));
    // The window's renderer went with the partial context, so a new one can be made.
    gpu_test_hooks().corrupt_stage = -1;
    EXPECT_NE(GpuContext::create(window.window, GpuOptions{}), nullptr);
}

TEST(GpuContext, MissingCopyProgramsOnlyLoseTheirPipelines) {
    HookGuard guard;
    LogCapture log;
    // Unlike the fragment program in the test above, this stage may be missing: the context is
    // still created, and only keys that need the stage fail.
    gpu_test_hooks().corrupt_stage = static_cast<int>(GpuContext::Stage::ModelVertCopy);
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    EXPECT_EQ(context.shader(GpuContext::Stage::ModelVertCopy), nullptr);
    PipelineKey key;
    key.spin_copy = 1;
    EXPECT_EQ(context.pipeline(key), nullptr);
    EXPECT_EQ(log.count_containing("Pipeline creation failed: "), 1);
    EXPECT_EQ(context.pipeline(key), nullptr);  // cached as null, not tried again
    EXPECT_EQ(log.count_containing("Pipeline creation failed: "), 1);
    // The null entry counts as cached. It is also the only entry, so nothing else had been built
    // for this context by then.
    EXPECT_EQ(context.cached_pipeline_count(), 1u);
}

TEST(GpuContext, UnavailableDriverGivesNoContext) {
    LogCapture log;
    kelv::test::HiddenWindow window;
    SDL_SetHint(SDL_HINT_GPU_DRIVER, "no-such-driver");
    std::unique_ptr<GpuContext> context = GpuContext::create(window.window, GpuOptions{});
    // A hint holds for the whole process, so it is reset as soon as create() returns.
    SDL_ResetHint(SDL_HINT_GPU_DRIVER);
    EXPECT_EQ(context, nullptr);
    EXPECT_TRUE(log.contains("No SDL_GPU device: "));
}

TEST(GpuContext, FramePresentedStartsTheCountAfresh) {
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    note_gpu_submits(setup.context->device(), 5, 1000);
    // At least 5, not exactly 5, since starting the context may have submitted work of its own.
    // After frame_presented() both counts must be exactly zero.
    EXPECT_GE(pending_gpu_work().submits, 5u);
    setup.context->frame_presented();
    EXPECT_EQ(pending_gpu_work().submits, 0u);
    EXPECT_EQ(pending_gpu_work().bytes, 0u);
}

} // namespace

namespace {

using kelv::test::read_file;
using kelv::test::TempDir;
using kelv::test::write_file;

// The pipeline cache file in a test's folder.
std::filesystem::path cache_file(const TempDir& folder) { return folder / "vulkan_pipelines.cache"; }

// Copies four bytes in the machine's own byte order. The copy works at any offset, aligned or not,
// but at + 4 must not pass the end of the bytes.
std::uint32_t word_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A context on the cache file that builds one pipeline and goes; the log's lines about the
// cache, from the start to the end of the context.
std::vector<std::string> start_on_cache(const std::filesystem::path& file, bool& started) {
    // Declared outside the inner block so that it outlives the context: lines logged while the
    // context is being destroyed are caught too, and the log is read only after that.
    LogCapture log;
    {
        GpuOptions options;
        options.pipeline_cache = file.string();
        ContextOnWindow setup(options);
        started = setup.context != nullptr;
        PipelineKey key;
        key.depth_write = 1;
        // started ends up true only if the context and the pipeline were both made, so a cache
        // problem that stops either one shows up in the caller.
        if (started) started = setup.context->pipeline(key) != nullptr;
    }
    std::vector<std::string> lines;
    for (const std::string& line : log.texts())
        if (line.find("GPU pipeline cache") != std::string::npos) lines.push_back(line);
    return lines;
}

// The cache file a first start leaves, or empty when this SDL keeps none.
std::string first_cache(const TempDir& folder) {
    bool started = false;
    // A missing file is the normal first start and must not be logged as a problem.
    EXPECT_TRUE(start_on_cache(cache_file(folder), started).empty());
    EXPECT_TRUE(started);
    return std::filesystem::exists(cache_file(folder)) ? read_file(cache_file(folder)) : std::string();
}

TEST(GpuContextPipelineCache, TheDriversCacheIsKeptInItsFileAndReadAtTheNextStart) {
    TempDir folder;
    const std::string kept = first_cache(folder);
    if (kept.empty()) GTEST_SKIP() << "this SDL build keeps no pipeline cache file";
    // 20 bytes of the file's own header, then at least the 32 bytes with which Vulkan's cache data
    // begins.
    ASSERT_GE(kept.size(), 20u + 32u);
    EXPECT_EQ(kept.substr(0, 8), "SDLGPUPC");
    // After the 8 letters come three words: the format version at 8, the length of the data at 12
    // and its checksum at 16. The data starts at 20, and neither the length nor the checksum
    // covers the header.
    EXPECT_EQ(word_at(kept, 8), 1u);
    EXPECT_EQ(word_at(kept, 12), kept.size() - 20);
    EXPECT_EQ(word_at(kept, 16), torv::crc32(std::span(reinterpret_cast<const std::uint8_t*>(kept.data()) + 20,
                                                       kept.size() - 20)));
    // The driver's own header: its length and version 1.
    EXPECT_EQ(word_at(kept, 20), 32u);
    EXPECT_EQ(word_at(kept, 24), 1u);
    bool started = false;
    // A second start without a log line means that the file was accepted.
    EXPECT_TRUE(start_on_cache(cache_file(folder), started).empty());
    EXPECT_TRUE(started);
    EXPECT_FALSE(std::filesystem::exists(folder / "vulkan_pipelines.cache.tmp"));
}

TEST(GpuContextPipelineCache, ADamagedOrForeignFileStartsAnEmptyCacheWithOneWarning) {
    TempDir folder;
    const std::string good = first_cache(folder);
    if (good.empty()) GTEST_SKIP() << "this SDL build keeps no pipeline cache file";
    std::string flipped = good;
    // Only the last data byte changes, so the length still fits and the checksum is what gives it
    // away.
    flipped[good.size() - 1] = static_cast<char>(flipped[good.size() - 1] ^ 0x5a);
    // Another GPU's cache: the driver header's device number differs, the checksum is right.
    std::string foreign = good;
    foreign[20 + 12] = static_cast<char>(foreign[20 + 12] ^ 0x01);
    // The checksum is made anew over the changed data and stored at 16. Without that the file
    // would be refused as damaged, and the check of the device would not be reached.
    const std::uint32_t sum =
        torv::crc32(std::span(reinterpret_cast<const std::uint8_t*>(foreign.data()) + 20, foreign.size() - 20));
    std::memcpy(foreign.data() + 16, &sum, 4);
    std::string newer = good;
    // Changes the version word from 1 to 2. The checksum does not cover the header, so it still
    // holds.
    newer[8] = 2;
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Each case gets as far as one particular check and fails there, so the reason in the log
    // tells which check refused it. The cut file keeps its old length word, now 7 too large.
    const Case cases[] = {
        {"garbage", "not a cache at all, just words\n", "is not a pipeline cache"},
        {"empty", "", "is not a pipeline cache"},
        {"cut short", good.substr(0, good.size() - 7), "is damaged (its length is wrong)"},
        {"a byte changed", flipped, "is damaged (its checksum is wrong)"},
        {"another GPU's", foreign, "is made for another GPU or driver"},
        {"a newer format", newer, "is of another format version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(cache_file(folder), c.bytes);
        bool started = false;
        const std::vector<std::string> lines = start_on_cache(cache_file(folder), started);
        EXPECT_TRUE(started);
        // Exactly one warning, and an ASSERT because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        // The start wrote a sound cache over the refused file.
        const std::string after = read_file(cache_file(folder));
        ASSERT_GE(after.size(), 20u);
        EXPECT_EQ(after.substr(0, 8), "SDLGPUPC");
        EXPECT_TRUE(start_on_cache(cache_file(folder), started).empty());
    }
}

TEST(GpuContextPipelineCache, AFolderThatCannotBeWrittenOnlyLosesTheCache) {
    TempDir folder;
    // Run first in a good folder to learn whether this SDL build keeps a cache at all; if not, the
    // warning expected below would not come.
    if (first_cache(folder).empty()) GTEST_SKIP() << "this SDL build keeps no pipeline cache file";
    bool started = false;
    const std::vector<std::string> lines = start_on_cache(folder.path() / "missing" / "vulkan_pipelines.cache", started);
    EXPECT_TRUE(started);
    // One line, not two: the missing file passes silently when read, and only the write at the end
    // of the context is reported.
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests whether the line begins with this text.
    EXPECT_EQ(lines[0].rfind("Could not write the GPU pipeline cache ", 0), 0u) << lines[0];
}

} // namespace
