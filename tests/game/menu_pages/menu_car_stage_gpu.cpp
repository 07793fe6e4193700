// The car stage on Mesa's software Vulkan: backdrop and tyre models, the backdrop layers, the
// reflection texture blended from the maps and its 4-frame reuse, the backdrop drawn into its
// place on the page, and the glow blur checked against an outside computation.

#include "game/mdls/convert.h"
#include "game/menu_pages/menu_car_stage.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mot1_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace kelv {
namespace {

using test::ContextOnWindow;
using test::mot1_constant;
using Bytes = std::vector<std::uint8_t>;

// The canvas size also serves as the row stride when a pixel is looked up in the bytes read back,
// so the lookups depend on the window having exactly this size.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Builds a motion that carries stage values instead of a skeleton: each named value is a constant,
// and the camera, when given, is nine constants in one operation, eye, target and up in the order
// SetUp fills them. Without a camera pointer that operation is left out.
Bytes stage_motion(const std::vector<std::pair<std::string, float>>& named, const float* camera = nullptr) {
    test::Mot1Program program;
    if (camera) {
        std::vector<test::Mot1Value> values;
        for (int i = 0; i < 9; ++i) values.push_back(mot1_constant(camera[i]));
        program.op(11, values);
    }
    for (const auto& [name, value] : named) program.op(16, {mot1_constant(value)}, name);
    test::Mot1Object object;
    test::Mot1Clip clip;
    clip.name = "stage";
    clip.end = 12;
    clip.loop_start = 2;
    clip.channels = {{0, 0, {}}};
    object.clips.push_back(clip);
    object.program = program.end(0);
    return test::mot1_file({object}).bytes;
}

// Used where the tests count backdrops or layers, so the models need no content.
Bytes set_of(std::size_t models) {
    test::MdlsSet set;
    set.models(std::vector<std::vector<std::uint8_t>>(models));
    return set.finish();
}

class MenuCarStageGpu : public testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ContextOnWindow>(torv::render::GpuOptions{}, kWidth, kHeight);
        ASSERT_TRUE(c->context);
        // A camera looking at the sample set's first model from in front.
        const torv::scene::Model model = mdls::build_model(test::sample_model_set(0), mdls::Options{0}, "probe");
        float centre[3], radius = 0;
        for (int k = 0; k < 3; ++k) {
            centre[k] = 0.5f * (model.bounds_min[k] + model.bounds_max[k]);
            // Despite its name this is the largest full extent of the box, not half of it. With an
            // extent of 2 the eye stands 1.5 * 2 + 0.5 = 3.5 in front of the centre, and the added
            // 0.5 keeps it off the centre even for a tiny model.
            radius = std::max(radius, model.bounds_max[k] - model.bounds_min[k]);
        }
        const float camera[9] = {centre[0], centre[1], centre[2] + 1.5f * radius + 0.5f,
                                 centre[0], centre[1], centre[2],
                                 0,         1,         0};
        std::copy(camera, camera + 9, look);
    }

    // Everything the stage needs from outside, with files served from the map. The callback looks
    // into the map at each call, so a test has to add its files before load_stage reads them.
    MenuCarStage::Services services() {
        MenuCarStage::Services s;
        s.gpu = c->context.get();
        s.renderer = c->context->renderer();
        s.read = [this](const std::string& path) -> std::optional<Bytes> {
            const auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
        // The work runs at once on the calling thread, so it is finished when start_thread returns
        // and the tests need not wait. The returned std::thread holds no thread and is not
        // joinable, so whoever receives it must check before joining.
        s.start_thread = [](std::function<void()> work) {
            work();
            return std::thread();
        };
        return s;
    }

    // Declared first and therefore destroyed last. Each stage is a local of its test and releases
    // its GPU resources while the context still exists.
    std::unique_ptr<ContextOnWindow> c;
    std::map<std::string, Bytes> files;
    float look[9]{};
};

TEST_F(MenuCarStageGpu, BackdropsAtMostEightAndATyreModel) {
    files["menu/select/bg.mdl"] = set_of(20);
    files["menu/select/tire.mdl"] = test::sample_model_set(0);
    MenuCarStage stage(services());
    stage.load_stage();
    // Twenty models are announced and eight kept.
    EXPECT_EQ(stage.backdrop_count(), 8u);
    ASSERT_NE(stage.tyre_model(), nullptr);
    EXPECT_FALSE(stage.tyre_model()->meshes.empty());
    // Without a light motion there are no layers.
    EXPECT_TRUE(stage.backdrops().empty());
}

