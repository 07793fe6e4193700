// The course effects that own GPU models, on Mesa's software Vulkan with pixels read back:
// colour-table uploads, tyre smoke and billboard items, the wet road's passes and frame quads.
#include "engine/gs/clut_animation.h"
#include "engine/race/billboards.h"
#include "engine/race/clut_animations.h"
#include "engine/race/tyre_smoke.h"
#include "engine/race/wet_road.h"
#include "engine/render/gpu_model.h"
#include "engine/render/view3d.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/blbd_builder.h"
#include "tests/support/course_files.h"
#include "tests/support/effect_files.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;
using torv::race::WetRoad;

// Frames drawn at this size are square, which the aspect of 1.0 in looking_at relies on.
constexpr int kSide = 64;

// Channel 0 is red in the lowest byte, 1 green, 2 blue. The shift binds tighter than the mask:
// channel(0xFF204080, 1) shifts by 8 and keeps 0x40.
std::uint32_t channel(std::uint32_t pixel, int c) { return pixel >> (8 * c) & 0xFFu; }

// A T8 texture of 16 x 16 whose colours 4 and 5 change between two frames.
std::vector<std::uint8_t> animated_set() { return kelv::test::animated_t8_set({0x800000F0u, 0x800000F1u}); }

// The size matches the 16 x 16 picture of animated_set, so that picture can be uploaded in place
// of this one.
torv::scene::Texture plain_texture(std::uint32_t texel) {
    torv::scene::Texture t;
    t.width = 16;
    t.height = 16;
    t.texels.assign(256, texel);
    return t;
}

// The model gets two textures and the set starts at index 1, so texture 1 must follow the
// animation while texture 0 acts as the control that stays untouched.
TEST(EffectsGpu, ColourTableUploadsGoToTheSetsBasePlusIndex) {
    ContextOnWindow setup{GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    torv::scene::Model m = torv::race::quad_model({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}},
                                                  {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 0xFFFFFFFFu, 0);
    m.textures = {plain_texture(0xFF111111u), plain_texture(0xFF222222u)};
    GpuModel model(*setup.context, m);
    auto* device = setup.context->device();
    const auto bytes = animated_set();

    torv::race::ClutAnimations animations;
    // A set without a model and a model without sets are both dropped, so the list of models stays
    // empty.
    animations.add(nullptr, std::vector<torv::vxm1::ClutSet>(1));
    animations.add(&model, {});
    EXPECT_TRUE(animations.models.empty());

    std::vector<torv::vxm1::ClutSet> sets(1);
    // The set's picture 0 belongs to the model's texture first + 0 = 1.
    sets[0].first = 1;
    sets[0].clut = torv::ClutTextures(bytes, true);
    animations.add(&model, std::move(sets));
    ASSERT_EQ(animations.models.size(), 1u);
    // No colour changed: nothing to hand the model, and its pictures stay as uploaded.
    EXPECT_TRUE(torv::race::ClutAnimations::updates(animations.models[0].sets).empty());
    // An upload without a colour change must leave the texture alone: texel 4 still has the plain
    // 0xFF222222 and not the set's first frame.
    animations.upload();
    EXPECT_EQ(download_texture(device, model.textures[1].texture, 16, 16)[4], 0xFF222222u);

    animations.animate(1.0f);
    animations.upload();
    const auto second = download_texture(device, model.textures[1].texture, 16, 16);
    // Texel k of the picture shows colour k, so texels 4 and 5 take the second frame's colours,
    // with the table's alpha 0x80 widened to 0xFF. Texel 6 keeps its own colour 6 but no longer
    // shows 0x222222, because the whole picture was replaced.
    EXPECT_EQ(second[4], 0xFF0000F0u);
    EXPECT_EQ(second[5], 0xFF0000F1u);
    EXPECT_EQ(second[6], 0xFF000006u);
    EXPECT_EQ(download_texture(device, model.textures[0].texture, 16, 16)[4], 0xFF111111u);
    // restart goes back to the first frame.
    animations.restart(0.0f);
    animations.upload();
    // Going back shows the set's first frame, colour 4, and not the plain texture the model was
    // made with.
    EXPECT_EQ(download_texture(device, model.textures[1].texture, 16, 16)[4], 0xFF000004u);
}

// The eye is kept beside the view matrix because the render calls take both, and the two have to
// describe the same camera.
struct Camera {
    Mat4 view;
    Mat4 projection;
    Vec3 eye;
};

// The 0.9 is the full opening angle in radians. The overlay test repeats it as tan(0.45) in its
// frustum, so the two must change together.
Camera looking_at(Vec3 eye, Vec3 target) {
    return {look_at(eye, target, {0, 1, 0}), perspective(0.9f, 1.0f, 0.1f, 100.0f), eye};
}

// Draws over opaque black and reads the picture back. A failed render is recorded and gives an
// empty vector, since a fatal assertion is not possible in a function that returns a value.
std::vector<std::uint32_t> draw(View3D& view, GpuContext& context, const Camera& c,
                                const std::vector<DrawItem>& items) {
    DrawOptions options;
    options.clear_color = {0, 0, 0, 1};
    SDL_GPUTexture* texture = view.render_offscreen(0, kSide, kSide, c.view, c.projection, c.eye, items, options);
    EXPECT_NE(texture, nullptr);
    if (!texture) return {};
    return download_texture(context.device(), texture, kSide, kSide);
}

// Alpha is masked off because the black background has alpha 1 and would otherwise count as lit.
int lit(const std::vector<std::uint32_t>& pixels) {
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFFu) != 0; }));
}

