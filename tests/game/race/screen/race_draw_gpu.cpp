// A race drawn on an App with its window and GPU context (x11 on the test's private X server,
// Mesa's software Vulkan): the picture read back, and when the rear-view mirror is drawn.

#include "game/race/screen/race_run.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

namespace kelv {
namespace {

TEST(RaceRenderGpu, TheMirrorShowsOnlyInTheFirstDrivingViewOfALiveRace) {
    test::WindowApp t;
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    ASSERT_EQ(t.open(test::race_world_disc(spec)), "");
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 2;
    setup.opponents = {"b"};
    setup.countdown = 1;
    setup.laps = 1;
    Race race(t.app, setup, t.app.db()->cars());
    race.begin_run(false, false);
    for (int i = 0; i < 3; ++i) race.step({}, false);
    torv::Ui ui(t.app.renderer());
    const SDL_FRect rect{0, 0, 320, 180};
    auto& items = race.world->impl->mirror_items;
    const auto mirrored = [&](int view, bool look_back) {
        race.view = view;
        items.clear();
        race.render(ui, rect, look_back, true);
        return !items.empty();
    };
    // Past the start camera's shots.
    EXPECT_GT(race.cameras.start_camera().frames_left, 0);
    race.cameras.edit_start_camera().frames_left = 0;
    EXPECT_TRUE(mirrored(0, false));
    EXPECT_NE(race.world->impl->mirror_views[0], nullptr);
    EXPECT_FALSE(mirrored(1, false));
    EXPECT_FALSE(mirrored(-1, false));
    EXPECT_FALSE(mirrored(0, true));
    race.setup.look_back = true;
    EXPECT_FALSE(mirrored(0, false));
    race.setup.look_back = false;
    race.bvex_mode = true;
    EXPECT_FALSE(mirrored(0, false));
    race.bvex_mode = false;
    race.replaying = true;
    EXPECT_FALSE(mirrored(0, false));
    race.replaying = false;
    race.standing = true;
    EXPECT_FALSE(mirrored(0, false));
    race.standing = false;
    // A start camera counting down its shot runs; a count left without a shot to play does not.
    race.cameras.edit_start_camera().camera.active = true;
    race.cameras.edit_start_camera().camera.countdown = 10;
    EXPECT_FALSE(mirrored(0, false));
    race.cameras.edit_start_camera().camera.active = false;
    race.cameras.edit_start_camera().frames_left = 10;
    race.cameras.edit_start_camera().motion = nullptr;
    EXPECT_TRUE(mirrored(0, false));
    race.cameras.edit_start_camera().frames_left = 0;
    EXPECT_TRUE(mirrored(0, false));
}

} // namespace
} // namespace kelv
