// The road reflection on Mesa's software Vulkan: its load rules and log line, the blur passes,
// the composite quads by view and the frame item they replace.
#include "engine/render/view3d.h"
#include "engine/vfs/vfs.h"
#include "game/race/scenery/road_reflection.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/effect_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelv::race {
namespace {

using namespace torv::render;

struct Fixture {
    test::ContextOnWindow window{GpuOptions{}, 64, 64};
    test::MemoryVolume volume{std::vector<test::VolumeFile>{}};
    torv::Vfs vfs{volume.volume.get()};
    std::vector<std::uint8_t> course = test::reflection_course(0x80204080u, false);
};

TEST(RoadReflectionGpu, LoadRulesAndBlurCounts) {
    Fixture s;
    ASSERT_NE(s.window.context, nullptr);
    test::LogCapture log;
    RoadReflection r;
    EXPECT_FALSE(r.load(nullptr, s.vfs, s.course, test::wet_env({}).bytes(), true));
    auto cut = test::wet_env({}).bytes();
    cut.resize(3711);
    EXPECT_FALSE(r.load(*s.window.context, s.vfs, s.course, cut, true));
    EXPECT_TRUE(log.texts().empty());

    // A negative count read unsigned is 16 here; the wet road itself does none.
    test::WetRoadRecord rec;
    rec.blur = -1;
    rec.width = 32;
    rec.height = 16;
    rec.reflection_color = {2.0f, -1.0f, 0.5f};
    ASSERT_TRUE(r.load(*s.window.context, s.vfs, s.course, test::wet_env(rec).bytes(), true));
    EXPECT_EQ(r.blur_passes, 16);
    EXPECT_EQ(r.settings.blur_passes, 0);
    EXPECT_EQ(r.texels, (std::array<std::int32_t, 2>{32, 16}));
    EXPECT_EQ(r.color, (std::array<std::uint8_t, 3>{255, 0, 64}));
    EXPECT_TRUE(log.has("Road reflection: VX4's 16 blur pass(es) and composite (0 .. 16.5 x 0.5 texels, color 255 0 64)"));
    // With its own mode off the wet road reads the count itself and clamps it to 0.
    ASSERT_TRUE(r.load(*s.window.context, s.vfs, s.course, test::wet_env(rec).bytes(), false));
    EXPECT_EQ(r.blur_passes, 0);
    EXPECT_EQ(r.settings.blur_passes, 0);
    EXPECT_EQ(r.blur_quad, nullptr);
    rec.blur = 3;
    ASSERT_TRUE(r.load(*s.window.context, s.vfs, s.course, test::wet_env(rec).bytes(), false));
    EXPECT_EQ(r.settings.blur_passes, 3);
}

TEST(RoadReflectionGpu, BlurPassesAndTheUnblurredPicture) {
    Fixture s;
    ASSERT_NE(s.window.context, nullptr);
    View3D view(*s.window.context);
    const Mat4 look = look_at({0.5f, 0.5f, 2}, {0.5f, 0.5f, 0}, {0, 1, 0});
    const Mat4 projection = perspective(0.9f, 1.0f, 0.1f, 100.0f);
    for (const int blur : {0, 2}) {
        SCOPED_TRACE(blur);
        test::WetRoadRecord rec;
        rec.blur = blur;
        rec.width = 32;
        rec.height = 32;
        RoadReflection r;
        ASSERT_TRUE(r.load(*s.window.context, s.vfs, s.course, test::wet_env(rec).bytes(), true));
        std::vector<DrawItem> items;
        r.add_buffer_items(items, look, {0.5f, 0.5f, 2}, {});
        SDL_GPUTexture* texture = r.render(view, look, projection, {0.5f, 0.5f, 2}, items, DrawOptions{});
        ASSERT_NE(texture, nullptr);
        SDL_GPUTexture* pass = view.render_offscreen(0, 32, 32, look, projection, {0.5f, 0.5f, 2}, items,
                                                     r.buffer_options(DrawOptions{}));
        EXPECT_EQ(texture == pass, blur == 0);
        const auto pixels = test::download_texture(s.window.context->device(), texture, 32, 32);
        const std::uint32_t centre = pixels[16 * 32 + 16];
        EXPECT_GT(centre & 0xFFu, centre >> 8 & 0xFFu);  // the quad's red over green
    }
}

TEST(RoadReflectionGpu, CompositeQuadsByView) {
    Fixture s;
    ASSERT_NE(s.window.context, nullptr);
    RoadReflection r;
    ASSERT_TRUE(r.load(*s.window.context, s.vfs, s.course, test::wet_env({}).bytes(), true));
    const Frustum a{-1, 1, -0.75f, 0.75f};
    const Frustum b{-0.5f, 0.5f, -0.4f, 0.4f};
    const Frustum c{-2, 2, -1, 1};
    auto rebuilt = [&r](const Frustum& f) {
        const GpuModel* before[2] = {r.composite_slots[0].model.get(), r.composite_slots[1].model.get()};
        r.composite(f);
        return int(r.composite_slots[0].model.get() != before[0]) + int(r.composite_slots[1].model.get() != before[1]);
    };
    EXPECT_EQ(rebuilt(a), 1);
    EXPECT_EQ(rebuilt(b), 1);
    EXPECT_EQ(rebuilt(a), 0);
    EXPECT_EQ(rebuilt(b), 0);
    EXPECT_EQ(rebuilt(c), 1);  // replaces a, the least recently used
    EXPECT_EQ(r.composite_slots[0].frustum.left, -2.0f);
    EXPECT_EQ(rebuilt(b), 0);

    // The frame's colour item draws the composite of its view; the other items stay.
    SDL_GPUTexture* fake = reinterpret_cast<SDL_GPUTexture*>(&r);
    std::vector<DrawItem> items(1);
    r.add_frame_items(items, Mat4{}, b, fake);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].gpu_model, r.composite(b));
    EXPECT_EQ(items[1].texture_override, fake);
    EXPECT_EQ(items[0].gpu_model, nullptr);

    // With its own mode off the wet road's colour quad is kept.
    ASSERT_TRUE(r.load(*s.window.context, s.vfs, s.course, test::wet_env({}).bytes(), false));
    items.clear();
    r.add_frame_items(items, Mat4{}, b, fake);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].gpu_model, r.frame_quads(b)->color.get());
}

} // namespace
} // namespace kelv::race
