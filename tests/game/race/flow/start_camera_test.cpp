/*
 * Checks the camera that plays before a race start, either as a motion made of clips or as a
 * scripted shot through the embedded camera. begin sets the frames left and the first clip, step
 * moves on one frame and changes clip by the seconds left, and pose fills a view or refuses and
 * leaves it alone. The helpers build clips of constant channels, so expected eyes and clip changes
 * can be worked out by hand at 60 frames a second.
 */
#include "game/race/flow/start_camera.h"

#include "game/sim/state/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using kelv::race::CameraMotion;
using kelv::race::CarState;
using kelv::race::MotionChannel;
using kelv::race::MotionClip;
using kelv::race::MotionCurve;
using kelv::race::StartCamera;
using kelv::race::ViewPose;
using torv::render::Vec3;

constexpr float kPi = 3.1415927f;

MotionChannel constant(float v) {
    // A curve with nothing but its start value set is used as a constant.
    auto c = std::make_shared<MotionCurve>();
    c->start = v;
    return MotionChannel{c};
}

// Clips whose channels are constants: eye, target, up, fov.
MotionClip still(std::vector<float> values) {
    // Channels are recognised by position alone. A short list ends early, so six values give an
    // eye and a target but no up hint or fov.
    MotionClip clip;
    for (float v : values) clip.channels.push_back(constant(v));
    return clip;
}

CameraMotion motion_of(int clips) {
    CameraMotion m;
    for (int i = 0; i < clips; ++i) m.clips.push_back(still({static_cast<float>(i), 2, 3, 0, 0, -10}));
    return m;
}

CarState car_at(Vec3 p, float heading) {
    CarState c;
    c.position = {p.x, p.y, p.z};
    // Heading 0 looks along +z and pi/2 along +x.
    c.forward = {std::sin(heading), 0, std::cos(heading)};
    return c;
}

const kelv::course::Runway::Place kPlace{100, 5, 50, kPi / 2};

// Clip index shown at each frame count until the camera stops.
std::vector<int> clips_over(StartCamera& cam) {
    // The clip set by begin is on screen before the first step, so it is recorded too. A count of
    // 240 thus means 239 steps that returned true.
    std::vector<int> shown{cam.clip};
    while (cam.step()) shown.push_back(cam.clip);
    return shown;
}

TEST(StartCamera, ClipsAreChosenByTheSecondsLeft) {
    const CameraMotion five = motion_of(5), three = motion_of(3);
    struct Case {
        const CameraMotion* motion;
        bool rolling;
        float seconds;
        int clip;
    };
    // The seconds left pick the clip, and the index stops at the last clip a motion has: with 1 s
    // or less left, five clips end on 4 and three on 2. No motion at all gives -1.
    const std::vector<Case> cases = {
        {&five, true, 10, 0},   {&five, true, 4, 0},   {&five, true, 3.5f, 1},  {&five, true, 3, 2},
        {&five, true, 2.5f, 2}, {&five, true, 1, 4},   {&five, true, 0, 4},     {&five, true, -1e30f, 4},
        {&three, true, 3, 2},   {&three, true, 0.5f, 2}, {&five, false, 2, 0},  {&five, false, 1.5f, 1},
        {&five, false, 1, 1},   {&five, false, 0.9f, 2}, {&three, false, 0, 2}, {nullptr, true, 3, -1},
    };
    for (const Case& c : cases) {
        // choose needs the motion and the rolling flag but no call to begin.
        StartCamera cam;
        cam.motion = c.motion;
        cam.rolling = c.rolling;
        EXPECT_EQ(cam.choose(c.seconds), c.clip) << c.rolling << " " << c.seconds;
    }
    const CameraMotion none;
    StartCamera cam;
    cam.motion = &none;
    EXPECT_EQ(cam.choose(1), -1);
}

