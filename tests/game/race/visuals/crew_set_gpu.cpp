// The pit crew and the licence staff drawn on Mesa's software Vulkan under Xvfb: men skinned
// into their own posed models at their places, shadows flattened onto the ground, the hoses.

#include "engine/render/gpu_model.h"
#include "engine/render/view3d.h"
#include "game/race/scenery/license_scene.h"
#include "game/race/scenery/pit_scene.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/pit_files.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kelv::race::LicenseScene;
using kelv::race::PitScene;
using kelv::test::ContextOnWindow;
using torv::render::DrawItem;
using torv::render::Mat4;
using torv::render::Vec3;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSide = 128;
constexpr float kEyeHeight = 14.0f;

// A man: a box 0.4 m wide and 1.8 m high standing on his origin, as the skinned model (and,
// with `rigid`, also as model 1 at the node "body").
Bytes man_set(bool rigid) {
    const Bytes boxes = kelv::test::box_model_set({-0.2f, 0.0f, -0.2f}, {0.2f, 1.8f, 0.2f}, {200, 200, 200, 128}, 2);
    if (rigid) return kelv::test::with_symbols(boxes, {{"SKINNING", 0}, {"body", 1}});
    return kelv::test::with_symbols(boxes, {{"SKINNING", 0}});
}

// The covered pixels' centre seen from kEyeHeight straight above `centre` (x to the right, z
// downwards), in pixels; {-1, -1} when nothing is covered.
struct Cover {
    int count = 0;
    float x = -1.0f, y = -1.0f;
};
Cover from_above(torv::render::GpuContext& context, const std::vector<DrawItem>& items, Vec3 centre) {
    torv::render::View3D view(context);
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 1};
    const Vec3 eye{centre.x, kEyeHeight, centre.z};
    const Mat4 look = torv::render::look_at(eye, {centre.x, 0, centre.z}, {0, 0, -1});
    const Mat4 projection = torv::render::perspective(0.8f, 1.0f, 0.5f, 100.0f);
    SDL_GPUTexture* texture = view.render_offscreen(0, kSide, kSide, look, projection, eye, items, options);
    EXPECT_NE(texture, nullptr);
    Cover c;
    if (!texture) return c;
    const auto pixels = kelv::test::download_texture(context.device(), texture, kSide, kSide);
    double sx = 0, sy = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (pixels[std::size_t(y * kSide + x)] & 0x00FFFFFFu) {
                ++c.count;
                sx += x + 0.5;
                sy += y + 0.5;
            }
    if (c.count) {
        c.x = float(sx / c.count);
        c.y = float(sy / c.count);
    }
    return c;
}

// Where a ground point appears in from_above's picture.
std::pair<float, float> pixel_of(Vec3 centre, float x, float z) {
    const float k = (kSide / 2.0f) / (kEyeHeight * std::tan(0.4f));
    return {kSide / 2.0f + (x - centre.x) * k, kSide / 2.0f + (z - centre.z) * k};
}

class CrewGpu : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(setup.context, nullptr); }
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
};

// The crew motions with a "gun" node 1.2 m up and 0.5 m ahead of each man.
Bytes gun_crew() {
    kelv::test::Mot1Object object = kelv::test::pit_crew_object();
    kelv::test::Mot1Program p;
    using kelv::test::mot1_constant;
    p.push().op(5, {mot1_constant(0), mot1_constant(0), mot1_constant(0.37f)}).node("tire1").pop();
    p.push().op(5, {mot1_constant(0), mot1_constant(1.2f), mot1_constant(0.5f)}).node("gun").pop();
    p.op(16, {mot1_constant(5.0f)}, "cable_accel_x");
    p.op(16, {mot1_constant(-5.0f)}, "cable_accel_z");
    object.program = p.end();
    return kelv::test::pit_crew_motions(object);
}

// Box (3, 0, -2) heading 0.5; the car stands at (3.5, 0, -1) with its wheels at (+-0.8, 0.3, -+1.3).
PitScene::Car standing(std::int32_t stage) {
    PitScene::Car car;
    car.stage = stage;
    car.has_box = true;
    car.box_position = {3.0f, 0.0f, -2.0f};
    car.box_heading = 0.5f;
    car.body[12] = 3.5f;
    car.body[14] = -1.0f;
    car.position = {3.5f, 0.0f, -1.0f};
    car.stop_position = car.box_position;
    car.stop_heading = 0.5f;
    car.wheel_local = {{{-0.8f, 0.3f, -1.3f}, {0.8f, 0.3f, -1.3f}, {-0.8f, 0.3f, 1.3f}, {0.8f, 0.3f, 1.3f}}};
    return car;
}

// A pit scene whose stop 0 is at stage 2 (working places) with a pit shot on.
std::unique_ptr<PitScene> working_crew(torv::render::GpuContext& context) {
    const Bytes set = man_set(false);
    auto scene = std::make_unique<PitScene>(
        &context, kelv::test::pit_file({gun_crew(), kelv::test::pit_camera_motions({0}), set, set}).bytes);
    scene->set_car(0, {});
    scene->reset();
    for (std::int32_t stage : {0, 1, 1, 2}) {
        const std::vector<PitScene::Car> cars{standing(stage)};
        scene->step(cars, 0, 1.0f / 60.0f, {});
    }
    return scene;
}

