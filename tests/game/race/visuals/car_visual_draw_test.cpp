// The car visual's draw items without a GPU: level choice, the driver's distance, the items'
// order and flags, the loose wheel and the road mirror. Models are record-only stand-ins, told
// apart by address.

#include "game/race/visuals/car_light.h"
#include "game/race/visuals/car_visual.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelv::race {
namespace {

using torv::render::DrawItem;
using torv::render::GpuModel;
using torv::render::Mat4;
using torv::render::Vec3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<CarVisual> car() {
    test::CarParts parts;
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2});
    auto visual = CarVisual::make_unuploaded(nullptr, test::car_of(parts), {}, CarSpec{}, {}, "D");
    visual->upload(); // no context: every slot stays empty
    return visual;
}

std::unique_ptr<GpuModel> stand_in() { return std::make_unique<GpuModel>(std::vector<torv::render::MeshInfo>{}); }

// Every slot of the four wheels filled; the body of both lamp states and the wing too.
void fill(CarVisual& v) {
    for (auto& b : v.bodies) b = stand_in();
    for (std::size_t w = 0; w < 4; ++w) {
        v.brakes[w] = stand_in();
        v.brake_glows[w] = stand_in();
        v.wheels[w][0] = stand_in();
        v.wheels[w][1] = stand_in();
    }
    v.wing = stand_in();
    v.levels = 4;
    v.present = {true, true, true, true};
}

// A car standing level at the origin: wheel centres a tyre radius above y = 0, the body
// position taken as given.
CarState standing(const CarSpec& spec) {
    CarState s;
    s.flags = 1;
    const float x = 0.75f, z = 1.3f;
    const float r = spec.front_tyre_radius;
    s.wheels[0].position = {-x, r, -z};
    s.wheels[1].position = {x, r, -z};
    s.wheels[2].position = {-x, r, z};
    s.wheels[3].position = {x, r, z};
    return s;
}