TEST(EffectsGpu, TyreSmokeDrawsItsPuffsAfterTheScene) {
    ContextOnWindow setup{GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    std::array<kelv::test::SmokeKindRecord, 6> kinds{};
    kinds[0].density = 1.0f;
    kinds[0].size = 1.0f;
    kinds[0].color = {1.0f, 0.0f, 0.0f};
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two);
        torv::race::TyreSmoke smoke;
        // The last number given to smoke_env decides whether a second model is made: 5 gives
        // alt_model, 0 leaves it null. The white texture leaves the colour of the puff to its
        // kind.
        ASSERT_TRUE(smoke.load(setup.context.get(), kelv::test::smoke_env(kinds, 1.0f, two ? 5u : 0u).bytes(),
                               kelv::test::solid_tex1(3, 3, 0x80FFFFFFu)));
        EXPECT_EQ(smoke.alt_model != nullptr, two);
        std::vector<DrawItem> items;
        smoke.add_items(items, {0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {}, false);
        EXPECT_TRUE(items.empty());  // no live puff
        smoke.emit({0, 1, 0}, 1, 1.0f, 1.0f, true);
        // Size and strength are set by hand so that the puff is large and strong enough to read
        // from a pixel, whatever emit gives a newly made one.
        smoke.particles[0].size = 1.0f;
        smoke.particles[0].strength = 1.0f;
        smoke.add_items(items, {0, 1, 5}, {1, 0, 0}, {0, 1, 0}, {}, false);
        // The last argument asks for the alternative model. Without one the item falls back to the
        // main model, so both calls still add an item.
        smoke.add_items(items, {0, 1, 5}, {1, 0, 0}, {0, 1, 0}, {}, true);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].gpu_model, smoke.model.get());
        EXPECT_EQ(items[1].gpu_model, two ? smoke.alt_model.get() : smoke.model.get());
        for (const DrawItem& item : items) {
            EXPECT_EQ(item.pinned, 1);
            EXPECT_EQ(item.after_scene, 1);
        }
        View3D view(*setup.context);
        // The camera stands five units in front of the puff at its own height, which puts the puff
        // on the centre pixel, index 32 * 64 + 32 = 2080.
        const auto pixels = draw(view, *setup.context, looking_at({0, 1, 5}, {0, 1, 0}), {items[0]});
        ASSERT_EQ(pixels.size(), std::size_t{kSide} * kSide);
        const std::uint32_t centre = pixels[kSide / 2 * kSide + kSide / 2];
        EXPECT_GT(channel(centre, 0), 100u);  // the kind's red over black
        EXPECT_EQ(channel(centre, 1), 0u);
    }
}

