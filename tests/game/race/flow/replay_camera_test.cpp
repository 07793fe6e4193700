#include "game/race/flow/replay_camera.h"

#include "game/sim/state/simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using kelv::race::AimDamper;
using kelv::race::CameraSpring;
using kelv::race::least_focus;
using kelv::race::ReplayCurve;
using kelv::race::ReplayRecord;
using kelv::race::ReplayScript;
using kelv::race::ScenicCamera;
using kelv::race::shot_pose;
using kelv::race::ViewPose;
using torv::render::Mat4;

constexpr float kPi = 3.14159265f;

ReplayCurve constant(float v) { return ReplayCurve{{{0, v}}}; }

struct FocusCase {
    float fov, want;
};

TEST(LeastFocus, PiecesMeetAtTheirEnds) {
    for (const FocusCase c : {FocusCase{0, 16}, FocusCase{2, 16}, FocusCase{8.5f, 10}, FocusCase{15, 4},
                              FocusCase{22.5f, 2.5f}, FocusCase{30, 1}, FocusCase{60, 0.55f}, FocusCase{90, 0.1f},
                              FocusCase{170, 0.1f}})
        EXPECT_NEAR(least_focus(c.fov), c.want, 1e-5f) << c.fov;
}

// A fixed shot looking from the origin down +z at an aim point 20 m away.
ReplayRecord still_shot() {
    ReplayRecord r;
    r.target_x = constant(0);
    r.target_z = constant(20);
    r.min_fov = 1;
    r.max_fov = 100;
    return r;
}

TEST(ShotPose, LensAsWidthAtTheAimDistance) {
    ReplayRecord r = still_shot();
    r.kind = 0x100;
    r.lens = constant(4);
    ViewPose pose;
    ASSERT_TRUE(shot_pose(r, 0, nullptr, pose, false));
    const float want = 2 * std::atan(0.1f); // ≈ 11.42°
    EXPECT_NEAR(pose.fov, want, 1e-6f);
    EXPECT_NEAR(pose.fov * 180 / kPi, 11.42f, 0.005f);
    EXPECT_EQ(pose.focus, 20); // the aim distance beats least_focus(11.42°) ≈ 7.2
    r.min_fov = 12;            // then limited by the shot
    ASSERT_TRUE(shot_pose(r, 0, nullptr, pose, false));
    EXPECT_NEAR(pose.fov, 12 * kPi / 180, 1e-6f);
}

TEST(ShotPose, DefaultsLimitsAndFlags) {
    ReplayRecord r = still_shot();
    r.haze = true;
    r.f_number = 2.8f;
    ViewPose pose;
    pose.near = 0.7f;
    ASSERT_TRUE(shot_pose(r, 0.5f, nullptr, pose, true));
    EXPECT_NEAR(pose.fov, 30 * kPi / 180, 1e-6f); // empty lens: 30°
    EXPECT_TRUE(pose.haze);
    EXPECT_FALSE(pose.depth_of_field);
    EXPECT_EQ(pose.f_number, 2.8f);
    EXPECT_EQ(pose.near, 0.7f); // the caller's
    // Looking down +z the right axis is −x.
    EXPECT_NEAR(pose.view.at(0, 0), -1, 1e-6f);
    EXPECT_NEAR(pose.view.at(2, 2), -1, 1e-6f);
    r.lens = constant(200);
    r.max_fov = 80;
    ASSERT_TRUE(shot_pose(r, 0, nullptr, pose, false));
    EXPECT_NEAR(pose.fov, 80 * kPi / 180, 1e-6f);
    // Crossed limits: the lower one wins rather than an undefined clamp.
    r.min_fov = -5;
    r.max_fov = 0.05f;
    ASSERT_TRUE(shot_pose(r, 0, nullptr, pose, false));
    EXPECT_NEAR(pose.fov, 0.1f * kPi / 180, 1e-7f);
}

