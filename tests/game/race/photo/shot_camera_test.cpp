/*
 * Drives a ShotCamera step by step and checks the Shot it edits. A test fills a Shot, hands it to
 * begin together with the picture ratio, then calls step with a Pad and a World of optional
 * callbacks. The camera writes its moves back into that same Shot, while ramps, the focus in use
 * and the limit flags live in the camera itself. The bits returned by step report a shutter press,
 * a recompose request, a new focus and a refused move. Separate tables cover how read_pad turns
 * buttons into a Pad and how the lens indexes become values.
 */
#include "game/race/photo/photo_shots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race::photo;
using torv::render::rotate_y;
using torv::render::translate;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Turns the height of the view into its width: the pan limits use fov · ratio / 2 as the half
// width.
constexpr float kRatio = 1.3333334f;

// A camera at (0, 5, 10) aimed at the origin, 40° wide, heights 1 to 9.
Shot known_shot() {
    Shot s;
    s.position = {0, 5, 10};
    // Heading and pitch come from the direction to the origin, so with pan and tilt at 0 the
    // origin lies on the view axis, √125 or about 11.18 away.
    s.yaw = yaw_of({0, -5, -10});
    s.pitch = pitch_of({0, -5, -10});
    s.distance = std::sqrt(125.0f);
    s.focus_distance = s.distance;
    s.fov = 40;
    s.tilt_min = -60;
    s.height_min = 1;
    s.height_max = 9;
    return s;
}

Pad sticks(float pan, float tilt, float roll, float zoom) {
    Pad p;
    p.pan = pan;
    p.tilt = tilt;
    p.roll = roll;
    p.zoom = zoom;
    return p;
}

bool all_zero(const Pad& p) {
    // Lists the fields one by one, so a field added to Pad needs a term here as well.
    return p.pan == 0 && p.tilt == 0 && p.roll == 0 && p.zoom == 0 && p.height == 0 && p.switch_shot == 0 &&
           p.exposure_delta == 0 && p.white_delta == 0 && p.aperture_delta == 0 && p.shutter_delta == 0 && p.turn == 0 &&
           p.filter == 0 && p.focus == 0 && p.shoot == 0 && p.shoot_recompose == 0 && p.mode == 0;
}

// View space looks along −z, so a point straight ahead at distance d must come out as (0, 0, −d).
// In turned_and_down d is √(100 + 25 + 100) = 15. A pan of 90 added to a heading along −z looks
// along +x.
TEST(ShotCameraView, KnownCameras) {
    struct Case {
        const char* name;
        Vec3 eye;
        Vec3 look;  // a world direction
        float pan;
        Vec3 point;
        Vec3 want;  // the point in view coordinates
    };
    const float r125 = std::sqrt(125.0f);
    const Case cases[] = {
        {"above_and_behind", {0, 5, 10}, {0, -5, -10}, 0, {0, 0, 0}, {0, 0, -r125}},
        {"aimed_along_plus_x", {2, 1, 3}, {1, 0, 0}, 0, {7, 1, 3}, {0, 0, -5}},
        {"turned_and_down", {10, 5, 10}, {-10, -5, -10}, 0, {0, 0, 0}, {0, 0, -15}},
        {"panned_a_quarter_turn", {0, 0, 0}, {0, 0, -1}, 90, {4, 0, 0}, {0, 0, -4}},
        // The camera's right is +x when it looks along −z, and up stays up.
        {"right_and_up", {0, 0, 0}, {0, 0, -1}, 0, {1, 2, -3}, {1, 2, -3}},
    };
    for (const Case& c : cases) {
        Shot s;
        s.position = c.eye;
        s.yaw = yaw_of(c.look);
        s.pitch = pitch_of(c.look);
        s.pan = c.pan;
        ShotCamera cam;
        cam.begin(s, kRatio);
        const Vec3 v = cam.view().transform_point(c.point);
        EXPECT_NEAR(v.x, c.want.x, 1e-4f) << c.name;
        EXPECT_NEAR(v.y, c.want.y, 1e-4f) << c.name;
        EXPECT_NEAR(v.z, c.want.z, 1e-4f) << c.name;
    }
}

TEST(ShotCameraView, RollTurnsThePictureAboutItsCentre) {
    Shot s = known_shot();
    s.roll = 90;
    ShotCamera cam;
    cam.begin(s, kRatio);
    const Mat4 v = cam.view();
    const Vec3 centre = v.transform_point({0, 0, 0});
    EXPECT_NEAR(centre.x, 0, 1e-4f);
    EXPECT_NEAR(centre.y, 0, 1e-4f);
    // The camera's up (world up tilted back) comes out along the picture's −x: a quarter turn.
    const Vec3 up = v.transform_point({0, 5 + 2 / std::sqrt(5.0f), 10 - 1 / std::sqrt(5.0f)});
    // The point lies one unit from the eye along (0, 2, −1) / √5, which is at right angles to the
    // looking direction (0, −5, −10). It therefore keeps length 1 on the picture's axes.
    EXPECT_NEAR(up.x, -1, 1e-4f);
    EXPECT_NEAR(up.y, 0, 1e-4f);
}

TEST(ShotCameraBegin, SetsTheNarrowestViewOnce) {
    struct Case {
        const char* name;
        float distance;
        float min_fov;
    };
    // max(2, 2 atan(0.35 / distance)) in degrees.
    const Case cases[] = {{"ten_metres", 10, 4.0090681f}, {"one_metre", 1, 38.58009f}, {"far", 40, 2}};
    for (const Case& c : cases) {
        Shot s;
        s.distance = c.distance;
        // Differs from the distance, so that the check below shows which of the two begin takes as
        // the camera's focus.
        s.focus_distance = 3;
        // The lock and the edge bits are leftovers that begin must clear. The narrowest view is
        // treated otherwise: it is computed once for a shot and then marked as set.
        s.focus_locked = 1;
        s.edges = 15;
        ShotCamera cam;
        cam.begin(s, kRatio);
        EXPECT_NEAR(s.min_fov, c.min_fov, 1e-4f) << c.name;
        EXPECT_EQ(s.min_fov_set, 1) << c.name;
        EXPECT_EQ(s.edges, 0) << c.name;
        EXPECT_EQ(s.focus_locked, 0) << c.name;
        EXPECT_EQ(cam.focus, 3) << c.name;
        EXPECT_EQ(cam.first_step, 1) << c.name;
        // A second begin keeps a narrowest view that was raised since.
        s.min_fov = 30;
        cam.begin(s, kRatio);
        EXPECT_EQ(s.min_fov, 30) << c.name;
    }
}

