// A course scene built on Mesa's software Vulkan: the sections' GPU models and which keep CPU
// copies, the gadget model, and the uploaded scenery drawn where its model lies.

#include "engine/render/gpu_model.h"
#include "engine/render/view3d.h"
#include "game/race/scenery/course_scene.h"
#include "game/race/scenery/gadget_bodies.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/course_files.h"
#include "tests/support/gadget_files.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mdls_script_builder.h"
#include "tests/support/vxm1_model_fixture.h"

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

constexpr int kSide = 64;

CourseBytes course_with(std::map<int, CourseBytes> sections) {
    // Section 1 is the scenery and is set last, so it replaces one given by the caller. A scene
    // with other scenery has to build its course file directly.
    sections[1] = test::sample_model_set(0);
    return test::course_file(sections, 64);
}

TEST(CourseSceneGpu, SectionsUploadTheirModels) {
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    test::GadgetKindRecord cone;
    cone.type = 0;
    test::Rnw4Tables tables;
    tables.placements = {{0, {1, 0, 1}, {}}};
    test::Gdgt g;
    g.kinds = {cone};
    g.models = test::sample_model_set(0);
    // Section 21 becomes the sky, 17 the model drawn after the scenery, 47 the gadget kinds with
    // their models and 55 the road with the placements. Sections left out have to leave their
    // models null, which is checked further down.
    const CourseScene scene(setup.context.get(),
                            course_with({{21, test::sample_model_set(1)},
                                         {17, test::sample_model_set(0)},
                                         {47, g.bytes()},
                                         {55, test::rnw4_with_tables(test::Rnw4{}, tables)}}),
                            "c", -1);
    ASSERT_NE(scene.scenery, nullptr);
    EXPECT_EQ(scene.scenery->meshes.size(), scene.scenery_meshes);
    // The scenery is the one that keeps its vertices on the CPU after the upload; the sky and the
    // after model do not, so code that needs vertices to read cannot take them from those two.
    EXPECT_TRUE(scene.scenery->keep_cpu_copies);
    EXPECT_FALSE(scene.scenery->cpu_vertices.empty());
    ASSERT_NE(scene.sky, nullptr);
    EXPECT_FALSE(scene.sky->keep_cpu_copies);
    ASSERT_NE(scene.after, nullptr);
    EXPECT_FALSE(scene.after->keep_cpu_copies);
    for (const auto* none : {&scene.backdrop, &scene.mirror_sky, &scene.env, &scene.env_sky, &scene.reflection_sky})
        EXPECT_EQ(*none, nullptr);
    EXPECT_EQ(scene.scenery_set.uploaded, nullptr); // nothing animated in these sets
    EXPECT_EQ(scene.scenery_set.drawn, nullptr);
    ASSERT_NE(scene.gadget_model, nullptr);
    EXPECT_FALSE(scene.gadget_model->meshes.empty());
    // The outer list goes by gadget kind and the inner one names that kind's body meshes. One kind
    // with mesh 0 gives {{0}}.
    EXPECT_EQ(scene.gadget_meshes, (std::vector<std::vector<std::uint16_t>>{{0}}));
}