TEST(EffectsGpu, BillboardsFaceTheCameraAndUploadOnce) {
    ContextOnWindow setup{GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    kelv::test::Blbd b;
    b.types.resize(1);
    b.types[0].colors = {0x80008000u, 0x80008000u, 0x80008000u, 0x80008000u};  // green
    // Two lists with one board each, the second 50 units away along x. The item drawn below names
    // list 0 alone.
    b.lists = {{{0, 0, {0, 0, 0}}}, {{0, 0, {50, 0, 0}}}};
    torv::race::Billboards boards;
    ASSERT_TRUE(boards.load(setup.context.get(), b.bytes(), "c"));
    std::vector<DrawItem> items;
    // The item keeps a pointer to this vector, not a copy, so it has to outlive the items that are
    // drawn.
    const std::vector<std::uint16_t> first_list{0};
    boards.add_items(items, {1, 0, 0}, &first_list, 0.5f);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].parts, &first_list);
    EXPECT_EQ(items[0].fade, 0.5f);
    const float x = boards.facing_x;
    // The same axis again rewrites nothing; a camera looking along x turns the sprites.
    EXPECT_FALSE(boards.face({2, 0, 0}));
    // The fade goes back to full strength so that the board's green of 0x80 reads as 255 at the
    // centre.
    items[0].fade = 1.0f;
    View3D view(*setup.context);
    const auto front = draw(view, *setup.context, looking_at({0, 1, 4}, {0, 1, 0}), items);
    EXPECT_GT(lit(front), 0);
    EXPECT_EQ(channel(front[kSide / 2 * kSide + kSide / 2], 1), 255u);
    EXPECT_EQ(channel(front[kSide / 2 * kSide + kSide / 2], 0), 0u);
    // Drawing does not turn the boards; they still face as the last add_items left them, along x,
    // and this camera looks down that axis.
    const auto side_on = draw(view, *setup.context, looking_at({4, 1, 0}, {0, 1, 0}), items);
    EXPECT_EQ(lit(side_on), 0);  // edge on: the quad is a line
    items.clear();
    // {0, 0, -1} is the right-hand axis of a camera at +x that looks towards -x with y up. Passing
    // it turns the boards, so the view that was empty now shows them.
    boards.add_items(items, {0, 0, -1}, &first_list, 1.0f);
    EXPECT_NE(boards.facing_x, x);
    EXPECT_GT(lit(draw(view, *setup.context, looking_at({4, 1, 0}, {0, 1, 0}), items)), 0);
}

// The order of the members matters: vfs is built from the volume's pointer, so volume comes before
// it and is destroyed after it. The volume holds no files.
struct WetRoadSetup {
    ContextOnWindow setup{GpuOptions{}, kSide, kSide};
    kelv::test::MemoryVolume volume{std::vector<kelv::test::VolumeFile>{}};
    torv::Vfs vfs{volume.volume.get()};
};

TEST(EffectsGpu, WetRoadLoadRules) {
    WetRoadSetup s;
    ASSERT_NE(s.setup.context, nullptr);
    kelv::test::LogCapture log;
    WetRoad road;
    const auto course = kelv::test::reflection_course(0x80FFFFFFu, false);
    auto env = kelv::test::wet_env({}).bytes();
    auto cut = env;
    // A block of 3711 bytes is too short, and a changed second byte makes the block unrecognised.
    // Both make load return false without a log line, as does a course that has no reflection
    // part.
    cut.resize(3711);
    auto wrong = env;
    wrong[1] = 'x';
    EXPECT_FALSE(road.load(*s.setup.context, s.vfs, course, cut));
    EXPECT_FALSE(road.load(*s.setup.context, s.vfs, course, wrong));
    EXPECT_FALSE(road.load(*s.setup.context, s.vfs, kelv::test::course_file({}, 48), env));
    EXPECT_TRUE(log.texts().empty());

    // A reflection part that is a broken container: one warning, no reflection.
    auto broken = kelv::test::bytes_of("VXM1");
    // The container's four opening bytes are right, and 60 bytes of 0xEE follow. Reading runs past
    // the end, and load turns that error into one warning and a false result instead of letting it
    // escape.
    broken.resize(64, 0xEE);
    EXPECT_FALSE(road.load(*s.setup.context, s.vfs, kelv::test::course_file({{9, broken}}, 48), env));
    ASSERT_EQ(log.starting("Wet road: ").size(), 1u);
    EXPECT_TRUE(log.has("Wet road: read past end of buffer"));
    EXPECT_EQ(road.reflection_model, nullptr);
    // Cleared so that the next check sees the log of the coming load alone.
    log.clear();

    kelv::test::WetRoadRecord r;
    r.width = 3;
    r.height = 5000;
    r.blur = -4;
    r.cars = true;
    r.mode = 0x12;
    // The same object loads properly after its failed attempts. The logged values are already
    // limited: width 3 became 8, height 5000 became 1024 and blur -4 became 0.
    ASSERT_TRUE(road.load(*s.setup.context, s.vfs, course, kelv::test::wet_env(r).bytes()));
    EXPECT_TRUE(log.has("Wet road: reflection pass, mode 0x12, 8x1024 buffer, 0 blur pass(es), mask no, cars yes, "
                       "streaks no"));
    struct Case {
        std::int32_t width, height, blur;
        std::int32_t want_width, want_height, want_blur;
    };
    // Sides are held to 8..1024 and blur passes to 0..16. Values inside the range pass unchanged,
    // so 9 stays 9 and is not rounded to a power of two, while 1025 becomes 1024 and 17 becomes
    // 16.
    for (const Case c : {Case{9, 8, 0, 9, 8, 0}, Case{1024, 1025, 16, 1024, 1024, 16}, Case{-1, 0, 17, 8, 8, 16}}) {
        kelv::test::WetRoadRecord e;
        e.width = c.width;
        e.height = c.height;
        e.blur = c.blur;
        const auto settings = torv::race::WetRoadSettings::parse(kelv::test::wet_env(e).bytes());
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->width, c.want_width);
        EXPECT_EQ(settings->height, c.want_height);
        EXPECT_EQ(settings->blur_passes, c.want_blur);
    }
}

