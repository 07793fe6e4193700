/*
 * Checks the replay camera's arithmetic against numbers worked out by hand, without a window or a
 * disc. Shots are built as records of curves over time, and shot_pose turns one record and a time
 * into a view, or returns false and leaves the view alone. ScenicCamera plays a script of such
 * records frame by frame. CameraSpring and AimDamper are stepped directly; they keep their state
 * between calls, so the order of the steps matters. Time advances by 1/60 s a step throughout.
 */
#include "game/race/replay_camera.h"

#include <gtest/gtest.h>

#include <cmath>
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

// A curve with a single key at time 0, which reads as `v` at later times too. It differs from an
// empty curve, which leaves the shot's default, such as the 30° lens.
ReplayCurve constant(float v) { return ReplayCurve{{{0, v}}}; }

struct FocusCase {
    float fov, want;
};

TEST(LeastFocus, PiecesMeetAtTheirEnds) {
    // The values fit straight pieces from 16 at 2° to 4 at 15°, 1 at 30° and 0.1 at 90°, flat
    // outside. 8.5°, 22.5° and 60° are midpoints: (16 + 4) / 2 = 10.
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
    // Limits this wide keep the lens values of most tests unclamped; tests of the limits narrow
    // them. The eye's curves stay empty, which puts it at the origin.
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
    // Half the width over the distance is 2 / 20 = 0.1, the tangent of half the angle.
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
    // Row 2 of the view holds the forward direction negated, which is why later checks put a minus
    // before it.
    EXPECT_NEAR(pose.view.at(2, 2), -1, 1e-6f);
    r.lens = constant(200);
    r.max_fov = 80;
    ASSERT_TRUE(shot_pose(r, 0, nullptr, pose, false));
    EXPECT_NEAR(pose.fov, 80 * kPi / 180, 1e-6f);
    // Crossed limits: the lower one wins rather than an undefined clamp.
    r.min_fov = -5;
    r.max_fov = 0.05f;
    ASSERT_TRUE(shot_pose(r, 0, nullptr, pose, false));
    // Neither limit comes out: the result is a floor of 0.1°, which lies above both -5 and 0.05.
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
    // In the car's frame, so the body's translation by 10 puts the eye at (10, 0, -5) in the
    // world.
    r.eye_z = constant(-5);
    r.target_x = constant(50); // ignored while following with a body
    ViewPose pose;
    ASSERT_TRUE(shot_pose(r, 0, &body, pose, false));
    EXPECT_FLOAT_EQ(pose.eye.x, 10);
    EXPECT_FLOAT_EQ(pose.eye.z, -5);
    // From the eye to the aim point is 5 m along z and 0.4 m up, about 5.016 m. That exceeds
    // least_focus(30) = 1, so it is also the focus.
    const float len = std::sqrt(25 + 0.16f);
    EXPECT_NEAR(-pose.view.at(2, 2), 5 / len, 1e-6f); // aims at the car point 0.4 m up
    EXPECT_NEAR(-pose.view.at(2, 1), 0.4f / len, 1e-6f);
    EXPECT_NEAR(pose.focus, std::max(len, least_focus(30)), 1e-5f);
}

TEST(ShotPose, EyeOnTheAimOrNonFiniteGivesNone) {
    ReplayRecord r;
    // Eye and aim are both at the origin, so there is no direction to look in.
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
    // With the limits NaN as well, clamping can't turn the infinite lens into a usable angle.
    r.max_fov = nan;
    r.min_fov = nan;
    EXPECT_FALSE(shot_pose(r, 0, nullptr, pose, true));
    EXPECT_EQ(pose.fov, 0.33f); // untouched
}

TEST(CameraSpring, StepsOnceByTheWorkedNumbers) {
    CameraSpring s{100, 20, 0, -150, 100};
    // The velocity is updated first and the new velocity moves the value: 100/60 ≈ 1.667, then
    // 1.667/60 ≈ 0.0278.
    EXPECT_NEAR(s.step(1), (100.0f / 60) / 60, 1e-7f);
    EXPECT_NEAR(s.velocity, 100.0f / 60, 1e-6f);
    // The third number limits the target's speed per second; 0, as in the other two springs, means
    // no limit.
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
    // Seed 0 counts as 1 in the generator's first step, so the result isn't the bare increment.
    EXPECT_EQ(a.random, 1u * 1664525u + 1013904223u);
    const float first = a.step(10, 2);
    EXPECT_NEAR(first, (600 * 10.0f / 60) / 60, 1e-5f); // rate 100 deg/s after one step
    // The seeds gave different gains, yet the results are exactly equal: above strength 1 the
    // random gain plays no part.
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
    // The angle moves by the rate already reduced to 0, so it stays put.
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
    // The leaving shot's transition of 0.5 s gives 30 frames; the dissolve then runs from 1 down
    // to 0.
    EXPECT_EQ(cam.dissolve_length, 30);
    EXPECT_EQ(cam.dissolve(), 1);
    for (int i = 0; i < 30; ++i) cam.step();
    EXPECT_EQ(cam.frame, 30);
    EXPECT_EQ(cam.dissolve(), 0);
    ASSERT_TRUE(cam.pose(pose));
    EXPECT_FLOAT_EQ(pose.eye.x, 5); // half way through the second shot
    // Frame 60 is the second shot's end at 1 s, so the script starts over.
    for (int i = 0; i < 30; ++i) cam.step();
    EXPECT_EQ(cam.index, 0u);
    ScenicCamera none;
    ReplayScript empty;
    // A script without records is dropped like a missing one, so step and pose never index an
    // empty list.
    none.reset(&empty);
    EXPECT_EQ(none.script, nullptr);
    none.step();
    EXPECT_FALSE(none.pose(pose));
}

} // namespace
