// The race world's licence staff on an App with its window and GPU context (x11 on the test's
// private X server, Mesa's software Vulkan) and a session over the stock parts: a licence test
// with places opens the staff scene, a broken staff file is its warning, and the scene's
// brightness, camera and result pass through the world.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "game/app/app.h"
#include "game/db/parts.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/course_files.h"
#include "tests/support/gadget_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/pit_files.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kelv {
namespace {

struct LicenceApp : test::WindowApp {
    explicit LicenceApp(const std::string& staff, bool shadow = false) {
        if (!up) return;
        test::RaceDiscSpec spec;
        spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
        spec.extra = {{"crs/c1", test::licence_stand_course(shadow)}};
        if (!staff.empty()) spec.extra.push_back({"pit/license_001", staff});
        EXPECT_EQ(open(test::race_world_disc(spec, true)), "");
    }
};

WorldSetup licence_setup(std::size_t cars) {
    WorldSetup setup = test::world_setup(cars);
    setup.conductor = 1;
    setup.place_index = 0;
    return setup;
}

WorldHooks fake_tables() {
    WorldHooks hooks;
    hooks.tables = &test::fake_spec();
    return hooks;
}

std::string staff_file() {
    const auto bytes = test::sample_license_file();
    return std::string(bytes.begin(), bytes.end());
}

TEST(RaceWorldLicense, ALicenceTestOpensTheStaffAndPassesItsPictureThrough) {
    LicenceApp t(staff_file());
    ASSERT_TRUE(t.up);
    test::LogCapture log;
    RaceWorld world(kelv::world_sources(t.app), licence_setup(1), fake_tables());
    ASSERT_NE(world.session, nullptr);
    ASSERT_NE(world.impl->license_scene, nullptr);
    const race::LicenseScene& staff = *world.impl->license_scene;
    EXPECT_TRUE(staff.active());
    EXPECT_EQ(log.count_containing("Drive: the license staff at (30.00, 60.00), 2 places"), 1);
    EXPECT_EQ(world.license_brightness(), 1.0f);
    race::ViewPose pose;
    EXPECT_FALSE(world.license_camera(pose, false));
    world.license_result(true);
    EXPECT_EQ(staff.result(), 1);
    const std::vector<race::CarInput> inputs(1);
    bool dark = false;
    std::array<float, 3> stood{};
    for (int i = 0; i < 330; ++i) {
        const int before = staff.state();
        world.step(inputs, false, false, 0);
        dark = dark || world.license_brightness() == 0.0f;
        if (before == 1 && staff.state() == 2) stood = world.simulation->cars()[0].position;
    }
    EXPECT_TRUE(dark);
    EXPECT_EQ(staff.state(), 3);
    EXPECT_EQ(log.count_containing("Drive: the license staff come out (passed)"), 1);
    for (int state : {1, 2, 3})
        EXPECT_EQ(log.count_containing("Drive: the license staff's state " + std::to_string(state)), 1) << state;
    ASSERT_TRUE(world.license_camera(pose, false));
    EXPECT_EQ(pose.fov, 40.0f);
    EXPECT_EQ(pose.near, 0.1f);
    EXPECT_EQ(pose.focus, 100.0f);
    EXPECT_EQ(pose.f_number, 8.0f);
    // The car stands at the staff's place (the stand turned by 3.14: along z), beside the
    // men; the session places its chassis there and presents the car a little along its axis.
    EXPECT_NEAR(stood[0], 20.0f, 0.01f);
    EXPECT_NEAR(stood[2], 40.0f, 2.5f);
    // A restart starts the same scene again.
    const race::LicenseScene* same = world.impl->license_scene.get();
    world.restart();
    EXPECT_EQ(world.impl->license_scene.get(), same);
    EXPECT_EQ(staff.state(), 0);
    EXPECT_EQ(staff.result(), 0);
}

// The course's shadow setting gives the staff their shadows' direction; without one they
// cast none.
TEST(RaceWorldLicense, TheStaffCastShadowsOnACourseWithAShadowSetting) {
    for (const bool shadow : {false, true}) {
        LicenceApp t(staff_file(), shadow);
        ASSERT_TRUE(t.up);
        RaceWorld world(kelv::world_sources(t.app), licence_setup(1), fake_tables());
        ASSERT_NE(world.impl->license_scene, nullptr);
        EXPECT_EQ(world.scene->shadow.has_value(), shadow);
        EXPECT_EQ(world.impl->license_scene->has_shadow_shift(), shadow);
    }
}

TEST(RaceWorldLicense, ABrokenStaffFileIsAWarningAndNoScene) {
    LicenceApp t("pit file of nothing useful");
    ASSERT_TRUE(t.up);
    test::LogCapture log;
    RaceWorld world(kelv::world_sources(t.app), licence_setup(1), fake_tables());
    EXPECT_EQ(world.impl->license_scene, nullptr);
    const auto lines = log.texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Drive: no license staff (license scene file: section out of range)"),
              1);
    EXPECT_EQ(world.license_brightness(), 1.0f);
    race::ViewPose pose;
    EXPECT_FALSE(world.license_camera(pose, true));
    world.license_result(false);
}

TEST(RaceWorldLicense, TwoCarsOrNoFileOpenNoScene) {
    {
        LicenceApp t(staff_file());
        ASSERT_TRUE(t.up);
        test::LogCapture log;
        RaceWorld world(kelv::world_sources(t.app), licence_setup(2), fake_tables());
        EXPECT_EQ(world.impl->license_scene, nullptr);
        EXPECT_EQ(log.count_containing("Drive: the license staff"), 0);
    }
    LicenceApp t("");
    ASSERT_TRUE(t.up);
    test::LogCapture log;
    RaceWorld world(kelv::world_sources(t.app), licence_setup(1), fake_tables());
    EXPECT_EQ(world.impl->license_scene, nullptr);
    EXPECT_EQ(log.count_containing("Drive: no license staff"), 0);
}

} // namespace
} // namespace kelv
