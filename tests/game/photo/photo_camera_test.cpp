// The photo location, camera map and setting words that the menus' photo widgets use.

#include "game/race/photo/photo_camera.h"
#include "game/race/photo/photo_course.h"
#include "game/race/photo/photo_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelv::photo {
namespace {

// Builds one ring that runs opposite to the clockwise rings of the border-move tests. Containment
// here does not depend on that direction, because it goes by how many edges lie to the left of the
// point.
Shape square(float x0, float y0, float x1, float y1) {
    Shape s;
    s.rings.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return s;
}

TEST(PhotoWords, ModesFiltersAndAspects) {
    // Casting each number from 0 to 8 to a mode, naming it and looking the name up must give the
    // number back, so no two of these modes may share a word. 9 is one past the end and falls back
    // to "none".
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(static_cast<int>(mode_by_name(mode_name(static_cast<Mode>(i)))), i);
    EXPECT_STREQ(mode_name(Mode::map_zoom), "map_zoom");
    EXPECT_STREQ(mode_name(static_cast<Mode>(9)), "none");
    // The lookup needs the whole word in its exact case: "zoom" does not find map_zoom, and "Car"
    // does not find car.
    EXPECT_EQ(mode_by_name("zoom"), Mode::none);
    EXPECT_EQ(mode_by_name("Car"), Mode::none);
    EXPECT_EQ(filter_by_name("mature"), ColorFilter::mature);
    EXPECT_EQ(filter_by_name("Mature"), ColorFilter::none);
    EXPECT_STREQ(filter_name(ColorFilter::monochrome), "monochrome");
    EXPECT_STREQ(filter_name(static_cast<ColorFilter>(7)), "none");
    EXPECT_EQ(aspect_by_name("3x2").ratio, 1.5f);
    EXPECT_EQ(aspect_by_name("1x1").width, 512);
    EXPECT_EQ(aspect_by_name("16x9").ratio, 1.7777778f);
    // Every unmatched word gets the 4:3 ratio and a height of 480, so "4x3" gives the same answer
    // as an empty or wrongly cased word.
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
    // The result can be 360 itself, so code that uses it must not assume a value strictly below
    // 360.
    EXPECT_FLOAT_EQ(wrap360(-360), 360);
    // The turn runs from the second angle to the first by the short way round: from 10 back to 350
    // is -20, not 340.
    EXPECT_FLOAT_EQ(turn_deg(350, 10), -20);
    // Bearings are a quarter turn ahead of angle_deg: +x is 0 there but 90 here, and +y is 180.
    EXPECT_FLOAT_EQ(bearing({0, 0}, {1, 0}), 90);
}

TEST(PhotoCourse, ShapesCellsAndHeadings) {
    PhotoCourse c;
    Shape holed = square(0, 0, 10, 10);
    // Both rings wind the same way, so the hole comes from an odd or even crossing count. At (5,
    // 5) the edges at x = 0 and x = 4 lie to the left, which is even and outside. At (10, 5) those
    // at 0, 4 and 6 do, which is odd and inside.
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
    // The spot's middle is (21, 21), about 1.41 from the point, so a radius of 2 reaches it. The
    // point is passed by reference and is changed by a spot hit, so it must be set again before an
    // unrelated query.
    EXPECT_EQ(c.cell_at(p, 2), 1);
    EXPECT_FLOAT_EQ(p.x, 21); // pulled onto the spot
    EXPECT_EQ(c.car_shape_at({21, 21}, 0), 1);
    EXPECT_EQ(c.car_shape_at({50, 50}, 0), -1); // the walk ends at the bad index 5
    EXPECT_EQ(c.car_shape_at({21, 21}, 9), -1);
    EXPECT_FLOAT_EQ(c.spot_heading(1).centre, 180); // looking along +y from the spot's middle
    // Seen from (21, 21), the targets lie about 6.3 degrees to one side of the look direction and
    // 12.5 to the other, so the range opens both ways but not evenly.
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
    // The length is measured down the window. Fitting the map's width of 400 would allow 382 · 400
    // / 254, about 602, so the map's height of 200 is the smaller limit.
    camera.set_window(254, 382);
    // The map is wider than the window's shape: its height limits the length.
    EXPECT_FLOAT_EQ(camera.most_length(), 200);
    EXPECT_FLOAT_EQ(camera.map_span, 200);
    EXPECT_FLOAT_EQ(camera.map_x(0), 127);
    // 382 pixels show 200 units, or 1.91 pixels a unit. A point 100 below the centre is therefore
    // 191 pixels below the window's middle, on its bottom edge.
    EXPECT_FLOAT_EQ(camera.map_y(100), 191 + 191);
    camera.set_window(400, 100);
    EXPECT_FLOAT_EQ(camera.most_length(), 100); // 100 · 400 / 400
    // An empty location counts as 500 across.
    PhotoCamera empty(PhotoCourse{}, nullptr);
    EXPECT_EQ(empty.map_span, 500);
    // This is about 30.05 degrees. The heading tests below choose ranges of 20, 30.5 and 90 to
    // fall under, just over and far over it.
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
    // The second argument marks the frame on which the mode is entered and starts the drag. The
    // result is true only on the frame that ends a drag, so it is false here.
    EXPECT_FALSE(camera.step(Mode::car, true, pad));
    pad.x = 1;
    for (int i = 0; i < 40; ++i) camera.step(Mode::car, false, pad); // dragged out of the car shape
    EXPECT_GT(camera.car_pos.x, 5);
    EXPECT_FALSE(camera.car_allowed());
    pad = {};
    // accept is the press of this frame and accept_held is the button's state. A real press sets
    // both, and a drag cannot end until the held one clears.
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

namespace kelv::photo {
namespace {

// One square cell from (-50, -50) to (50, 50) and a map of the given half size.
PhotoCourse open_square(float map_half) {
    // The start position is left at the origin, inside the square, so a camera built on this
    // course begins in cell 0 unless a test moves camera_start.
    PhotoCourse c;
    c.shapes = {square(-50, -50, 50, 50)};
    c.cells.resize(1);
    c.map_min = {-map_half, -map_half};
    c.map_max = {map_half, map_half};
    return c;
}

TEST(PhotoCameraPad, StickBytes) {
    // Bytes within 8 of the middle value 128 give 0. Beyond that the value counts from the edge of
    // the dead zone, so it does not jump: 137 gives 1/120. The low side has 120 steps and the high
    // side 119, so 255 stops just short of 1.
    EXPECT_EQ(stick(120), 0);
    EXPECT_EQ(stick(128), 0);
    EXPECT_EQ(stick(136), 0);
    EXPECT_EQ(stick(137), 1.0f / 120);
    EXPECT_EQ(stick(119), -1.0f / 120);
    EXPECT_EQ(stick(0), -1);
    EXPECT_EQ(stick(255), 119.0f / 120);
}

TEST(PhotoCameraPlace, NoCellStandsHighAndTurnsFreely) {
    PhotoCourse c = open_square(100);
    // (70, 70) lies outside the 50-unit square, so no cell is found. The plan's y becomes the
    // eye's z, while height is kept apart.
    c.camera_start = {70, 70};
    PhotoCamera camera(c, nullptr);
    EXPECT_EQ(camera.cell, -1);
    EXPECT_EQ(camera.eye.height, 100);
    EXPECT_EQ(camera.eye.x, 70);
    Pad pad;
    pad.x = 1;
    for (int i = 0; i < 200; ++i) camera.step(Mode::pan, i == 0, pad);
    EXPECT_GT(camera.yaw, 0); // turned past a whole turn, no range holds it
    camera.lens.focal = 100;
    EXPECT_TRUE(camera.apply_lens());
    EXPECT_EQ(camera.fov, camera.lens.angle());
    // Moving in no cell leaves the camera where it stands.
    camera.step(Mode::move, true, pad);
    EXPECT_EQ(camera.eye.x, 70);
    EXPECT_EQ(camera.eye.z, 70);
}

TEST(PhotoCameraPlace, HeightKeepsAClearanceAndACeiling) {
    PhotoCourse c = open_square(100);
    c.cells[0].eye_min = 0.05f;
    c.cells[0].eye_max = 3;
    float answer = 2;
    bool found = true;
    // The callback holds answer and found by reference, so later changes to them alter the ground
    // that the same camera finds.
    PhotoCamera camera(c, [&](float, float, float top, float& g) {
        EXPECT_EQ(top, 6); // eye_max + 3
        g = answer;
        return found;
    });
    EXPECT_FLOAT_EQ(camera.eye.height, 3); // 2 + 1.3 above the ceiling
    // The stored lift is cut from 1.3 to 1 along with the height. Otherwise climbing down would
    // first have to use up 0.3 of unseen lift before the eye moved.
    EXPECT_FLOAT_EQ(camera.eye_lift, 1);   // corrected to eye_max - ground
    Pad pad;
    pad.y = 1; // stick down lowers
    for (int i = 0; i < 40; ++i) camera.step(Mode::climb, i == 0, pad);
    EXPECT_FLOAT_EQ(camera.eye.height, 2.1f); // at least 0.1 above the ground
    EXPECT_FLOAT_EQ(camera.eye_lift, 0.1f);
    found = false; // nothing found: the ground counts as 0
    answer = 7;
    // The 7 written by the callback is ignored because it returned false. The lift of 0.1 is kept,
    // so the eye stands at 0 + 0.1.
    camera.place_height(0);
    EXPECT_EQ(camera.ground, 0);
    EXPECT_FLOAT_EQ(camera.eye.height, 0.1f);
}

// A cell whose two targets hold the heading from (0, 0) within `width` degrees about 180.
PhotoCourse narrow(float width) {
    PhotoCourse c = open_square(100);
    // The targets stand 10 ahead, so half the width becomes a sideways offset of 10 · tan(width /
    // 2): about 1.76 each way for 20 degrees.
    const float a = 10 * std::tan(width / 2 * 0.017453292f);
    c.cells[0].look = {0, 10};
    c.cells[0].targets = {{-a, 10}, {a, 10}};
    return c;
}

TEST(PhotoCameraHeading, ANarrowRangeNarrowsTheLens) {
    PhotoCamera camera(narrow(20), nullptr);
    ASSERT_EQ(camera.cell, 0);
    EXPECT_FLOAT_EQ(camera.yaw, 180);
    EXPECT_NEAR(camera.fov, 20, 1e-3);
    // A wrong value is planted to show that apply_lens works the angle out afresh from the lens
    // and the range, rather than only shrinking the current one.
    camera.fov = 1;
    EXPECT_TRUE(camera.apply_lens()); // the lens is narrowed to the range again
    EXPECT_NEAR(camera.fov, 20, 1e-3);
    EXPECT_TRUE(camera.yaw_limited);
    // The limits are the bearings of the two targets themselves, not reduced by half the lens
    // angle.
    EXPECT_NEAR(camera.yaw_low, 170, 1e-3);
    EXPECT_NEAR(camera.yaw_high, 190, 1e-3);
    PhotoCamera wide(narrow(90), nullptr);
    EXPECT_FLOAT_EQ(wide.fov, Lens{}.angle());
}

TEST(PhotoCameraHeading, AMoveThatLeavesTheLensNoRoomIsUndone) {
    // 30.5 degrees leaves the lens of about 30.05 less than half a degree to spare, so it fits at
    // the start but even a small sideways step is refused.
    PhotoCamera camera(narrow(30.5f), nullptr);
    ASSERT_FLOAT_EQ(camera.fov, Lens{}.angle());
    Pad pad;
    pad.x = 1;
    camera.step(Mode::move, true, pad);
    EXPECT_EQ(camera.eye.x, 0);
    EXPECT_EQ(camera.eye.z, 0);
    EXPECT_NEAR(camera.track.pos.x, -0.133333f, 1e-5); // the track went on
    EXPECT_FLOAT_EQ(camera.fov, Lens{}.angle());
    // Without targets the same move walks.
    PhotoCamera free(open_square(100), nullptr);
    // With no targets nothing turns the camera to 180, so the test does it. Stick right then walks
    // towards -x, as in the refused move.
    free.yaw = 180;
    free.step(Mode::move, true, pad);
    EXPECT_NEAR(free.eye.x, -0.133333f, 1e-5);
    EXPECT_EQ(free.drag_pos.x, free.eye.x);
}

TEST(PhotoCameraTurns, PanRampsAndPitchStops) {
    PhotoCourse c = open_square(100);
    // Starting outside the cell leaves yaw without a range that could cut the measured steps
    // short.
    c.camera_start = {70, 70};
    PhotoCamera camera(c, nullptr);
    Pad pad;
    pad.x = 1;
    std::vector<float> steps;
    for (int i = 0; i < 24; ++i) {
        const float before = camera.yaw;
        camera.step(Mode::pan, i == 0, pad);
        steps.push_back(turn_deg(camera.yaw, before));
    }
    const float full = 60.0f / 45 * 2;
    // Full speed is 60 / 45 · 2, about 2.67 degrees a frame, and the entry frame already turns
    // 1/22 of it. Passing true again on a later frame would spoil the count.
    EXPECT_NEAR(steps[0], full / 22, 1e-4);
    EXPECT_LT(steps[20], full * 0.99f);
    EXPECT_NEAR(steps[21], full, 1e-4); // the 22nd frame
    EXPECT_NEAR(steps[23], full, 1e-4);
    pad = {};
    pad.y = 1;
    for (int i = 0; i < 100; ++i) camera.step(Mode::pan, false, pad);
    // Positive pitch looks down, so the camera tilts further down (45) than up (30).
    EXPECT_EQ(camera.pitch, 45);
    pad.y = -1;
    for (int i = 0; i < 100; ++i) camera.step(Mode::pan, false, pad);
    EXPECT_EQ(camera.pitch, -30);
}

TEST(PhotoCameraTurns, RollSnapsLevelAndHolds) {
    PhotoCamera camera(open_square(100), nullptr);
    camera.roll = 4;
    Pad pad;
    // Roll moves 2 degrees a frame per unit of stick. The oversized -3 makes the first frame step
    // from 4 past level to -2, which is caught at 0.
    pad.x = -3; // -6 a frame
    camera.step(Mode::roll, false, pad);
    EXPECT_EQ(camera.roll, 0);
    for (int i = 0; i < 9; ++i) {
        camera.step(Mode::roll, false, pad);
        EXPECT_EQ(camera.roll, 0) << i;
    }
    // The frame that snapped and the nine after it stay level; this eleventh frame is the first to
    // roll on.
    camera.step(Mode::roll, false, pad);
    EXPECT_EQ(camera.roll, -6);
    for (int i = 0; i < 30; ++i) camera.step(Mode::roll, false, pad);
    EXPECT_EQ(camera.roll, -90);
}

TEST(PhotoCameraMap, ZoomLimitsAndDragAreas) {
    PhotoCamera big(open_square(2000), nullptr);
    Pad pad;
    pad.zoom_step = 1;
    for (int i = 0; i < 200; ++i) big.step(Mode::map_zoom, false, pad);
    // The map is 4000 across, so the fixed ceiling of 1000 applies before the map's own limit. The
    // small map below is held by most_length instead.
    EXPECT_EQ(big.map_span, 1000);
    pad.zoom_step = -1;
    for (int i = 0; i < 200; ++i) big.step(Mode::map_zoom, false, pad);
    EXPECT_EQ(big.map_span, 20);
    PhotoCamera small(open_square(40), nullptr);
    pad.zoom_step = 1;
    for (int i = 0; i < 50; ++i) small.step(Mode::map_zoom, false, pad);
    EXPECT_EQ(small.map_span, small.most_length());
    // A new window must cut the span at once: 100 · 80 / 200 allows only 40.
    small.set_window(200, 100);
    EXPECT_EQ(small.map_span, small.most_length());
    EXPECT_EQ(small.map_span, 40);

    // An empty drag area counts as ±500; a real one holds the pointer.
    PhotoCourse c = open_square(2000);
    c.drag_min = {-30, -30};
    // The area has no width in x although it has height in y, and that is enough for the ±500
    // fallback in x.
    c.drag_max = {-30, 30};
    PhotoCamera flat(c, nullptr);
    pad = {};
    pad.x = 1;
    flat.step(Mode::camera, true, pad);
    for (int i = 0; i < 2000; ++i) flat.step(Mode::camera, false, pad);
    EXPECT_EQ(flat.pointer.x, 500);
    c.drag_max = {30, 30};
    PhotoCamera held(c, nullptr);
    held.step(Mode::camera, true, pad);
    for (int i = 0; i < 200; ++i) held.step(Mode::camera, false, pad);
    EXPECT_EQ(held.pointer.x, 30);
    EXPECT_EQ(held.pointer_cell, 0);
}

TEST(PhotoCameraSteps, CameraDragCommitsAndEndsOnRelease) {
    PhotoCourse c = open_square(100);
    // This cell begins 10 units beyond the first one, so the pointer has to cross ground that
    // belongs to no cell before it can commit here.
    c.shapes.push_back(square(60, -10, 80, 10));
    c.cells.resize(2);
    c.cells[1].shape = 1;
    c.cells[1].look = {70, 20};
    PhotoCamera camera(c, nullptr);
    Pad pad;
    pad.x = 1;
    EXPECT_FALSE(camera.step(Mode::camera, true, pad));
    // drag_state is 0 when idle, 1 while dragging, 2 after a commit and 3 after a cancel. States 2
    // and 3 wait for the button's release, so one press cannot also act on whatever follows the
    // drag.
    EXPECT_EQ(camera.drag_state, 1);
    while (camera.pointer.x < 65) camera.step(Mode::camera, false, pad);
    EXPECT_EQ(camera.pointer_cell, 1);
    pad = {};
    pad.accept = pad.accept_held = 1;
    EXPECT_FALSE(camera.step(Mode::camera, false, pad));
    EXPECT_EQ(camera.drag_state, 2);
    EXPECT_EQ(camera.cell, 1);
    EXPECT_GT(camera.eye.x, 64);
    pad.accept = 0;
    EXPECT_FALSE(camera.step(Mode::camera, false, pad)); // still held
    pad = {};
    EXPECT_TRUE(camera.step(Mode::camera, false, pad));
    EXPECT_EQ(camera.drag_state, 0);
    EXPECT_FALSE(camera.step(Mode::camera, false, pad));
}

TEST(PhotoCameraSteps, CarDragsNeedACarShapeAndTheEyeOutsideTheCar) {
    PhotoCourse c = open_square(100);
    c.shapes.push_back(square(-5, -5, 5, 5));
    c.cells[0].car_shapes = {1};
    c.camera_start = {20, 0};
    c.car_heading = 10;
    PhotoCamera camera(c, nullptr);
    ASSERT_EQ(camera.car_shape, 1);
    EXPECT_TRUE(camera.car_allowed());
    Pad pad;
    pad.x = 1;
    // The car is turned as well as moved, so the cancel below has to restore its heading of 10
    // along with its position and car shape.
    pad.turn = 1;
    camera.step(Mode::car, true, pad);
    for (int i = 0; i < 60; ++i) camera.step(Mode::car, false, pad);
    EXPECT_EQ(camera.car_shape, -1);
    pad = {};
    pad.accept = pad.accept_held = 1;
    camera.step(Mode::car, false, pad);
    EXPECT_EQ(camera.drag_state, 1);
    pad = {};
    pad.cancel = pad.cancel_held = 1;
    camera.step(Mode::car, false, pad);
    EXPECT_EQ(camera.drag_state, 3);
    EXPECT_EQ(camera.car_pos.x, 0);
    EXPECT_EQ(camera.car_heading, 10);
    EXPECT_EQ(camera.car_shape, 1);
    pad = {};
    EXPECT_TRUE(camera.step(Mode::car, false, pad));
    // The eye inside the car's box: no commit either.
    camera.car_box.centre = {camera.eye.x, camera.eye.height - 1, camera.eye.z};
    EXPECT_FALSE(camera.car_allowed());
    EXPECT_TRUE(camera.inside_car());
    // Two different tests apply here. car_allowed asks whether the eye is in the box, while
    // inside_car adds a distance that grows as the view narrows, so 1.2 is too near at about 30
    // degrees but enough at 90.
    camera.car_box.centre = {camera.eye.x + 1.2f, camera.eye.height - 1, camera.eye.z};
    EXPECT_TRUE(camera.car_allowed());
    EXPECT_TRUE(camera.inside_car()); // 1.2 m is still too near for the long lens
    camera.fov = 90;
    EXPECT_FALSE(camera.inside_car());
}

TEST(PhotoCameraView, AKnownCamera) {
    PhotoCamera camera(PhotoCourse{}, nullptr);
    camera.eye = {0, 5, 10};
    // The pitch is atan(5 / 10): from 5 up and 10 back, the axis passes through the origin. Points
    // ahead have negative z in view space, here the distance √125.
    camera.pitch = 26.565051f;
    const Vec3 seen = camera.view().transform_point({0, 0, 0});
    EXPECT_NEAR(seen.x, 0, 1e-5);
    EXPECT_NEAR(seen.y, 0, 1e-4);
    EXPECT_NEAR(seen.z, -std::sqrt(125.0f), 1e-4);
    camera.eye = {0, 0, 0};
    camera.pitch = 0;
    camera.yaw = 90;
    const Vec3 ahead = camera.view().transform_point({5, 0, 0});
    EXPECT_NEAR(ahead.x, 0, 1e-5);
    EXPECT_NEAR(ahead.z, -5, 1e-5);
    // Turned, then tilted down by 30: a point ahead along +x and below lies on the axis.
    camera.pitch = 30;
    // With a distance of 10 and a tilt of 30 degrees, the point is 10 · cos 30 ahead and 10 · sin
    // 30 = 5 below.
    const Vec3 below = camera.view().transform_point({10 * std::cos(0.5235988f), -5, 0});
    EXPECT_NEAR(below.x, 0, 1e-5);
    EXPECT_NEAR(below.y, 0, 1e-5);
    EXPECT_NEAR(below.z, -10, 1e-5);
}

TEST(PhotoCameraPad, NotANumberStaysStill) {
    PhotoCamera camera(open_square(100), nullptr);
    Pad pad;
    pad.x = std::nanf("");
    // This value is finite, but its square overflows a float, so a check for NaN alone would not
    // keep the results finite.
    pad.y = 1e30f;
    for (const Mode m : {Mode::move, Mode::pan, Mode::roll, Mode::climb, Mode::camera})
        camera.step(m, true, pad);
    EXPECT_TRUE(std::isfinite(camera.eye.x));
    EXPECT_TRUE(std::isfinite(camera.yaw));
    EXPECT_TRUE(std::isfinite(camera.pitch));
    EXPECT_EQ(camera.roll, 0);
    EXPECT_TRUE(std::isfinite(camera.pointer.y));
}

} // namespace
} // namespace kelv::photo
