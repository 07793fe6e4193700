// A race on the test support's ring drawn by its world, as the race screen draws it, from an
// eye pinned 1 cm off the plane of the ring's scenery triangle and looking along that plane,
// with the default settings (MSAA 4x, anisotropy 4x) on an App with its window and GPU context
// (x11 on the test's private X server, Mesa's software Vulkan). Nearly edge-on, the triangle's
// partly covered pixels could make the software driver's anisotropic filter walk a footprint of
// about a billion texels, stalling the frame for seconds. The frames' binds of the white
// stand-in texture (which the untextured triangle reads) are read back: none is on a sampler
// with anisotropy. The frames with anisotropy and without are drawn in turn, so a machine's
// load falls on both alike, and the median frame with anisotropy stays within 20 times the
// median without: a stall is a thousand times, a busy machine not twenty. How much
// anisotropy costs here is measured by the race benchmarks (race_pinned_eye_frame).

#include "game/race/screen/race_run.h"

#include "engine/render/gpu_context.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/pinned_eye.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kelv {
namespace {

constexpr double kStallFactor = 20.0;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TEST(RacePinnedEyeGpu, AnEyeBesideTheSceneryPlaneDrawsFramesWithoutAStall) {
    test::WindowApp t;
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    torv::render::GpuContext& gpu = *t.app.gpu();
    // The default video settings.
    ASSERT_EQ(gpu.sample_count(), SDL_GPU_SAMPLECOUNT_4);
    ASSERT_EQ(gpu.anisotropy(), 4);
    const test::RaceDiscSpec spec = test::two_car_ring();
    ASSERT_EQ(t.open(test::race_world_disc(spec)), "");
    Race run(t.app, test::pinned_eye_race(), t.app.db()->cars());
    run.begin_run(false, false);
    for (int i = 0; i < 3; ++i) run.step({}, false);
    ASSERT_NE(run.world, nullptr);
    ASSERT_NE(run.world->scene, nullptr);
    const torv::render::GpuModel* scenery = run.world->scene->scenery.get();
    ASSERT_NE(scenery, nullptr);

    torv::Ui ui(t.app.renderer());
    const SDL_FRect rect{0, 0, 320, 240};
    const std::span<const race::CarState> cars = run.world->simulation->cars();
    const std::optional<race::ViewPose> pose = test::pinned_eye(*run.world, ui, cars);
    ASSERT_TRUE(pose.has_value());

    const auto frame = [&] {
        const auto start = std::chrono::steady_clock::now();
        SDL_RenderClear(t.app.renderer());
        run.world->render(ui, rect, cars, *pose, 0, -1, -1);
        SDL_RenderPresent(t.app.renderer());
        SDL_WaitForGPUIdle(gpu.device());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (const int level : {4, 1, 4}) {  // pipelines built on first use
        gpu.set_anisotropy(level);
        frame();
    }
    torv::render::gpu_test_hooks().white_binds = 0;
    torv::render::gpu_test_hooks().white_anisotropic_binds = 0;
    std::vector<double> with_anisotropy, without;
    for (int i = 0; i < 9; ++i) {
        gpu.set_anisotropy(4);
        ASSERT_EQ(gpu.anisotropy(), 4);
        with_anisotropy.push_back(frame());
        gpu.set_anisotropy(1);
        ASSERT_EQ(gpu.anisotropy(), 1);
        without.push_back(frame());
    }
    // The scenery is drawn from the pinned eye: the triangle is in the list.
    const auto& items = run.world->impl->items;
    EXPECT_NE(std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.gpu_model == scenery; }),
              items.end());
    // The untextured triangle reads the white stand-in texture, never through an anisotropic
    // filter.
    EXPECT_GT(torv::render::gpu_test_hooks().white_binds, 0u);
    EXPECT_EQ(torv::render::gpu_test_hooks().white_anisotropic_binds, 0u);
    EXPECT_LE(median(with_anisotropy), kStallFactor * median(without))
        << "median " << median(with_anisotropy) << " ms against " << median(without) << " ms without anisotropy";
}

} // namespace
} // namespace kelv