TEST(ShotCameraRamp, RisesToFullAndDropsOnRelease) {
    ShotCamera::Ramp r{0, 18};
    EXPECT_FLOAT_EQ(r.step(true, 2, 1), 2.0f / 18);
    // Changing direction does not restart the ramp: the count goes on to 2 and only the sign
    // flips.
    EXPECT_FLOAT_EQ(r.step(true, 2, -1), -4.0f / 18);
    for (int i = 0; i < 30; ++i) r.step(true, 2, 1);
    EXPECT_EQ(r.count, 18);
    EXPECT_EQ(r.step(true, 2, 1), 2);
    // Release drops the output to zero at once and empties the count, so the next push starts
    // again at one eighteenth.
    EXPECT_EQ(r.step(false, 2, 1), 0);
    EXPECT_EQ(r.count, 0);
    EXPECT_FLOAT_EQ(r.step(true, 2, 1), 2.0f / 18);
}

TEST(ShotCameraZoom, NarrowsByFivePercentAndStopsOnce) {
    Shot s = known_shot();
    // Must be set before begin, which derives the narrowest view from it: 2 atan(0.035) is about
    // 4.009°.
    s.distance = 10;
    ShotCamera cam;
    cam.begin(s, kRatio);
    ASSERT_NEAR(s.min_fov, 4.009068f, 1e-5f);
    const Pad in = sticks(0, 0, 0, -1);
    float before = s.fov;
    int limits = 0;
    int step = 0;
    for (; step < 200 && s.fov > s.min_fov; ++step) {
        const std::uint32_t r = cam.step(in, {});
        // Counts the steps that report a refused move. Holding the stick against the limit must
        // add one in total, not one a step.
        limits += (r & kShotRefused) ? 1 : 0;
        // 1 + 0.05 · count / 18 while the ramp fills, 1.05 afterwards.
        const float want = std::max(before / (1 + 0.05f * static_cast<float>(std::min(step + 1, 18)) / 18), s.min_fov);
        EXPECT_NEAR(s.fov, want, want * 1e-6f) << step;
        // The count is full by now, so the ratio is a steady 1.05. The last step is left out
        // because the clamp to min_fov shortens it.
        if (step >= 18 && s.fov > s.min_fov) {
            EXPECT_NEAR(before / s.fov, 1.05f, 1e-5f) << step;
        }
        before = s.fov;
    }
    EXPECT_EQ(s.fov, s.min_fov);
    EXPECT_EQ(limits, 1);
    EXPECT_EQ(cam.at_zoom_limit, 1);
    // Held against the limit: no new limit. Released: the flag clears, and a new push sets it again.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cam.step(in, {}) & kShotRefused, 0u);
    cam.step({}, {});
    // A step without zoom clears the flag, which is what allows the next push to report the limit
    // again.
    EXPECT_EQ(cam.at_zoom_limit, 0);
    EXPECT_EQ(cam.step(in, {}) & kShotRefused, kShotRefused);
    // Zooming out stops at the widest view.
    for (int i = 0; i < 200; ++i) cam.step(sticks(0, 0, 0, 1), {});
    EXPECT_EQ(s.fov, 83.2f);
    EXPECT_EQ(cam.at_zoom_limit, 1);
}

// The first zoom step that finds the eye blocked is not carried out. The view stays at 40 and the
// refused value, 40 / (1 + 0.05 / 18) = 39.889, becomes the new narrowest view. This happens once
// for a shot; afterwards the raised limit does the work, even though the world goes on answering
// that the eye is blocked.
TEST(ShotCameraZoom, SomethingAtTheEyeStopsTheZoomOncePerShot) {
    Shot s = known_shot();
    ShotCamera cam;
    cam.begin(s, kRatio);
    std::vector<float> asked;
    ShotCamera::World world;
    world.eye_blocked = [&](const Vec3& eye, float distance) {
        EXPECT_EQ(eye.y, s.position.y);
        asked.push_back(distance);
        return true;
    };
    const Pad in = sticks(0, 0, 0, -1);
    cam.step(in, world);
    const float first_D = 40 / (1 + 0.05f / 18);
    EXPECT_EQ(s.fov, 40);
    EXPECT_EQ(s.zoom_stopped, 1);
    EXPECT_NEAR(s.min_fov, first_D, 1e-4f);
    ASSERT_EQ(asked.size(), 1u);
    // The distance asked about follows from the view that was tried, not from the current one:
    // 0.07 / tan(19.94°) + 0.5 is about 0.693.
    EXPECT_NEAR(asked[0], 0.07f / std::tan(first_D / 2 * 3.14159265f / 180) + 0.5f, 1e-5f);
    // Later steps still ask, but the zoom moves: in to the raised limit, then out.
    cam.step(in, world);
    // The second step would reach 40 / (1 + 0.1 / 18) = 39.78, so it is held at the raised limit
    // of 39.889.
    EXPECT_NEAR(s.fov, first_D, 1e-4f);
    float last = s.fov;
    for (int i = 0; i < 10; ++i) {
        cam.step(sticks(0, 0, 0, 1), world);
        EXPECT_GT(s.fov, last) << i;
        last = s.fov;
    }
    // One question for the refused step, one for the step in to the limit and ten while zooming
    // out.
    EXPECT_EQ(asked.size(), 12u);
    // Switching away and back keeps the stop: begin does not clear it.
    cam.begin(s, kRatio);
    const float wide = s.fov;
    cam.step(in, world);
    // If begin cleared zoom_stopped, this step would be refused like the very first one and the
    // view would not narrow.
    EXPECT_LT(s.fov, wide);
}