TEST(CarLevels, ShownLevelSearchesUpThenDown) {
    const bool tftf[4] = {true, false, true, false};
    const bool tfff[4] = {true, false, false, false};
    const bool none[4] = {false, false, false, false};
    const bool tftt[4] = {true, false, true, true};
    const struct { const char* name; int wanted, count; const bool* present; int limit, want; } cases[] = {
        {"up_to_next_present", 1, 4, tftf, 4, 2},
        {"down_when_none_above", 2, 4, tfff, 4, 0},
        {"none_gives_clamped_wish", 7, 4, none, 4, 3},
        {"negative_clamped_to_zero", -3, 4, none, 4, 0},
        {"one_level_always_zero", 3, 1, tftf, 4, 0},
        {"wish_clamped_before_search", 9, 3, tfff, 4, 0},
        {"limit_cuts_search", 1, 4, tfff, 1, 0},
        {"limit_hides_levels_above", 3, 4, tftt, 2, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_level(c.wanted, c.count, c.present, c.limit), c.want) << c.name;
}

TEST(CarLevels, DistanceWithoutSelectAndProjectedSizeWithOne) {
    auto v = car();
    v->levels = 4;
    v->present = {true, true, true, true};
    CarState s;
    s.flags = 1;
    const CarVisual::LodView view{{0, 0, 1}, 400};
    // No level select: the view is ignored, 30 units is the edge.
    v->lod_size = 0;
    EXPECT_EQ(v->level(s, {0, 0, -29.9f}, &view), 0);
    EXPECT_EQ(v->level(s, {0, 0, -30}, &view), 1);
    EXPECT_EQ(v->level(s, {kNaN, 0, 0}, nullptr), 1);
    // With one: size = 1 x scale / 2.
    v->lod_size = 1;
    const Vec3 eye{0, 0, -2};
    EXPECT_EQ(v->level(s, eye, &view), 1);                          // exactly 200
    EXPECT_EQ(v->level(s, eye, nullptr), 0);                        // no view: distance 2
    const CarVisual::LodView sixty_six{{0, 0, 1}, 132};
    EXPECT_EQ(v->level(s, eye, &sixty_six), 2);                     // exactly 66
    const CarVisual::LodView just_above{{0, 0, 1}, 132.01f};
    EXPECT_EQ(v->level(s, eye, &just_above), 1);
    const CarVisual::LodView unscaled{{0, 0, 1}, 0};
    EXPECT_EQ(v->level(s, eye, &unscaled), 2);
    // The centre is placed by the body matrix: moved 1 nearer the eye, the size grows to 400.
    v->lod_centre = {0, 0, 1};
    EXPECT_EQ(v->level(s, eye, &sixty_six), 1);
    // Missing levels are skipped.
    v->lod_centre = {};
    v->present = {true, false, false, true};
    EXPECT_EQ(v->level(s, eye, &view), 3);
}

TEST(CarLevels, DriverShowsTo68Point7OrScaleOver10Point5) {
    auto v = car();
    CarState s;
    EXPECT_TRUE(v->driver_shows(s, {0, 0, 68.68f}, nullptr));
    EXPECT_FALSE(v->driver_shows(s, {0, 0, 68.71f}, nullptr));
    const CarVisual::LodView view{{0, 0, 1}, 105};
    EXPECT_TRUE(v->driver_shows(s, {0, 0, -10}, &view));
    EXPECT_FALSE(v->driver_shows(s, {0, 0, -10.01f}, &view));
    // Depth along the view, not distance: far to the side still shows.
    EXPECT_TRUE(v->driver_shows(s, {500, 0, -5}, &view));
    // Behind the eye the depth is raised to 1e-4.
    EXPECT_TRUE(v->driver_shows(s, {0, 0, 5}, &view));
    const CarVisual::LodView unscaled{{0, 0, 1}, -1};
    EXPECT_FALSE(v->driver_shows(s, {500, 0, -5}, &unscaled));
}

TEST(CarItems, OrderFlagsAndLevels) {
    auto v = car();
    fill(*v);
    v->glow_scale = 2;
    v->wing_levels = 1;
    v->wheels_in_body = true;
    CarState s = standing(v->spec());
    for (auto& w : s.wheels) w.brake_heat = 0.5f;
    s.wheels[3].spin_rate = 6; // turns past 5 degrees in 1/60 s
    std::vector<DrawItem> items;
    v->add_items(items, s, {0, 0, -5}, 1.0f / 60, nullptr, true, nullptr);

    ASSERT_EQ(items.size(), 2u + 4 * 3);
    EXPECT_EQ(items[0].gpu_model, v->wing.get());
    EXPECT_EQ(items[1].gpu_model, v->bodies[0].get());
    for (std::size_t w = 0; w < 4; ++w) {
        const DrawItem& brake = items[2 + 3 * w];
        const DrawItem& glow = items[3 + 3 * w];
        const DrawItem& wheel = items[4 + 3 * w];
        EXPECT_EQ(brake.gpu_model, v->brakes[w].get()) << w;
        EXPECT_EQ(glow.gpu_model, v->brake_glows[w].get()) << w;
        EXPECT_EQ(glow.opacity, 0.5f) << w; // 0.5 squared times 2
        EXPECT_EQ(brake.opacity, 1.0f) << w;
        EXPECT_EQ(wheel.gpu_model, v->wheels[w][w == 3 ? 1 : 0].get()) << w;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].drop_far, i < 2 ? 1 : 0) << i;
        EXPECT_EQ(items[i].lod, 0) << i;
        EXPECT_EQ(items[i].no_fog, 0) << i;
        EXPECT_EQ(items[i].group, 0) << i;
    }

    // The tail lamps pick the other body; any non-zero byte counts as lit.
    s.braking = 7;
    items.clear();
    v->add_items(items, s, {0, 0, -5}, 1.0f / 60, nullptr, true, nullptr);
    EXPECT_EQ(items[1].gpu_model, v->bodies[1].get());

    // Beyond 30 units: level 1 everywhere; the wing keeps to its one level.
    items.clear();
    s.braking = 0;
    v->add_items(items, s, {0, 0, -40}, 1.0f / 60, nullptr, true, nullptr);
    ASSERT_EQ(items.size(), 14u);
    EXPECT_EQ(items[0].lod, 0);
    for (std::size_t i = 1; i < items.size(); ++i) EXPECT_EQ(items[i].lod, 1) << i;
}

TEST(CarItems, FarLevelsDropWheelsInTheBodyAndCapWheelsAtOne) {
    auto v = car();
    fill(*v);
    v->wing.reset();
    v->levels = 4;
    v->lod_size = 1;
    const CarVisual::LodView tiny{{0, 0, 1}, 1}; // size far below 66: level 2
    CarState s = standing(v->spec());
    std::vector<DrawItem> items;
    v->wheels_in_body = true;
    v->add_items(items, s, {0, 0, -5}, 1.0f / 60, &tiny, true, nullptr);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].lod, 2);

    items.clear();
    v->present = {true, true, false, true};
    v->wheels_in_body = false;
    v->add_items(items, s, {0, 0, -5}, 1.0f / 60, &tiny, true, nullptr);
    ASSERT_EQ(items.size(), 9u); // no glow without a glow scale
    EXPECT_EQ(items[0].lod, 3);
    for (std::size_t w = 0; w < 4; ++w) {
        EXPECT_EQ(items[1 + 2 * w].lod, 3) << w; // brake at the body's level
        EXPECT_EQ(items[2 + 2 * w].lod, 1) << w; // wheel at most level 1
    }
}

