// The model programs' console arithmetic on lavapipe: small quads drawn through pipeline(key)
// with hand-filled uniform blocks, read back and compared with the formulas on the CPU.
#include "engine/render/gpu_context.h"
#include "engine/render/uniform_blocks.h"
#include "engine/render/uploader.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/driver_compiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;

// Sixteen squared is 256, so the ramp texture holds each byte value exactly once in red and once
// in green, and one draw tests a formula over its whole input range. Texture and target share this
// size, which makes pixel i of the picture show texel i.
constexpr std::uint32_t kSize = 16;

// Red sits in the lowest byte, the order in which a little-endian machine stores R8G8B8A8 texels,
// and channel() counts from there: c = 0 is red, c = 3 alpha. The arguments are not masked, so a
// value above 255 would spill into the next channel.
std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}
std::uint32_t channel(std::uint32_t pixel, int c) { return (pixel >> (8 * c)) & 0xFFu; }

// A 16x16 texture whose texel (x, y) has red k = x + 16y, green 255 - k and blue (37x + 11y) mod 256.
std::vector<std::uint32_t> ramp(std::function<std::uint32_t(std::uint32_t)> alpha = [](std::uint32_t) { return 255u; }) {
    std::vector<std::uint32_t> texels(kSize * kSize);
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            std::uint32_t k = x + kSize * y;
            // Blue can reach 37 × 15 + 11 × 15 = 720, so it needs the mask; red and green stay
            // within a byte because k ends at 255. The alpha function has to keep within 0 to 255
            // itself.
            texels[k] = rgba(k, 255 - k, (37 * x + 11 * y) & 255u, alpha(k));
        }
    return texels;
}

// The fragment program's 8-bit steps, as written in the programs' description.
float texel_step(float t) { return std::floor(255.0f * t + 0.05f) / 255.0f; }
// The 0.001 keeps a product that lands a rounding error below a whole byte from dropping to the
// next lower one. The cap handles levels above 1; there is no lower bound, so c must not be
// negative. For example 0.35 gives 89.25 and so 89.
std::uint32_t snap_byte(float c) { return static_cast<std::uint32_t>(std::fmin(std::floor(255.0f * c + 0.001f), 255.0f)); }

// Eight floats and one packed colour, 32 + 4 bytes. Arrays of it are uploaded byte for byte as the
// vertex buffer.
struct SceneVertex {
    float pos[3], normal[3], uv[2];
    std::uint32_t color;
};
// Any padding or added field would shift the attributes the pipeline reads from the raw bytes,
// which shows up as wrong pixels and not as a build error.
static_assert(sizeof(SceneVertex) == 36);

// Two triangles over the whole target; texture coordinates put texel (x, y) at pixel (x, y).
std::vector<SceneVertex> full_quad(std::uint32_t color) {
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    std::vector<SceneVertex> out;
    // Clip space has y pointing up while texture rows run down, hence 1 - y for the second
    // coordinate: the corner (-1, 1) gets (0, 0) and (1, -1) gets (1, 1).
    for (const auto& c : corners) out.push_back({{c[0], c[1], 0.5f}, {0, 0, 1}, {(c[0] + 1) / 2, (1 - c[1]) / 2}, color});
    return out;
}

// Sends every point to the origin: with all other elements zero, only the 1 in the last place
// survives, giving (0, 0, 0, 1) for any input.
Mat4 zero_scale() {
    Mat4 m{{}};
    m[15] = 1;
    return m;
}