TEST(ShotCameraZoom, ANearSubjectCountsAsBlockedWithoutAnObstacle) {
    // The world finds nothing, but the view would be narrower than the subject allows.
    Shot s = known_shot();
    s.distance = 10;
    // Marks the narrowest view as set, so begin keeps the 2 below instead of computing 4.009,
    // which would halt the zoom before the rule under test applies.
    s.min_fov_set = 1;
    s.min_fov = 2;
    s.fov = 4.1f;
    ShotCamera cam;
    cam.begin(s, kRatio);
    ShotCamera::World world;
    world.eye_blocked = [](const Vec3&, float) { return false; };
    for (int i = 0; i < 40; ++i) cam.step(sticks(0, 0, 0, -1), world);
    // 4.1 narrowed by 1 + 0.05 k / 18 steps first falls under 2 atan(0.035) = 4.009 on the fourth.
    EXPECT_EQ(s.zoom_stopped, 1);
    // The views tried are 4.0886, 4.0661, 4.0325 and 3.9882. The fourth is the first below 4.009,
    // so it is refused and becomes the limit, which the following steps then reach.
    EXPECT_NEAR(s.min_fov, 3.98817f, 1e-4f);
    EXPECT_EQ(s.fov, s.min_fov);
}

TEST(ShotCameraRoll, RestsAtLevelForThirtyStepsWhenPassingZero) {
    Shot s = known_shot();
    s.roll = 4.9f;
    ShotCamera cam;
    cam.begin(s, kRatio);
    const Pad left = sticks(0, 0, -1, 0);
    int steps = 0;
    float last = s.roll;
    while (s.roll > 0 && steps < 100) {
        cam.step(left, {});
        ++steps;
        EXPECT_LT(s.roll, last);
        last = s.roll;
    }
    // 1/9 + 2/9 + ... passes 4.9 on the ninth step: the ninth snaps to level.
    EXPECT_EQ(steps, 9);
    // Eight steps take off 36 / 9 = 4 and leave 0.9. The ninth would take a whole degree and end
    // at −0.1, but crossing level sets the roll to exactly 0.
    EXPECT_EQ(s.roll, 0);
    for (int i = 0; i < 30; ++i) {
        cam.step(left, {});
        EXPECT_EQ(s.roll, 0) << i;
    }
    // The rest lasts 30 steps with the stick still held, and this one is the first to move on.
    cam.step(left, {});
    EXPECT_LT(s.roll, 0);
    // On to the stop at −90, a new limit once.
    int limits = 0;
    for (int i = 0; i < 100; ++i) limits += (cam.step(left, {}) & kShotRefused) ? 1 : 0;
    EXPECT_EQ(s.roll, -90);
    EXPECT_EQ(limits, 1);
    // Releasing keeps the roll and clears the hold.
    cam.step({}, {});
    EXPECT_EQ(s.roll, -90);
    EXPECT_EQ(cam.roll_hold, 0);
    EXPECT_EQ(cam.roll_ramp.count, 0);
}

TEST(ShotCameraRoll, ReleasingDuringTheRestEndsIt) {
    Shot s = known_shot();
    // Less than the first ramp step of 1/9, so a single step crosses level and starts the rest.
    s.roll = 0.1f;
    ShotCamera cam;
    cam.begin(s, kRatio);
    cam.step(sticks(0, 0, -1, 0), {});
    EXPECT_EQ(s.roll, 0);
    EXPECT_EQ(cam.roll_hold, 30);
    cam.step({}, {});
    // Letting go ends the rest early. The next push starts from level instead of crossing it, so
    // it moves at once.
    EXPECT_EQ(cam.roll_hold, 0);
    cam.step(sticks(0, 0, -1, 0), {});
    EXPECT_LT(s.roll, 0);
}

TEST(ShotCameraPan, EdgesOfTheRange) {
    struct Case {
        const char* name;
        float fov;
        float stick;
        float pan;
        std::uint8_t edges;
    };
    // e = 83.2 · 4/3 / 2 = 55.46667; a 20° view (h = 13.33333) stops at ±42.13333.
    const Case cases[] = {
        {"right", 20, 1, 42.133335f, ShotCamera::kPanHigh},
        {"left", 20, -1, -42.133335f, ShotCamera::kPanLow},
        {"as_wide_as_the_range", 83.2f, 1, 0, ShotCamera::kPanLow | ShotCamera::kPanHigh},
        {"as_wide_going_left", 83.2f, -1, 0, ShotCamera::kPanLow | ShotCamera::kPanHigh},
    };
    for (const Case& c : cases) {
        Shot s = known_shot();
        s.fov = c.fov;
        // Keeps begin from working out a narrowest view of its own, so the views of the table stay
        // as given.
        s.min_fov_set = 1;
        s.min_fov = 2;
        ShotCamera cam;
        cam.begin(s, kRatio);
        int limits = 0;
        // 400 held steps are far more than the range needs, and the limit may still be reported
        // only once.
        for (int i = 0; i < 400; ++i) limits += (cam.step(sticks(c.stick, 0, 0, 0), {}) & kShotRefused) ? 1 : 0;
        EXPECT_NEAR(s.pan, c.pan, 1e-4f) << c.name;
        // The two lowest bits are the pan edges. A view as wide as the range leaves no room to
        // pan, since e − h is 0, so both are set whichever way the stick points.
        EXPECT_EQ(s.edges & 3, c.edges) << c.name;
        EXPECT_EQ(limits, 1) << c.name;
        EXPECT_EQ(c.stick > 0 ? cam.at_pan_high : cam.at_pan_low, 1) << c.name;
        EXPECT_EQ(s.fov, c.fov) << c.name;
    }
}

TEST(ShotCameraPan, ARolledPictureTurnsTheSticks) {
    // At a quarter roll, tilting the stick pans the camera the other way.
    Shot s = known_shot();
    s.roll = 90;
    ShotCamera cam;
    cam.begin(s, kRatio);
    // The stick vector is turned by the roll before it is used: at 90° a pure tilt becomes a pan
    // to the negative side, and the tilt itself stays where it was.
    for (int i = 0; i < 5; ++i) cam.step(sticks(0, 1, 0, 0), {});
    EXPECT_LT(s.pan, -0.5f);
    EXPECT_NEAR(s.tilt, 0, 1e-4f);
}