TEST(ShotPose, ShiftTurnsTowardsTheLeftAndTiltRolls) {
    ReplayRecord r = still_shot();
    r.shift_x = constant(1); // half of 30°
    ViewPose pose;
    ASSERT_TRUE(shot_pose(r, 0, nullptr, pose, true));
    const float s = std::sin(15 * kPi / 180), c = std::cos(15 * kPi / 180);
    EXPECT_NEAR(-pose.view.at(2, 0), s, 1e-6f); // forward leans to +x, the picture's left
    EXPECT_NEAR(-pose.view.at(2, 2), c, 1e-6f);
    ASSERT_TRUE(shot_pose(r, 0, nullptr, pose, false)); // not moving: no shift
    EXPECT_NEAR(pose.view.at(2, 0), 0, 1e-6f);
    r.shift_x = {};
    r.tilt = constant(90);
    ASSERT_TRUE(shot_pose(r, 0, nullptr, pose, true));
    // Up turned onto the old right axis (−x).
    EXPECT_NEAR(pose.view.at(1, 0), -1, 1e-6f);
}

TEST(ShotPose, CarFrameAndFollowing) {
    Mat4 body = torv::render::translate({10, 0, 0});
    ReplayRecord r;
    r.kind = 1 | 4; // car frame, follows
    r.eye_z = constant(-5);
    r.target_x = constant(50); // ignored while following with a body
    ViewPose pose;
    ASSERT_TRUE(shot_pose(r, 0, &body, pose, false));
    EXPECT_FLOAT_EQ(pose.eye.x, 10);
    EXPECT_FLOAT_EQ(pose.eye.z, -5);
    const float len = std::sqrt(25 + 0.16f);
    EXPECT_NEAR(-pose.view.at(2, 2), 5 / len, 1e-6f); // aims at the car point 0.4 m up
    EXPECT_NEAR(-pose.view.at(2, 1), 0.4f / len, 1e-6f);
    EXPECT_NEAR(pose.focus, std::max(len, least_focus(30)), 1e-5f);
}

TEST(ShotPose, EyeOnTheAimOrNonFiniteGivesNone) {
    ReplayRecord r;
    r.target_x = constant(0);
    ViewPose pose;
    pose.fov = 0.33f;
    EXPECT_FALSE(shot_pose(r, 0, nullptr, pose, true));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    r = still_shot();
    r.eye_x = constant(nan);
    EXPECT_FALSE(shot_pose(r, 0, nullptr, pose, true));
    r = still_shot();
    r.lens = constant(std::numeric_limits<float>::infinity());
    r.max_fov = nan;
    r.min_fov = nan;
    EXPECT_FALSE(shot_pose(r, 0, nullptr, pose, true));
    EXPECT_EQ(pose.fov, 0.33f); // untouched
}

TEST(CameraSpring, StepsOnceByTheWorkedNumbers) {
    CameraSpring s{100, 20, 0, -150, 100};
    EXPECT_NEAR(s.step(1), (100.0f / 60) / 60, 1e-7f);
    EXPECT_NEAR(s.velocity, 100.0f / 60, 1e-6f);
    CameraSpring limited{70, 20, 2, -150, 150};
    limited.step(10); // the target moves by at most 2/60
    EXPECT_NEAR(limited.target, 2.0f / 60, 1e-7f);
    CameraSpring capped{100, 0, 0, -150, 100};
    capped.step(1000); // 100000/60 clamped to 100
    EXPECT_EQ(capped.velocity, 100);
}

TEST(AimDamper, AboveStrengthOneFollowsAtFullGain) {
    AimDamper a, b;
    a.reset(0, 0);
    b.reset(0, 12345);
    EXPECT_NE(a.gain, b.gain);
    EXPECT_EQ(a.random, 1u * 1664525u + 1013904223u);
    const float first = a.step(10, 2);
    EXPECT_NEAR(first, (600 * 10.0f / 60) / 60, 1e-5f); // rate 100 deg/s after one step
    EXPECT_EQ(b.step(10, 2), first);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(a.step(10, 2), b.step(10, 2));
}

TEST(AimDamper, AtStrengthZeroTheRateOnlyDecays) {
    AimDamper a;
    a.reset(350, 7);
    a.step(20, 2); // across 0: the short way, +30°
    EXPECT_GT(a.rate, 0);
    const float angle = a.angle;
    a.step(200, 0);
    EXPECT_EQ(a.rate, 0); // (−60·rate)/60 removes it whatever the target
    EXPECT_EQ(a.angle, angle);
    EXPECT_GE(a.angle, 0);
    EXPECT_LT(a.angle, 360);
}