TEST(EffectsGpu, WetRoadStreakPicture) {
    ContextOnWindow setup{GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    kelv::test::WetRoadRecord r;
    r.streaks = true;
    const auto env = kelv::test::wet_env(r).bytes();
    const auto course = kelv::test::reflection_course(0x80FFFFFFu, false);
    // The low alpha of 0x10 is deliberate input for the last check, where the parsed picture has
    // to come out opaque.
    const auto set = kelv::test::solid_tex1(3, 3, 0x10FFFFFFu);
    struct Case {
        const char* name;
        std::vector<kelv::test::VolumeFile> files;
        bool streaks;
        std::string warning;
    };
    const Case cases[] = {
        {"missing", {}, false, ""},
        {"broken", {{"race/reflection.img", "Tex1 but too short"}}, false,
         "Wet road: race/reflection.img: not a Tex1 texture set"},
        {"good", {{"race/reflection.img", std::string(set.begin(), set.end())}}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelv::test::MemoryVolume volume(c.files);
        torv::Vfs vfs(volume.volume.get());
        kelv::test::LogCapture log;
        WetRoad road;
        // Load succeeds in all three cases: the streak picture is optional. A missing file passes
        // silently, while a broken one costs a warning and leaves streak_model null.
        ASSERT_TRUE(road.load(*setup.context, vfs, course, env));
        EXPECT_EQ(road.streak_model != nullptr, c.streaks);
        EXPECT_EQ(log.starting("Wet road: race/reflection.img").size(), c.warning.empty() ? 0u : 1u);
        if (!c.warning.empty()) {
            EXPECT_TRUE(log.has(c.warning));
        }
    }
    const auto picture = WetRoad::parse_streak_texture(set, nullptr);
    EXPECT_EQ(picture.name, "reflection");
    EXPECT_EQ(picture.texels.at(0), 0xFFFFFFFFu);  // every alpha 255
}

TEST(EffectsGpu, WetRoadRendersItsPassAndBlur) {
    WetRoadSetup s;
    ASSERT_NE(s.setup.context, nullptr);
    const auto course = kelv::test::reflection_course(0x80204080u, false);  // red 0x80, green 0x40, blue 0x20
    View3D view(*s.setup.context);
    // At two units the view reaches 2 * tan(0.45), about 0.97, to either side of the centre, which
    // leaves a border around the reflection for the check of the cleared corner.
    const Camera c = looking_at({0.5f, 0.5f, 2}, {0.5f, 0.5f, 0});
    for (const int blur : {0, 1, 2}) {
        SCOPED_TRACE(blur);
        kelv::test::WetRoadRecord r;
        r.blur = blur;
        r.width = 32;
        r.height = 32;
        WetRoad road;
        ASSERT_TRUE(road.load(*s.setup.context, s.vfs, course, kelv::test::wet_env(r).bytes()));
        std::vector<DrawItem> items;
        road.add_buffer_items(items, c.view, c.eye, {});
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].gpu_model, road.reflection_model.get());
        SDL_GPUTexture* texture = road.render(view, c.view, c.projection, c.eye, items, DrawOptions{});
        ASSERT_NE(texture, nullptr);
        // Drawing the same pass again at the same size yields the view's own target, so comparing
        // pointers tells whether render returned the plain pass or a separate blurred picture.
        SDL_GPUTexture* pass = view.render_offscreen(0, 32, 32, c.view, c.projection, c.eye, items,
                                                     road.buffer_options(DrawOptions{}));
        if (blur == 0) {
            EXPECT_EQ(texture, pass);
        } else {
            EXPECT_NE(texture, pass);
        }
        const auto pixels = download_texture(s.setup.context->device(), texture, 32, 32);
        const std::uint32_t centre = pixels[16 * 32 + 16];
        // The order of the channels is compared, not their exact values: 0x80, 0x40 and 0x20 must
        // stay in that order after lighting, blending and blur.
        EXPECT_GT(channel(centre, 0), channel(centre, 1));
        EXPECT_GT(channel(centre, 1), channel(centre, 2));
        EXPECT_GT(channel(centre, 2), 0u);
        EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0u);  // cleared around the quad
        if (blur == 0) {
            EXPECT_EQ(pixels[0], 0u);  // to (0, 0, 0, 0)
        }
    }
}