TEST(CourseSceneGpu, TheUploadedSceneryDraws) {
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    const CourseScene scene(setup.context.get(), course_with({}), "c", -1);
    ASSERT_NE(scene.scenery, nullptr);
    // The same set is decoded again on the CPU to learn its bounds, so the camera can be aimed at
    // the model without fixed numbers for its place and size.
    const auto model = CourseScene::section_model(test::sample_model_set(0), {}, "c/scenery", "c", true, nullptr);
    ASSERT_TRUE(model);
    const auto& lo = model->bounds_min;
    const auto& hi = model->bounds_max;
    const Vec3 centre{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    // The lower limit of 0.1 keeps the camera away from the model and the near plane above zero,
    // even if the model's box had no size at all.
    const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 0.1f});
    const Vec3 eye{centre.x + 0.3f * extent, centre.y + 0.4f * extent, centre.z + 3 * extent};

    torv::render::View3D view(*setup.context);
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 1};
    const Mat4 look = torv::render::look_at(eye, centre, {0, 1, 0});
    const Mat4 projection = torv::render::perspective(0.8f, 1.0f, 0.01f * extent, 100.0f * extent);
    // Counts the pixels in which any bit of the mask is set. Red is the lowest byte of a pixel, so
    // 0x000000FF asks for red, 0x00FFFF00 for green or blue, and 0x00FFFFFF leaves alpha out. A
    // failed render gives -1, which no count can equal.
    const auto lit = [&](const std::vector<DrawItem>& items, std::uint32_t mask) {
        SDL_GPUTexture* texture = view.render_offscreen(0, kSide, kSide, look, projection, eye, items, options);
        EXPECT_NE(texture, nullptr);
        if (!texture) return -1;
        const auto pixels = test::download_texture(setup.context->device(), texture, kSide, kSide);
        return int(std::count_if(pixels.begin(), pixels.end(), [mask](std::uint32_t p) { return (p & mask) != 0; }));
    };
    // With nothing to draw the count has to be 0. This shows that the clear colour adds no pixels,
    // so those counted later come from the model.
    EXPECT_EQ(lit({}, 0x00FFFFFFu), 0);
    DrawItem item;
    item.gpu_model = scene.scenery.get();
    item.lod = -1;
    const int drawn = lit({item}, 0x00FFFFFFu);
    EXPECT_GT(drawn, 0);
    // The item's tint multiplies its colour: red alone keeps the pixels red and clears the rest.
    const int green_or_blue = lit({item}, 0x00FFFF00u);
    // Without this check the next one could pass for a model that had no green or blue to begin
    // with.
    ASSERT_GT(green_or_blue, 0);
    item.tint = {1, 0, 0, 1};
    EXPECT_EQ(lit({item}, 0x00FFFF00u), 0);
    item.tint = {0, 1, 1, 1};
    EXPECT_EQ(lit({item}, 0x000000FFu), 0);
    // A factor of 1 has to leave green and blue as they were, so the count matches the untinted
    // one exactly.
    EXPECT_EQ(lit({item}, 0x00FFFF00u), green_or_blue);
}

TEST(CourseSceneGpu, AVxm1SceneryDrawsItsTexture) {
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    // The quad, x and y 0 to 1 at z 0, is textured opaque red over white vertex colours.
    const CourseScene scene(setup.context.get(), test::course_file({{1, test::textured_quad_model(0x800000FFu)}}, 64), "c", -1);
    ASSERT_NE(scene.scenery, nullptr);
    EXPECT_EQ(scene.scenery_textures, 1u);

    torv::render::View3D view(*setup.context);
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 1};
    // From 2 units away a view angle of 0.8 shows a square of about 1.69 units, so the unit quad
    // covers 1 / 1.69 squared, about 0.35 of the view. That is near 1,430 of 4,096 pixels, well
    // above the 512 asked for below.
    const Vec3 eye{0.5f, 0.5f, 2.0f};
    const Mat4 look = torv::render::look_at(eye, {0.5f, 0.5f, 0}, {0, 1, 0});
    const Mat4 projection = torv::render::perspective(0.8f, 1.0f, 0.05f, 20.0f);
    DrawItem item;
    item.gpu_model = scene.scenery.get();
    item.lod = -1;
    SDL_GPUTexture* texture = view.render_offscreen(0, kSide, kSide, look, projection, eye, {item}, options);
    ASSERT_NE(texture, nullptr);
    const auto pixels = test::download_texture(setup.context->device(), texture, kSide, kSide);
    int red = 0, other = 0;
    for (const std::uint32_t p : pixels) {
        const std::uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        // The limits leave room for small changes from shading or filtering. A black background
        // pixel falls in neither group, while white fails the red test through its green and blue
        // and is counted as other.
        if (r > 150 && g < 40 && b < 40)
            ++red;
        else if (r + g + b > 60)
            ++other;
    }
    // The quad covers the middle of the view: about a third of the pixels at this distance.
    EXPECT_GT(red, kSide * kSide / 8) << "the quad shows its red texture";
    EXPECT_EQ(other, 0) << "no pixel keeps the untextured white";
}