TEST(ScenicCamera, PlaysShotsByTimeAndWraps) {
    ReplayScript script;
    ReplayRecord zero = still_shot();
    zero.end = 0; // lasts one frame
    zero.transition = 0.5f;
    ReplayRecord one = still_shot();
    one.end = 1;
    one.eye_x = ReplayCurve{{{0, 0}, {1, 10}}};
    script.records = {zero, one};
    ScenicCamera cam;
    cam.reset(&script);
    ViewPose pose;
    ASSERT_TRUE(cam.pose(pose));
    cam.step();
    EXPECT_EQ(cam.index, 1u);
    EXPECT_EQ(cam.dissolve_length, 30);
    EXPECT_EQ(cam.dissolve(), 1);
    for (int i = 0; i < 30; ++i) cam.step();
    EXPECT_EQ(cam.frame, 30);
    EXPECT_EQ(cam.dissolve(), 0);
    ASSERT_TRUE(cam.pose(pose));
    EXPECT_FLOAT_EQ(pose.eye.x, 5); // half way through the second shot
    for (int i = 0; i < 30; ++i) cam.step();
    EXPECT_EQ(cam.index, 0u);
    ScenicCamera none;
    ReplayScript empty;
    none.reset(&empty);
    EXPECT_EQ(none.script, nullptr);
    none.step();
    EXPECT_FALSE(none.pose(pose));
}

// The TV replay camera.

using kelv::race::CarState;
using kelv::race::ReplayCamera;
using torv::render::Vec3;

constexpr float kRadians = kPi / 180;

// Car state whose script distance is d: the lap count -1 cancels the first lap.
CarState at_distance(float d) {
    CarState c;
    c.crossings = -1;
    c.distance = d;
    return c;
}

ReplayRecord stretch_shot(float start, float end, Vec3 eye, Vec3 target) {
    ReplayRecord r;
    r.start = start;
    r.end = end;
    r.eye_x.points = {{0, eye.x}};
    r.eye_y.points = {{0, eye.y}};
    r.eye_z.points = {{0, eye.z}};
    r.target_x.points = {{0, target.x}};
    r.target_y.points = {{0, target.y}};
    r.target_z.points = {{0, target.z}};
    return r;
}

Vec3 forward_of(const ViewPose& p) { return {-p.view.at(2, 0), -p.view.at(2, 1), -p.view.at(2, 2)}; }

// Two shots with a gap between them on a 1000 m lap.
ReplayScript two_shots() {
    ReplayScript s;
    s.lap = 1000;
    s.end = 2000; // period 1000
    s.records = {stretch_shot(100, 200, {0, 10, 0}, {20, 10, 0}), stretch_shot(300, 400, {0, 10, 0}, {0, 10, 20})};
    s.records[0].transition = 0.75f;
    return s;
}