// The console's bilinear filter on one channel of an image of 8-bit texels, at texture
// coordinate (u, v) of an image of w x h texels.
std::uint32_t console_filter(const std::vector<std::uint32_t>& image, int w, int h, int c, float u, float v) {
    // Subtracting half a texel puts texel centres on whole numbers, so the floor gives the left or
    // upper neighbour and the rest is the weight of the other one.
    const float tx = u * static_cast<float>(w) - 0.5f;
    const float ty = v * static_cast<float>(h) - 0.5f;
    const float ix = std::floor(tx);
    const float iy = std::floor(ty);
    // Weights are whole sixteenths. The 0.001 keeps a value such as 7.9999 from falling to 7
    // through float error, and the limit of 15 stops the nudge from reaching a full 16.
    const float fx = std::min(std::floor((tx - ix) * 16.0f + 0.001f), 15.0f);
    const float fy = std::min(std::floor((ty - iy) * 16.0f + 0.001f), 15.0f);
    // Neighbours outside the image repeat the edge: with tx = -0.5 the pair is -1 and 0, and both
    // become texel 0.
    const int x0 = std::clamp(static_cast<int>(ix), 0, w - 1);
    const int x1 = std::clamp(static_cast<int>(ix) + 1, 0, w - 1);
    const int y0 = std::clamp(static_cast<int>(iy), 0, h - 1);
    const int y1 = std::clamp(static_cast<int>(iy) + 1, 0, h - 1);
    auto at = [&](int x, int y) {
        return static_cast<float>(channel(image[static_cast<std::size_t>(y * w + x)], c));
    };
    const float a = at(x0, y0);
    const float b = at(x1, y0);
    const float cc = at(x0, y1);
    const float d = at(x1, y1);
    // Each mix is rounded down separately, first across and then down, and a falling step rounds
    // away from zero: from 10 to 5 at weight 8 the step is -2.5, taken as -3, giving 7. Mixing in
    // another order or rounding once at the end can give other values.
    const float top = a + std::floor((b - a) * fx / 16.0f);
    const float bottom = cc + std::floor((d - cc) * fx / 16.0f);
    const float result = top + std::floor((bottom - top) * fy / 16.0f);
    return static_cast<std::uint32_t>(result);
}

