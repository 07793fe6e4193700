// The race world's drawing helpers without a GPU: the chassis size rule, the icon scale and
// turn, the mirror's angle, the icon canvas's corners, and a built world's depth, paint chip,
// size and its draws that have nothing to draw on.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kelv {
namespace {

std::vector<std::uint8_t> chassis_row(std::size_t size, std::uint16_t length, std::uint16_t height) {
    std::vector<std::uint8_t> row(size, 0);
    if (size >= 10) std::memcpy(row.data() + 8, &length, 2);
    if (size >= 12) std::memcpy(row.data() + 10, &height, 2);
    return row;
}

TEST(ChassisSize, RowValuesInMetresElseTheDefaults) {
    struct Case {
        std::size_t size;
        std::uint16_t length, height;
        float want_length, want_height;
    };
    const Case cases[] = {
        {12, 4300, 1250, 4.3f, 1.25f}, {40, 4300, 1250, 4.3f, 1.25f}, {12, 4300, 0, 4.4f, 1.35f},
        {12, 0, 1250, 4.4f, 1.35f},    {11, 4300, 1250, 4.4f, 1.35f}, {0, 0, 0, 4.4f, 1.35f},
        {12, 65535, 1, 65.535f, 0.001f},
    };
    for (const Case& c : cases) {
        const auto [l, h] = chassis_size(chassis_row(c.size, c.length, c.height));
        EXPECT_FLOAT_EQ(l, c.want_length) << c.size << " " << c.length << " " << c.height;
        EXPECT_FLOAT_EQ(h, c.want_height) << c.size << " " << c.length << " " << c.height;
    }
}

TEST(IconPlacement, OrdinaryScaleFitsTheBoxByTheLongerSide) {
    // A 4.4 by 1.35 car: ratio above 2, fitted by its length.
    EXPECT_FLOAT_EQ(icon_scale(4.4f, 1.35f), 64.0f / 4.4f * 0.85f * 0.085f);
    // A tall car (ratio below 2) fits by its height.
    EXPECT_FLOAT_EQ(icon_scale(3.0f, 2.0f), 32.0f / 2.0f * 0.85f * 0.085f);
    // Exactly 2 takes the length.
    EXPECT_FLOAT_EQ(icon_scale(4.0f, 2.0f), 64.0f / 4.0f * 0.85f * 0.085f);
}

TEST(IconPlacement, CurrentIconTurn) {
    // g = e^2 + f^2 not above 4.5511117: 158 degrees.
    EXPECT_EQ(current_icon_turn(2.0f, 0.5f), 158.0f); // e 1, f 0.625: g 1.39
    EXPECT_EQ(current_icon_turn(0.0f, 0.0f), 158.0f);
    // A plain form of the formula for a 4.4 m car of front half track 0.75.
    const float e = 2.2f, f = (0.75f * 2.0f + 0.25f) / 2.0f, g = e * e + f * f;
    const float e2 = e * std::sqrt(g - 4.5511117f);
    float h = (f * 2.1333334f + e2) / g;
    if (std::fabs(h) > 1.0f) h = (f * 2.1333334f - e2) / g;
    const float want = std::min((180.0f - std::acos(std::clamp(h, -1.0f, 1.0f)) * 180.0f / 3.14159265f) * 1.05f, 158.0f);
    EXPECT_FLOAT_EQ(current_icon_turn(4.4f, 0.75f), want);
    EXPECT_LT(want, 158.0f);
    EXPECT_GT(want, 0.0f);
    // NaN sizes take the limit's branch and give 158.
    EXPECT_EQ(current_icon_turn(std::numeric_limits<float>::quiet_NaN(), 0.75f), 158.0f);
}

TEST(MirrorAngle, TangentOfTheNarrowedFieldOverTheZoom) {
    const float fov = 1.2f;
    EXPECT_FLOAT_EQ(mirror_tangent(fov, 1.0f), 0.75f * std::tan(0.6f));
    EXPECT_FLOAT_EQ(mirror_tangent(fov, 1.3f), 0.75f * std::tan(0.6f) / 1.3f);
}

TEST(IconCanvas, DesignCornersLandOnTheCanvasCorners) {
    const torv::render::Mat4 p = icon_projection();
    // Icon space: design x times 0.085, y times -0.085, at depth -20 with the eye at z 100.
    const auto ndc = [&](float x, float y) { return p.transform_point({x * 0.085f, y * -0.085f, -20.0f}); };
    const auto top_left = ndc(0, 0), bottom_right = ndc(640, 480);
    EXPECT_NEAR(top_left.x, -1.0f, 1e-5f);
    EXPECT_NEAR(top_left.y, 1.0f, 1e-5f);
    EXPECT_NEAR(bottom_right.x, 1.0f, 1e-5f);
    EXPECT_NEAR(bottom_right.y, -1.0f, 1e-5f);
    // Depth stays inside 0..1 over the icon space's slab.
    for (float z : {-20.0f, -1.0f, -40.0f}) {
        const float d = p.transform_point({0, 0, z}).z;
        EXPECT_GE(d, 0.0f);
        EXPECT_LE(d, 1.1f);
    }
}

using WorldApp = test::DiscApp;

test::RaceDiscSpec two_cars() {
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m2"}};
    return spec;
}

TEST(RaceWorldDraw, NearestDepthIsTheClosestBoxCornerInFrontOfTheCamera) {
    WorldApp w(two_cars());
    WorldSetup setup = test::world_setup(2);
    setup.entries[1].car = "b";
    RaceWorld world(kelv::world_sources(w.app), setup);
    ASSERT_EQ(world.cars.size(), 2u);
    race::CarState state;
    state.position = {0, 0, -10};
    race::ViewPose pose;
    race::set_view(pose, {0.0f, 0.0f, 0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    const race::CarVisual& visual = *world.cars[0];
    // The camera at the origin looks along -z: a point's depth is minus its world z.
    const torv::render::Mat4 body = visual.body_matrix(state);
    float want = 1e9f;
    for (int c = 0; c < 8; ++c) {
        const torv::render::Vec3 p{visual.box[(c & 1) ? 3 : 0], visual.box[(c & 2) ? 4 : 1], visual.box[(c & 4) ? 5 : 2]};
        want = std::min(want, -body.transform_point(p).z);
    }
    EXPECT_FLOAT_EQ(world.nearest_depth(0, state, pose.view), want);
    EXPECT_GT(world.nearest_depth(0, state, pose.view), 5.0f);
    EXPECT_LT(world.nearest_depth(0, state, pose.view), 10.0f);
    // Past the cars: 0.
    EXPECT_EQ(world.nearest_depth(2, state, pose.view), 0.0f);
    EXPECT_EQ(world.nearest_depth(SIZE_MAX, state, pose.view), 0.0f);
}

TEST(RaceWorldDraw, PaintChipAndSizeGuardTheirIndices) {
    WorldApp w(two_cars());
    RaceWorld world(kelv::world_sources(w.app), test::world_setup(2));
    EXPECT_EQ(world.paint_chip(2), (std::array<std::uint32_t, 4>{}));
    EXPECT_EQ(world.paint_chip(SIZE_MAX), (std::array<std::uint32_t, 4>{}));
    EXPECT_EQ(world.paint_chip(0), race::paint_chip(*w.app.db(), "a", 0));
    // No chassis table on this disc (and a rail race without a session): the defaults.
    for (std::size_t car : {std::size_t{0}, std::size_t{1}, std::size_t{2}, SIZE_MAX})
        EXPECT_EQ(world.car_size(car), (std::pair<float, float>{4.4f, 1.35f})) << car;
}

TEST(RaceWorldDraw, WithoutAGpuNothingIsDrawnAndTheMirrorBuildsNoItems) {
    WorldApp w(two_cars());
    RaceWorld world(kelv::world_sources(w.app), test::world_setup(2));
    ASSERT_EQ(w.app.gpu(), nullptr);
    torv::Ui ui(nullptr);
    std::vector<race::CarState> states(2);
    race::ViewPose pose;
    const RaceWorld::Icon icons[] = {{0, 100, 100, 1.0f, true}, {1, 200, 100, 0.4f, false}, {9, 0, 0, 1, false}};
    world.draw_icons(ui, {0, 0, 640, 480}, icons);
    world.draw_icons(ui, {0, 0, 640, 480}, {});
    EXPECT_TRUE(world.impl->icon_items.empty());
    world.render_mirror(ui, {0, 0, 259, 63}, states, pose, 0, -1, 1.3f, 58.0f);
    world.render_mirror(ui, {0, 0, 259, 0}, states, pose, 0, -1, 1.3f, 58.0f);
    EXPECT_TRUE(world.impl->mirror_items.empty());
    EXPECT_EQ(world.impl->mirror_views[0], nullptr);
    EXPECT_EQ(world.impl->model_view, nullptr);
}

} // namespace
} // namespace kelv