// Each test fills the public blocks vu, vl and fu, may load one texture, and then draws. A draw
// pushes the blocks as they stand and does not reset them, so settings carry over from one draw to
// the next within a test. GoogleTest builds a new fixture for each test, so nothing carries over
// between tests.
class ModelShaders : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first, because device() and context() dereference the pointer. A fatal failure
        // here skips the test body.
        ASSERT_NE(setup.context, nullptr);
        // One description serves all three textures, each step changing only the fields that
        // differ. The depth texture therefore keeps the size of the colour target, which a render
        // pass requires of its attachments.
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
        info.width = info.height = kSize;
        info.layer_count_or_depth = 1;
        info.num_levels = 1;
        target = SDL_CreateGPUTexture(device(), &info);
        info.format = context().depth_format();
        info.usage = SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET;
        depth = SDL_CreateGPUTexture(device(), &info);
        // A cube texture needs square faces and six layers. It fills the second of the three
        // sampler slots that draw() binds.
        info.type = SDL_GPU_TEXTURETYPE_CUBE;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
        info.width = info.height = 1;
        info.layer_count_or_depth = 6;
        cube = SDL_CreateGPUTexture(device(), &info);
        ASSERT_TRUE(target && depth && cube) << SDL_GetError();
        fu.tint = {1, 1, 1, 1};
        fu.params = {-1, 1, 0, 0};  // no alpha test, unlit, general mode
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp. The null checks then matter twice: textures
        // that were not created are skipped, and device() is not called when there is no context.
        for (SDL_GPUTexture* t : {target, depth, cube, texture})
            if (t) SDL_ReleaseGPUTexture(device(), t);
    }

    GpuContext& context() { return *setup.context; }
    SDL_GPUDevice* device() { return setup.context->device(); }

    // Call this at most once in a test: the fixture holds a single texture and releases it in
    // TearDown. Without a call, draw() binds the white texture in its place.
    void use_texture(const std::vector<std::uint32_t>& texels) {
        Uploader uploader(device());
        texture = uploader.texture_rgba(kSize, kSize, texels, false);
        ASSERT_TRUE(texture && uploader.submit());
    }

    // Draws the vertices with the blocks as they are and reads the target back.
    std::vector<std::uint32_t> draw(PipelineKey key, const void* vertices, std::uint32_t stride, std::uint32_t count,
                                    std::uint32_t clear = rgba(1, 2, 3, 255)) {
        SDL_GPUGraphicsPipeline* pipeline = context().pipeline(key);
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // vector, so a missing pipeline is recorded as a failure and an empty picture goes back to
        // the caller.
        EXPECT_NE(pipeline, nullptr);
        if (!pipeline) return {};
        Uploader uploader(device());
        // The upload is submitted before the drawing commands are, so the vertices are in place
        // when the draw reads them.
        SDL_GPUBuffer* buffer = uploader.buffer(SDL_GPU_BUFFERUSAGE_VERTEX, vertices, stride * count);
        EXPECT_TRUE(buffer && uploader.submit());
        SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device());
        SDL_GPUColorTargetInfo color{};
        color.texture = target;
        // A byte divided by 255 is stored back as the same byte, so pixels the draw leaves alone
        // can be recognised exactly, by default as 1, 2, 3.
        color.clear_color = {channel(clear, 0) / 255.0f, channel(clear, 1) / 255.0f, channel(clear, 2) / 255.0f,
                             channel(clear, 3) / 255.0f};
        color.load_op = SDL_GPU_LOADOP_CLEAR;
        color.store_op = SDL_GPU_STOREOP_STORE;
        SDL_GPUDepthStencilTargetInfo depth_info{};
        depth_info.texture = depth;
        // Depth is reversed here, with 1 at the near plane and 0 at the far one, so clearing to 0
        // means farthest and the quad at 0.5 lies in front of it.
        depth_info.clear_depth = 0.0f;
        depth_info.load_op = SDL_GPU_LOADOP_CLEAR;
        depth_info.store_op = SDL_GPU_STOREOP_DONT_CARE;
        depth_info.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
        depth_info.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
        // SDL takes the contents of the blocks at the time of the push, so a test can change them
        // for its next draw as soon as this one returns. Slot 0 of the vertex stage is vu and slot
        // 1 is vl; the fragment stage has fu alone.
        SDL_PushGPUVertexUniformData(commands, 0, &vu, sizeof vu);
        SDL_PushGPUVertexUniformData(commands, 1, &vl, sizeof vl);
        SDL_PushGPUFragmentUniformData(commands, 0, &fu, sizeof fu);
        // A pass and its pipeline must agree on whether there is a depth target, so a key with
        // single set gets a pass without one.
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, key.single ? nullptr : &depth_info);
        SDL_BindGPUGraphicsPipeline(pass, pipeline);
        SDL_GPUBufferBinding binding{buffer, 0};
        SDL_BindGPUVertexBuffers(pass, 0, &binding, 1);
        // The order is fixed by the sampler slots: the model's texture, the cube, then a second 2D
        // texture. With the white texture in the first slot the texel is 1 in every channel, and
        // the vertex colour and lighting alone decide the result.
        SDL_GPUTextureSamplerBinding samplers[3] = {
            // Sampler 4 filters without anisotropy, so texel centres read back exactly.
            {texture ? texture : context().white_texture(), context().sampler(4)},
            {cube, context().sampler(3)},
            {context().white_texture(), context().sampler(3)}};
        SDL_BindGPUFragmentSamplers(pass, 0, samplers, 3);
        SDL_DrawGPUPrimitives(pass, count, 1, 0, 0);
        SDL_EndGPURenderPass(pass);
        // Waiting for the fence makes the picture complete before it is read, and leaves the
        // target free for the next draw in the same test.
        SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
        SDL_WaitForGPUFences(device(), true, &fence, 1);
        SDL_ReleaseGPUFence(device(), fence);
        SDL_ReleaseGPUBuffer(device(), buffer);
        return download_texture(device(), target, kSize, kSize);
    }

    std::vector<std::uint32_t> draw_quad(std::uint32_t color, PipelineKey key = {}) {
        std::vector<SceneVertex> quad = full_quad(color);
        return draw(key, quad.data(), sizeof(SceneVertex), static_cast<std::uint32_t>(quad.size()));
    }

    // Owns the context and with it the device. TearDown runs before members are destroyed, so the
    // device still exists when the textures are released.
    ContextOnWindow setup;
    SDL_GPUTexture* target = nullptr;
    SDL_GPUTexture* depth = nullptr;
    SDL_GPUTexture* cube = nullptr;
    SDL_GPUTexture* texture = nullptr;
    VertexUniforms vu;
    VertexLighting vl;
    FragmentUniforms fu;
};