TEST_F(CrewGpu, SkinnedTyreMenStandAtTheirWorkingPlaces) {
    auto scene = working_crew(*setup.context);
    const PitScene::Stop& stop = scene->stops()[0];
    ASSERT_EQ(stop.phase, 4);
    ASSERT_GE(stop.camera_phase, 5);
    ASSERT_TRUE(scene->crew_set().can_skin());
    std::vector<DrawItem> items;
    std::vector<PitScene::Wheel> wheels;
    scene->add_items(items, wheels, 0);
    ASSERT_EQ(items.size(), 7u); // six men, then the hoses
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(items[i].gpu_model->source, scene->crew_set().models[0].get()) << i;
    // The four tyre men's hoses, 96 vertices each, drawn through the instance.
    ASSERT_NE(items[6].gpu_model, nullptr);
    EXPECT_EQ(items[6].gpu_model->vertex_count, 384u);
    EXPECT_EQ(items[6].transform.m, Mat4{}.m);
    EXPECT_EQ(wheels.size(), 4u); // the new wheels, held before stage 3

    const Vec3 centre{3.5f, 0.0f, -1.0f};
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    for (std::size_t man : {2u, 3u}) {
        // Working place (-+0.9, 1.3) in the stop's frame; the waiting one lies 0.6 to 0.7 m out.
        const float px = man == 2 ? -0.9f : 0.9f, pz = 1.3f;
        EXPECT_FLOAT_EQ(stop.crew[man].place.x, px);
        const auto [ex, ey] = pixel_of(centre, 3.5f + c * px + s * pz, -1.0f - s * px + c * pz);
        const Cover cover = from_above(*setup.context, {items[man]}, centre);
        EXPECT_GT(cover.count, 8) << man;
        EXPECT_NEAR(cover.x, ex, 2.0f) << man;
        EXPECT_NEAR(cover.y, ey, 2.0f) << man;
    }
    // Drawing again reuses each man's posed model.
    std::vector<DrawItem> again;
    scene->add_items(again, wheels, 0);
    ASSERT_EQ(again.size(), 7u);
    EXPECT_EQ(again[2].gpu_model, items[2].gpu_model);
    EXPECT_EQ(again[6].gpu_model, items[6].gpu_model);
}

TEST_F(CrewGpu, ShadowsLieFlatAboveTheGroundWithTheirShiftCut) {
    auto scene = working_crew(*setup.context);
    scene->set_shadow_shift({3.0f, 0.0f, 4.0f}); // length 5 in the ground plane
    std::vector<DrawItem> items;
    std::vector<PitScene::Wheel> wheels;
    scene->add_items(items, wheels, 0);
    ASSERT_EQ(items.size(), 13u); // shadow and man for each, then the hoses
    for (std::size_t i = 0; i < 6; ++i) {
        const DrawItem& shadow = items[2 * i];
        EXPECT_EQ(shadow.gpu_model->source, scene->shadow_set().models[0].get()) << i;
        // The top of the box lands 0.01 (times the man's scale) above the ground, shifted
        // along (3, 4) by 1.5 per unit of model height.
        const Vec3 base = shadow.transform.transform_point({0.0f, 0.0f, 0.0f});
        const Vec3 top = shadow.transform.transform_point({0.0f, 1.8f, 0.0f});
        EXPECT_NEAR(base.y, 0.94f * 0.01f, 1e-6f) << i;
        EXPECT_NEAR(top.y, base.y, 1e-6f) << i;
        const float dx = top.x - base.x, dz = top.z - base.z;
        EXPECT_NEAR(std::hypot(dx, dz), 1.8f * 0.94f * 1.5f, 1e-4f) << i;
        EXPECT_NEAR(dx * 4.0f - dz * 3.0f, 0.0f, 1e-4f) << i;
        EXPECT_GT(dx, 0.0f) << i;
    }
    const Vec3 centre{3.5f, 0.0f, -1.0f};
    const Cover flat = from_above(*setup.context, {items[4]}, centre);
    EXPECT_GT(flat.count, 8);
}

TEST_F(CrewGpu, NothingIsDrawnBeforeThePitShot) {
    const Bytes set = man_set(false);
    PitScene scene(setup.context.get(), kelv::test::pit_file({gun_crew(), kelv::test::pit_camera_motions({0}), set, set}).bytes);
    scene.set_car(0, {});
    scene.reset();
    PitScene::Car far = standing(1);
    far.position = {50.0f, 0.0f, 50.0f}; // still far from the box: phase 4
    for (int i = 0; i < 3; ++i) {
        const std::vector<PitScene::Car> cars{i == 0 ? standing(0) : far};
        scene.step(cars, 0, 1.0f / 60.0f, {});
    }
    ASSERT_EQ(scene.stops()[0].camera_phase, 4);
    std::vector<DrawItem> items;
    std::vector<PitScene::Wheel> wheels;
    scene.add_items(items, wheels, 0);
    scene.add_items(items, wheels, 7);
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(wheels.empty());
}