TEST(CarItems, WithoutWheelsKeepsBrakesAndGlows) {
    auto v = car();
    fill(*v);
    v->glow_scale = 1;
    CarState s = standing(v->spec());
    s.wheels[2].brake_heat = 0.4f;
    std::vector<DrawItem> items;
    v->add_items(items, s, {0, 0, -5}, 1.0f / 60, nullptr, false, nullptr);
    // Wing, body, four brakes, one glow.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[5].gpu_model, v->brake_glows[2].get());
    EXPECT_FLOAT_EQ(items[5].opacity, 0.16f);
    for (const auto& item : items)
        for (std::size_t w = 0; w < 4; ++w) {
            EXPECT_NE(item.gpu_model, v->wheels[w][0].get());
            EXPECT_NE(item.gpu_model, v->wheels[w][1].get());
        }
}

TEST(CarItems, NoBodyMeansNoWheelsMissingTurningModelFallsBack) {
    auto v = car();
    fill(*v);
    v->bodies[0].reset();
    v->wheels[1][1].reset();
    CarState s = standing(v->spec());
    s.wheels[1].spin_rate = -100;
    std::vector<DrawItem> items;
    v->add_items(items, s, {0, 0, -5}, 1.0f / 60, nullptr, true, nullptr);
    ASSERT_EQ(items.size(), 1u + 4 * 2);
    EXPECT_EQ(items[1 + 2 + 1].gpu_model, v->wheels[1][0].get());
    // A frame time of 0 always shows still wheels.
    items.clear();
    s.wheels[0].spin_rate = 100;
    v->add_items(items, s, {0, 0, -5}, 0, nullptr, true, nullptr);
    EXPECT_EQ(items[2].gpu_model, v->wheels[0][0].get());
}

TEST(CarItems, RightWheelsTurnHalfRoundLooseWheelsNever) {
    auto v = car();
    fill(*v);
    v->wing.reset();
    v->brakes = {};
    v->brake_glows = {};
    CarState s = standing(v->spec());
    std::vector<DrawItem> items;
    v->add_items(items, s, {0, 0, -5}, 1.0f / 60, nullptr, true, nullptr);
    ASSERT_EQ(items.size(), 5u);
    const float rim = v->spec().front_rim_radius;
    // Column 0 of a wheel's matrix is its x axis scaled by the rim radius: -x for a right wheel.
    EXPECT_NEAR(items[1].transform[0], rim, 1e-6f);
    EXPECT_NEAR(items[1].transform[10], -rim, 1e-6f);
    EXPECT_NEAR(items[2].transform[0], -rim, 1e-6f);
    EXPECT_NEAR(items[2].transform[10], rim, 1e-6f);

    Mat4 place;
    place[12] = 10;
    for (int wheel : {1, 3, 5}) {
        items.clear();
        v->add_loose_wheel(items, wheel, place);
        ASSERT_EQ(items.size(), 1u);
        const bool front = (wheel & 2) == 0;
        const float r = front ? v->spec().front_rim_radius : v->spec().rear_rim_radius;
        const float width = front ? v->spec().front_tyre_width : v->spec().rear_tyre_width;
        EXPECT_EQ(items[0].gpu_model, v->wheels[static_cast<std::size_t>(wheel & 3)][0].get());
        EXPECT_NEAR(items[0].transform[0], r, 1e-6f) << wheel;
        EXPECT_NEAR(items[0].transform[10], r, 1e-6f) << wheel; // not turned round
        EXPECT_NEAR(items[0].transform[12], 10 - 0.5f * width, 1e-6f) << wheel;
        EXPECT_EQ(items[0].lod, 0);
        EXPECT_EQ(items[0].drop_far, 0);
    }
    v->wheels[2][0].reset();
    items.clear();
    v->add_loose_wheel(items, 2, place);
    EXPECT_TRUE(items.empty());
}

TEST(CarMirror, ALevelRoadMirrorsAboutTheContactHeight) {
    auto v = car();
    CarState s = standing(v->spec());
    for (auto& w : s.wheels) w.position[1] += 3; // the road at y = 3
    Mat4 r;
    ASSERT_TRUE(v->road_mirror(s, r));
    const Vec3 p = r.transform_point({2, 4, -1}); // 1 above the road
    EXPECT_NEAR(p.x, 2, 1e-5f);
    EXPECT_NEAR(p.y, 2, 1e-5f);
    EXPECT_NEAR(p.z, -1, 1e-5f);

    // Through add_mirror_items every item's transform is mirrored.
    fill(*v);
    v->wing.reset();
    s.position = {0, 4, 0};
    std::vector<DrawItem> plain, mirrored(1);
    v->add_items(plain, s, {0, 0, -5}, 1.0f / 60, nullptr, true, nullptr);
    ASSERT_TRUE(v->add_mirror_items(mirrored, s, {0, 0, -5}, nullptr));
    ASSERT_EQ(mirrored.size(), plain.size() + 1);
    EXPECT_EQ(mirrored[0].transform.m, Mat4{}.m); // items before are left alone
    EXPECT_NEAR(mirrored[1].transform[13], 2, 1e-5f);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const Vec3 a = (r * plain[i].transform).transform_point({0.5f, 0.25f, 1});
        const Vec3 b = mirrored[i + 1].transform.transform_point({0.5f, 0.25f, 1});
        EXPECT_NEAR(a.y, b.y, 1e-5f) << i;
        EXPECT_NEAR(a.x, b.x, 1e-5f) << i;
    }
}