TEST(ShotCameraTilt, StaysBetweenItsEdges) {
    Shot s = known_shot();
    s.fov = 20;
    s.tilt_min = -60;
    ShotCamera cam;
    cam.begin(s, kRatio);
    float high = -1000, low = 1000;
    int limits = 0;
    for (int i = 0; i < 600; ++i) {
        // Holds up for 200 steps, then down for 200, then swings back and forth, so both edges are
        // reached and the range is also checked under changing input.
        const float stick = i < 200 ? 1.0f : (i < 400 ? -1.0f : std::sin(static_cast<float>(i)));
        limits += (cam.step(sticks(0, stick, 0, 0), {}) & kShotRefused) ? 1 : 0;
        high = std::max(high, s.tilt);
        low = std::min(low, s.tilt);
        ASSERT_LE(s.tilt, 41.6f - 10 + 1e-4f) << i;
        ASSERT_GE(s.tilt, -60 + 10 - 1e-4f) << i;
    }
    // The edge of the picture stays inside the range, not its centre: with a 20° view the top is
    // 41.6 − 10 and the bottom −60 + 10.
    EXPECT_NEAR(high, 31.6f, 1e-4f);
    EXPECT_NEAR(low, -50, 1e-4f);
    EXPECT_GE(limits, 2);
    // A range narrower than the view: the middle of it, both edges.
    s.tilt_min = 10;
    s.fov = 60;
    cam.begin(s, kRatio);
    // An empty pad is enough, because the tilt range is applied without stick input. The range
    // from 10 to 41.6 is 31.6 wide, less than the 60° view, so the tilt goes to (10 + 41.6) / 2 =
    // 25.8.
    cam.step({}, {});
    EXPECT_NEAR(s.tilt, 25.8f, 1e-4f);
    EXPECT_EQ(s.edges & 12, ShotCamera::kTiltLow | ShotCamera::kTiltHigh);
}

TEST(ShotCameraTilt, AStoredTurnIsFoldedToASignedAngle) {
    Shot s = known_shot();
    s.fov = 20;
    s.tilt = 350;  // −10
    ShotCamera cam;
    cam.begin(s, kRatio);
    cam.step({}, {});
    // The fold has to come before the clamp. Taken as it stands, 350 would lie above the top of
    // 31.6 and be pulled down to it.
    EXPECT_NEAR(s.tilt, -10, 1e-4f);
}

TEST(ShotCameraHeight, RampsAndStaysInItsRange) {
    Shot s = known_shot();
    ShotCamera cam;
    cam.begin(s, kRatio);
    Pad up;
    up.height = 1;
    for (int i = 0; i < 30; ++i) cam.step(up, {});
    // 0.05 · (1 + 2 + ... + 30) / 30.
    EXPECT_NEAR(s.position.y, 5.775f, 1e-4f);
    // The ramp is full after 30 steps, so each further step raises the camera by the whole 0.05.
    cam.step(up, {});
    EXPECT_NEAR(s.position.y, 5.825f, 1e-4f);
    for (int i = 0; i < 200; ++i) cam.step(up, {});
    EXPECT_EQ(s.position.y, 9);
    Pad down;
    down.height = -1;
    for (int i = 0; i < 400; ++i) cam.step(down, {});
    EXPECT_EQ(s.position.y, 1);
    // The lowest value an 8-bit height can hold must leave the camera on the floor of its range
    // like any other push down.
    down.height = -128;
    cam.step(down, {});
    EXPECT_EQ(s.position.y, 1);
}

