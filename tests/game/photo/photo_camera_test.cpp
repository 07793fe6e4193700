// The photo location, camera map and setting words that the menus' photo widgets use.

#include "game/photo/photo_camera.h"
#include "game/photo/photo_course.h"
#include "game/photo/photo_filters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::photo {
namespace {

Shape square(float x0, float y0, float x1, float y1) {
    Shape s;
    s.rings.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return s;
}

TEST(PhotoWords, ModesFiltersAndAspects) {
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(static_cast<int>(mode_by_name(mode_name(static_cast<Mode>(i)))), i);
    EXPECT_STREQ(mode_name(Mode::map_zoom), "map_zoom");
    EXPECT_STREQ(mode_name(static_cast<Mode>(9)), "none");
    EXPECT_EQ(mode_by_name("zoom"), Mode::none);
    EXPECT_EQ(mode_by_name("Car"), Mode::none);
    EXPECT_EQ(filter_by_name("mature"), ColorFilter::mature);
    EXPECT_EQ(filter_by_name("Mature"), ColorFilter::none);
    EXPECT_STREQ(filter_name(ColorFilter::monochrome), "monochrome");
    EXPECT_STREQ(filter_name(static_cast<ColorFilter>(7)), "none");
    EXPECT_EQ(aspect_by_name("3x2").ratio, 1.5f);
    EXPECT_EQ(aspect_by_name("1x1").width, 512);
    EXPECT_EQ(aspect_by_name("16x9").ratio, 1.7777778f);
    for (const char* other : {"4x3", "", "16X9"}) {
        EXPECT_EQ(aspect_by_name(other).ratio, 1.3333334f) << other;
        EXPECT_EQ(aspect_by_name(other).height, 480) << other;
    }
}

TEST(PhotoAngles, DegreesWrapAndTurn) {
    EXPECT_EQ(angle_deg(0, 0), 0);
    EXPECT_FLOAT_EQ(angle_deg(1, 0), 0);
    EXPECT_FLOAT_EQ(angle_deg(0, 1), 90);
    EXPECT_FLOAT_EQ(angle_deg(0, -1), 270);
    EXPECT_FLOAT_EQ(wrap360(370), 10);
    EXPECT_FLOAT_EQ(wrap360(-10), 350);
    EXPECT_FLOAT_EQ(wrap360(-360), 360);
    EXPECT_FLOAT_EQ(turn_deg(350, 10), -20);
    EXPECT_FLOAT_EQ(bearing({0, 0}, {1, 0}), 90);
}

TEST(PhotoCourse, ShapesCellsAndHeadings) {
    PhotoCourse c;
    Shape holed = square(0, 0, 10, 10);
    holed.rings.push_back(square(4, 4, 6, 6).rings[0]);
    c.shapes = {holed, square(20, 20, 22, 22)};
    EXPECT_TRUE(holed.contains({1, 1}));
    EXPECT_FALSE(holed.contains({5, 5}));
    EXPECT_FALSE(holed.contains({0, 5})); // edges to the left of the point count
    EXPECT_TRUE(holed.contains({10, 5}));
    EXPECT_FALSE(Shape{}.contains({0, 0}));
    EXPECT_FLOAT_EQ(holed.middle(0).x, 5);
    EXPECT_EQ(holed.middle(7).x, 0);
    c.cells.resize(2);
    c.cells[0].shape = 0;
    c.cells[0].car_shapes = {1, 5};
    c.cells[1].flags = 1;
    c.cells[1].shape = 1;
    c.cells[1].look = {21, 30};
    Vec2 p{1, 1};
    EXPECT_EQ(c.cell_at(p, 0), 0);
    p = {20, 20};
    EXPECT_EQ(c.cell_at(p, 0), -1); // spots need a radius
    EXPECT_EQ(c.cell_at(p, 2), 1);
    EXPECT_FLOAT_EQ(p.x, 21); // pulled onto the spot
    EXPECT_EQ(c.car_shape_at({21, 21}, 0), 1);
    EXPECT_EQ(c.car_shape_at({50, 50}, 0), -1); // the walk ends at the bad index 5
    EXPECT_EQ(c.car_shape_at({21, 21}, 9), -1);
    EXPECT_FLOAT_EQ(c.spot_heading(1).centre, 180); // looking along +y from the spot's middle
    c.cells[1].targets = {{20, 30}, {23, 30}};
    const HeadingRange r = c.spot_heading(1);
    EXPECT_LT(r.low, r.centre);
    EXPECT_GT(r.high, r.centre);
}

TEST(PhotoCameraMap, WindowLengthAndPlaces) {
    PhotoCourse c;
    c.map_min = {-200, -100};
    c.map_max = {200, 100};
    PhotoCamera camera(c, nullptr);
    EXPECT_EQ(camera.extent.x, 400);
    EXPECT_EQ(camera.map_span, 200);
    camera.set_window(254, 382);
    // The map is wider than the window's shape: its height limits the length.
    EXPECT_FLOAT_EQ(camera.most_length(), 200);
    EXPECT_FLOAT_EQ(camera.map_span, 200);
    EXPECT_FLOAT_EQ(camera.map_x(0), 127);
    EXPECT_FLOAT_EQ(camera.map_y(100), 191 + 191);
    camera.set_window(400, 100);
    EXPECT_FLOAT_EQ(camera.most_length(), 100); // 100 · 400 / 400
    // An empty location counts as 500 across.
    PhotoCamera empty(PhotoCourse{}, nullptr);
    EXPECT_EQ(empty.map_span, 500);
    EXPECT_FLOAT_EQ(Lens{}.angle(), std::atan(24.0f / 89.4f) * 114.59156f);
}

TEST(PhotoCameraSteps, ACarDragCommitsOnlyInsideACarShape) {
    PhotoCourse c;
    c.shapes = {square(-50, -50, 50, 50), square(-5, -5, 5, 5)};
    c.cells.resize(1);
    c.cells[0].shape = 0;
    c.cells[0].car_shapes = {1};
    c.map_min = {-100, -100};
    c.map_max = {100, 100};
    PhotoCamera camera(c, nullptr);
    ASSERT_EQ(camera.cell, 0);
    ASSERT_EQ(camera.car_shape, 1);
    Pad pad;
    EXPECT_FALSE(camera.step(Mode::car, true, pad));
    pad.x = 1;
    for (int i = 0; i < 40; ++i) camera.step(Mode::car, false, pad); // dragged out of the car shape
    EXPECT_GT(camera.car_pos.x, 5);
    EXPECT_FALSE(camera.car_allowed());
    pad = {};
    pad.accept = pad.accept_held = 1;
    EXPECT_FALSE(camera.step(Mode::car, false, pad));
    EXPECT_EQ(camera.drag_state, 1); // not committed
    pad = {};
    pad.cancel = pad.cancel_held = 1;
    camera.step(Mode::car, false, pad);
    EXPECT_EQ(camera.car_pos.x, 0); // back where it was
    pad = {};
    EXPECT_TRUE(camera.step(Mode::car, false, pad)); // released: the drag has ended
    EXPECT_FALSE(camera.step(Mode::car, false, pad));
}

} // namespace
} // namespace kelv::photo