// A scene with sky, backdrop, mirror sky (when asked), environment sky and one cone at (1, 0, 1).
class CourseSceneItems : public ::testing::Test {
protected:
    std::unique_ptr<CourseScene> make(bool with_mirror_sky) {
        test::GadgetKindRecord cone;
        cone.type = 0;
        // The cone's parts lie 0.25 below and 0.5 above its origin. The lower one decides whether
        // the cone counts as standing on the ground or hanging above it.
        cone.parts = {{0, -0.25f, 0}, {0, 0.5f, 0}};
        cone.part_count = 2;
        test::Rnw4Tables tables;
        tables.placements = {{0, {1, 0, 1}, {0, 0.5f, 0}}};
        test::Gdgt g;
        g.kinds = {cone};
        g.models = test::sample_model_set(0);
        std::map<int, CourseBytes> sections = {{21, test::sample_model_set(0)},
                                               {22, test::sample_model_set(0)},
                                               {23, test::sample_model_set(0)},
                                               {47, g.bytes()},
                                               {55, test::rnw4_with_tables(test::Rnw4{}, tables)}};
        // Without section 24 the scene has no mirror sky, and the mirror views then have to fall
        // back on the ordinary sky.
        if (with_mirror_sky) sections[24] = test::sample_model_set(0);
        return std::make_unique<CourseScene>(setup.context.get(), course_with(sections), "c", -1);
    }
    // The context belongs to the fixture, so it outlives the scenes, which the tests hold in local
    // variables and which use it for their GPU models.
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
};

// Gathers the pass settings of a draw item so that one check compares all four. The order is
// group, continues, reset of depth, destination alpha: {1, 0, 1, 0} is group 1, not continued,
// with the depth reset and no destination alpha.
struct Flags {
    int group, continues, reset, dest;
};
Flags flags_of(const DrawItem& item) { return {item.group, item.group_continues, item.reset_depth, item.dest_alpha}; }
bool operator==(const Flags& a, const Flags& b) {
    return a.group == b.group && a.continues == b.continues && a.reset == b.reset && a.dest == b.dest;
}
// Lets a failed check print the four values as digits, for example 1010.
std::ostream& operator<<(std::ostream& o, const Flags& f) {
    return o << f.group << f.continues << f.reset << f.dest;
}