TEST_F(MenuCarStageGpu, LayersOfTheBackdropModels) {
    files["menu/select/bg.mdl"] = set_of(3);
    files["menu/select/light.mot"] = stage_motion({{"Alpha0", 0.3f}, {"Alpha1", 0.3f}});
    MenuCarStage stage(services());
    stage.load_stage();
    const std::vector<torv::render::DrawItem> items = stage.backdrops();
    // The set has three models, but the light motion names only Alpha0 and Alpha1, so the third
    // gets no layer.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FLOAT_EQ(items[0].opacity, 1.0f);
    // The numbers fit a running sum: 0.3 / 0.3 = 1 and 0.3 / 0.6 = 0.5, with the total 0.6 as
    // brightness. Laid over each other, both layers then contribute 0.5 * 0.6 = 0.3, their own
    // values.
    EXPECT_FLOAT_EQ(items[1].opacity, 0.5f);
    EXPECT_NE(items[0].gpu_model, items[1].gpu_model);
    for (const auto& item : items) {
        EXPECT_FLOAT_EQ(item.brightness, 0.6f);
        EXPECT_EQ(item.lod, -2);
        EXPECT_EQ(item.pinned, 1);
        EXPECT_EQ(item.transform.m, torv::render::Mat4{}.m);
    }
}

TEST_F(MenuCarStageGpu, ReflectionBlendedEveryFourFrames) {
    files["menu/select/camera.mot"] = stage_motion({}, look);
    // Only Alpha1 is named, so the second map gets 0.5, while map 0 counts fully without a value
    // of its own.
    files["menu/select/light.mot"] = stage_motion({{"Alpha1", 0.5f}});
    files["menu/select/env.mdl"] = test::sample_model_set(0);
    MenuCarStage stage(services());
    stage.begin_frame(10);
    stage.load_stage();
    SDL_GPUTexture* texture = stage.stage_environment();
    ASSERT_NE(texture, nullptr);
    // There is one map for each of the sample set's two models.
    ASSERT_EQ(stage.environment().size(), 2u);
    EXPECT_EQ(stage.reflection_frame(), 10u);

    std::vector<std::uint32_t> expected(128 * 128);
    // The expected pixels come from the same blending done on the CPU, so the test checks the
    // weights and the upload, not the blend formula itself.
    MenuCarStage::blend_maps(stage.environment(), std::vector<float>{1.0f, 0.5f}, expected);
    EXPECT_EQ(test::download_texture(c->context->device(), texture, 128, 128), expected);
    // Without this check two all-black images would agree and the comparison above would prove
    // nothing.
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) != 0; }));

    // Frame 13 is three past the last blend and still reuses it; frame 14 is four past and blends
    // again.
    stage.begin_frame(13);
    EXPECT_EQ(stage.stage_environment(), texture);
    EXPECT_EQ(stage.reflection_frame(), 10u);
    stage.begin_frame(14);
    EXPECT_EQ(stage.stage_environment(), texture); // the same texture, filled anew
    EXPECT_EQ(stage.reflection_frame(), 14u);
    // A smaller number has to blend anew too, or the old picture would stay until the count had
    // passed 14 again.
    stage.begin_frame(3); // the frame number went back
    stage.stage_environment();
    EXPECT_EQ(stage.reflection_frame(), 3u);
}

TEST_F(MenuCarStageGpu, ReflectionOfMapZeroAloneWithoutAlphaNames) {
    files["menu/select/camera.mot"] = stage_motion({}, look);
    files["menu/select/light.mot"] = stage_motion({});
    files["menu/select/env.mdl"] = test::sample_model_set(0);
    MenuCarStage stage(services());
    stage.load_stage();
    SDL_GPUTexture* texture = stage.stage_environment();
    ASSERT_NE(texture, nullptr);
    std::vector<std::uint32_t> expected(128 * 128);
    // The set gives two maps, but only the first goes into the expected picture, at full weight.
    MenuCarStage::blend_maps(std::span<const StageMap>(stage.environment()).first(1), std::vector<float>{1.0f},
                             expected);
    EXPECT_EQ(test::download_texture(c->context->device(), texture, 128, 128), expected);
}