TEST(CarMirror, DegenerateWheelLayoutsGiveNoMirror) {
    auto v = car();
    fill(*v);
    const auto layouts = [&] {
        std::vector<std::pair<const char*, CarState>> out;
        CarState same = standing(v->spec());
        for (auto& w : same.wheels) w.position = {1, 1, 1};
        out.emplace_back("coinciding_wheels", same);
        CarState steep = standing(v->spec());
        for (auto& w : steep.wheels) std::swap(w.position[1], w.position[2]); // road stood up
        out.emplace_back("wall", steep);
        CarState upside = standing(v->spec());
        for (auto& w : upside.wheels) w.position[0] = -w.position[0]; // normal points down
        out.emplace_back("upside_down", upside);
        CarState nan = standing(v->spec());
        nan.wheels[2].position[0] = kNaN;
        out.emplace_back("nan_wheel", nan);
        CarState bad_up = standing(v->spec());
        bad_up.up = {kNaN, std::numeric_limits<float>::infinity(), 0};
        out.emplace_back("bad_up_axis", bad_up);
        return out;
    }();
    for (const auto& [name, state] : layouts) {
        Mat4 r;
        r[3] = 42;
        EXPECT_FALSE(v->road_mirror(state, r)) << name;
        EXPECT_EQ(r[3], 42) << name;
        std::vector<DrawItem> items;
        EXPECT_FALSE(v->add_mirror_items(items, state, {0, 0, 0}, nullptr)) << name;
        EXPECT_TRUE(items.empty()) << name;
    }
}

TEST(CarItems, BadStatesDrawWithoutCrashing) {
    auto v = car();
    fill(*v);
    v->levels = 4;
    v->lod_size = 2;
    const float bad[] = {kNaN, std::numeric_limits<float>::infinity(), 0};
    for (float f : bad) {
        CarState s;
        s.position = {f, f, f};
        s.side = {f, 0, 0};
        s.up = {0, f, 0};
        s.forward = {0, 0, f};
        for (auto& w : s.wheels) {
            w.position = {f, f, f};
            w.spin_rate = f;
            w.brake_heat = f;
            w.steer = f;
        }
        const CarVisual::LodView view{{f, f, f}, f};
        std::vector<DrawItem> items;
        v->add_items(items, s, {0, 0, 0}, 1.0f / 60, &view, true, nullptr);
        v->add_items(items, s, {0, 0, 0}, 1.0f / 60, nullptr, true, nullptr);
        EXPECT_LE(items.size(), 2u * 14) << f;
    }
}

} // namespace
} // namespace kelv::race