TEST(StartCamera, TheMotionEndsSixtyFramesBeforeAStandingStartAndAfterARollingOne) {
    const CameraMotion three = motion_of(3);
    const CarState car = car_at({0, 0, 0}, 0);
    StartCamera standing;
    standing.begin(&three, false, 300, kPlace, car);
    // A standing start gives 300 - 60 = 240 frames, and the rolling one below 300 + 60 = 360.
    EXPECT_EQ(standing.frames_left, 240);
    const std::vector<int> a = clips_over(standing);
    EXPECT_EQ(a.size(), 240u);
    EXPECT_EQ(standing.frames_left, 0);
    // Clip 0 while 2 s or more are left, 1 while 1 s, then 2.
    EXPECT_EQ(std::count(a.begin(), a.end(), 0), 121);
    // Clip 0 covers 240 down to 120 frames left, which is 121 frames because exactly 2 s still
    // belongs to it. Clip 1 covers 119 to 60 and clip 2 the last 59.
    EXPECT_EQ(std::count(a.begin(), a.end(), 1), 60);
    EXPECT_EQ(std::count(a.begin(), a.end(), 2), 59);
    ViewPose p;
    EXPECT_FALSE(standing.pose(p, nullptr));

    StartCamera rolling;
    rolling.begin(&three, true, 300, kPlace, car);
    EXPECT_EQ(rolling.frames_left, 360);
    const std::vector<int> b = clips_over(rolling);
    EXPECT_EQ(b.size(), 360u);
    // With three clips, clip 2 from 3 s before the motion's end.
    const auto first_two = std::find(b.begin(), b.end(), 2) - b.begin();
    EXPECT_EQ(b.size() - static_cast<std::size_t>(first_two), 180u);
    StartCamera late;
    // 30 - 60 is negative, so the motion is over before it begins: no frames, no clip and no step.
    late.begin(&three, false, 30, kPlace, car);
    EXPECT_EQ(late.frames_left, 0);
    EXPECT_EQ(late.clip, -1);
    EXPECT_FALSE(late.step());
}

TEST(StartCamera, ClipTimeRunsWithinAClipAndRestartsOnTheNext) {
    const CameraMotion three = motion_of(3);
    StartCamera cam;
    cam.begin(&three, false, 60 + 150, kPlace, car_at({0, 0, 0}, 0)); // 2.5 s of motion
    EXPECT_EQ(cam.clip, 0);
    for (int i = 0; i < 29; ++i) ASSERT_TRUE(cam.step());
    EXPECT_EQ(cam.clip, 0);
    EXPECT_NEAR(cam.clip_time, 29.0f / 60, 1e-5f);
    ASSERT_TRUE(cam.step()); // 120 frames left: 2 s
    EXPECT_EQ(cam.clip, 0);
    // This step leaves 119 frames, just under 2 s. The clip changes, and its time starts again at
    // 0 instead of running on from 30/60.
    ASSERT_TRUE(cam.step());
    EXPECT_EQ(cam.clip, 1);
    EXPECT_EQ(cam.clip_time, 0);
}

TEST(StartCamera, ClipZeroIsAtThePlaceAndLaterClipsAtTheCar) {
    CameraMotion m;
    // Eye (1, 2, 3) looking at (0, 0, -10): ten metres ahead of the origin.
    m.clips.push_back(still({1, 2, 3, 0, 0, -10, 0, 1, 0, 3.0f}));
    m.clips.push_back(still({1, 2, 3, 0, 0, -10, 0, 1, 0, 0.01f}));
    const CarState car = car_at({-20, 1, 7}, 0);
    StartCamera cam;
    cam.begin(&m, true, 240, kPlace, car); // 300 frames of a rolling start: clip 0, then clip 1
    ASSERT_EQ(cam.clip, 0);
    ViewPose p;
    // These three values are set beforehand to show which fields pose writes and which it leaves
    // to the caller.
    p.near = 7;
    p.haze = true;
    p.inside = true;
    ASSERT_TRUE(cam.pose(p, nullptr));
    // Heading pi/2 at (100, 5, 50): the heading's right (-cos, 0, sin) is (0, 0, 1), backwards (-1, 0, 0).
    EXPECT_NEAR(p.eye.x, 100 - 3, 1e-4f);
    // Clip axes are right, up and backwards from the place, so the eye (1, 2, 3) lies 3 behind it
    // in x, at height 5 + 2 = 7, and 1 to the side in z.
    EXPECT_NEAR(p.eye.y, 7, 1e-4f);
    EXPECT_NEAR(p.eye.z, 50 + 1, 1e-4f);
    // Row 2 of the view matrix points backwards, hence the minus signs. From eye to target is 13
    // ahead, 2 down and 1 to the left, a length of sqrt(174).
    const Vec3 forward{-p.view.at(2, 0), -p.view.at(2, 1), -p.view.at(2, 2)};
    const float d = std::sqrt(13.0f * 13.0f + 4.0f + 1.0f);
    EXPECT_NEAR(forward.x, 13 / d, 1e-5f);
    EXPECT_NEAR(forward.y, -2 / d, 1e-5f);
    EXPECT_NEAR(forward.z, -1 / d, 1e-5f);
    // The clip asks for 3.0 and is held to 2.5; clip 1 asks for 0.01 and is raised to 0.05.
    EXPECT_FLOAT_EQ(p.fov, 2.5f);
    EXPECT_FALSE(p.inside);
    EXPECT_EQ(p.near, 7);  // kept
    EXPECT_TRUE(p.haze);   // kept
    while (cam.clip == 0) ASSERT_TRUE(cam.step());
    ASSERT_TRUE(cam.pose(p, nullptr));
    // Heading 0 at the car: right (-1, 0, 0), backwards (0, 0, -1).
    EXPECT_NEAR(p.eye.x, -20 - 1, 1e-4f);
    // The car stands at height 1, so the eye is at 1 + 2 = 3. The same clip values now start from
    // the car, not from the place.
    EXPECT_NEAR(p.eye.y, 3, 1e-4f);
    EXPECT_NEAR(p.eye.z, 7 - 3, 1e-4f);
    EXPECT_FLOAT_EQ(p.fov, 0.05f);
}