// The rows spell out which input wins. A single held setting button takes the step and hides
// sticks, height and switching; two or more held together cancel the whole pad. Next comes
// switching shots, then sticks with height, and only when those are idle the pressed buttons, in
// the order turn, filter, focus, shoot.
TEST(ShotCameraPad, ReadPadTable) {
    struct Case {
        const char* name;
        PadButtons b;
        Pad want;
    };
    // Starts from default values and lets the row set what differs, so each row names just the
    // fields that matter to it.
    const auto buttons = [](auto fill) {
        PadButtons b;
        fill(b);
        return b;
    };
    const auto pad = [](auto fill) {
        Pad p;
        fill(p);
        return p;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"exposure_and_white", buttons([](PadButtons& b) {
             b.exposure_held = b.white_held = 1;
             b.step = -1;
             b.shoot_pressed = 1;
             b.sticks = {1, 1, 1, 1};
         }),
         {}},
        {"exposure_up", buttons([](PadButtons& b) {
             // A step of −1 raises the setting by 1: the sign is turned round for exposure, white,
             // aperture and shutter. Because the setting changes, the shutter press in the same
             // row is dropped.
             b.exposure_held = 1;
             b.step = -1;
             b.shoot_pressed = 1;
         }),
         pad([](Pad& p) {
             p.exposure_delta = 1;
             p.mode = Pad::kExposure;
         })},
        {"exposure_shoot_recompose", buttons([](PadButtons& b) {
             // With exposure held and no step, a shutter press asks for a shot that also
             // recomposes, instead of a plain one.
             b.exposure_held = 1;
             b.shoot_pressed = 1;
         }),
         pad([](Pad& p) {
             p.mode = Pad::kExposure;
             p.shoot_recompose = 1;
         })},
        {"white_down", buttons([](PadButtons& b) {
             b.white_held = 1;
             b.step = 1;
         }),
         pad([](Pad& p) {
             p.white_delta = -1;
             p.mode = Pad::kWhite;
         })},
        {"aperture_up", buttons([](PadButtons& b) {
             b.aperture_held = 1;
             b.step = -1;
             b.sticks = {0.5f, 0, 0, 0};
         }),
         pad([](Pad& p) {
             p.aperture_delta = 1;
             p.mode = Pad::kAperture;
         })},
        {"shutter_down", buttons([](PadButtons& b) {
             // The shutter press is lost here too, as the held button has a step to apply.
             b.shutter_held = 1;
             b.step = 1;
             b.shoot_pressed = 1;
         }),
         pad([](Pad& p) {
             p.shutter_delta = -1;
             p.mode = Pad::kShutter;
         })},
        {"switch_only", buttons([](PadButtons& b) {
             // Unlike the setting steps, the switch step keeps its sign. Raise, stick and shutter
             // in this row have no effect.
             b.switch_step = -1;
             b.raise = 1;
             b.sticks = {1, 0, 0, 0};
             b.shoot_pressed = 1;
         }),
         pad([](Pad& p) { p.switch_shot = -1; })},
        {"sticks_and_height", buttons([](PadButtons& b) {
             b.raise = 1;
             b.sticks = {0.25f, -0.5f, 0.75f, -1};
         }),
         pad([](Pad& p) {
             p.height = 1;
             p.pan = 0.25f;
             p.tilt = -0.5f;
             p.roll = 0.75f;
             p.zoom = -1;
         })},
        {"raise_and_lower", buttons([](PadButtons& b) { b.raise = b.lower = 1; }), {}},
        {"lower", buttons([](PadButtons& b) { b.lower = 1; }), pad([](Pad& p) { p.height = -1; })},
        {"stick_slightly_off_centre", buttons([](PadButtons& b) {
             // Any stick that is not exactly 0 counts as in use, so even 0.001 hides the focus and
             // shutter presses.
             b.sticks = {0, 0, 0.001f, 0};
             b.focus_pressed = 1;
             b.shoot_pressed = 1;
         }),
         pad([](Pad& p) { p.roll = 0.001f; })},
        {"turn_first", buttons([](PadButtons& b) { b.turn_pressed = b.filter_pressed = b.focus_pressed = b.shoot_pressed = 1; }),
         pad([](Pad& p) { p.turn = 1; })},
        {"filter_before_focus", buttons([](PadButtons& b) { b.filter_pressed = b.focus_pressed = 1; }),
         pad([](Pad& p) { p.filter = 1; })},
        {"focus", buttons([](PadButtons& b) { b.focus_pressed = b.shoot_pressed = 1; }), pad([](Pad& p) { p.focus = 1; })},
        {"shoot", buttons([](PadButtons& b) { b.shoot_pressed = 1; }), pad([](Pad& p) { p.shoot = 1; })},
        {"huge_steps", buttons([](PadButtons& b) {
             // The lowest int cannot be negated without overflow, so only its sign may be used.
             // The result is a single step of 1.
             b.shutter_held = 1;
             b.step = std::numeric_limits<std::int32_t>::min();
         }),
         pad([](Pad& p) {
             p.shutter_delta = 1;
             p.mode = Pad::kShutter;
         })},
        {"huge_switch", buttons([](PadButtons& b) { b.switch_step = 1000000; }), pad([](Pad& p) { p.switch_shot = 1; })},
        {"three_held", buttons([](PadButtons& b) {
             b.white_held = b.aperture_held = b.shutter_held = 1;
             b.step = 1;
         }),
         {}},
    };
    for (const Case& c : cases) {
        const Pad p = read_pad(c.b);
        const Pad& w = c.want;
        // Compared field by field, so that a failure names the field as well as the row.
        EXPECT_EQ(p.pan, w.pan) << c.name;
        EXPECT_EQ(p.tilt, w.tilt) << c.name;
        EXPECT_EQ(p.roll, w.roll) << c.name;
        EXPECT_EQ(p.zoom, w.zoom) << c.name;
        EXPECT_EQ(p.height, w.height) << c.name;
        EXPECT_EQ(p.switch_shot, w.switch_shot) << c.name;
        EXPECT_EQ(p.exposure_delta, w.exposure_delta) << c.name;
        EXPECT_EQ(p.white_delta, w.white_delta) << c.name;
        EXPECT_EQ(p.aperture_delta, w.aperture_delta) << c.name;
        EXPECT_EQ(p.shutter_delta, w.shutter_delta) << c.name;
        EXPECT_EQ(p.turn, w.turn) << c.name;
        EXPECT_EQ(p.filter, w.filter) << c.name;
        EXPECT_EQ(p.focus, w.focus) << c.name;
        EXPECT_EQ(p.shoot, w.shoot) << c.name;
        EXPECT_EQ(p.shoot_recompose, w.shoot_recompose) << c.name;
        EXPECT_EQ(p.mode, w.mode) << c.name;
    }
    PadButtons both;
    both.exposure_held = both.white_held = 1;
    both.step = 1;
    EXPECT_TRUE(all_zero(read_pad(both)));
}

// The result is a number for the one setting button held: 0 white, 1 exposure, 2 shutter, 3
// aperture. It is −1 when none or several are held, matching the rule by which read_pad ignores
// several at once.
TEST(ShotCameraPad, BlinkingTable) {
    struct Case {
        const char* name;
        // The columns run exposure, white, aperture, shutter, which is not the order of the result
        // numbers.
        std::uint8_t exposure, white, aperture, shutter;
        int want;
    };
    const Case cases[] = {
        {"none", 0, 0, 0, 0, -1},     {"white", 0, 1, 0, 0, 0},       {"exposure", 1, 0, 0, 0, 1},
        {"shutter", 0, 0, 0, 1, 2},   {"aperture", 0, 0, 1, 0, 3},    {"exposure_and_white", 1, 1, 0, 0, -1},
        {"all_four", 1, 1, 1, 1, -1}, {"aperture_and_shutter", 0, 0, 1, 1, -1},
    };
    for (const Case& c : cases) {
        PadButtons b;
        b.exposure_held = c.exposure;
        b.white_held = c.white;
        b.aperture_held = c.aperture;
        b.shutter_held = c.shutter;
        EXPECT_EQ(blinking(b), c.want) << c.name;
    }
}

TEST(ShotCameraPad, ShutterBitsAndUpright) {
    Shot s = known_shot();
    ShotCamera cam;
    cam.begin(s, kRatio);
    Pad shoot;
    shoot.shoot = 1;
    // Compared as a whole value, so a stray bit for focus or a refused move would fail as well.
    EXPECT_EQ(cam.step(shoot, {}), kShotShutter);
    Pad again;
    again.shoot_recompose = 1;
    EXPECT_EQ(cam.step(again, {}), kShotShutter | kShotRecompose);
    // The values are fixed here because each signal has a byte of its own in the result, at bits
    // 0, 8, 16 and 24.
    EXPECT_EQ(kShotShutter, 1u << 16);
    EXPECT_EQ(kShotRecompose, 1u << 24);
    EXPECT_EQ(kShotFocused, 1u << 8);
    EXPECT_EQ(kShotRefused, 1u << 0);
    Pad turn;
    turn.turn = 1;
    cam.step(turn, {});
    // A turn flips the flag in the Shot, and a step without one leaves it alone.
    EXPECT_EQ(s.upright, 1);
    cam.step({}, {});
    EXPECT_EQ(s.upright, 1);
    cam.step(turn, {});
    EXPECT_EQ(s.upright, 0);
}