// A blur pass reads the previous picture through the console filter at the buffer's size,
// half a texel up and to the left: each texel is the filter's mix of its neighbours.
TEST(EffectsGpu, WetRoadBlurPassesReadThroughTheConsoleFilter) {
    WetRoadSetup s;
    ASSERT_NE(s.setup.context, nullptr);
    const auto course = kelv::test::reflection_course(kelv::test::sixteen_colours(), false);
    View3D view(*s.setup.context);
    // At 0.8 units the view reaches about 0.39 from the centre, so the reflection fills the buffer
    // and leaves no cleared border.
    const Camera c = looking_at({0.5f, 0.5f, 0.8f}, {0.5f, 0.5f, 0});
    // Width and height differ so that a mix-up of the two axes or of their half-texel shifts would
    // show.
    constexpr int kW = 32, kH = 16;
    kelv::test::WetRoadRecord r;
    // With a single pass, the expected picture can be computed directly from the unblurred one.
    r.blur = 1;
    r.width = kW;
    r.height = kH;
    WetRoad road;
    ASSERT_TRUE(road.load(*s.setup.context, s.vfs, course, kelv::test::wet_env(r).bytes()));
    std::vector<DrawItem> items;
    road.add_buffer_items(items, c.view, c.eye, {});
    SDL_GPUTexture* blurred = road.render(view, c.view, c.projection, c.eye, items, DrawOptions{});
    ASSERT_NE(blurred, nullptr);
    const auto after = download_texture(s.setup.context->device(), blurred, kW, kH);
    // The unblurred picture: the reflection pass alone, which render drew first.
    SDL_GPUTexture* pass = view.render_offscreen(0, kW, kH, c.view, c.projection, c.eye, items,
                                                 road.buffer_options(DrawOptions{}));
    ASSERT_NE(pass, nullptr);
    const auto before = download_texture(s.setup.context->device(), pass, kW, kH);
    std::set<std::uint32_t> colours(before.begin(), before.end());
    ASSERT_GT(colours.size(), 16u) << "the reflection fills the buffer with a picture";
    int differing = 0, wrong = 0;
    std::string first_wrong;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The pixel's centre, shifted by the first blur quad's half texel.
            const float u = (static_cast<float>(x) + 0.5f) / kW - 0.5f / kW;
            const float v = (static_cast<float>(y) + 0.5f) / kH - 0.5f / kH;
            const std::uint32_t got = after[static_cast<std::size_t>(y * kW + x)];
            for (int ch = 0; ch < 3; ++ch) {
                const std::uint32_t want = console_filter(before, kW, kH, ch, u, v);
                if (channel(got, ch) == want) continue;
                // The first mismatch alone is described, and the counter carries the rest, so a
                // failure prints one message and not hundreds.
                if (wrong++ == 0)
                    first_wrong = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(ch) + ": " +
                                  std::to_string(channel(got, ch)) + " for " + std::to_string(want);
            }
            differing += got != before[static_cast<std::size_t>(y * kW + x)] ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "first at " << first_wrong;
    // More than 128 of the 512 pixels must change. In a nearly flat picture the filter would alter
    // little, and the comparison above would prove nothing.
    EXPECT_GT(differing, kW * kH / 4) << "the pass blurs";
}