TEST_F(CourseSceneItems, ViewZeroInOrderFieldByField) {
    ASSERT_NE(setup.context, nullptr);
    const auto scene = make(true);
    ASSERT_TRUE(scene->sky && scene->backdrop && scene->scenery && scene->gadget_model);
    std::vector<DrawItem> items;
    // The eye is 2 up so that models that follow it can be told from those that stay: the sky's
    // transform takes the 2, and the backdrop's keeps 0.
    scene->add_items(items, {0, 2, 0}, 0, nullptr);
    ASSERT_EQ(items.size(), 4u);
    const auto& sky = items[0];
    EXPECT_EQ(sky.gpu_model, scene->sky.get());
    EXPECT_EQ(sky.transform.m[13], 2.0f);
    EXPECT_EQ(sky.cull_distance, 0.0f);
    EXPECT_EQ(sky.sphere_env, 0);
    // The sky and the backdrop both reset the depth, so what comes after them is drawn over them
    // whatever their distance. The scenery does not reset it, since the cones have to be hidden
    // behind it correctly.
    EXPECT_EQ(flags_of(sky), (Flags{1, 0, 1, 0}));
    EXPECT_EQ(sky.no_fog, 1);
    const auto& backdrop = items[1];
    EXPECT_EQ(backdrop.gpu_model, scene->backdrop.get());
    EXPECT_EQ(backdrop.transform.m[13], 0.0f);
    EXPECT_EQ(flags_of(backdrop), (Flags{1, 0, 1, 1}));
    EXPECT_EQ(backdrop.size_scale, 1.0f);
    EXPECT_EQ(backdrop.extra_scale, 0.01f);
    EXPECT_EQ(backdrop.guard_clip, 1);
    EXPECT_EQ(backdrop.sphere_env, 1);
    const auto& scenery = items[2];
    EXPECT_EQ(scenery.gpu_model, scene->scenery.get());
    EXPECT_EQ(flags_of(scenery), (Flags{1, 0, 0, 1}));
    EXPECT_EQ(scenery.guard_clip, 1);
    // A null part list means that every mesh is drawn, while the cone names its meshes. An empty
    // list would be something else, so the two must not be swapped.
    EXPECT_EQ(scenery.parts, nullptr); // no visibility table
    EXPECT_EQ(scenery.cull_distance, -1.0f);
    const auto& cone = items[3];
    EXPECT_EQ(cone.gpu_model, scene->gadget_model.get());
    EXPECT_EQ(cone.transform.m[12], 1.0f);
    EXPECT_EQ(cone.transform.m[14], 1.0f);
    EXPECT_EQ(cone.sphere_env, 0);
    ASSERT_NE(cone.parts, nullptr);
    EXPECT_EQ(*cone.parts, (std::vector<std::uint16_t>{0}));
    for (const auto& item : items) EXPECT_EQ(item.lights, scene->lit ? &scene->lights : nullptr);
}

TEST_F(CourseSceneItems, MirrorViews) {
    ASSERT_NE(setup.context, nullptr);
    for (const bool mirror_sky : {true, false}) {
        const auto scene = make(mirror_sky);
        // Views 1 and 3 get a sky and the scenery and nothing else: the backdrop and the cone,
        // which this scene does have, are left out.
        for (const int view : {1, 3}) {
            std::vector<DrawItem> items;
            scene->add_items(items, {0, 0, 0}, view, nullptr);
            ASSERT_EQ(items.size(), 2u) << mirror_sky << view;
            EXPECT_EQ(items[0].gpu_model, mirror_sky ? scene->mirror_sky.get() : scene->sky.get());
            EXPECT_EQ(flags_of(items[0]), (Flags{1, 0, 1, 0}));
            EXPECT_EQ(items[1].gpu_model, scene->scenery.get());
        }
    }
}