TEST_F(ModelShaders, TexelAndSnapStepsInBothPrograms) {
    const std::vector<std::uint32_t> texels = ramp();
    use_texture(texels);
    const std::uint32_t shade = rgba(200, 128, 77, 255);
    // Both values of plain must give the same bytes, so one expected picture serves both. For
    // instance a red texel of 100 under the shade 200 is 100 × 200 / 255 = 78.4, and so 78.
    for (std::uint8_t plain : {0, 1}) {
        PipelineKey key;
        key.plain = plain;
        const std::vector<std::uint32_t> got = draw_quad(shade, key);
        // draw() returns an empty picture on failure; stopping here keeps the loop from passing
        // without having compared anything.
        ASSERT_EQ(got.size(), texels.size());
        int wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                float t = texel_step(static_cast<float>(channel(texels[i], c)) / 255.0f);
                std::uint32_t want = snap_byte(t * (static_cast<float>(channel(shade, c)) / 255.0f));
                // The counter goes up only on a mismatch, and the first five are printed in full.
                // The check after the loop still fails with the total, so a broken formula does
                // not flood the log with 768 messages.
                if (channel(got[i], c) != want && wrong++ < 5)
                    ADD_FAILURE() << "plain " << int(plain) << " texel " << i << " channel " << c << ": " << channel(got[i], c)
                                  << " instead of " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// One setting of the picture term and the curve it must produce. The curve may leave the byte
// range; the test clamps it.
struct PictureCase {
    const char* name;
    std::int32_t x, w;
    bool additive;
    double (*want)(double k);  // byte for input byte k, before rounding to the target
};

// ModelShaders already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class PictureTerm : public ModelShaders, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTerm, ScalesColoursAsTheConsole) {
    const PictureCase& p = GetParam();
    const std::vector<std::uint32_t> texels = ramp();
    use_texture(texels);
    auto term = picture_term(p.x, p.w, p.additive);
    fu.picture = {term[0], term[1], 0, 0};
    const std::vector<std::uint32_t> got = draw_quad(0xFFFFFFFFu);
    int wrong = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The clamp stands for the limits of the target: doubling minus one gives -1 for input 0,
        // stored as 0, and 399 for input 200, stored as 255.
        double want = std::clamp(p.want(channel(texels[i], 0)), 0.0, 255.0);
        // The target rounds to the nearest byte, which accounts for half a step, and the last 0.01
        // leaves room for float error. Halving 101 gives 50.5, so both 50 and 51 pass. Red is
        // enough to check, as it runs through every byte.
        if (std::fabs(channel(got[i], 0) - want) > 0.51 && wrong++ < 5)
            ADD_FAILURE() << "input " << channel(texels[i], 0) << ": " << channel(got[i], 0) << " instead of " << want;
    }
    EXPECT_EQ(wrong, 0);
}