TEST_F(MenuCarStageGpu, NoReflectionWithoutLightMotion) {
    files["menu/select/camera.mot"] = stage_motion({}, look);
    files["menu/select/env.mdl"] = test::sample_model_set(0);
    MenuCarStage stage(services());
    stage.load_stage();
    EXPECT_EQ(stage.stage_environment(), nullptr);
    // The maps are built even though no texture comes out, so the light motion is needed for the
    // blending and not for rendering the maps.
    EXPECT_EQ(stage.environment().size(), 2u);
}

TEST_F(MenuCarStageGpu, BackdropDrawnIntoItsPlaceOnly) {
    files["menu/select/bg.mdl"] = test::sample_model_set(0);
    files["menu/select/camera.mot"] = stage_motion({}, look);
    files["menu/select/light.mot"] = stage_motion({});
    MenuCarStage stage(services());
    stage.load_stage();
    ASSERT_TRUE(stage.has_backdrops());
    torv::render::Mat4 view, projection;
    torv::render::Vec3 eye;
    ASSERT_TRUE(stage.stage_camera(view, projection, eye));
    SDL_Renderer* renderer = c->context->renderer();

    // Draws one frame over solid blue, so that any pixel the stage touches can be told from one it
    // left alone. The stage draws into targets of its own on the way, so the lambda also checks
    // that the render target and drawing colour are put back.
    const auto frame = [&](float alpha) {
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255);
        SDL_RenderClear(renderer);
        // The place is the upper right quarter of the 640 x 480 canvas.
        stage.draw_backdrops(stage.backdrops(), view, projection, eye, SDL_FRect{320, 0, 320, 240}, alpha);
        EXPECT_EQ(SDL_GetRenderTarget(renderer), nullptr);
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
        EXPECT_EQ(b, 255); // the caller's drawing colour is kept
        int width = 0, height = 0;
        auto pixels = test::read_rgba(renderer, width, height);
        EXPECT_EQ(width, kWidth);
        return pixels;
    };
    // Compares only the three colour bytes and leaves out alpha, which says nothing about whether
    // the pixel was painted.
    const auto blue = [](const std::vector<std::uint8_t>& p, int x, int y) {
        const std::size_t at = 4 * (static_cast<std::size_t>(y) * kWidth + x);
        return p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 255;
    };
    const auto shown = frame(1.0f);
    int covered = 0, outside = 0, lit = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= 320 && y < 240;
            const std::size_t at = 4 * (static_cast<std::size_t>(y) * kWidth + x);
            // A sum above 30 ignores near-black noise. Untouched blue would pass as well, with its
            // 255, but the check on covered rules that out by requiring every pixel inside to have
            // changed.
            if (inside && shown[at] + shown[at + 1] + shown[at + 2] > 30) ++lit;
            if (inside && !blue(shown, x, y)) ++covered;
            if (!inside && !blue(shown, x, y)) ++outside;
        }
    // The opaque backdrop covers its whole place and nothing else.
    EXPECT_EQ(covered, 320 * 240);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(lit, 20); // the model itself shows on the black stage
    ASSERT_NE(stage.glow_target(), nullptr);
    EXPECT_EQ(stage.glow_target()->w, MenuCarStage::kGlowWidth);
    EXPECT_EQ(stage.glow_target()->h, MenuCarStage::kGlowHeight);

    // At alpha 0 the whole canvas must stay blue, the place included: a black stage left behind
    // would count as changed.
    const auto hidden = frame(0.0f);
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) changed += blue(hidden, x, y) ? 0 : 1;
    EXPECT_EQ(changed, 0);
}

// Derives the taps from exp(-n^2 / 12.5) as running normalisations and blurs the lines through
// the same two passes, each copy rounded to 8 bits as a render target keeps it.
constexpr const char* kGlowScript = R"(
import math, sys
out = sys.argv[1]
W, H = 320, 224
taps = []
P = 1.0
for n in (1, 2, 3):
    e = math.exp(-n * n / 12.5); P += e; taps.append((n, math.floor(128 * e / P) / 128))
P = 3.1360176
for n in (-1, -2, -3):
    e = math.exp(-n * n / 12.5); P += e; taps.append((n, math.floor(128 * e / P) / 128))