TEST_F(CourseSceneItems, ConeShadowsAndTheirLimits) {
    ASSERT_NE(setup.context, nullptr);
    const auto scene = make(false);
    // Keeps the items that use the gadget model, in the order they were added. Bodies and shadows
    // share that model, so the part lists tell them apart. Each call also runs add_items and so
    // brings the cached gadget lights up to date.
    const auto cone_items = [&](const torv::render::Vec3& eye) {
        std::vector<DrawItem> items;
        scene->add_items(items, eye, 0, nullptr);
        std::vector<DrawItem> out;
        for (const auto& item : items)
            if (item.gpu_model == scene->gadget_model.get()) out.push_back(item);
        return out;
    };
    EXPECT_EQ(cone_items({0, 0, 0}).size(), 1u); // no shadow setting: body only
    // The cached lights do not depend on the shadow settings: the entry is filled in although no
    // shadow was drawn.
    ASSERT_EQ(scene->gadget_lights.size(), 1u);
    EXPECT_TRUE(scene->gadget_lights[0].valid);
    // No road: the level plane at the cone's height (its lowest part is below it, not above).
    EXPECT_EQ(scene->gadget_lights[0].plane, (std::array<float, 4>{0, 1, 0, 0}));

    scene->sun.shadow_valid = true;
    scene->sun.shadow_elevation = 45;
    scene->sun.shadow_azimuth = 0;
    scene->sun.shadow_length = 1;
    scene->sun.shadow_level_0 = 0.25f;
    scene->sun.shadow_level_1 = 0.5f;
    scene->color_scale = 0.5f;
    auto items = cone_items({0, 0, 0});
    ASSERT_EQ(items.size(), 2u);
    // The shadow comes before the body of the same cone, and the checks below rely on that order.
    const auto& shadow = items[0];
    ASSERT_NE(shadow.parts, nullptr);
    EXPECT_EQ(*shadow.parts, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(shadow.lights, nullptr);
    EXPECT_EQ(shadow.sphere_env, 0);
    // No road light there: light and light2 1, so s1 / max(color scale, 1).
    EXPECT_FLOAT_EQ(shadow.opacity, 0.5f);
    // A point of the turned cone lands on its plane, 0.005 up, moved along (dx, -1, dz).
    const auto w = items[1].transform.transform_point({0.5f, 0.75f, 0.25f});
    // The shift of the shadow grows with the height of the point, so a point near the ground would
    // hardly show a wrong direction.
    ASSERT_GT(w.y, 0.5f);
    const auto p = shadow.transform.transform_point({0.5f, 0.75f, 0.25f});
    EXPECT_NEAR(p.y, 0.005f, 1e-5f);
    // With azimuth 0 the sine is 0, so the shadow moves along z alone, by cos(45 degrees) = 0.707
    // for each unit of height. The minus sign in the factor does not matter here, because the
    // cosine is the same for both signs.
    const float dx = std::cos(45 * -0.017453292f) * std::sin(0.0f);
    const float dz = std::cos(45 * -0.017453292f) * std::cos(0.0f);
    EXPECT_NEAR(p.x, w.x + dx * w.y, 1e-5f);
    EXPECT_NEAR(p.z, w.z + dz * w.y, 1e-5f);

    // A plane as steep as the shadow direction (Q at -0.05 or above) gives the body alone.
    scene->gadget_lights[0].plane = {0, 0.04f, 0.999f, 0};
    scene->sun.shadow_elevation = 0;
    scene->sun.shadow_azimuth = 0; // Q = -0.04 + 0.999
    EXPECT_EQ(cone_items({0, 0, 0}).size(), 1u);
    scene->sun.shadow_valid = false;
    EXPECT_EQ(cone_items({0, 0, 0}).size(), 1u);

    // Beyond 400 m nothing; a retired body nothing.
    EXPECT_TRUE(cone_items({401.5f, 0, 1}).empty());
    EXPECT_EQ(cone_items({399, 0, 1}).size(), 1u);
    GadgetBodies bodies;
    bodies.bodies.resize(1);
    bodies.bodies[0].retired = true;
    // The scene keeps a plain pointer, so the bodies must live as long as it is set. From here on
    // the body's state takes the place of the cone's placement.
    scene->gadget_bodies = &bodies;
    EXPECT_TRUE(cone_items({0, 0, 0}).empty());
    bodies.bodies[0].retired = false;
    bodies.bodies[0].position = {3, 0, 1};
    bodies.bodies[0].rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    items = cone_items({0, 0, 0});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].transform.m[12], 3.0f);
    // The cached entry has followed the body to its new place, so a moved cone does not keep the
    // plane and light of where it stood before.
    EXPECT_EQ(scene->gadget_lights[0].position, (std::array<float, 3>{3, 0, 1}));
    // Without the bodies the cone returns to its placement, and the scene no longer points to the
    // local object.
    scene->gadget_bodies = nullptr;

    // Lit course lights tint the body by the road light; without the mask it stays white.
    EXPECT_EQ(cone_items({0, 0, 0})[0].tint, (std::array<float, 4>{1, 1, 1, 1}));
    scene->sun.car_light_mask = 1;
    scene->sun.light_scale_pairs = {{{0.5f, 0.5f}, {0.25f, 0.25f}, {2.0f, 2.0f}}};
    cone_items({0, 0, 0});
    scene->gadget_lights[0].light = 0.5f; // the cached entry stands while the cone stays put
    scene->gadget_lights[0].light2 = 0.5f;
    const auto rgb = scene->sun.light_scale(0.5f, 0.5f);
    // Makes sure the expected colour is not white; otherwise the last check would also pass if the
    // tint were never applied.
    ASSERT_NE(rgb, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(cone_items({0, 0, 0})[0].tint, (std::array<float, 4>{rgb[0], rgb[1], rgb[2], 1}));
}