// The two cases with 255 and 127 differ only in the additive flag: without it the result loses 3,
// with it there is no offset and black stays black. The additive factor 1.9921875 is 255/128.
const PictureCase kPictures[] = {
    {"x128_w128_unchanged", 128, 128, false, [](double k) { return k; }},
    {"x255_w128_doubles_minus_one", 255, 128, false, [](double k) { return 2 * k - 1; }},
    {"x255_w127_doubles_minus_three", 255, 127, false, [](double k) { return 2 * k - 3; }},
    {"x255_w127_additive", 255, 127, true, [](double k) { return k * 1.9921875; }},
    {"x128_w127_minus_one", 128, 127, false, [](double k) { return k - 1; }},
    {"x128_w64_halves", 128, 64, false, [](double k) { return k / 2; }},
};
// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PictureTerm, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelShaders, SixteenBitOutputMapsOneBelowOne) {
    const std::vector<std::uint32_t> texels = ramp();
    use_texture(texels);
    fu.output_mode = {1, 0, 0, 0};
    const std::vector<std::uint32_t> got = draw_quad(0xFFFFFFFFu);
    EXPECT_EQ(channel(got[255], 0), 248u);  // 1.0 gives 31 × 8/255
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::uint32_t k = channel(texels[i], 0);
        // 31.875 is 255/8, so this is k/8 rounded down and multiplied by 8 again: 7 gives 0, 8
        // gives 8, and 255 gives 31 and then 248. The 0.0001 keeps exact multiples of 8 from
        // slipping down a step.
        std::uint32_t want = static_cast<std::uint32_t>(std::floor(k / 255.0 * 31.875 + 0.0001)) * 8;
        EXPECT_EQ(channel(got[i], 0), want) << "input " << k;
    }
}

TEST_F(ModelShaders, FadeDiscardsHalfOfEachBlockByTheOrderedTable) {
    const int table[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    // The fade level sits in the third component. A level of 0.5 is 8 sixteenths, which drops the
    // table entries from 8 up.
    fu.wheel_blur = {0, 0, 0.5f, 0};
    const std::uint32_t clear = rgba(1, 2, 3, 255);
    const std::vector<std::uint32_t> got = draw_quad(0xFFFFFFFFu);
    int kept = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            // The table repeats every four pixels both ways and holds each number from 0 to 15
            // once, so 8 of every 16 pixels stay. Pixel (1, 0) reads entry 8 and is dropped, pixel
            // (0, 0) reads 0 and stays. Over 256 pixels that makes 128.
            bool dropped = table[4 * (y & 3) + (x & 3)] >= 8;
            std::uint32_t pixel = got[y * kSize + x] & 0xFFFFFFu;
            EXPECT_EQ(pixel, dropped ? (clear & 0xFFFFFFu) : 0xFFFFFFu) << x << "," << y;
            kept += !dropped;
        }
    EXPECT_EQ(kept, 128);
}