// The rows fit simple rules: stops are (index − 10) / 10 and kelvin is 2500 + 500 · index, so
// white index 2 reads 3500. The focal length fits 12 / tan(fov / 2), rounded: a 40° view gives
// 32.97, shown as 33. Indexes outside a table read as its nearest end.
TEST(ShotCameraLens, ValuesOfTheTables) {
    struct Case {
        const char* name;
        std::int32_t aperture, shutter, exposure, white;
        float fov;
        float f_number, seconds, stops, kelvin;
        unsigned mm;
    };
    const Case cases[] = {
        {"new_shot", 5, 3, 10, 6, 40, 2.8f, 0.008f, 0, 5500, 33},
        {"lowest", 0, 0, 0, 0, 83.2f, 1.4f, 1.0f / 60, -1, 2500, 14},
        {"highest", 15, 18, 20, 10, 2, 22, 0.00025f, 1, 7500, 687},
        {"beyond_the_ends", 99, 1000, 21, 11, 60, 22, 0.00025f, 1, 7500, 21},
        {"below_the_ends", -1, -7, -100, std::numeric_limits<std::int32_t>::min(), 10, 1.4f, 1.0f / 60, -1, 2500, 137},
        {"middle", 9, 12, 13, 2, 20, 4.8f, 0.001f, 0.3f, 3500, 68},
    };
    for (const Case& c : cases) {
        Shot s;
        s.aperture_index = c.aperture;
        s.shutter_index = c.shutter;
        s.exposure_index = c.exposure;
        s.white_index = c.white;
        s.fov = c.fov;
        ShotCamera cam;
        // Attached directly, without begin or step, so the out-of-range indexes reach the
        // accessors as they are and each accessor has to limit its own index.
        cam.shot = &s;
        EXPECT_FLOAT_EQ(cam.f_number(), c.f_number) << c.name;
        EXPECT_FLOAT_EQ(cam.shutter_seconds(), c.seconds) << c.name;
        EXPECT_FLOAT_EQ(cam.exposure(), c.stops) << c.name;
        EXPECT_EQ(cam.kelvin(), c.kelvin) << c.name;
        EXPECT_EQ(cam.focal_mm(), c.mm) << c.name;
    }
}

TEST(ShotCameraLens, StepsMoveIndexesWithinTheTables) {
    Shot s = known_shot();
    // Adding 1 to the highest int, or taking 1 from the lowest, would overflow. The stored index
    // therefore has to be brought into the table before the step is added.
    s.aperture_index = std::numeric_limits<std::int32_t>::max();
    s.white_index = std::numeric_limits<std::int32_t>::min();
    ShotCamera cam;
    cam.begin(s, kRatio);
    Pad p;
    p.aperture_delta = 1;
    p.white_delta = -1;
    p.exposure_delta = 127;
    p.shutter_delta = -128;
    cam.step(p, {});
    EXPECT_EQ(s.aperture_index, 15);
    EXPECT_EQ(s.white_index, 0);
    // From the starting index 10, a step of 127 stops at the last entry, 20. The shutter goes from
    // 3 by −128 to 0.
    EXPECT_EQ(s.exposure_index, 20);
    EXPECT_EQ(s.shutter_index, 0);
    Pad one;
    one.aperture_delta = -1;
    one.shutter_delta = 1;
    cam.step(one, {});
    // One step back from the end moves at once, which shows that the limited index was stored and
    // not merely used for reading.
    EXPECT_EQ(s.aperture_index, 14);
    EXPECT_EQ(s.shutter_index, 1);
}

// The distance comes from focus_at if there is one and its answer is finite, otherwise from the
// shot's distance to the subject. An answer of 0.01 is raised to 0.1. The point is then set that
// far along the view axis: for 3 it lies at y = 5 − 15 / 11.18 = 3.66 and z = 10 − 30 / 11.18 =
// 7.32.
TEST(ShotCameraFocus, ButtonPutsThePointStraightAhead) {
    struct Case {
        const char* name;
        bool has_focus_at;
        float answer;
        float d;
    };
    const float r125 = std::sqrt(125.0f);
    const Case cases[] = {
        {"subject_distance", false, 0, r125}, {"measured", true, 3, 3}, {"too_near", true, 0.01f, 0.1f},
        {"not_a_number", true, kNan, r125}, {"infinite", true, kInf, r125},
    };
    for (const Case& c : cases) {
        Shot s = known_shot();
        ShotCamera cam;
        cam.begin(s, kRatio);
        ShotCamera::World world;
        int asked = 0;
        if (c.has_focus_at) world.focus_at = [&](const Vec3& eye, const Mat4& view) {
            ++asked;
            EXPECT_EQ(eye.z, 10) << c.name;
            // The view handed over is the one after this step's moves.
            EXPECT_NEAR(view.transform_point({0, 0, 0}).z, -r125, 1e-3f) << c.name;
            return c.answer;
        };
        // A press must settle the focus by itself, so a call to the automatic focus in the same
        // step fails the test.
        world.auto_focus = [&](const Mat4&, float, float) -> std::optional<float> {
            ADD_FAILURE() << c.name << ": auto focus asked on a focus press";
            return 1.0f;
        };
        Pad p;
        p.focus = 1;
        EXPECT_EQ(cam.step(p, world), kShotFocused) << c.name;
        EXPECT_EQ(asked, c.has_focus_at ? 1 : 0) << c.name;
        EXPECT_NEAR(s.focus_distance, c.d, 1e-5f) << c.name;
        // The focus in use equals the distance just set, since the new point lies straight ahead
        // and its depth is that distance.
        EXPECT_NEAR(cam.focus, c.d, 1e-4f) << c.name;
        EXPECT_EQ(s.focus_locked, 1) << c.name;
        EXPECT_EQ(s.focus_point_set, 1) << c.name;
        // d along the line from the camera to the origin.
        EXPECT_NEAR(s.focus_point.x, 0, 1e-4f) << c.name;
        EXPECT_NEAR(s.focus_point.y, 5 - 5 * c.d / r125, 1e-4f) << c.name;
        EXPECT_NEAR(s.focus_point.z, 10 - 10 * c.d / r125, 1e-4f) << c.name;
    }
}