namespace kelv::race {
namespace {

TEST(CarItemsEarlierGame, BrakesOnTheOuterSideGlowsBrightAndUnfogged) {
    auto v = car();
    fill(*v);
    v->wing.reset();
    v->vx3 = true;
    v->glow_scale = 2;
    CarState s = standing(v->spec());
    for (auto& w : s.wheels) {
        w.brake_heat = 0.5f;
        w.spin_angle = 0.5f;
    }
    v->levels = 1;
    std::vector<DrawItem> items;
    // The eye off to the left: left wheels show their brakes, right wheels only glows.
    v->add_items(items, s, {-6, 0.3f, 0}, 1.0f / 60, nullptr, true, nullptr);
    // Body; wheel 0 brake, glow, wheel; wheel 1 glow, wheel; wheel 2 brake, glow, wheel; wheel 3 glow, wheel.
    ASSERT_EQ(items.size(), 11u);
    const DrawItem& brake = items[1];
    const DrawItem& glow = items[2];
    EXPECT_EQ(brake.gpu_model, v->brakes[0].get());
    EXPECT_EQ(brake.group, 1);
    EXPECT_EQ(brake.lod, 0);
    EXPECT_EQ(glow.gpu_model, v->brake_glows[0].get());
    EXPECT_EQ(glow.brightness, 0.5f);
    EXPECT_EQ(glow.opacity, 1.0f);
    EXPECT_EQ(glow.no_fog, 1);
    EXPECT_EQ(items[4].gpu_model, v->brake_glows[1].get());
    EXPECT_EQ(items[6].gpu_model, v->brakes[2].get());
    EXPECT_EQ(items[9].gpu_model, v->brake_glows[3].get());
    // The glow turns with the wheel about x; the brake does not.
    EXPECT_NEAR(glow.transform[5], std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(glow.transform[6], std::sin(0.5f), 1e-6f);
    EXPECT_EQ(brake.transform[5], 1.0f);
}

TEST(CarItemsEarlierGame, SmallWheelsShowNoBrakesTheSideDecidesTheRest) {
    auto v = car();
    CarState s = standing(v->spec());
    bool outer = true;
    // No view: only the side decides.
    EXPECT_TRUE(v->vx3_brakes_shown(s, 1, {6, 0, 0}, nullptr, outer));
    EXPECT_TRUE(outer);
    EXPECT_TRUE(v->vx3_brakes_shown(s, 0, {6, 0, 0}, nullptr, outer));
    EXPECT_FALSE(outer);
    // A view 10 units away: size = s x 0.0023437499 x sqrt(0.31^2 + 0.1^2) / 10; about 0.0763 at s = 1000.
    const CarVisual::LodView near_view{{-1, 0, 0}, 1000};
    const CarVisual::LodView small_view{{-1, 0, 0}, 300};
    const Vec3 eye{0.75f + 10, 0.31f, -1.3f};
    outer = false;
    EXPECT_TRUE(v->vx3_brakes_shown(s, 1, eye, &near_view, outer));
    EXPECT_TRUE(outer);
    outer = true;
    EXPECT_FALSE(v->vx3_brakes_shown(s, 0, eye, &small_view, outer));
    EXPECT_TRUE(outer); // left as it was
    // Behind the eye the size test is skipped.
    const CarVisual::LodView behind{{1, 0, 0}, 1};
    EXPECT_TRUE(v->vx3_brakes_shown(s, 0, eye, &behind, outer));
    EXPECT_FALSE(outer);
}

} // namespace
} // namespace kelv::race

namespace kelv::race {
namespace {

TEST(CarItemsDriver, BetweenWingAndBodyWhileNearAndStillSkeletonsByIndex) {
    auto v = car();
    fill(*v);
    DriverModels::Pending pending;
    const auto set = test::with_driver_sizes(
        test::with_symbols(test::box_model_set({-0.2f, 0, -0.2f}, {0.2f, 0.8f, 0.2f}), {{"PELVIS", 0}}));
    DriverModels models(nullptr, set, "driver", &pending);
    ASSERT_EQ(pending.size(), 1u);
    *pending[0].first = stand_in();
    v->drivers.push_back(std::make_unique<DriverFigure>(models));
    v->drivers.push_back(std::make_unique<DriverFigure>(models));
    CarState s = standing(v->spec());
    std::vector<DrawItem> items;
    v->add_items(items, s, {0, 0, -60}, 1.0f / 60, nullptr, false, nullptr);
    ASSERT_EQ(items.size(), 4u + 4);
    EXPECT_EQ(items[0].gpu_model, v->wing.get());
    EXPECT_EQ(items[1].gpu_model, models.gpu_models()[0].get());
    EXPECT_EQ(items[2].gpu_model, models.gpu_models()[0].get());
    EXPECT_EQ(items[3].gpu_model, v->bodies[0].get());
    EXPECT_EQ(items[1].transform.m, v->body_matrix(s).m);
    items.clear();
    v->add_items(items, s, {0, 0, -70}, 1.0f / 60, nullptr, false, nullptr);
    EXPECT_EQ(items[1].gpu_model, v->bodies[0].get());

    posture::Skeleton skeleton;
    skeleton.bones.resize(3);
    v->set_still_skeleton(1, skeleton);
    EXPECT_EQ(v->drivers[1]->skeleton().bones.size(), 3u);
    EXPECT_NE(v->drivers[0]->skeleton().bones.size(), 3u);
    v->set_still_skeleton(2, skeleton); // past the figures: nothing
    v->set_still_skeleton(static_cast<std::size_t>(-1), skeleton);
}

} // namespace
} // namespace kelv::race

namespace kelv::race {
namespace {

TEST(CarShadowSettings, StartAsHalfOpacityFullCastAndGiveTheirDirection) {
    const CarVisual::Shadow fresh;
    EXPECT_FALSE(fresh.on);
    EXPECT_EQ(fresh.colour, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(fresh.strength, 0.5f);
    EXPECT_EQ(fresh.factor, 1.0f);
    EXPECT_EQ(fresh.under, 0.0f);
    EXPECT_EQ(fresh.direction, (std::array<float, 3>{0, 0, 0}));
    auto v = car();
    CarVisual::Shadow shadow;
    shadow.on = true;
    shadow.direction = {0.5f, 0, -0.25f};
    v->set_shadow(shadow);
    EXPECT_EQ(v->slant, shadow.direction);
    EXPECT_EQ(v->shadow(), shadow);
}

} // namespace
} // namespace kelv::race

namespace kelv::race {
namespace {

// A car whose body model set holds four models: models 1 to 3 are its shadow sources.
std::unique_ptr<CarVisual> shadowed(const CarSpec& spec = {}) {
    auto visual = CarVisual::make_unuploaded(nullptr, test::shadowed_box_car(), {}, spec, {}, "S");
    visual->upload();
    return visual;
}

CarVisual::Shadow shadow_on(float under = 0.5f) {
    CarVisual::Shadow s;
    s.on = true;
    s.under = under;
    return s;
}

Vec3 at(const DrawItem& item, Vec3 p) { return item.transform.transform_point(p); }

TEST(CarShadowModels, FlatShadowsTakeKAndScaledAlphaTheUnderShadowKeepsItsColour) {
    torv::scene::Model source;
    torv::scene::Mesh mesh;
    torv::scene::Vertex a, b;
    a.color = 0x80102030u;
    b.color = 0xFF405060u;
    mesh.vertices = {a, b};
    torv::scene::Primitive prim;
    prim.flags = 0xFF85u;
    mesh.primitives = {prim, prim};
    source.meshes.push_back(mesh);
    CarVisual::Shadow settings;
    settings.colour = {0.5f, 1.5f, -1.0f}; // 127, 255 (clamped), 0 (clamped)
    settings.strength = 0.5f;
    settings.factor = 0.5f;
    settings.under = 2.0f;
    const std::uint32_t k = 127u | 255u << 8;
    const struct { int i; std::uint32_t first, second, flags; } cases[] = {
        {0, k | 32u << 24, k | 63u << 24, 0xFFE9u},           // alpha x 0.25
        {1, k | 64u << 24, k | 127u << 24, 0xFFE9u},          // alpha x 0.5
        {2, 0xFF102030u, 0xFF405060u, 0xFFEAu},               // alpha x 2, clamped at 255
    };
    for (const auto& c : cases) {
        const torv::scene::Model m = CarVisual::shadow_model(source, c.i, settings);
        ASSERT_EQ(m.meshes.size(), 1u);
        EXPECT_EQ(m.meshes[0].vertices[0].color, c.first) << c.i;
        EXPECT_EQ(m.meshes[0].vertices[1].color, c.second) << c.i;
        for (const auto& p : m.meshes[0].primitives) EXPECT_EQ(p.flags, c.flags) << c.i;
    }
    // Numbers that are not numbers give channel and alpha 0.
    settings.colour = {kNaN, 1, 0};
    settings.strength = kNaN;
    const torv::scene::Model m = CarVisual::shadow_model(source, 1, settings);
    EXPECT_EQ(m.meshes[0].vertices[0].color, 255u << 8);
}

TEST(CarShadowModels, OffEmptiesAllUnderZeroLeavesShadowTwoOut) {
    auto v = shadowed();
    ASSERT_FALSE(v->shadow_sources[2].meshes.empty());
    v->set_shadow(shadow_on());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(v->shadow_built(i)) << i;
    v->set_shadow(shadow_on(0));
    EXPECT_TRUE(v->shadow_built(0));
    EXPECT_TRUE(v->shadow_built(1));
    EXPECT_FALSE(v->shadow_built(2));
    v->set_shadow(shadow_on(kNaN));
    EXPECT_FALSE(v->shadow_built(2));
    // The old models are released.
    for (auto& slot : v->shadows) slot = stand_in();
    CarVisual::Shadow off = shadow_on();
    off.on = false;
    v->set_shadow(off);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(v->shadow_built(i)) << i;
        EXPECT_EQ(v->shadows[static_cast<std::size_t>(i)], nullptr) << i;
    }
    std::vector<DrawItem> items;
    v->add_shadow_items(items, standing(v->spec()), nullptr);
    EXPECT_TRUE(items.empty());
    // A car whose model set has one model has no shadow sources, so no shadows.
    auto plain = car();
    plain->set_shadow(shadow_on());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(plain->shadow_built(i)) << i;
    plain->add_shadow_items(items, standing(plain->spec()), nullptr);
    EXPECT_TRUE(items.empty());
}

TEST(CarShadowItems, WithoutALightOneCastAlongTheDirectionThenFlatAndUnder) {
    CarSpec spec;
    spec.front_ride_height = 0.1f;
    spec.rear_ride_height = 0.2f; // h = 0.15
    auto v = shadowed(spec);
    CarVisual::Shadow s = shadow_on();
    s.direction = {0.5f, 0, -0.25f};
    v->set_shadow(s);
    std::vector<DrawItem> items;
    v->add_shadow_items(items, standing(spec), nullptr);
    ASSERT_EQ(items.size(), 3u);
    for (const DrawItem& item : items) {
        EXPECT_EQ(item.lod, 0);
        EXPECT_EQ(item.drop_far, 0);
        EXPECT_EQ(item.opacity, 1.0f);
    }
    // The car faces -z on a level road at y = 0: the ground frame is the world's, 0.02 up.
    const Vec3 low = at(items[0], {0.3f, 0, 0.2f});
    EXPECT_NEAR(low.x, 0.3f + 0.5f * 0.15f, 1e-6f);
    EXPECT_NEAR(low.y, 0.02f, 1e-6f);
    EXPECT_NEAR(low.z, 0.2f - 0.25f * 0.15f, 1e-6f);
    const Vec3 high = at(items[0], {0.3f, 1, 0.2f});
    EXPECT_NEAR(high.x, 0.3f + 0.5f * 1.15f, 1e-6f);
    EXPECT_NEAR(high.y, 0.02f, 1e-6f);
    EXPECT_NEAR(high.z, 0.2f - 0.25f * 1.15f, 1e-6f);
    for (std::size_t k : {1u, 2u}) {
        const Vec3 p = at(items[k], {0.3f, 0.7f, 0.2f});
        EXPECT_NEAR(p.x, 0.3f, 1e-6f);
        EXPECT_NEAR(p.y, 0.72f, 1e-6f);
        EXPECT_NEAR(p.z, 0.2f, 1e-6f);
    }
    // The earlier game's cars cast from the road: no body height.
    v->vx3 = true;
    items.clear();
    v->add_shadow_items(items, standing(spec), nullptr);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_NEAR(at(items[0], {0, 0, 0}).x, 0, 1e-6f);
    EXPECT_NEAR(at(items[0], {0, 1, 0}).x, 0.5f, 1e-6f);
}

TEST(CarShadowItems, TheGroundFrameTurnsWithTheCarAndSitsOnTheContactsMean) {
    auto v = shadowed();
    v->set_shadow(shadow_on(0));
    CarState s = standing(v->spec());
    // Turned to face +x and moved: (x, y, z) -> (-z + 5, y, x - 2).
    for (auto& w : s.wheels) w.position = {-w.position[2] + 5, w.position[1], w.position[0] - 2};
    std::vector<DrawItem> items;
    v->add_shadow_items(items, s, nullptr);
    ASSERT_EQ(items.size(), 2u);
    const Vec3 o = at(items[1], {0, 0, 0});
    const Vec3 x = at(items[1], {1, 0, 0});
    const Vec3 z = at(items[1], {0, 0, 1});
    EXPECT_NEAR(o.x, 5, 1e-6f);
    EXPECT_NEAR(o.y, 0.02f, 1e-6f);
    EXPECT_NEAR(o.z, -2, 1e-6f);
    EXPECT_NEAR(x.x - o.x, 0, 1e-6f); // the model's x is the car's right: +z
    EXPECT_NEAR(x.z - o.z, 1, 1e-6f);
    EXPECT_NEAR(z.x - o.x, -1, 1e-6f); // the model's z is the car's back: -x
    EXPECT_NEAR(z.z - o.z, 0, 1e-6f);
    // On a slope the shadow lies 0.02 along the road's normal, not straight up.
    CarState slope = standing(v->spec());
    for (auto& w : slope.wheels) w.position[1] += -0.5f * w.position[2]; // rises to the front (-z)
    items.clear();
    v->add_shadow_items(items, slope, nullptr);
    ASSERT_EQ(items.size(), 2u);
    const Vec3 p = at(items[1], {0, 0, 0});
    const float ny = 1 / std::sqrt(1.25f), nz = 0.5f / std::sqrt(1.25f); // tilted back
    EXPECT_NEAR(p.y, 0.02f * ny, 1e-6f);
    EXPECT_NEAR(p.z, 0.02f * nz, 1e-6f);
}

TEST(CarShadowItems, LampCastsSunShadeAndNoCasts) {
    auto v = shadowed();
    CarVisual::Shadow s = shadow_on();
    s.strength = 0.5f;
    s.factor = 0.4f; // vertex alpha carries 0.2
    s.direction = {0.5f, 0, 0};
    v->set_shadow(s);
    const CarState state = standing(v->spec());
    const float h = 0.13f;
    CarLight lamps;
    lamps.lamp_mode = true;
    lamps.shadow_casts = {{1, 0, 0, 0.1f}, {0, 0, 1, 0.001f}, {0, 0, -1, 0.4f}, {1, 0, 0, kNaN}};
    std::vector<DrawItem> items;
    v->add_shadow_items(items, state, &lamps);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FLOAT_EQ(items[0].opacity, 0.5f); // 0.1 / 0.2
    EXPECT_NEAR(at(items[0], {0, 1, 0}).x, 1 + h, 1e-6f);
    EXPECT_EQ(items[1].opacity, 1.0f); // 0.4 / 0.2, at most 1
    EXPECT_NEAR(at(items[1], {0, 1, 0}).z, -(1 + h), 1e-6f);
    EXPECT_NEAR(at(items[1], {0, 1, 0}).x, 0, 1e-6f);
    EXPECT_EQ(items[2].gpu_model, v->shadows[1].get());
    // Without a product the strength is taken as it is.
    s.strength = 0;
    v->set_shadow(s);
    items.clear();
    v->add_shadow_items(items, state, &lamps);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FLOAT_EQ(items[0].opacity, 0.1f);
    EXPECT_FLOAT_EQ(items[1].opacity, 0.4f);
    // No casts: shadows 1 and 2 only.
    lamps.shadow_casts.clear();
    items.clear();
    v->add_shadow_items(items, state, &lamps);
    EXPECT_EQ(items.size(), 2u);
    // Sun mode: the shade along the direction; too faint a shade casts nothing.
    CarLight sun;
    sun.shade = 0.4f;
    items.clear();
    v->add_shadow_items(items, state, &sun);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FLOAT_EQ(items[0].opacity, 0.4f);
    EXPECT_NEAR(at(items[0], {0, 1, 0}).x, 0.5f * (1 + h), 1e-6f);
    for (const float shade : {0.005f, kNaN}) {
        sun.shade = shade;
        items.clear();
        v->add_shadow_items(items, state, &sun);
        EXPECT_EQ(items.size(), 2u) << shade;
    }
}

TEST(CarShadowItems, DegenerateWheelLayoutsAddNothing) {
    auto v = shadowed();
    v->set_shadow(shadow_on());
    const CarState good = standing(v->spec());
    std::vector<CarState> bad;
    CarState same = good;
    for (auto& w : same.wheels) w.position = {1, 1, 1};
    bad.push_back(same);
    CarState nan = good;
    nan.wheels[2].position[0] = kNaN;
    bad.push_back(nan);
    CarState wall = good; // standing on its side: the road normal is horizontal
    for (auto& w : wall.wheels) w.position = {0.3f, w.position[0], w.position[2]};
    bad.push_back(wall);
    CarState upside = good; // left and right swapped: the normal points down
    std::swap(upside.wheels[0].position, upside.wheels[1].position);
    std::swap(upside.wheels[2].position, upside.wheels[3].position);
    bad.push_back(upside);
    for (std::size_t k = 0; k < bad.size(); ++k) {
        std::vector<DrawItem> items;
        v->add_shadow_items(items, bad[k], nullptr);
        EXPECT_TRUE(items.empty()) << k;
    }
}

} // namespace
} // namespace kelv::race

namespace kelv::race {
namespace {

TEST(ForelapWheelDetail, ThresholdsOnAxBOverC) {
    struct Case { float a, b, c; int detail; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case k : {Case{1, 1, 0, 0}, Case{1, 1, -1, 0}, Case{1, 1, nan, 0}, Case{0.0001f, 1, 0, 0},
                         Case{0.0901f, 1, 1, 0}, Case{0.09f, 1, 1, 1}, Case{0.031f, 1, 1, 1}, Case{0.03f, 1, 1, 2},
                         Case{0.0011f, 1, 1, 2}, Case{0.001f, 1, 1, 3}, Case{0, 5, 1, 3}, Case{-1, 1, 1, 3},
                         Case{0.3f, 0.5f, 2, 1}, Case{0.3f, 0.7f, 2, 0}, Case{3.1f, 1, 100, 1}}) {
        EXPECT_EQ(forelap_wheel_detail(k.a, k.b, k.c), k.detail) << k.a << " " << k.b << " " << k.c;
    }
}

// Every slot of a filled car listed once for its pipelines, at every level; nothing while the
// car still uploads.
TEST(CarItems, TheModelListHoldsEveryModelTheCarCanDrawOnce) {
    auto v = car();
    fill(*v);
    for (auto& shadow : v->shadows) shadow = stand_in();
    // Stand-ins with buffers count as drawable; they are never drawn.
    int buffer = 0;
    std::vector<GpuModel*> slots{v->wing.get()};
    for (auto& body : v->bodies) slots.push_back(body.get());
    for (std::size_t w = 0; w < 4; ++w) {
        slots.push_back(v->brakes[w].get());
        slots.push_back(v->brake_glows[w].get());
        slots.push_back(v->wheels[w][0].get());
        slots.push_back(v->wheels[w][1].get());
    }
    for (auto& shadow : v->shadows) slots.push_back(shadow.get());
    for (GpuModel* model : slots) {
        model->vertex_buffer = reinterpret_cast<SDL_GPUBuffer*>(&buffer);
        model->index_buffer = reinterpret_cast<SDL_GPUBuffer*>(&buffer);
    }
    // A slot without buffers draws nothing and is left out.
    v->brake_glows[2]->vertex_buffer = nullptr;

    std::vector<DrawItem> items;
    v->add_model_items(items);
    std::vector<const GpuModel*> listed;
    for (const DrawItem& item : items) {
        listed.push_back(item.gpu_model);
        EXPECT_EQ(item.lod, -1);
    }
    std::vector<const GpuModel*> expected;
    for (GpuModel* model : slots)
        if (model != v->brake_glows[2].get()) expected.push_back(model);
    EXPECT_EQ(listed, expected);

    v->pending.emplace_back(&v->wing, torv::scene::Model{});
    items.clear();
    v->add_model_items(items);
    EXPECT_TRUE(items.empty());
    v->pending.clear();
    for (GpuModel* model : slots) model->vertex_buffer = model->index_buffer = nullptr;
}

} // namespace
} // namespace kelv::race