TEST_F(ModelShaders, SecondAlphaPassKeepsOnlyTexelsAtOrBelowTheReference) {
    const std::vector<std::uint32_t> texels = ramp([](std::uint32_t k) { return k; });
    use_texture(texels);
    // A reference above 2 asks for the second pass with 2 taken off, so 2.5 and 0.5 both split the
    // texels at 0.5, from opposite sides. Together the two draws cover each texel exactly once.
    for (float ref : {2.5f, 0.5f}) {
        fu.params = {ref, 1, 0, 0};
        const std::vector<std::uint32_t> got = draw_quad(0xFFFFFFFFu);
        for (std::size_t i = 0; i < got.size(); ++i) {
            std::uint32_t alpha = channel(texels[i], 3);
            bool drawn = ref > 2 ? alpha <= 127 : alpha > 127;  // 127/255 is below 0.5, 128/255 above
            // Red alone could not tell a drawn texel from the background, since texel 1 has the
            // same red as the clear colour. Red and green of a texel always add up to 255, while
            // those of the clear colour add up to 3, so the pair is never mistaken.
            EXPECT_EQ(channel(got[i], 0) == channel(texels[i], 0) && channel(got[i], 1) == channel(texels[i], 1), drawn)
                << "reference " << ref << " alpha " << alpha;
        }
    }
}

TEST_F(ModelShaders, FogBlendsInEightBitSteps) {
    const std::vector<std::uint32_t> texels = ramp();
    use_texture(texels);
    const float fog[3] = {51, 153, 255};
    fu.fog_color = {fog[0] / 255, fog[1] / 255, fog[2] / 255, 1};
    fu.fog_params = {-1.0e6f, 1.0e-6f, 0.5f, 0};  // every pixel fogged by exactly half
    const std::vector<std::uint32_t> got = draw_quad(0xFFFFFFFFu);
    for (std::size_t i = 0; i < got.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            double k = channel(texels[i], c);
            // 0.99609375 is 255/256, so the blend falls slightly short of an exact half. Red 255
            // towards fog 51 gives 51 + 204 × 0.99609375 × 0.5 = 152.6 and so 152, where an exact
            // half would give 153.
            auto want = static_cast<std::uint32_t>(std::floor(fog[c] + (k - fog[c]) * 0.99609375 * 0.5 + 0.001));
            EXPECT_EQ(channel(got[i], c), want) << "input " << k << " channel " << c;
        }
}

TEST_F(ModelShaders, HighColourFlagDoublesVertexColours) {
    const std::vector<std::uint32_t> texels = ramp();
    use_texture(texels);
    vl.vertex_color = {1, 0, 0, 0};
    const std::uint32_t shade = rgba(64, 100, 128, 255);
    const std::vector<std::uint32_t> got = draw_quad(shade);
    for (std::size_t i = 0; i < got.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            // The factor is 255/128 and not 2, which makes a vertex byte of 128 exactly 1.0: blue
            // texels come out unchanged, red ones at 64/128 are halved.
            double t = channel(texels[i], c) / 255.0, s = channel(shade, c) / 255.0 * 1.9921875;
            auto want = static_cast<std::uint32_t>(std::fmin(std::floor(255 * t * s + 0.001), 255));
            EXPECT_EQ(channel(got[i], c), want) << "texel " << i << " channel " << c;
        }
}

// A light whose direction has no length lights nothing: the simple model leaves the ambient
// floor, the lights model the ambient colour, the vertex lighting the emission. White
// texture and vertex colour; the expected bytes are snap(level).
TEST_F(ModelShaders, ALightWithoutADirectionAddsNothing) {
    // Texture and vertex colour are uniform, so one pixel stands for the whole quad. Each call
    // draws again with the blocks as they are at that moment.
    auto first_pixel = [&] { return draw_quad(0xFFFFFFFFu)[0]; };
    auto gray = [](std::uint32_t pixel, std::uint32_t level) {
        return channel(pixel, 0) == level && channel(pixel, 1) == level && channel(pixel, 2) == level;
    };
    // The three parts build on one another, each adding settings to those before it, so their
    // order matters. A zero direction cannot be normalised, and dividing by its length would
    // spread NaN into the colour. The levels expected are 89, 51 and 63.
    fu.params = {-1, 0, 0, 0};  // lit, general mode
    fu.light_dir = {0, 0, 0, 0.35f};
    EXPECT_TRUE(gray(first_pixel(), snap_byte(0.35f))) << std::hex << first_pixel();

    fu.light_ambient = {0.2f, 0.2f, 0.2f, 1};
    fu.light_diffuse = {1, 1, 1, 0};
    fu.light2_dir = {0, 0, 0, 1};  // in use
    fu.light2_diffuse = {1, 1, 1, 0};
    EXPECT_TRUE(gray(first_pixel(), snap_byte(0.2f))) << std::hex << first_pixel();

    fu.mat_ambient = {0, 0, 0, 1};  // material lighting: the vertex stage's lit
    vl.eye_dir = {0, 0, 1, 1};
    vl.light_dir[0] = {0, 0, 0, 1};
    // Light and material are both white, so any contribution from the light would raise the pixel
    // above the emission.
    vl.light_diffuse[0] = {1, 1, 1, 0};
    vl.mat_diffuse = {1, 1, 1, 1};
    vl.mat_emission = {0.25f, 0.25f, 0.25f, 1};
    EXPECT_TRUE(gray(first_pixel(), snap_byte(0.25f))) << std::hex << first_pixel();
}

