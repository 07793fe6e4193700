// The frame arithmetic of model faces: viewport, frustum and refusals; no GPU needed.

#include "game/menu_pages/menu_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kelv::model_face_frame;
using kelv::menu::ModelFaceSettings;
using kelv::menu::ModelSpin;
using kelv::menu::Rect;

// Calls model_face_frame with plain numbers and checks the viewport, the frustum edges, the place
// on screen and the model matrix it returns, or that it returns nothing. The screen rectangle has
// the same size as the 80 × 60 faces, so page units and screen units match one to one.
const SDL_FRect kScreen{0, 0, 80, 60};

TEST(ModelFaceFrame, AFaceAtTheLeftEdge) {
    const ModelFaceSettings s;
    const Rect rect{0, 100, 80, 60};
    const auto f = model_face_frame(s, ModelSpin{}, rect, kScreen);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->viewport.x, 0);
    // Grown by its own size the face would span x -80 to 160; cutting at the page's left edge
    // leaves 0 to 160. Vertically nothing is cut: 100 - 60 = 40 up to 160 + 60 = 220, a height of
    // 180.
    EXPECT_EQ(f->viewport.width, 160);
    EXPECT_EQ(f->viewport.y, 40);
    EXPECT_EQ(f->viewport.height, 180);
    const auto p = kelv::menu::FaceProjection::of(s.view.view_angle, rect);
    EXPECT_FLOAT_EQ(f->left, (0 - p.cx) / p.fx);
    // The frustum edges are distances from the projection centre divided by the focal scale. The
    // vertical one is subtracted the other way round, since page y grows downwards.
    EXPECT_FLOAT_EQ(f->top, (p.cy - 40) / p.fy);
    // The viewport on screen starts one face to the left of the face's own place.
    EXPECT_FLOAT_EQ(f->screen.x, 0);
    // The viewport begins 40 - 100 = -60 from the face's top, and the negative value is kept.
    EXPECT_FLOAT_EQ(f->screen.y, -60);
    EXPECT_FLOAT_EQ(f->screen.w, 160);
}

TEST(ModelFaceFrame, NothingForFacesOffThePageOrWithoutAProjection) {
    // Even the grown viewport begins at 720 - 80 = 640, and no frame comes back.
    EXPECT_FALSE(model_face_frame({}, {}, Rect{720, 10, 80, 60}, kScreen));
    EXPECT_FALSE(model_face_frame({}, {}, Rect{10, 10, 0, 0}, kScreen));
    EXPECT_FALSE(model_face_frame({}, {}, Rect{10, 10, 80, 0}, kScreen));
    // 0 and 180 degrees have no usable half-angle tangent, and NaN is false in every ordered
    // comparison, so a plain range test can miss it.
    for (float angle : {0.0f, 180.0f, std::numeric_limits<float>::quiet_NaN()}) {
        ModelFaceSettings s;
        s.view.view_angle = angle;
        EXPECT_FALSE(model_face_frame(s, {}, Rect{100, 100, 80, 60}, kScreen)) << angle;
    }
    ModelSpin spin;
    spin.rotation[1] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(model_face_frame({}, spin, Rect{100, 100, 80, 60}, kScreen));
    ModelFaceSettings far;
    far.view.camera_trans[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(model_face_frame(far, {}, Rect{100, 100, 80, 60}, kScreen));
}

TEST(ModelFaceFrame, ModelMatrixTurnsZThenXThenY) {
    ModelFaceSettings s;
    s.model_translate = {1, 2, 3};
    ModelSpin spin;
    spin.rotation = {0, 90, 0};
    const auto f = model_face_frame(s, spin, Rect{100, 100, 80, 60}, kScreen);
    ASSERT_TRUE(f);
    // The turn comes before the shift: 90 degrees about Y takes (1, 0, 0) to (0, 0, -1), and
    // adding (1, 2, 3) gives (1, 2, 2). Shifting first would give (3, 2, -2).
    const torv::render::Vec3 p = f->model.transform_point({1, 0, 0});
    EXPECT_NEAR(p.x, 1, 1e-5);
    EXPECT_NEAR(p.y, 2, 1e-5);
    EXPECT_NEAR(p.z, 2, 1e-5);
}

} // namespace