// The overlay over a frame: the blurred buffer is laid over the picture where the course's
// mask is and nowhere else, read through the console filter at the buffer's size (many
// colours, not the one of a single texel); mode 0x54 replaces what is under the mask, other
// modes add to it.
TEST(EffectsGpu, WetRoadOverlayShowsTheBufferOnlyUnderTheMask) {
    WetRoadSetup s;
    ASSERT_NE(s.setup.context, nullptr);
    const auto course = kelv::test::reflection_course(kelv::test::sixteen_colours(), true);
    View3D view(*s.setup.context);
    // The buffer is drawn from near the reflection, which then fills it; the frame from
    // farther off, where the mask covers only the middle of the view.
    const Camera near = looking_at({0.5f, 0.5f, 0.8f}, {0.5f, 0.5f, 0});
    const Camera far = looking_at({0.5f, 0.5f, 2.5f}, {0.5f, 0.5f, 0});
    // Half the view's extent at distance 1, from the 0.9 angle in looking_at. The overlay's quads
    // are built from this frustum, so it has to match the projection the frame is drawn with.
    const float unit = std::tan(0.45f);
    const Frustum frustum{-unit, unit, -unit, unit};
    // An opaque grey wall behind everything.
    const torv::scene::Model wall_model = torv::race::quad_model(
        {Vec3{-20, -20, -1}, Vec3{20, -20, -1}, Vec3{20, 20, -1}, Vec3{-20, 20, -1}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        0xFF505050u, 0x20u);
    // The wall is 3.5 units from the far eye, where the view reaches about 1.7 to either side, so
    // it fills the frame and gives each pixel a known grey to compare with.
    GpuModel wall(*s.setup.context, wall_model);
    DrawItem wall_item;
    wall_item.gpu_model = &wall;
    DrawOptions frame_options;
    frame_options.clear_color = {0, 0, 0, 1};
    const auto frame = [&](const std::vector<DrawItem>& items) {
        // The first argument is 3 and not 0, the one under which the blur test finds render's
        // plain pass, so the frame has a target of its own.
        SDL_GPUTexture* t = view.render_offscreen(3, kSide, kSide, far.view, far.projection, far.eye, items, frame_options);
        EXPECT_NE(t, nullptr);
        return t ? download_texture(s.setup.context->device(), t, kSide, kSide) : std::vector<std::uint32_t>{};
    };
    const std::vector<std::uint32_t> bare = frame({wall_item});
    ASSERT_EQ(bare.size(), static_cast<std::size_t>(kSide * kSide));

    for (const std::uint8_t mode : {std::uint8_t{0x54}, std::uint8_t{0x40}}) {
        SCOPED_TRACE(int(mode));
        kelv::test::WetRoadRecord r;
        r.mode = mode;
        r.blur = 1;
        r.width = 32;
        r.height = 32;
        WetRoad road;
        ASSERT_TRUE(road.load(*s.setup.context, s.vfs, course, kelv::test::wet_env(r).bytes()));
        ASSERT_NE(road.mask_model, nullptr);
        std::vector<DrawItem> buffer_items;
        road.add_buffer_items(buffer_items, near.view, near.eye, {});
        SDL_GPUTexture* buffer = road.render(view, near.view, near.projection, near.eye, buffer_items, DrawOptions{});
        ASSERT_NE(buffer, nullptr);
        std::vector<DrawItem> items{wall_item};
        road.add_frame_items(items, far.view, frustum, buffer);
        // The wall plus the three items that a road with a mask adds. The wall stands first, so
        // the overlay is laid over it.
        ASSERT_EQ(items.size(), 4u);
        const std::vector<std::uint32_t> wet = frame(items);
        ASSERT_EQ(wet.size(), bare.size());

        // The mask's quad covers about the middle half of the view: inside it (with a margin
        // for its edges) the buffer shows, outside it the picture is untouched.
        std::set<std::uint32_t> under;
        int outside_changed = 0, inside_unchanged = 0, inside_darker = 0, inside = 0, outside = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * kSide + x);
                // Distances from the centre in half pixels, odd and symmetric: x = 31 and x = 32
                // both give 1, and the edge gives 63. Below 25 counts as inside and above 38 as
                // outside; the band between them, where the mask's edge falls, is ignored.
                const int dx = std::abs(2 * x + 1 - kSide), dy = std::abs(2 * y + 1 - kSide);
                if (dx < kSide * 2 / 5 && dy < kSide * 2 / 5) {
                    ++inside;
                    under.insert(wet[i] & 0xFFFFFFu);
                    inside_unchanged += (wet[i] & 0xFFFFFFu) == (bare[i] & 0xFFFFFFu) ? 1 : 0;
                    // This counts channels, not pixels. One darker channel already shows
                    // replacement, because adding light cannot lower a channel.
                    for (int ch = 0; ch < 3; ++ch) inside_darker += channel(wet[i], ch) < channel(bare[i], ch) ? 1 : 0;
                } else if (dx > kSide * 3 / 5 || dy > kSide * 3 / 5) {
                    ++outside;
                    outside_changed += (wet[i] & 0xFFFFFFu) != (bare[i] & 0xFFFFFFu) ? 1 : 0;
                }
            }
        }
        ASSERT_GT(inside, 0);
        ASSERT_GT(outside, 0);
        EXPECT_EQ(outside_changed, 0) << "the overlay is held to the mask";
        EXPECT_EQ(inside_unchanged, 0) << "the overlay shows under the mask";
        // If the overlay were stretched from a single texel, the area under the mask would have
        // one colour and the other checks could still pass.
        EXPECT_GT(under.size(), 8u) << "the overlay is a picture, not one texel's colour";
        if (mode == 0x54) {
            EXPECT_GT(inside_darker, 0) << "the buffer replaces the grey";
        } else {
            EXPECT_EQ(inside_darker, 0) << "the buffer adds to the grey";
        }
    }
}