TEST(StartCamera, AnEyeOnItsTargetOrAPoseNotFiniteGivesNoPose) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> clips = {
        {1, 2, 3, 1, 2, 3},               // the eye on its target
        {1, 2, 3, 1, 2, 3.00005f},        // within 1e-4
        {nan, 0, 0},                      // a NaN eye
        {0, 0, 0, 0, 0, 1, 0, 1, 0, nan}, // a NaN lens
        {0, 0, 0, 0, 5, 0, 0, 1, 0},      // straight up: the up hint and the world's up along the view
    };
    for (std::size_t i = 0; i < clips.size(); ++i) {
        CameraMotion m;
        m.clips.push_back(still(clips[i]));
        StartCamera cam;
        cam.begin(&m, true, 100, kPlace, car_at({0, 0, 0}, 0));
        ViewPose p;
        // A refused pose must leave the caller's view as it was, and this eye would show a partial
        // write.
        p.eye = {4, 5, 6};
        EXPECT_FALSE(cam.pose(p, nullptr)) << i;
        EXPECT_EQ(p.eye.x, 4) << i;
    }
    // A straight-down view with a good up hint is shown.
    CameraMotion m;
    // The view runs along the world's up here, so the clip's own hint, at right angles to it, is
    // what makes the pose possible.
    m.clips.push_back(still({0, 10, 0, 0, 0, 0, 0, 0, 1}));
    StartCamera cam;
    cam.begin(&m, true, 100, kPlace, car_at({0, 0, 0}, 0));
    ViewPose p;
    EXPECT_TRUE(cam.pose(p, nullptr));
}

TEST(StartCamera, TheForelapShotRunsThroughTheEmbeddedCamera) {
    kelv::race::ReplayScript script;
    script.records.resize(1);
    auto& r = script.records[0];
    r.eye_x.points = {{0, 0}, {1, 1}};
    r.target_x.points = {{0, 0}};
    r.target_y.points = {{0, 0}};
    r.target_z.points = {{0, 50}};
    StartCamera cam;
    cam.begin(nullptr, false, 300, kPlace, car_at({0, 0, 0}, 0));
    EXPECT_FALSE(cam.camera.active);
    EXPECT_FALSE(cam.step());
    cam.camera.begin(&script, false, 300);
    const torv::render::Mat4 body;
    ViewPose p;
    // The shot is active, yet a null body gives no pose, unlike the clip motion, which is posed
    // with a null body throughout this file.
    EXPECT_FALSE(cam.pose(p, nullptr)); // the shot needs the body
    EXPECT_TRUE(cam.pose(p, &body));
    int steps = 0;
    while (cam.step()) ++steps;
    // Here 240 steps return true, one more than in a clip motion of the same 300 frames, where the
    // count includes the clip shown before the first step.
    EXPECT_EQ(steps, 240);
    EXPECT_FALSE(cam.pose(p, &body));
}

} // namespace
