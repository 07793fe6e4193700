/*
 * Checks the arithmetic behind a 3D face on a menu page, without a window or renderer. on_screen
 * maps a page rectangle to the screen, view_of makes the view matrix from the camera, and light
 * turns the view's lights into draw options.
 */
#include "game/menu_pages/menu_face3d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kelv::menu::FaceView;
using torv::render::DrawOptions;

TEST(MenuFace3d, OnScreenScalesByWidthElseHeight) {
    const SDL_FRect screen{10, 20, 320, 240};
    // The scale is 320 / 640 = 0.5, applied to both axes: x = 10 + 100 × 0.5 = 60 and y = 20 + 50
    // × 0.5 = 45.
    const SDL_FRect a = kelv::menu_face3d::on_screen({100, 50, 20, 10}, {0, 0, 640, 480}, screen);
    EXPECT_FLOAT_EQ(a.x, 60);
    EXPECT_FLOAT_EQ(a.y, 45);
    EXPECT_FLOAT_EQ(a.w, 10);
    EXPECT_FLOAT_EQ(a.h, 5);
    // A page 0 wide and 0.5 high divides by a height raised to 1.
    const SDL_FRect b = kelv::menu_face3d::on_screen({1, 2, 3, 4}, {0, 0, 0, 0.5f}, screen);
    EXPECT_FLOAT_EQ(b.x, 10 + 240);
    EXPECT_FLOAT_EQ(b.w, 3 * 240);
    const SDL_FRect c = kelv::menu_face3d::on_screen({1, 2, 3, 4}, {0, 0, 0, 0}, screen);
    EXPECT_FLOAT_EQ(c.h, 4 * 240);
}

TEST(MenuFace3d, ViewOfAStraightCameraIsATranslation) {
    FaceView v;
    const torv::render::Mat4 m = kelv::menu_face3d::view_of(v);
    const torv::render::Mat4 t = torv::render::translate({0, 0, -4});
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], t[i]) << i;
}

// The camera is placed by turning about y, then x, then z, in degrees, and then moving. The view
// must be the inverse, so the product is compared with the identity; the tolerance absorbs float
// rounding.
TEST(MenuFace3d, ViewOfUndoesTheCameraPlacement) {
    FaceView v;
    v.camera_trans = {1, 2, 3};
    v.camera_rotate = {10, 20, 30};
    using namespace torv::render;
    const float k = 0.017453292f;
    const Mat4 camera = translate({1, 2, 3}) * rotate_z(30 * k) * rotate_x(10 * k) * rotate_y(20 * k);
    const Mat4 product = kelv::menu_face3d::view_of(v) * camera;
    const Mat4 identity;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], identity[i], 1e-5) << i;
}

// The odd direction 7, 8, 9 is set first so that a test can tell whether light wrote a new one.
DrawOptions lit(const FaceView& v) {
    DrawOptions o;
    o.light_dir = {7, 8, 9};
    kelv::menu_face3d::light(v, o);
    return o;
}

TEST(MenuFace3d, TheFirstEnabledLightIsTheMain) {
    FaceView v;
    v.lights[0].enabled = false;
    v.lights[1] = {true, {0, 3, 4, 1}, {0.1f, 0.1f, 0.1f}, {0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f}, {}};
    v.lights[2] = {true, {2, 0, 0, 0}, {0.1f, 0.1f, 0.1f}, {0.9f, 0.8f, 0.7f}, {0.1f, 0.2f, 0.3f}, {}};
    v.world_ambient = {0.05f, 0, 0};
    // The position (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). Red ambient adds up to 0.05 +
    // 0.1 + 0.1 = 0.25.
    const DrawOptions o = lit(v);
    EXPECT_EQ(o.lighting, 1);
    EXPECT_FLOAT_EQ(o.light_dir[1], 0.6f);
    EXPECT_FLOAT_EQ(o.light_dir[2], 0.8f);
    EXPECT_FLOAT_EQ(o.diffuse[2], 0.4f);
    EXPECT_FLOAT_EQ(o.specular[0], 0.5f);
    EXPECT_EQ(o.extra_lights, 1);
    EXPECT_FLOAT_EQ(o.extra_dir[0][0], 1);
    EXPECT_FLOAT_EQ(o.extra_diffuse[0][0], 0.9f);
    EXPECT_FLOAT_EQ(o.extra_specular[0][2], 0.3f);
    EXPECT_FLOAT_EQ(o.ambient[0], 0.25f);
    EXPECT_FLOAT_EQ(o.ambient[1], 0.2f);
}

TEST(MenuFace3d, ThreeLightsFillBothSlotsAndAmbientsAreNotClamped) {
    FaceView v;
    for (auto& l : v.lights) {
        l.enabled = true;
        l.ambient = {0.5f, 0.5f, 0.5f};
    }
    // A position of zero length has no direction; it must stay zero and not become NaN through a
    // division by zero.
    v.lights[2].position = {0, 0, 0, 0};
    v.world_ambient = {0.5f, 0.5f, 0.5f};
    const DrawOptions o = lit(v);
    EXPECT_EQ(o.extra_lights, 2);
    // Three lights and the world ambient give 4 × 0.5 = 2.
    EXPECT_FLOAT_EQ(o.ambient[0], 2.0f);
    EXPECT_EQ(o.extra_dir[1], (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(o.extra_dir[0], (std::array<float, 3>{0, 1, 0}));
}

TEST(MenuFace3d, PerfectDarkZeroesTheColoursAndKeepsTheDirection) {
    FaceView v;
    for (auto& l : v.lights) l.enabled = true;
    v.world_ambient = {1, 1, 1};
    v.perfect_dark = true;
    const DrawOptions o = lit(v);
    EXPECT_EQ(o.lighting, 1);
    EXPECT_EQ(o.ambient, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(o.diffuse, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(o.specular, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(o.extra_lights, 0);
    EXPECT_EQ(o.light_dir, (std::array<float, 3>{7, 8, 9}));
}

// Turning off lights[0] is enough, since the other lights start disabled.
TEST(MenuFace3d, NoLightLeavesTheDirection) {
    FaceView v;
    v.lights[0].enabled = false;
    const DrawOptions o = lit(v);
    EXPECT_EQ(o.light_dir, (std::array<float, 3>{7, 8, 9}));
    EXPECT_EQ(o.diffuse, (std::array<float, 3>{0, 0, 0}));
}

} // namespace