TEST(EffectsGpu, WetRoadFrameQuadsKeepTwoViews) {
    WetRoadSetup s;
    ASSERT_NE(s.setup.context, nullptr);
    for (const bool mask : {false, true}) {
        SCOPED_TRACE(mask);
        WetRoad road;
        kelv::test::WetRoadRecord r;
        r.mode = mask ? 0x54 : 0x40;
        ASSERT_TRUE(road.load(*s.setup.context, s.vfs, kelv::test::reflection_course(0x80FFFFFFu, mask), kelv::test::wet_env(r).bytes()));
        std::vector<DrawItem> items;
        SDL_GPUTexture* fake = reinterpret_cast<SDL_GPUTexture*>(&road);
        // Without a buffer there is nothing to lay over the frame, so no item is added.
        road.add_frame_items(items, Mat4{}, Frustum{}, nullptr);
        EXPECT_TRUE(items.empty());
        road.add_frame_items(items, translate({0, 0, -3}), Frustum{}, fake);
        ASSERT_EQ(items.size(), mask ? 3u : 1u);
        // The quad that shows the buffer comes last with or without a mask, after the items that
        // prepare the mask.
        const DrawItem& colour = items.back();
        EXPECT_EQ(colour.texture_override, fake);
        // Texture on; texture mode 1 for mode 0x54, else 2; the buffer's size in texels.
        EXPECT_EQ(colour.fx_program, 1);
        EXPECT_EQ(colour.alpha_blend, mask ? 1 : 2);
        // The 64 and 128 are the record's default width and height, which this test does not set.
        EXPECT_EQ(colour.wheel_steps, (std::array<float, 4>{64.0f, 128.0f, 0.0f, 0.0f}));
        EXPECT_EQ(colour.no_fog, 1);
        EXPECT_EQ(colour.group, 1);
        EXPECT_EQ(colour.dest_alpha, 0);
        // The view moves the world by -3 along z, so the camera itself stands at +3. The quad
        // takes that inverse placement to stay fixed in front of the camera.
        EXPECT_EQ(colour.transform[14], 3.0f);  // the camera's placement
        if (mask) {
            EXPECT_EQ(items[1].gpu_model, road.mask_model.get());
            EXPECT_EQ(items[1].guard_clip, 1);
            EXPECT_EQ(items[0].dest_alpha, 1);
        }
    }
    WetRoad road;
    ASSERT_TRUE(road.load(*s.setup.context, s.vfs, kelv::test::reflection_course(0x80FFFFFFu, false), kelv::test::wet_env({}).bytes()));
    const Frustum a{-1, 1, -0.75f, 0.75f};
    const Frustum b{-0.5f, 0.5f, -0.4f, 0.4f};
    const Frustum c{-2, 2, -1, 1};
    // How many slots a call rebuilt (a new quad is made while the old one still lives).
    auto rebuilt = [&road](const Frustum& f) {
        // The slots are told apart by the address of their quad: a changed address means that
        // frame_quads made a new one for the view.
        const GpuModel* before[2] = {road.slots[0].mask.get(), road.slots[1].mask.get()};
        road.frame_quads(f);
        return int(road.slots[0].mask.get() != before[0]) + int(road.slots[1].mask.get() != before[1]);
    };
    EXPECT_EQ(rebuilt(a), 1);
    EXPECT_EQ(rebuilt(b), 1);
    // A match also counts as a use. The calls from here on touch a, b and then a again, which
    // leaves b as the older of the two.
    EXPECT_EQ(rebuilt(Frustum{-1.000005f, 1, -0.75f, 0.75f}), 0);  // within 1e-5 of a
    EXPECT_EQ(rebuilt(b), 0);
    EXPECT_EQ(rebuilt(a), 0);
    // A third view replaces the least recently used (b); a stays.
    const GpuModel* qa = road.slots[0].mask.get();
    EXPECT_EQ(rebuilt(c), 1);
    EXPECT_EQ(road.slots[0].mask.get(), qa);
    // This use makes c the oldest. In the loop below b then replaces c, c replaces a and a
    // replaces b, so with three views in turn the one needed next has just been dropped.
    EXPECT_EQ(rebuilt(a), 0);
    // Three views in turn keep rebuilding.
    for (int round = 0; round < 3; ++round)
        for (const Frustum& f : {b, c, a}) EXPECT_EQ(rebuilt(f), 1) << round;
    // The loop ended with a, so its quads are still in a slot and both calls return the same ones.
    EXPECT_EQ(road.frame_quads(a), road.frame_quads(a));
}

} // namespace
