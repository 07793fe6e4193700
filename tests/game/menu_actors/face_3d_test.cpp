/*
 * Feeds small text layouts through the CarFace readers and compares the parsed view, settings and
 * float lists with worked values. The later tests drive the projection, spin and motion objects
 * directly, without a layout. Those objects carry state from one step to the next, so the order of
 * the reset, field writes and step calls is part of each expectation.
 */
#include "game/menu_actors/car_model.h"
#include "game/menu_actors/face_3d.h"

#include <gtest/gtest.h>

#include <cmath>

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
    // The vector gives two numbers, so the third keeps its default of 4.
    EXPECT_EQ(v.camera_trans, (std::array<float, 3>{1, 2, 4}));
    EXPECT_FALSE(v.lights[0].enabled);
    EXPECT_TRUE(v.lights[1].enabled);
    // Colour bytes are divided by 255, so 51 becomes 0.2.
    EXPECT_FLOAT_EQ(v.lights[1].diffuse[2], 0.2f);
    // World ambient takes three channels, and the fourth value, 9, is dropped.
    EXPECT_EQ(v.world_ambient, (std::array<float, 3>{0, 1, 0}));
    EXPECT_FLOAT_EQ(v.lights[2].shadow[3], 0.2f);
    // A digit of 2 counts as true, not just 1.
    EXPECT_TRUE(v.perfect_dark);
    EXPECT_EQ(v.view_angle, 30);
}

TEST(Face3d, FaceFloatsSkipItemsWithoutValues) {
    const Widget w = parse_layout("CarFace { trans [ 3 ] { vector { 1 } vector { } vector { 3 } } }");
    std::array<float, 3> out{7, 7, 7};
    // Values are packed to the front: the empty middle item leaves no gap, the count is 2, and the
    // last slot keeps the 7 it held before.
    EXPECT_EQ(face_floats(w, "trans", out.data(), 3), 2);
    EXPECT_EQ(out, (std::array<float, 3>{1, 3, 7}));
    EXPECT_EQ(face_floats(w, "missing", out.data(), 3), 0);
}

TEST(Face3d, CarFaceSettings) {
    struct Case {
        std::string action;
        bool advanced;
    };
    // No action_type at all means advanced, while a present one must be the string "advanced"; the
    // digit 0 gives false.
    for (const Case& c : std::vector<Case>{{"", true},
                                           {"action_type string { \"normal\" }", false},
                                           {"action_type string { \"advanced\" }", true},
                                           {"action_type digit { 0 }", false}})
        EXPECT_EQ(car_face_settings(layout(c.action)).advanced, c.advanced) << c.action;
    const CarFaceSettings s = car_face_settings(layout("model_sets string { \"a||b|\" } car_color digit { 3 }"));
    // Empty pieces between and after the bars are dropped, so "a||b|" yields two names.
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
    // The centre of projection is the middle of the rectangle, so opposite edges have equal and
    // opposite tangents.
    EXPECT_FLOAT_EQ(l, -r);
    EXPECT_FLOAT_EQ(b, -t);
}

TEST(Face3d, ModelSpinWrapsAndSettles) {
    ModelSpin spin;
    const float start[3] = {359.5f, 0, 0};
    spin.reset(start);
    spin.speed = {1, 0, 0};
    spin.step();
    // 359.5 + 1 = 360.5, which wraps to 0.5.
    EXPECT_FLOAT_EQ(spin.rotation[0], 0.5f);
    spin.reset(start);
    // The target lies 1.1 degrees ahead across the wrap. The step must land exactly on it, then
    // zero the speed and clear the flag.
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
    // From 350 to 10 the short way is 20 degrees up through 360, so the angle rises instead of
    // falling back through 340.
    EXPECT_FLOAT_EQ(easing.rotation[0], 351);
    ModelSpin wild;
    // At 1e30 subtracting 360 no longer changes a float, so a wrap done by repeated subtraction
    // would loop for ever. The NaN axis has to stay NaN without blocking the step.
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
    // Yaw is taken from the second turn angle.
    EXPECT_EQ(m.yaw, 20);
    m.mode = 1;
    // The opacity gains 1/120 a step, so 600 steps go far beyond full and show that it stops at
    // exactly 1.
    for (int i = 0; i < 600; ++i) m.step();
    EXPECT_NEAR(m.spin_speed, 56.0f / 3, 0.01);
    EXPECT_NEAR(m.position[0], 9, 1e-3);
    EXPECT_EQ(m.alpha, 1);
}

} // namespace