TEST(ShotCameraFocus, AutoFocusUntilLockedThenTheLockedPointsDepth) {
    Shot s = known_shot();
    ShotCamera cam;
    cam.begin(s, kRatio);
    ShotCamera::World world;
    // Taken in order, one a step: a good value, one to ignore, another good value, and one behind
    // the eye. After these the callback has no answer to give.
    std::vector<float> answers{7.5f, kNan, 6.0f, -2.0f};
    std::size_t asked = 0;
    world.auto_focus = [&](const Mat4&, float f_number, float fov) -> std::optional<float> {
        // The lens value that goes with the starting aperture index of 5.
        EXPECT_FLOAT_EQ(f_number, 2.8f);
        EXPECT_EQ(fov, s.fov);
        return asked < answers.size() ? std::optional<float>(answers[asked++]) : std::nullopt;
    };
    cam.step({}, world);
    // The automatic focus is written to the shot too, so it is still there when begin next reads
    // it.
    EXPECT_EQ(s.focus_distance, 7.5f);
    EXPECT_EQ(cam.focus, 7.5f);
    cam.step({}, world);  // a NaN answer is not taken
    EXPECT_EQ(cam.focus, 7.5f);
    cam.step({}, world);
    EXPECT_EQ(cam.focus, 6.0f);
    cam.step({}, world);  // a distance behind the eye is the nearest
    EXPECT_EQ(cam.focus, 0.1f);
    cam.step({}, world);  // no answer keeps the last
    EXPECT_EQ(cam.focus, 0.1f);
    Pad press;
    press.focus = 1;
    cam.step(press, world);
    // From here on the count must stand still, because a locked focus does not ask the world
    // again.
    const std::size_t before = asked;
    // Locked: raising the camera by 2 puts the point 2 · 5 / √125 deeper.
    Pad up;
    up.height = 1;
    while (s.position.y < 7) cam.step(up, world);
    // The view direction has a downward share of 5 / √125, so each unit of height adds about 0.447
    // to the depth of the point. Two units add 0.894.
    const float raised = s.position.y - 5;
    cam.step({}, world);
    EXPECT_EQ(asked, before);
    EXPECT_NEAR(cam.focus, std::sqrt(125.0f) + 5 * raised / std::sqrt(125.0f), 1e-3f);
    // A locked point behind the camera reads as 0.1.
    s.focus_point = {0, 6, 20};
    cam.step({}, world);
    EXPECT_EQ(cam.focus, 0.1f);
    // begin clears the lock, so the automatic focus runs again.
    cam.begin(s, kRatio);
    // The earlier answers are used up and the counter stands at 4, so this one is the next to be
    // given.
    answers.push_back(9);
    cam.step({}, world);
    EXPECT_EQ(cam.focus, 9);
}

// recompose takes the motion of the subject and applies it to the camera and to the locked focus
// point, then turns the pan and tilt so that the point is on the view axis again. It needs both
// the lock and a stored point; if either is missing it returns false and leaves the shot
// unchanged.
TEST(ShotCameraRecompose, FollowsTheSubjectAndAimsAgain) {
    Shot s = known_shot();
    ShotCamera cam;
    cam.begin(s, kRatio);
    const Mat4 quarter = rotate_y(3.14159265f / 2);
    EXPECT_FALSE(cam.recompose(quarter));
    EXPECT_EQ(s.position.z, 10);
    EXPECT_EQ(s.pan, 0);
    Pad press;
    press.focus = 1;
    cam.step(press, {});
    // Each of the two flags is taken away in turn while the other stays set, so neither is enough
    // by itself.
    s.focus_locked = 0;
    EXPECT_FALSE(cam.recompose(quarter));
    s.focus_locked = 1;
    s.focus_point_set = 0;
    EXPECT_FALSE(cam.recompose(quarter));
    s.focus_point_set = 1;
    // A quarter turn about the origin: the camera goes to (10, 5, 0) and turns to look back.
    ASSERT_TRUE(cam.recompose(quarter));
    EXPECT_NEAR(s.position.x, 10, 1e-4f);
    EXPECT_NEAR(s.position.y, 5, 1e-4f);
    EXPECT_NEAR(s.position.z, 0, 1e-4f);
    // The heading of the shot is 0 and is not rewritten. Looking back from (10, 5, 0) is heading
    // 270, which the pan expresses as −90.
    EXPECT_NEAR(s.pan, -90, 1e-3f);
    EXPECT_NEAR(s.tilt, 0, 1e-3f);
    EXPECT_NEAR(s.focus_distance, std::sqrt(125.0f), 1e-4f);
    EXPECT_EQ(cam.focus, s.focus_distance);
    const Vec3 v = cam.view().transform_point({0, 0, 0});
    EXPECT_NEAR(v.x, 0, 1e-3f);
    EXPECT_NEAR(v.y, 0, 1e-3f);
    EXPECT_NEAR(v.z, -std::sqrt(125.0f), 1e-3f);
    // A move: the translation sits in elements 12 to 14.
    ASSERT_TRUE(cam.recompose(translate({1, 2, 3})));
    EXPECT_NEAR(s.position.x, 11, 1e-4f);
    // The focus point moves along with the camera. Both shift by the same amount, so the direction
    // between them and the pan stay as they were.
    EXPECT_NEAR(s.focus_point.y, 2, 1e-4f);
    EXPECT_NEAR(s.pan, -90, 1e-3f);
    // Motions that are not finite are refused and change nothing.
    const Shot kept = s;
    for (const float bad : {kNan, kInf}) {
        EXPECT_FALSE(cam.recompose(translate({bad, 0, 0})));
        // The bad value now sits in the turning part of the matrix, so checking only the
        // translation would not be enough.
        Mat4 scaled = quarter;
        scaled[5] = bad;
        EXPECT_FALSE(cam.recompose(scaled));
    }
    // A comparison of bytes also notices a NaN or a changed sign of zero, which comparing floats
    // would misjudge.
    EXPECT_EQ(std::memcmp(&kept.position, &s.position, sizeof s.position), 0);
    EXPECT_EQ(std::memcmp(&kept.focus_point, &s.focus_point, sizeof s.focus_point), 0);
    EXPECT_EQ(kept.pan, s.pan);
}