TEST_F(CrewGpu, LicenseStaffStandAtTheirSpots) {
    const Bytes set = man_set(true);
    LicenseScene scene(setup.context.get(),
                       kelv::test::pit_file({kelv::test::license_staff_motions(), kelv::test::license_camera_motions(),
                                             set, set})
                           .bytes);
    const LicenseScene::Place waiting{20.0f, 0.0f, 5.0f, 0.3f};
    scene.start({{0.0f, 0.0f, 0.0f, 0.0f}, waiting}, {}, {});
    std::vector<DrawItem> items;
    scene.add_items(items);
    ASSERT_EQ(items.size(), 6u); // each man: the rigid model at "body", then the skinned one
    const Vec3 centre{20.0f, 0.0f, 5.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[2 * i].gpu_model, scene.staff_set().models[1].get());
        EXPECT_EQ(items[2 * i + 1].gpu_model->source, scene.staff_set().models[0].get());
        const Vec3 spot = scene.men()[i].position;
        const auto [ex, ey] = pixel_of(centre, spot.x, spot.z);
        for (std::size_t k : {2 * i, 2 * i + 1}) {
            const Cover cover = from_above(*setup.context, {items[k]}, centre);
            EXPECT_GT(cover.count, 8) << i;
            EXPECT_NEAR(cover.x, ex, 2.0f) << i;
            EXPECT_NEAR(cover.y, ey, 2.0f) << i;
        }
    }
    // With the shadow shift each man gets his shadow first.
    scene.set_shadow_shift({0.0f, 0.0f, 1.0f});
    items.clear();
    scene.add_items(items);
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[0].gpu_model, scene.shadow_set().models[1].get());
    EXPECT_EQ(items[1].gpu_model->source, scene.shadow_set().models[0].get());
    EXPECT_EQ(items[2].gpu_model, scene.staff_set().models[1].get());
    const Vec3 top = items[1].transform.transform_point({0.0f, 1.8f, 0.0f});
    EXPECT_NEAR(top.y, scene.men()[0].position.y + 0.94f * 0.01f, 1e-5f);
    // Each man turned by his heading times 1.0005072 and scaled by 0.94.
    for (std::size_t i = 0; i < 3; ++i) {
        const Mat4& m = items[4 * i + 3].transform;
        const double a = double(scene.men()[i].heading) * 1.0005072;
        EXPECT_NEAR(m[0], 0.94 * std::cos(a), 2e-6) << i;
        EXPECT_NEAR(m[8], 0.94 * std::sin(a), 2e-6) << i;
        EXPECT_NEAR(m[5], 0.94, 1e-6) << i;
    }
}

TEST_F(CrewGpu, LicenseShadowsLieOnTheirSlopedGround) {
    const Bytes set = man_set(false);
    LicenseScene scene(setup.context.get(),
                       kelv::test::pit_file({kelv::test::license_staff_motions(), kelv::test::license_camera_motions(),
                                             set, set})
                           .bytes);
    scene.set_shadow_shift({4.0f, 0.0f, 3.0f}); // length 5: cut to 1.5
    const Vec3 n{0.0f, 0.8f, 0.6f};
    scene.start({{0.0f, 0.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 5.0f, 0.3f}}, {},
                [&](float, float z, float& height, Vec3* normal) {
                    height = -0.75f * z; // the plane of normal n through the origin
                    if (normal) *normal = n;
                    return true;
                });
    std::vector<DrawItem> items;
    scene.add_items(items);
    ASSERT_EQ(items.size(), 6u); // shadow and man for each
    for (std::size_t i = 0; i < 3; ++i) {
        const Vec3 spot = scene.men()[i].position;
        EXPECT_FLOAT_EQ(spot.y, -0.75f * spot.z);
        const Mat4& shadow = items[2 * i].transform;
        const Vec3 base = shadow.transform_point({0.0f, 0.0f, 0.0f});
        const Vec3 top = shadow.transform_point({0.0f, 1.8f, 0.0f});
        EXPECT_NEAR(base.y, spot.y + 0.94f * 0.01f, 1e-5f) << i;
        const Vec3 d{top.x - base.x, top.y - base.y, top.z - base.z};
        // On the plane: no offset along its normal, and the ground shift cut to 1.5.
        EXPECT_NEAR(n.x * d.x + n.y * d.y + n.z * d.z, 0.0f, 1e-4f) << i;
        EXPECT_NEAR(std::hypot(d.x, d.z), 1.8f * 0.94f * 1.5f, 1e-4f) << i;
        EXPECT_NEAR(d.x * 3.0f - d.z * 4.0f, 0.0f, 1e-4f) << i;
    }
}

} // namespace
