// A course scene built on Mesa's software Vulkan: the sections' GPU models and which keep CPU
// copies, the gadget model, and the uploaded scenery drawn where its model lies.

#include "engine/render/gpu_model.h"
#include "engine/render/view3d.h"
#include "game/race/course_scene.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/course_files.h"
#include "tests/support/gadget_files.h"
#include "tests/support/mdls_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelv::race {
namespace {

using test::ContextOnWindow;
using test::CourseBytes;
using torv::render::DrawItem;
using torv::render::Mat4;
using torv::render::Vec3;

// The window, the offscreen picture and the download all use this size, so they must change
// together.
constexpr int kSide = 64;

// Section 1 is written last, so a section 1 passed by the caller is replaced. The scenery test
// relies on this set being the sample set 0.
CourseBytes course_with(std::map<int, CourseBytes> sections) {
    sections[1] = test::sample_model_set(0);
    return test::course_file(sections, 64);
}

TEST(CourseSceneGpu, SectionsUploadTheirModels) {
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    // The context is dereferenced from here on, so a missing one has to end the test.
    ASSERT_NE(setup.context, nullptr);
    test::GadgetKindRecord cone;
    cone.type = 0;
    test::Rnw4Tables tables;
    tables.placements = {{0, {1, 0, 1}, {}}};
    test::Gdgt g;
    g.kinds = {cone};
    g.models = test::sample_model_set(0);
    const CourseScene scene(setup.context.get(),
                            course_with({{21, test::sample_model_set(1)},
                                         {17, test::sample_model_set(0)},
                                         {47, g.bytes()},
                                         {55, test::rnw4_with_tables(test::Rnw4{}, tables)}}),
                            "c", -1);
    ASSERT_NE(scene.scenery, nullptr);
    EXPECT_EQ(scene.scenery->meshes.size(), scene.scenery_meshes);
    EXPECT_TRUE(scene.scenery->keep_cpu_copies);
    // The flag alone would not prove that the copies exist, so the vertices are checked as well.
    EXPECT_FALSE(scene.scenery->cpu_vertices.empty());
    ASSERT_NE(scene.sky, nullptr);
    EXPECT_FALSE(scene.sky->keep_cpu_copies);
    ASSERT_NE(scene.after, nullptr);
    EXPECT_FALSE(scene.after->keep_cpu_copies);
    // The list holds addresses of the scene's members, so its owning pointers are looked at
    // without being copied.
    for (const auto* none : {&scene.backdrop, &scene.mirror_sky, &scene.env, &scene.env_sky, &scene.reflection_sky})
        EXPECT_EQ(*none, nullptr);
    EXPECT_EQ(scene.scenery_set.uploaded, nullptr); // nothing animated in these sets
    EXPECT_EQ(scene.scenery_set.drawn, nullptr);
    ASSERT_NE(scene.gadget_model, nullptr);
    EXPECT_FALSE(scene.gadget_model->meshes.empty());
    // One outer entry for the single kind in g, naming mesh 0 of the gadget model.
    EXPECT_EQ(scene.gadget_meshes, (std::vector<std::vector<std::uint16_t>>{{0}}));
}

TEST(CourseSceneGpu, TheUploadedSceneryDraws) {
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    const CourseScene scene(setup.context.get(), course_with({}), "c", -1);
    ASSERT_NE(scene.scenery, nullptr);
    // Builds the same sample set again just to learn its bounds. It must match what course_with
    // puts in section 1, or the camera would aim at something else.
    const auto model = CourseScene::section_model(test::sample_model_set(0), {}, "c/scenery", "c", true, nullptr);
    ASSERT_TRUE(model);
    const auto& lo = model->bounds_min;
    const auto& hi = model->bounds_max;
    const Vec3 centre{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    // The floor of 0.1 keeps the extent above zero for a degenerate model. Otherwise the eye would
    // fall on the centre and the near plane on zero.
    const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 0.1f});
    // The eye stands about 3.04 extents from the centre, the root of 0.09 + 0.16 + 9, well between
    // the near plane at 0.01 and the far plane at 100.
    const Vec3 eye{centre.x + 0.3f * extent, centre.y + 0.4f * extent, centre.z + 3 * extent};

    torv::render::View3D view(*setup.context);
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 1};
    const Mat4 look = torv::render::look_at(eye, centre, {0, 1, 0});
    const Mat4 projection = torv::render::perspective(0.8f, 1.0f, 0.01f * extent, 100.0f * extent);
    const auto lit = [&](const std::vector<DrawItem>& items) {
        SDL_GPUTexture* texture = view.render_offscreen(0, kSide, kSide, look, projection, eye, items, options);
        EXPECT_NE(texture, nullptr);
        // A gtest ASSERT cannot be used in a lambda that returns a value. Returning -1 makes both
        // the equal-to-0 and the greater-than-0 check fail.
        if (!texture) return -1;
        const auto pixels = test::download_texture(setup.context->device(), texture, kSide, kSide);
        // The mask drops the top byte, which holds alpha. The background is opaque black, so
        // without the mask every pixel would count as lit.
        return int(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0x00FFFFFFu) != 0; }));
    };
    // The empty picture is the baseline: it proves that the background adds nothing, so lit pixels
    // in the next picture come from the scenery.
    EXPECT_EQ(lit({}), 0);
    DrawItem item;
    // A plain pointer that owns nothing, so the scene has to outlive the drawing.
    item.gpu_model = scene.scenery.get();
    item.lod = -1;
    EXPECT_GT(lit({item}), 0);
}

} // namespace
} // namespace kelv::race