TEST(ShotCamera, WithoutAShotNothingHappens) {
    ShotCamera cam;
    EXPECT_EQ(cam.step(sticks(1, 1, 1, 1), {}), 0u);
    EXPECT_FALSE(cam.recompose(translate({1, 0, 0})));
    // Without a shot the accessors answer as for a new one, with indexes 5 and 3, and do not touch
    // the null pointer.
    EXPECT_FLOAT_EQ(cam.f_number(), 2.8f);
    EXPECT_FLOAT_EQ(cam.shutter_seconds(), 0.008f);
}

// Feeds 20000 steps of random and extreme input to shots made by make_shots, and checks after each
// step that the values in the shot are within their ranges. The callbacks give odd answers too, so
// the focus rules are tested together with the clamps.
TEST(ShotCamera, BadPadsAndWorldsKeepEveryClamp) {
    // The fixed seed repeats the same sequence on each run, so a failure reported at step i can be
    // reproduced.
    std::mt19937 random(7);
    const float odd[] = {kNan, kInf, -kInf, 1e30f, -1e30f, 0.3f, -1, 1, 0, 1e-30f};
    std::uniform_int_distribution<int> pick(0, 9), byte(-128, 127), coin(0, 1);
    ShotScene scene;
    scene.subject = {0, 0, 0};
    scene.side = {1, 0, 0};
    scene.forward = {0, 0, 1};
    scene.half_width = 1;
    scene.front = scene.rear = 2;
    scene.eye = {0, 2, -6};
    scene.view = torv::render::look_at(scene.eye, scene.subject, {0, 1, 0});
    scene.fov = 0.8f;
    // Ground under every attempt fills the list to 64, which gives the camera many different
    // height ranges and tilt floors.
    scene.ground = [](float, float, float, float& h) {
        h = 0;
        return true;
    };
    // The camera keeps a pointer into this vector between begin and the next switch, so the vector
    // must not grow or be replaced during the loop.
    std::vector<Shot> shots = make_shots(scene);
    ASSERT_EQ(shots.size(), 64u);
    ShotCamera::World world;
    world.focus_at = [&](const Vec3&, const Mat4&) { return odd[pick(random)]; };
    world.auto_focus = [&](const Mat4&, float, float) -> std::optional<float> { return odd[pick(random)]; };
    world.eye_blocked = [&](const Vec3&, float) { return coin(random) == 1; };
    ShotCamera cam;
    std::size_t at = 0;
    cam.begin(shots[at], kRatio);
    for (int i = 0; i < 20000; ++i) {
        Pad p = sticks(odd[pick(random)], odd[pick(random)], odd[pick(random)], odd[pick(random)]);
        p.height = static_cast<std::int8_t>(byte(random));
        p.aperture_delta = static_cast<std::int8_t>(byte(random));
        p.shutter_delta = static_cast<std::int8_t>(byte(random));
        p.exposure_delta = static_cast<std::int8_t>(byte(random));
        p.white_delta = static_cast<std::int8_t>(byte(random));
        p.focus = static_cast<std::uint8_t>(coin(random));
        p.turn = static_cast<std::uint8_t>(coin(random));
        // Read before the step, to recognise the one step in which the zoom is stopped. Only that
        // step may leave the view below the new limit.
        const bool was_stopped = shots[at].zoom_stopped != 0;
        cam.step(p, world);
        const Shot& s = shots[at];
        // The step that stops the zoom keeps the old view, which may lie under the raised limit.
        ASSERT_TRUE(s.fov >= 2 && s.fov <= s.max_fov) << i << " " << s.fov;
        if (was_stopped || !s.zoom_stopped) {
            ASSERT_GE(s.fov, s.min_fov - 1e-4f) << i;
        }
        ASSERT_TRUE(s.roll >= -90 && s.roll <= 90) << i;
        ASSERT_TRUE(s.position.y >= s.height_min && s.position.y <= s.height_max) << i;
        ASSERT_TRUE(s.aperture_index >= 0 && s.aperture_index <= 15) << i;
        ASSERT_TRUE(s.shutter_index >= 0 && s.shutter_index <= 18) << i;
        ASSERT_TRUE(s.exposure_index >= 0 && s.exposure_index <= 20) << i;
        ASSERT_TRUE(s.white_index >= 0 && s.white_index <= 10) << i;
        // Half the width of the whole range and half the width of the current view. The pan may
        // move the picture's edges up to the range's edges but not past them.
        const float e = s.max_fov * kRatio / 2, h = s.fov * kRatio / 2;
        ASSERT_TRUE(s.pan - h >= -e - 1e-3f && s.pan + h <= e + 1e-3f) << i << " " << s.pan;
        ASSERT_TRUE(s.tilt - s.fov / 2 >= s.tilt_min - 1e-3f && s.tilt + s.fov / 2 <= s.tilt_max + 1e-3f) << i;
        // The callbacks hand back NaN, infinities and negative distances, none of which may reach
        // the focus in use.
        ASSERT_TRUE(std::isfinite(cam.focus) && cam.focus >= 0.1f) << i << " " << cam.focus;
        ASSERT_TRUE(std::isfinite(s.focus_point.x) && std::isfinite(s.focus_point.y) && std::isfinite(s.focus_point.z)) << i;
        (void)cam.focal_mm();
        // Every 50 steps the camera moves on by 1 to 10 places among 64, so it never lands on the
        // shot it leaves. Shots met again keep their earlier state, which tests begin on used
        // shots as well as new ones.
        if (i % 50 == 49) {
            at = (at + 1 + static_cast<std::size_t>(pick(random))) % shots.size();
            cam.begin(shots[at], kRatio);
        }
    }
}

} // namespace
} // namespace kelv::test