TEST_F(CourseSceneItems, EnvironmentAndAfterItems) {
    ASSERT_NE(setup.context, nullptr);
    const auto scene = make(false);
    std::vector<DrawItem> items;
    // The return value says whether there was something to draw into the environment. The sky item
    // follows the eye, as the 5 in its transform shows, and takes no course lights.
    EXPECT_TRUE(scene->add_env_items(items, {0, 5, 0}, torv::render::Mat4{}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].gpu_model, scene->env_sky.get());
    EXPECT_EQ(items[0].backdrop, 1);
    EXPECT_EQ(items[0].sphere_env, 0);
    EXPECT_EQ(items[0].lights, nullptr);
    EXPECT_EQ(items[0].transform.m[13], 5.0f);
    items.clear();
    // This scene has no section for the after model or the reflection sky, so both calls have to
    // leave the list empty and accept the missing models.
    scene->add_after_items(items);
    scene->add_reflection_sky_items(items, {0, 0, 0});
    EXPECT_TRUE(items.empty());
    const CourseScene bare(setup.context.get(), course_with({}), "c", -1);
    // Without an environment sky the call returns false and adds nothing, so the caller can tell
    // that there is nothing to render.
    EXPECT_FALSE(bare.add_env_items(items, {0, 0, 0}, torv::render::Mat4{}));
    EXPECT_TRUE(items.empty());
}

TEST(CourseSceneGpu, FadedSceneryFollowsTheFade) {
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    const CourseScene scene(setup.context.get(), course_with({}), "c", -1);
    torv::race::SceneryFade fade;
    const std::vector<std::uint16_t> first = {1, 2}, second = {2, 3};
    // The first list is {1, 2} and the second, 0.3 later, is {2, 3}: one piece goes, one stays and
    // one arrives. That leaves the fade with pieces on their way in or out, which the later check
    // on the number of groups needs.
    fade.update(&first, {0, 0, 0}, 0);
    fade.update(&second, {0, 0, 0}, 0.3f);
    std::vector<DrawItem> items;
    scene.add_items(items, {0, 0, 0}, 0, &fade);
    std::size_t groups = 0;
    // Groups without pieces give no item, so they are not counted. The loop further down skips
    // them in the same way to stay in step with the items.
    for (const auto& g : fade.groups()) groups += g.pieces.empty() ? 0 : 1;
    ASSERT_GT(groups, 0u);
    ASSERT_EQ(items.size(), 1 + groups);
    // The item points to the list inside the fade and does not copy it, so the fade has to stay
    // alive and unchanged until the items have been drawn.
    EXPECT_EQ(items[0].parts, &fade.opaque());
    std::size_t at = 1;
    for (const auto& g : fade.groups()) {
        if (g.pieces.empty()) continue;
        EXPECT_EQ(items[at].gpu_model, scene.scenery.get());
        EXPECT_EQ(items[at].parts, &g.pieces);
        EXPECT_EQ(items[at].fade, g.level);
        // The faded items continue the scenery's group instead of opening their own, and none of
        // them resets the depth, so the opaque scenery still hides what lies behind it.
        EXPECT_EQ(flags_of(items[at]), (Flags{1, 1, 0, 1}));
        EXPECT_EQ(items[at].guard_clip, 1);
        ++at;
    }
    // A cleared fade draws every mesh and no faded items.
    fade.update(nullptr, {0, 0, 0}, 0.1f);
    items.clear();
    scene.add_items(items, {0, 0, 0}, 0, &fade);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].parts, nullptr);
}

