#include "game/menu_actors/car_model.h"
#include "game/menu_actors/face_3d.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

namespace {

using namespace kelv::menu;

Widget layout(const std::string& body) { return parse_layout("CarFace { " + body + " }"); }

TEST(Face3d, DefaultsOfAFaceWithoutProperties) {
    const FaceView v = face_view(layout(""));
    EXPECT_EQ(v.view_angle, 50);
    EXPECT_FLOAT_EQ(v.near, 0.1f);
    EXPECT_EQ(v.far, 32);
    EXPECT_EQ(v.camera_trans, (std::array<float, 3>{0, 0, 4}));
    EXPECT_TRUE(v.lights[0].enabled);
    EXPECT_FALSE(v.lights[1].enabled);
    EXPECT_EQ(v.lights[0].position, (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_FLOAT_EQ(v.lights[0].ambient[1], 0.3f);
    EXPECT_FLOAT_EQ(v.lights[2].specular[2], 0.5f);
    EXPECT_FALSE(v.perfect_dark);
}

TEST(Face3d, ReadsTheLayout) {
    const FaceView v = face_view(layout(
        "camera_trans vector { 1 2 } l1_enable digit { 1 } l1_dif color { 255 0 51 255 } l0_enable digit { 0 } "
        "world_ambient color { 0 255 0 9 } perfect_dark digit { 2 } l2_sdw color { 0 0 0 51 } view_angle float { 30 }"));
    EXPECT_EQ(v.camera_trans, (std::array<float, 3>{1, 2, 4}));
    EXPECT_FALSE(v.lights[0].enabled);
    EXPECT_TRUE(v.lights[1].enabled);
    EXPECT_FLOAT_EQ(v.lights[1].diffuse[2], 0.2f);
    EXPECT_EQ(v.world_ambient, (std::array<float, 3>{0, 1, 0}));
    EXPECT_FLOAT_EQ(v.lights[2].shadow[3], 0.2f);
    EXPECT_TRUE(v.perfect_dark);
    EXPECT_EQ(v.view_angle, 30);
}

TEST(Face3d, FaceFloatsSkipItemsWithoutValues) {
    const Widget w = parse_layout("CarFace { trans [ 3 ] { vector { 1 } vector { } vector { 3 } } }");
    std::array<float, 3> out{7, 7, 7};
    EXPECT_EQ(face_floats(w, "trans", out.data(), 3), 2);
    EXPECT_EQ(out, (std::array<float, 3>{1, 3, 7}));
    EXPECT_EQ(face_floats(w, "missing", out.data(), 3), 0);
}

TEST(Face3d, CarFaceSettings) {
    struct Case {
        std::string action;
        bool advanced;
    };
    for (const Case& c : std::vector<Case>{{"", true},
                                           {"action_type string { \"normal\" }", false},
                                           {"action_type string { \"advanced\" }", true},
                                           {"action_type digit { 0 }", false}})
        EXPECT_EQ(car_face_settings(layout(c.action)).advanced, c.advanced) << c.action;
    const CarFaceSettings s = car_face_settings(layout("model_sets string { \"a||b|\" } car_color digit { 3 }"));
    EXPECT_EQ(s.model_sets, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.car_color, 3);
    EXPECT_EQ(car_face_settings(layout("")).car_color, -1);
    EXPECT_TRUE(car_face_settings(layout("")).mirror);
}

TEST(Face3d, ProjectionOfTheWholePage) {
    const FaceProjection p = FaceProjection::of(50, Rect{0, 0, 640, 480});
    EXPECT_FLOAT_EQ(p.cx, 320);
    EXPECT_FLOAT_EQ(p.cy, 240);
    EXPECT_NEAR(p.fx, 480.37, 0.01);
    EXPECT_NEAR(p.fy, 468.74, 0.01);
    float l = 0, r = 0, b = 0, t = 0;
    p.tangents(l, r, b, t);
    EXPECT_FLOAT_EQ(l, -r);
    EXPECT_FLOAT_EQ(b, -t);
}

TEST(Face3d, ModelSpinWrapsAndSettles) {
    ModelSpin spin;
    const float start[3] = {359.5f, 0, 0};
    spin.reset(start);
    spin.speed = {1, 0, 0};
    spin.step();
    EXPECT_FLOAT_EQ(spin.rotation[0], 0.5f);
    spin.reset(start);
    spin.target = {0.6f, 0, 0};
    spin.settle = true;
    spin.step();
    EXPECT_FLOAT_EQ(spin.rotation[0], 0.6f);
    EXPECT_EQ(spin.speed[0], 0);
    EXPECT_FALSE(spin.settle);
    ModelSpin easing;
    easing.easing = true;
    easing.rotation = {350, 0, 0};
    easing.target = {10, 0, 0};
    easing.step();
    EXPECT_FLOAT_EQ(easing.rotation[0], 351);
    ModelSpin wild;
    wild.speed = {1e30f, NAN, 0};
    wild.step(); // ends
    EXPECT_TRUE(std::isnan(wild.rotation[1]));
}

TEST(Face3d, CarMotionStillModeMovesOnlyTheOpacity) {
    CarMotion m;
    const float at[3] = {1, 2, 3}, turn[3] = {10, 20, 30};
    m.set_car(at, turn);
    m.target_position = {9, 9, 9};
    m.step();
    EXPECT_EQ(m.position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_FLOAT_EQ(m.alpha, 1.0f / 120);
    EXPECT_EQ(m.yaw, 20);
    m.mode = 1;
    for (int i = 0; i < 600; ++i) m.step();
    EXPECT_NEAR(m.spin_speed, 56.0f / 3, 0.01);
    EXPECT_NEAR(m.position[0], 9, 1e-3);
    EXPECT_EQ(m.alpha, 1);
}

} // namespace

namespace {

// Against python3's math, in double precision (face_projection.py).
TEST(Face3d, ProjectionAgreesWithPythonForEveryViewAngle) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    kelv::test::TempDir dir;
    const auto out = dir / "projection.txt";
    ASSERT_EQ(kelv::test::run_command("python3 " KELV_MENU_ACTORS_TEST_DIR "/face_projection.py > '" + out.string() + "'"), 0);
    std::istringstream in(kelv::test::read_file(out));
    int lines = 0;
    double angle, x, y, w, h, e[8];
    while (in >> angle >> x >> y >> w >> h >> e[0] >> e[1] >> e[2] >> e[3] >> e[4] >> e[5] >> e[6] >> e[7]) {
        ++lines;
        const FaceProjection p =
            FaceProjection::of(static_cast<float>(angle), Rect{static_cast<float>(x), static_cast<float>(y),
                                                               static_cast<float>(w), static_cast<float>(h)});
        float t[4];
        p.tangents(t[0], t[1], t[2], t[3]);
        const double got[8] = {p.cx, p.cy, p.fx, p.fy, t[0], t[1], t[2], t[3]};
        for (int k = 0; k < 8; ++k)
            ASSERT_NEAR(got[k], e[k], 1e-5 * std::fabs(e[k]) + 1e-12) << "angle " << angle << " rect " << x << ' ' << y
                                                                      << ' ' << w << ' ' << h << " value " << k;
    }
    EXPECT_EQ(lines, 179 * 4);
}

TEST(Face3d, ProjectionOfFiftyDegrees) {
    const FaceProjection p = FaceProjection::of(50, Rect{0, 0, 640, 480});
    EXPECT_NEAR(240 / std::tan(25 * std::numbers::pi / 180), 514.68, 0.01);
    EXPECT_NEAR(p.fx, 480.37, 0.005);
    EXPECT_NEAR(p.fy, 468.74, 0.005);
}

TEST(Face3d, HostileFacePropertiesDoNotTrap) {
    for (const char* body : {"view_angle float { 0 }", "view_angle float { 180 }", "view_angle float { \"nan\" }",
                             "quality_level float { \"nan\" } option_motion_frame float { 1e30 } car_color float { -1e30 }",
                             "trans vector { \"nan\" \"inf\" \"-inf\" } camera_trans vector { \"nan\" }"}) {
        const CarFaceSettings s = car_face_settings(layout(body));
        const FaceProjection p = FaceProjection::of(s.view.view_angle, Rect{0, 0, 100, 0});
        float t[4];
        p.tangents(t[0], t[1], t[2], t[3]);
        (void)model_face_settings(layout(body));
    }
    const CarFaceSettings s =
        car_face_settings(layout("quality_level float { 2.9 } option_motion_frame float { 1e30 } car_color float { -1e30 }"));
    EXPECT_EQ(s.quality_level, 2);
    EXPECT_EQ(s.option_motion_frame, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(s.car_color, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(car_face_settings(layout("")).quality_level, 1);
    EXPECT_EQ(car_face_settings(layout("quality_level float { \"nan\" }")).quality_level, 0);
}

TEST(Face3d, LightPropertyNames) {
    const FaceView v = face_view(
        layout("l2_enable digit { 1 } l2_pos vector { 1 2 3 4 5 } l2_amb color { 255 255 0 0 } l2_spe color { 0 0 255 0 } "
               "l0_sdw color { 255 0 0 255 } l1_pos vector { 9 }"));
    EXPECT_TRUE(v.lights[2].enabled);
    EXPECT_EQ(v.lights[2].position, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(v.lights[2].ambient, (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(v.lights[2].specular, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(v.lights[0].shadow, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(v.lights[1].position, (std::array<float, 4>{9, 1, 0, 0}));
    EXPECT_FALSE(v.lights[1].enabled);
}

TEST(Face3d, CarMotionWarpFadeAndRatio) {
    CarMotion m;
    m.target_position = {1, 2, 3};
    m.target_rotation = {4, 5, 6};
    m.spin_push = m.spin_speed = 9;
    m.warp();
    EXPECT_EQ(m.position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(m.rotation_x, 4);
    EXPECT_EQ(m.yaw, 5);
    EXPECT_EQ(m.rotation_z, 6);
    EXPECT_EQ(m.spin_speed, 0);
    m.transparent_ratio(0.5f);
    EXPECT_EQ(m.alpha, 0.5f);
    m.fadein(false);
    m.step();
    EXPECT_FLOAT_EQ(m.alpha, 0.5f - 1.0f / 120);
    m.transparent_ratio(NAN);
    m.step();
    EXPECT_EQ(m.alpha, 0);
}

} // namespace