TEST(ReplayCamera, ShotsAreKeptChosenAndLeftByTheScriptDistance) {
    const ReplayScript s = two_shots();
    const Mat4 body = torv::render::translate({20, 10, 0});
    ReplayCamera cam;
    ViewPose pose;
    pose.eye = {7, 7, 7};
    EXPECT_FALSE(cam.pose(s, at_distance(250), body, pose, {})); // between the shots
    EXPECT_EQ(cam.shot, nullptr);
    EXPECT_EQ(pose.eye.x, 7);
    EXPECT_FALSE(cam.pose(s, at_distance(50), body, pose, {})); // before the first
    ASSERT_TRUE(cam.pose(s, at_distance(150), body, pose, {}));
    EXPECT_EQ(cam.shot, &s.records[0]);
    EXPECT_TRUE(cam.shot_began);
    EXPECT_EQ(cam.cut_dissolve, 0);
    ASSERT_TRUE(cam.pose(s, at_distance(160), body, pose, {}));
    EXPECT_FALSE(cam.shot_began);
    // A cut straight into the next shot asks for the left shot's dissolve.
    ASSERT_TRUE(cam.pose(s, at_distance(350), body, pose, {}));
    EXPECT_EQ(cam.shot, &s.records[1]);
    EXPECT_TRUE(cam.shot_began);
    EXPECT_FLOAT_EQ(cam.cut_dissolve, 0.75f);
    // Past the script's end the distance is reduced by the period: 2150 plays the first shot.
    ASSERT_TRUE(cam.pose(s, at_distance(2150), body, pose, {}));
    EXPECT_EQ(cam.shot, &s.records[0]);
    EXPECT_EQ(cam.cut_dissolve, 0); // the second shot's transition is 0
    CarState nan_car = at_distance(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(cam.pose(s, nan_car, body, pose, {}));
    EXPECT_EQ(cam.shot, nullptr);
    EXPECT_TRUE(cam.new_shot);
    // A different script: the old shot is not one of its records and counts as none.
    ASSERT_TRUE(cam.pose(s, at_distance(150), body, pose, {}));
    const ReplayScript other = two_shots();
    ASSERT_TRUE(cam.pose(other, at_distance(150), body, pose, {}));
    EXPECT_EQ(cam.shot, &other.records[0]);
    EXPECT_TRUE(cam.shot_began);
    EXPECT_EQ(cam.cut_dissolve, 0);
    const ReplayScript empty;
    EXPECT_FALSE(cam.pose(empty, at_distance(150), body, pose, {}));
}

TEST(ReplayCamera, BeforeTheFirstShotOnlyAPlayingShotContinuesByWholeLaps) {
    ReplayScript s;
    s.lap = 1000;
    s.end = 3000; // period 1000 · (3 - 1 - 1)
    s.records = {stretch_shot(1100, 1200, {0, 10, 0}, {20, 10, 0}), stretch_shot(1300, 1900, {0, 10, 0}, {0, 10, 20})};
    ASSERT_FLOAT_EQ(s.period(), 1000);
    const Mat4 body;
    ViewPose pose;
    ReplayCamera idle;
    EXPECT_FALSE(idle.pose(s, at_distance(3150), body, pose, {})); // 150: before the first shot
    ReplayCamera playing;
    ASSERT_TRUE(playing.pose(s, at_distance(1150), body, pose, {}));
    ASSERT_TRUE(playing.pose(s, at_distance(3150), body, pose, {})); // 150 + one lap is in the shot
    EXPECT_EQ(playing.shot, &s.records[0]);
    EXPECT_FALSE(playing.shot_began);
    // Far distances are brought in by one division, not lap by lap.
    ReplayScript far = s;
    far.end = 1e9f;
    ReplayCamera far_cam;
    ASSERT_TRUE(far_cam.pose(far, at_distance(1150), body, pose, {}));
    EXPECT_TRUE(far_cam.pose(far, at_distance(1150 + 1000.0f * 100000), body, pose, {}));
    // A tiny lap against a huge distance neither hangs nor gives a pose that is not finite.
    ReplayScript tiny = s;
    tiny.lap = 1e-30f;
    ReplayCamera tiny_cam;
    const bool shown = tiny_cam.pose(tiny, at_distance(1e30f), body, pose, {});
    if (shown) {
        EXPECT_TRUE(std::isfinite(pose.eye.x));
    }
}

TEST(ReplayCamera, AStillShotLooksAtItsAimWithItsLensShiftAndFocus) {
    ReplayScript s = two_shots();
    s.records[0].shift_x.points = {{0, 0.2f}};
    s.records[0].f_number = 2.8f;
    s.records[0].haze = true;
    const Mat4 body = torv::render::translate({20, 10, 0});
    ReplayCamera cam;
    ViewPose pose;
    pose.near = 3;
    ASSERT_TRUE(cam.pose(s, at_distance(150), body, pose, {}));
    EXPECT_NEAR(pose.eye.y, 10, 1e-6f);
    // Heading 90 degrees towards the aim, turned by half the 30 degree lens times the shift.
    const float yaw = (90 + 0.5f * 30 * 0.2f) * kRadians;
    const Vec3 f = forward_of(pose);
    EXPECT_NEAR(f.x, std::sin(yaw), 1e-5f);
    EXPECT_NEAR(f.y, 0, 1e-5f);
    EXPECT_NEAR(f.z, std::cos(yaw), 1e-5f);
    EXPECT_NEAR(pose.fov, 30 * kRadians, 1e-6f);
    EXPECT_FALSE(pose.inside);
    EXPECT_TRUE(pose.haze);
    EXPECT_EQ(pose.f_number, 2.8f);
    EXPECT_EQ(pose.near, 3); // kept
    // The generator's second draw (0.551) is no focus pull: the distance to the body plus 0.7.
    EXPECT_NEAR(pose.focus, 20.7f, 1e-4f);
    const auto focus = [](const Mat4& view) {
        EXPECT_NE(view.at(2, 0), 0);
        return 5.0f;
    };
    ASSERT_TRUE(cam.pose(s, at_distance(160), body, pose, focus));
    EXPECT_NEAR(pose.focus, 5.7f, 1e-4f);
    // A focus nearer than the lens can hold takes the lens's least focus.
    const auto touching = [](const Mat4&) { return 0.0f; };
    ASSERT_TRUE(cam.pose(s, at_distance(170), body, pose, touching));
    EXPECT_FLOAT_EQ(pose.focus, kelv::race::least_focus(30));
}

TEST(ReplayCamera, AFocusPullStartsNearAndOpensTowardsTheCar) {
    const ReplayScript s = two_shots();
    const Mat4 body = torv::render::translate({20, 10, 0});
    ReplayCamera cam;
    // Two draws on: 0.551 (roll), 0.107 (< 0.16: a pull), 0.597 (the pull starts at 0.097).
    cam.random = 0xE29724BCu;
    ViewPose pose;
    ASSERT_TRUE(cam.pose(s, at_distance(100), body, pose, {}));
    EXPECT_NEAR(cam.roll_scale, 0.5511889f, 1e-6f);
    EXPECT_LT(pose.focus, 0.5f * 20);
    float last = pose.focus;
    for (int i = 1; i < 90; ++i) {
        ASSERT_TRUE(cam.pose(s, at_distance(100 + i), body, pose, {}));
        ASSERT_GE(pose.focus, last) << i;
        last = pose.focus;
    }
    EXPECT_NEAR(pose.focus, 20.7f, 1e-4f);
}

TEST(ReplayCamera, AFollowingShotFramesTheCarLowAndZooms) {
    ReplayScript s = two_shots();
    s.records[0].kind = 4;
    s.records[0].target_x = {};
    const Mat4 body = torv::render::translate({20, 10, 0});
    ReplayCamera cam;
    cam.zoom = 2;
    ViewPose pose;
    ASSERT_TRUE(cam.pose(s, at_distance(150), body, pose, {}));
    EXPECT_NEAR(pose.fov, 15 * kRadians, 1e-6f);
    // The aim is 0.4 m above the body: down-pitch b = -atan(0.4 / 20); the frame drops it by
    // 0.15 of the zoomed 15 degree lens times cos b.
    const float b = -std::atan(0.4f / 20) / kRadians;
    const float pitch = (b - 0.15f * 15 * std::cos(b * kRadians)) * kRadians;
    const Vec3 f = forward_of(pose);
    EXPECT_NEAR(f.y, -std::sin(pitch), 1e-4f);
    EXPECT_NEAR(f.x, std::cos(pitch), 1e-4f);
    EXPECT_NEAR(f.z, 0, 1e-4f);
    // The operator follows the car as it moves across the view.
    float last_yaw = std::atan2(f.x, f.z);
    for (int i = 1; i < 60; ++i) {
        const Mat4 moved = torv::render::translate({20, 10, static_cast<float>(i) * 0.2f});
        ASSERT_TRUE(cam.pose(s, at_distance(150 + i * 0.5f), moved, pose, {}));
    }
    const Vec3 g = forward_of(pose);
    EXPECT_LT(std::atan2(g.x, g.z), last_yaw - 0.1f); // turned towards +z

    // An operator of strength 0 (follow_yaw 0) never turns: the heading stays the shot's first.
    s.records[0].follow_yaw = ReplayCurve{{{0, 0}}};
    ReplayCamera still;
    ASSERT_TRUE(still.pose(s, at_distance(150), body, pose, {}));
    const float first_yaw = std::atan2(forward_of(pose).x, forward_of(pose).z);
    for (int i = 1; i < 60; ++i) {
        const Mat4 moved = torv::render::translate({20, 10, static_cast<float>(i) * 0.2f});
        ASSERT_TRUE(still.pose(s, at_distance(150 + i * 0.5f), moved, pose, {}));
    }
    EXPECT_NEAR(std::atan2(forward_of(pose).x, forward_of(pose).z), first_yaw, 1e-5f);
}

} // namespace