// Cones over a road of 4 x 2 squares of 8 m, height 0.5 x slope_x; the road light 0, light2 1.
std::unique_ptr<CourseScene> cones_on_road(torv::render::GpuContext& context, float slope_x,
                                           const std::vector<test::GadgetPlacementRecord>& placements) {
    // The road slopes along x alone, so a cone at x = 4 on a slope of 0.5 has to be placed at
    // height 2 to stand on it.
    test::Rnw4 road = test::flat_road(4, 2, 8, 0, 0, slope_x);
    test::face_up(road);
    for (auto& v : road.vertices) {
        v.light = 0;
        // 127 is read back as a second light of 1, and the 0 above as a light of 0. The two ends
        // of the range keep the expected opacity easy to work out.
        v.second_light = 127;
    }
    test::GadgetKindRecord cone;
    cone.type = 0;
    cone.parts = {{0, -0.25f, 0}, {0, 0.5f, 0}};
    cone.part_count = 2;
    test::Rnw4Tables tables;
    tables.placements = placements;
    test::Gdgt g;
    g.kinds = {cone};
    g.models = test::sample_model_set(0);
    return std::make_unique<CourseScene>(
        &context, course_with({{47, g.bytes()}, {55, test::rnw4_with_tables(road, tables)}}), "c", -1);
}

TEST(CourseSceneGpu, ConesTakeTheRoadsPlaneAndLight) {
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    {
        // Both cones stand over the same flat road, the first on it and the second 1 m above it.
        // The first takes the road's plane and the second a level plane under its lowest point.
        const auto scene = cones_on_road(*setup.context, 0, {{0, {4, 0, 4}, {}}, {0, {12, 1, 4}, {}}});
        scene->sun.shadow_valid = true;
        scene->sun.shadow_elevation = 45;
        scene->sun.shadow_length = 1;
        scene->sun.shadow_level_0 = 0.25f;
        scene->sun.shadow_level_1 = 0.75f;
        scene->color_scale = 2;
        std::vector<DrawItem> items;
        scene->add_items(items, {0, 0, 0}, 0, nullptr);
        ASSERT_EQ(scene->gadget_lights.size(), 2u);
        EXPECT_EQ(scene->gadget_lights[0].light, 0.0f);
        EXPECT_EQ(scene->gadget_lights[0].light2, 1.0f);
        EXPECT_EQ(scene->gadget_lights[0].plane[1], 1.0f);
        EXPECT_EQ(scene->gadget_lights[0].plane[3], 0.0f);
        // 1 m up, its lowest point 0.75 above the road: a level plane there.
        EXPECT_EQ(scene->gadget_lights[1].plane, (std::array<float, 4>{0, 1, 0, -0.75f}));
        // Road light 0: light2 x s0 / max(color scale, 1).
        std::vector<float> opacities;
        // A shadow is recognised by the address of its part list, which belongs to the scene. The
        // bodies use the same model but another list.
        for (const auto& item : items)
            if (item.gpu_model == scene->gadget_model.get() && item.parts == &scene->gadget_shadows[0])
                opacities.push_back(item.opacity);
        ASSERT_EQ(opacities.size(), 2u);
        // 1 x 0.25 / 2 = 0.125. The other level, 0.75, plays no part because the road light is 0.
        EXPECT_FLOAT_EQ(opacities[0], 0.125f);
    }
    {
        const auto scene = cones_on_road(*setup.context, 0.5f, {{0, {4, 2, 4}, {}}});
        std::vector<DrawItem> items;
        scene->add_items(items, {0, 0, 0}, 0, nullptr);
        ASSERT_EQ(scene->gadget_lights.size(), 1u);
        const auto& pl = scene->gadget_lights[0].plane;
        // The road y = 0.5 x has the normal (-0.5, 1, 0), whose length is the root of 1.25, so the
        // unit normal is about (-0.447, 0.894, 0).
        const float k = 1 / std::sqrt(1.25f);
        EXPECT_NEAR(pl[0], -0.5f * k, 1e-5f);
        EXPECT_NEAR(pl[1], k, 1e-5f);
        EXPECT_NEAR(pl[2], 0, 1e-6f);
        // The cone's own position has to lie on the plane. Here the first two products cancel,
        // -0.447 x 4 + 0.894 x 2 = 0, so the plane's distance is 0 as well.
        EXPECT_NEAR(pl[0] * 4 + pl[1] * 2 + pl[2] * 4 + pl[3], 0, 1e-5f);
    }
}

