#include "game/race/flow/forelap_cameras.h"

#include "game/sim/state/simulation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kelv::race::ForelapFinishCamera;
using kelv::race::ForelapStartCamera;
using kelv::race::ReplayScript;
using kelv::race::ViewPose;

// The last record's eye x runs with the shot's progress, so the pose shows where it plays.
ReplayScript start_script() {
    ReplayScript s;
    s.records.resize(2);
    auto& r = s.records[1];
    r.kind = 4 | 8; // cleared by the camera: the shot then aims at its own point
    r.eye_x.points = {{0, 0}, {1, 1}};
    r.target_x.points = {{0, 0}};
    r.target_y.points = {{0, 0}};
    r.target_z.points = {{0, 50}};
    return s;
}

TEST(ForelapStartCamera, ShotAdvancesWithTheCountdownAndHolds) {
    const ReplayScript s = start_script();
    ForelapStartCamera cam;
    cam.begin(&s, true, 1140); // rolling: countdown = frames + 60
    EXPECT_TRUE(cam.active);
    EXPECT_EQ(cam.shot.kind, 0u);
    EXPECT_EQ(cam.countdown, 1200);
    const torv::render::Mat4 body;
    ViewPose pose;
    ASSERT_TRUE(cam.pose(body, pose));
    EXPECT_FLOAT_EQ(pose.eye.x, 0);
    while (cam.countdown > 59) ASSERT_TRUE(cam.step());
    ASSERT_TRUE(cam.pose(body, pose));
    EXPECT_NEAR(pose.eye.x, 0.95083f, 1e-5f);
    for (int i = 0; i < 59; ++i) ASSERT_TRUE(cam.step());
    EXPECT_EQ(cam.countdown, 0);
    ASSERT_TRUE(cam.pose(body, pose));
    EXPECT_NEAR(pose.eye.x, 0.95083f, 1e-5f); // stays
    EXPECT_FALSE(cam.step());
    EXPECT_FALSE(cam.pose(body, pose));
}

TEST(ForelapStartCamera, StandingStartDissolvesOnTheLastThreeSeconds) {
    const ReplayScript s = start_script();
    ForelapStartCamera cam;
    cam.begin(&s, false, 300);
    std::vector<int> dissolves;
    while (cam.step())
        if (cam.dissolve_time == 0.5f) dissolves.push_back(cam.frames);
    EXPECT_EQ(dissolves, (std::vector<int>{180, 120, 60}));
    EXPECT_EQ(cam.frames, 59); // the countdown fell below 0
    ReplayScript empty;
    cam.begin(&empty, false, 300);
    EXPECT_FALSE(cam.active);
    EXPECT_FALSE(cam.step());
}

TEST(ForelapFinishCamera, OrbitsTheTarget) {
    ForelapFinishCamera cam{10, 30, 45, 90};
    ViewPose pose;
    ASSERT_TRUE(cam.pose({1, 2, 3}, pose));
    const float ce = std::cos(30 * 3.14159265f / 180), se = std::sin(30 * 3.14159265f / 180);
    EXPECT_NEAR(pose.eye.x, 1 - 10 * ce, 1e-5f);
    EXPECT_NEAR(pose.eye.y, 2 + 10 * se, 1e-5f);
    EXPECT_NEAR(pose.eye.z, 3, 1e-5f);
    EXPECT_NEAR(pose.fov, 45 * 3.14159265f / 180, 1e-6f);
    // The view looks at the target: it lies straight ahead at the orbit's distance.
    const auto p = pose.view.transform_point({1, 2, 3});
    EXPECT_NEAR(p.x, 0, 1e-4f);
    EXPECT_NEAR(p.y, 0, 1e-4f);
    EXPECT_NEAR(p.z, -10, 1e-4f);
    cam.elevation = 90; // straight above: the float cosine leaves a heading, and the view looks down
    ASSERT_TRUE(cam.pose({0, 0, 0}, pose));
    EXPECT_NEAR(pose.view.at(2, 1), 1, 1e-5f);
    for (float v : pose.view.m) EXPECT_TRUE(std::isfinite(v));
    EXPECT_FALSE(ForelapFinishCamera{}.pose({0, 0, 0}, pose));
}

TEST(CarAngles, HeadingAndPitchOfTheForwardAxis) {
    kelv::race::CarState car;
    car.forward = {1, 0, 0};
    EXPECT_NEAR(kelv::race::car_heading(car), 3.14159265f / 2, 1e-6f);
    car.forward = {0, 1.5f, 0}; // past 1: clamped
    EXPECT_NEAR(kelv::race::car_pitch(car), 3.14159265f / 2, 1e-6f);
}

} // namespace
