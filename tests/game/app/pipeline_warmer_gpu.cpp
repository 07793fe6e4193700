// The game's pipeline warmer on Mesa's software Vulkan.

#include "game/app/pipeline_warmer.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

namespace kelv {
namespace {

using test::ContextOnWindow;
using test::LogCapture;

const char* const kBuilding =
    "VX4's 3D pipelines: building 3 (the next lines \"built on first use\" until \"VX4's 3D pipelines warmed\" are these)";

TEST(PipelineWarmer, KeysInOrder) {
    const auto keys = vx4_warm_keys();
    ASSERT_EQ(keys.size(), 3u);
    const int culls[] = {1, 0, 2};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        torv::render::PipelineKey expected;
        expected.blend = 4;
        expected.cull = static_cast<std::uint8_t>(culls[i]);
        expected.clipped = 1;
        expected.depth_bias = 1;
        EXPECT_EQ(keys[i], expected) << i;
    }
}

TEST(PipelineWarmer, WarmsTheThreeKeysIntoTheCache) {
    ContextOnWindow c;
    ASSERT_TRUE(c.context);
    LogCapture log;
    PipelineWarmer warmer;
    warmer.stop(); // before any start: nothing
    warmer.stop();
    EXPECT_FALSE(warmer.running());
    warmer.start(*c.context);
    warmer.stop(); // joins; the list is short enough to be done or cut
    warmer.start(*c.context);
    while (!log.contains("VX4's 3D pipelines warmed: 3 in ")) SDL_Delay(1);
    warmer.stop();
    EXPECT_EQ(log.count_containing(kBuilding), 2);
    const int built = log.count_containing("3D pipeline built on first use");
    EXPECT_EQ(built, 3); // the second start found what the first built in the cache

    // Drawing them later builds nothing.
    for (const auto& key : vx4_warm_keys()) EXPECT_NE(c.context->pipeline(key), nullptr);
    EXPECT_EQ(log.count_containing("3D pipeline built on first use"), built);

    // A second start over a full cache warms again without building.
    log.clear();
    warmer.start(*c.context);
    warmer.start(*c.context);
    while (log.count_containing("VX4's 3D pipelines warmed: 3 in ") < 1) SDL_Delay(1);
    warmer.stop();
    EXPECT_EQ(log.count_containing("3D pipeline built on first use"), 0);
}

TEST(PipelineWarmer, StopMidListLeavesOutTheClosingLine) {
    ContextOnWindow c;
    ASSERT_TRUE(c.context);
    LogCapture log;
    {
        PipelineWarmer warmer;
        warmer.start(*c.context);
        warmer.stop();
        EXPECT_TRUE(warmer.stop_requested());
    }
    EXPECT_FALSE(log.contains("VX4's 3D pipelines warmed: "));
    EXPECT_TRUE(log.contains(kBuilding));
    EXPECT_LT(log.count_containing("3D pipeline built on first use"), 3);
    // Destruction mid-build joins too.
    {
        PipelineWarmer warmer;
        warmer.start(*c.context);
    }
}

TEST(PipelineWarmer, ContextRefusingWarmingGetsNoThread) {
    ContextOnWindow c;
    ASSERT_TRUE(c.context);
    torv::render::gpu_test_hooks().refuse_warming = true;
    LogCapture log;
    PipelineWarmer warmer;
    warmer.start(*c.context);
    EXPECT_FALSE(warmer.running());
    EXPECT_TRUE(warmer.stop_requested());
    torv::render::gpu_test_hooks().refuse_warming = false;
    EXPECT_FALSE(log.contains("VX4's 3D pipelines"));
}

} // namespace
} // namespace kelv