with open(out + '/taps.txt', 'w') as f:
    for n, a in taps: f.write('%d %.9f\n' % (n, a))
img = [[255 if (x == 160 or y == 100) else 0 for x in range(W)] for y in range(H)]
def blur(src, horizontal):
    dst = [row[:] for row in src]
    for s, a in taps:
        for y in range(H):
            for x in range(W):
                sx, sy = (x - s, y) if horizontal else (x, y - s)
                if 0 <= sx < W and 0 <= sy < H:
                    dst[y][x] = int(math.floor(src[sy][sx] * a + dst[y][x] * (1 - a) + 0.5))
    return dst
img = blur(blur(img, True), False)
with open(out + '/glow.bin', 'wb') as f:
    f.write(bytes(v for row in img for v in row))
)";

TEST_F(MenuCarStageGpu, GlowAgreesWithAnOutsideComputation) {
    if (!test::require_program("python3")) return;
    test::TempDir dir;
    test::write_file(dir.path() / "glow.py", kGlowScript);
    // The folder is passed as the script's argument, and the script leaves its two result files
    // there. The quotes keep a path with spaces in one piece.
    ASSERT_EQ(test::run_command("python3 '" + (dir.path() / "glow.py").string() + "' '" + dir.path().string() + "'"), 0);

    std::istringstream taps(test::read_file(dir.path() / "taps.txt"));
    // The taps are compared in order, shifts 1, 2, 3 and then -1, -2, -3, because each alpha
    // depends on the sum of the weights before it.
    for (const auto& [shift, alpha] : MenuCarStage::kGlowTaps) {
        int n = 0;
        double a = 0;
        ASSERT_TRUE(taps >> n >> a);
        EXPECT_EQ(n, shift);
        // Exact equality works because the alphas are whole multiples of 1/128, which nine
        // decimals write without loss. The first is exp(-0.08) / 1.923116 * 128 = 61.44, cut to
        // 61, so 0.4765625.
        EXPECT_EQ(static_cast<float>(a), alpha) << shift;
    }

    SDL_Renderer* renderer = c->context->renderer();
    SDL_Texture* lines = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, 320, 224);
    ASSERT_NE(lines, nullptr);
    SDL_SetRenderTarget(renderer, lines);
    // Without blending the fills replace what is there, giving clean 0 and 255 values like those
    // the script starts from.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    // The same cross as in the script: column 160 and row 100, each one pixel wide.
    const SDL_FRect column{160, 0, 1, 224}, row{0, 100, 320, 1};
    SDL_RenderFillRect(renderer, &column);
    SDL_RenderFillRect(renderer, &row);
    // The target is reset before the blur, as the check after glow_from expects to find the
    // window's target in place again.
    SDL_SetRenderTarget(renderer, nullptr);

    MenuCarStage stage(services());
    ASSERT_TRUE(stage.glow_from(lines));
    EXPECT_EQ(SDL_GetRenderTarget(renderer), nullptr);
    // The pixels are read from the current target, so the glow texture is selected for the reading
    // and let go straight afterwards.
    SDL_SetRenderTarget(renderer, stage.glow_target());
    int width = 0, height = 0;
    const auto got = test::read_rgba(renderer, width, height);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_DestroyTexture(lines);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 224);
    const Bytes expected = test::read_bytes(dir.path() / "glow.bin");
    // The script writes one byte per pixel, as the picture is grey, while the pixels read back
    // have four. The loop below therefore compares red, green and blue with the same expected
    // byte.
    ASSERT_EQ(expected.size(), 320u * 224u);
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(int(got[4 * i + ch]) - int(expected[i])));
    // A difference of up to 3 in 255 is allowed, since six blended copies in each of two passes
    // may round differently on the GPU.
    EXPECT_LE(worst, 3);
    // The blur spreads the line: three pixels to each side are lit, the fourth is not.
    EXPECT_GT(got[4 * (50 * 320 + 163)], 0);
    // Row 50 lies well away from the bright row 100, so only the column at 160 reaches it. Each
    // copy is taken from the pass's source and not from the growing result, so the reach is the
    // largest shift, 3, and column 164 stays exactly 0.
    EXPECT_EQ(got[4 * (50 * 320 + 164)], 0);
}

} // namespace
} // namespace kelv