// Draws that differ only in the uniforms choosing the programs' branches reuse the driver's
// built code: once each pipeline has drawn, another round of the same draws builds nothing.
TEST_F(ModelShaders, BranchUniformsBuildNoShaderCodeAfterTheFirstRound) {
    use_texture(ramp());
    struct Draw {
        float vertex_mode;  // vl.eye_dir.w
        float shade;        // fu.params.w
        float unlit;        // fu.params.y
        float fog;          // vertex fog and the fragment fog switch
        float guard;        // vu.fog.w, the near guard distance
    };
    // The rows run through vertex modes 0 to 4 and the six shading modes, with fog and the near
    // guard both on and off.
    const Draw draws[] = {{0, kShadeGeneral, 1, 0, 0},   {1, kShadeGeneral, 0, 1, 0}, {2, kShadeSheen, 0, 0, 0.1f},
                          {3, kShadeReflection, 0, 1, 0}, {4, kShadeSphere, 0, 0, 0}, {0, kShadeFlat, 1, 0, 0},
                          {1, kShadePost, 1, 1, 0.1f},    {0, kShadeGeneral, 0, 0, 0}};
    PipelineKey fx;
    fx.fx = 1;
    vl.light_dir[0] = {0, 0, 1, 1};
    // Two pipelines with eight draws each. Everything else that changes is uniform data, so after
    // one round each combination has been seen.
    auto round = [&] {
        for (const PipelineKey& key : {PipelineKey{}, fx})
            for (const Draw& d : draws) {
                vl.eye_dir = {0, 0, 1, d.vertex_mode};
                vu.fog = {1, 0.5f, d.fog, d.guard};
                fu.params = {-1, d.unlit, 0.25f, d.shade};
                fu.fog_color = {0, 0, 0, d.fog};
                fu.wheel_blur = {d.vertex_mode > 2 ? 1.0f : 0.0f, 0, 0, 0};
                draw_quad(rgba(90, 120, 200, 255), key);
            }
    };
    // The counter keeps running for the whole process and includes code built before this point,
    // so only differences mean anything.
    const int before = kelv::test::driver_modules().load();
    round();
    const int first = kelv::test::driver_modules().load() - before;
    // Without this check a counter that never moves would make the comparison after the second
    // round pass with 0 equal to 0.
    ASSERT_GT(first, 0) << "the driver built no code: the count does not reach lavapipe";
    round();
    EXPECT_EQ(kelv::test::driver_modules().load() - before - first, 0) << first << " built in the first round";
}