// One animated triangle whose key the script's register 0 (always 0) picks.
void animate_set(torv::render::GpuContext& context, CourseScene::AnimatedSet& set) {
    test::ScriptCode c;
    c.push(0).op16(0x14, test::reg_ref(0)).ret();
    test::ScriptSet s;
    s.code = c.bytes;
    s.registers = 2;
    s.entries = {{-1, -1, 0}};
    torv::scene::Mesh mesh;
    for (int k = 0; k < 3; ++k) {
        torv::scene::Vertex v;
        // The comparisons turn into 0 or 1, which gives the corners (0, 0), (1, 0) and (0, 1).
        v.position = {float(k == 1), float(k == 2), 0};
        v.color = 0xFFFFFFFFu;
        mesh.vertices.push_back(v);
    }
    mesh.indices = {0, 1, 2};
    torv::scene::Primitive p;
    p.index_count = 3;
    p.texture = -1;
    mesh.primitives = {p};
    AnimatedModels::Animated a;
    a.index_a = 0;
    // The same mesh serves as both poses, so the triangle keeps its shape whatever the weight.
    a.keys.push_back({mesh, mesh});
    set.models = AnimatedModels(mdls::Script::parse(test::script_model_set(s)), {a});
    torv::scene::Model loaded;
    loaded.name = "c/animated";
    // The model to upload is built from one real frame of the animated models, so its meshes agree
    // in number and size with those that later uploads bring. The bounds are worked out after the
    // meshes are in place.
    const auto posed = set.models.meshes({});
    loaded.meshes.assign(posed.begin(), posed.end());
    loaded.compute_bounds();
    set.uploaded = std::make_unique<torv::render::GpuModel>(context, loaded, false);
    // The second GPU model is made from the first, so the uploaded one has to exist before this
    // line. Draw items point to this one, while the vertices come in through the other.
    set.drawn = std::make_unique<torv::render::GpuModel>(context, *set.uploaded);
}

TEST(CourseSceneGpu, AnimatedModelsDrawOnlyAfterTheirFirstUpload) {
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    CourseScene scene(setup.context.get(), course_with({}), "c", -1);
    animate_set(*setup.context, scene.scenery_set);
    animate_set(*setup.context, scene.sky_set);
    std::vector<DrawItem> items;
    scene.add_items(items, {0, 0, 0}, 0, nullptr);
    // Both animated sets already have their GPU models, yet neither is drawn: having a model is
    // not enough until upload_animations has run once.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].gpu_model, scene.scenery.get());

    scene.upload_animations({});
    items.clear();
    scene.add_items(items, {0, 0, 7}, 0, nullptr);
    ASSERT_EQ(items.size(), 3u);
    // No sky section: the animated sky alone, pass flag 2 clear.
    EXPECT_EQ(items[0].gpu_model, scene.sky_set.drawn.get());
    EXPECT_EQ(flags_of(items[0]), (Flags{1, 0, 1, 0}));
    EXPECT_EQ(items[0].transform.m[14], 7.0f);
    EXPECT_EQ(items[0].no_fog, 1);
    EXPECT_EQ(items[1].gpu_model, scene.scenery.get());
    EXPECT_EQ(items[2].gpu_model, scene.scenery_set.drawn.get());
    // The animated scenery continues the group of the fixed scenery and keeps its depth, so the
    // two hide each other as if they were one model.
    EXPECT_EQ(flags_of(items[2]), (Flags{1, 1, 0, 1}));
    EXPECT_EQ(items[2].guard_clip, 1);
}

} // namespace
} // namespace kelv::race