TEST_F(ModelShaders, SheenWrapsAtTwoHundredFiftySixAndAgreesWithTheCpu) {
    scene::Material material;
    material.specular = {300.0f / 128, 1.0f, 0.5f};
    material.shininess = 2;  // exponent 4
    material.lighting_scale = 1;
    const Vec3 eye{0, 0, 1}, position{0, 0, 0}, normal{0, 0, 1};
    const std::array<float, 3> specular{1, 1, 1};
    // The quad still covers the target, so its screen position does not go through this matrix;
    // only the sheen's world position does.
    vu.model = zero_scale();  // every vertex at the world origin: one sheen value for the quad
    fu.params = {-1, 0, 0, kShadeSheen};
    vl.eye_dir = {eye.x, eye.y, eye.z, 2};
    vl.light_specular[0] = {specular[0], specular[1], specular[2], 0};
    vl.mat_specular = {material.specular[0], material.specular[1], material.specular[2], specular_exponent(material.shininess)};
    vl.mat_diffuse = {0, 0, 0, material.lighting_scale};
    vl.mat_emission = {0, 0, 0, 128.0f / 255};  // untextured: lit bytes land on the target unchanged
    struct Light {
        Vec3 dir;
        std::uint32_t want;
    };
    // The first direction has length 5 and still counts as c = 1, so directions are normalised
    // before use. In the second, 300 × 0.4096 = 122.88, which is cut to 122 and needs no wrap.
    const Light lights[] = {{{0, 0, 5}, rgba(44, 128, 64, 0)},    // c = 1: 300 wraps to 44
                            {{0, 0.6f, 0.8f}, rgba(122, 52, 26, 0)}};  // c = 0.8: 0.4096 of each
    for (const Light& light : lights) {
        vl.light_dir[0] = {light.dir.x, light.dir.y, light.dir.z, 1};
        // The CPU function is checked against the hand-worked bytes first, then the GPU against
        // the CPU, so a failure shows which side is off.
        const std::uint32_t bytes = sheen_vertex_bytes(material, light.dir, specular, eye, position, normal);
        EXPECT_EQ(bytes, light.want & 0xFFFFFFu);
        const std::vector<std::uint32_t> got = draw_quad(0xFFFFFFFFu);
        for (std::uint32_t pixel : got) ASSERT_EQ(pixel & 0xFFFFFFu, bytes);
    }
}

TEST_F(ModelShaders, ClipCornerIsTheWeightedSumSnappedToOneHundredTwentyEighths) {
    struct ClipVertex {
        SceneVertex source[3];
        float weights[3];
    };
    // Three scene vertices of 36 bytes and three weights of 4. The size is also the stride given
    // to draw().
    static_assert(sizeof(ClipVertex) == 120);
    const std::uint32_t colors[3] = {rgba(200, 10, 90, 255), rgba(33, 250, 128, 255), rgba(0, 0, 0, 255)};
    const float weights[3] = {0.3f, 0.7f, 0};
    // All three sources sit on the same quad corner and the weights add up to 1, so the weighted
    // position is that corner again and the piece still fills the target. Only the colours are
    // really mixed.
    auto piece = [&](bool one_outside) {
        std::vector<ClipVertex> out;
        for (const SceneVertex& corner : full_quad(0)) {
            ClipVertex v{};
            for (int s = 0; s < 3; ++s) {
                v.source[s] = corner;
                v.source[s].color = colors[s];
                v.weights[s] = weights[s];
            }
            // With weight 0 this corner moves nothing on screen, but it makes the source triangle
            // count as one that reaches outside.
            if (one_outside) v.source[2].pos[0] = 100;  // beyond the guard band, weight 0
            out.push_back(v);
        }
        return out;
    };
    PipelineKey key;
    key.clipped = 1;
    std::vector<ClipVertex> kept = piece(true);
    const std::vector<std::uint32_t> got = draw(key, kept.data(), sizeof(ClipVertex), 6);
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int s = 0; s < 3; ++s) sum += weights[s] * (channel(colors[s], c) / 255.0);
        // Rounding to the nearest 128th comes before the conversion to a byte and can change it.
        // Green sums to 0.3 × 10 + 0.7 × 250 = 178, which is 89.35 and so 89 of 128 parts, and
        // ends as 177.
        const double snapped = std::floor(sum * 128 + 0.5) / 128;
        const auto want = static_cast<std::uint32_t>(std::floor(255 * snapped + 0.001));
        for (std::uint32_t pixel : got) ASSERT_EQ(channel(pixel, c), want) << "channel " << c;
    }
    EXPECT_EQ(channel(got[0], 0), 83u);  // 0.3 × 200 + 0.7 × 33 = 83.1 → 42/128 → 83
    // A piece of a triangle with no corner outside was drawn whole by the ordinary pass: dropped.
    std::vector<ClipVertex> inside = piece(false);
    for (std::uint32_t pixel : draw(key, inside.data(), sizeof(ClipVertex), 6)) ASSERT_EQ(pixel & 0xFFFFFFu, rgba(1, 2, 3, 0));
}

} // namespace
