/*
 * Builds real pipelines on a GPU context tied to a window and checks the cache, background warming
 * and concurrent requests. Warming runs while the test thread carries on, so these tests poll the
 * captured log for its closing line before they read counts. Each test creates its LogCapture
 * before the context: messages from setup are caught, and the capture is destroyed only after the
 * context.
 */
#include "engine/render/gamma_pass.h"
#include "engine/render/gpu_context.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <latch>
#include <thread>

namespace {

using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::LogCapture;

// Looks before it sleeps, so text already logged returns at once. The steady clock keeps the limit
// unaffected by changes to the system time.
bool wait_for_log(LogCapture& log, const std::string& text, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (log.contains(text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Takes the first line from which both numbers can be read, and gives −1 if there is none, which
// cannot be mistaken for a real count. A line with the same start but no numbers is passed over.
int warmed_count(LogCapture& log) {
    for (const std::string& line : log.texts()) {
        int count = -1;
        double ms = 0;
        if (std::sscanf(line.c_str(), "3D pipelines warmed: %d in %lf ms", &count, &ms) == 2) return count;
    }
    return -1;
}

TEST(Pipelines, EveryWarmKeyBuildsAtOneAndFourSamples) {
    LogCapture log;
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    // Makes 2 × 284 = 568 pipelines, since a key may be valid at one sample count and rejected at
    // another.
    for (std::uint32_t samples : {1u, 4u}) {
        context.set_msaa(samples);
        // The enum holds the power of two: SAMPLECOUNT_4 has the value 2, and 1 << 2 is 4. The
        // check stops the test if the context settled on another count, as the loop would then not
        // cover what it claims.
        ASSERT_EQ(1u << static_cast<int>(context.sample_count()), samples);
        for (const PipelineKey& key : warm_keys()) {
            SDL_GPUGraphicsPipeline* pipeline = context.create_pipeline(key);
            EXPECT_NE(pipeline, nullptr) << "blend " << int(key.blend) << " clipped " << int(key.clipped);
            // The pipeline from create_pipeline belongs to the caller, so it is released here,
            // while the device still exists.
            if (pipeline) SDL_ReleaseGPUGraphicsPipeline(context.device(), pipeline);
        }
    }
    EXPECT_FALSE(log.contains("Pipeline creation failed"));
}

TEST(Pipelines, WarmingFillsTheCacheAndLogsOnce) {
    LogCapture log;
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    context.warm_pipelines();
    // This must be an ASSERT: the counts below mean something only after warming has finished. The
    // long limit allows for slow drivers.
    ASSERT_TRUE(wait_for_log(log, "3D pipelines warmed: ", std::chrono::seconds(240)));
    EXPECT_EQ(warmed_count(log), 284);
    EXPECT_EQ(context.cached_pipeline_count(), 284u);
    EXPECT_FALSE(log.contains("built on first use"));
    // A warmed key is found without building again.
    PipelineKey key = warm_keys()[10];
    EXPECT_NE(context.pipeline(key), nullptr);
    EXPECT_FALSE(log.contains("built on first use"));
}

TEST(Pipelines, MsaaChangeDuringWarmingStartsOverFromTheFirstKey) {
    LogCapture log;
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    // The context must start at one sample, or set_msaa(4) would not be a change and nothing would
    // have to start over.
    ASSERT_EQ(context.sample_count(), SDL_GPU_SAMPLECOUNT_1);
    context.warm_pipelines();
    // Let it build a few pipelines, far from all 284.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for a third pipeline so that the change lands in the middle of the work. After 30
    // seconds it goes on regardless, and the checks below still apply.
    while (context.cached_pipeline_count() < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    context.set_msaa(4);
    ASSERT_EQ(context.sample_count(), SDL_GPU_SAMPLECOUNT_4);
    ASSERT_TRUE(wait_for_log(log, "3D pipelines warmed: ", std::chrono::seconds(240)));
    // Warming is stopped before the log and cache are counted, so that both are read in a settled
    // state. A single closing line means the interrupted pass did not report itself as complete.
    context.stop_warming();
    EXPECT_EQ(log.count_containing("3D pipelines warmed: "), 1);
    EXPECT_EQ(warmed_count(log), 284);  // every key built again at the new count
    // Pipelines for the old count must not remain in the total: three left over would make it 287.
    EXPECT_EQ(context.cached_pipeline_count(), 284u);
}

TEST(Pipelines, TwoDimensionalDrawingGoesOnWhileWarming) {
    LogCapture log;
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    SDL_Renderer* renderer = context.renderer();
    context.warm_pipelines();
    // The 2D renderer makes its own pipelines on this thread meanwhile.
    GammaPass gamma(context);
    const SDL_BlendMode modes[] = {SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_ADD, SDL_BLENDMODE_MOD,
                                   SDL_BLENDMODE_MUL};
    // Ten frames go through the five blend modes twice, while the other thread creates pipelines
    // on the same device. Each begin is paired with an end before the frame is presented.
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(gamma.begin(64, 64));
        SDL_SetRenderDrawBlendMode(renderer, modes[frame % 5]);
        SDL_SetRenderDrawColor(renderer, 40, 80, 120, 200);
        SDL_FRect rect{4, 4, 30, 30};
        SDL_RenderFillRect(renderer, &rect);
        SDL_RenderLine(renderer, 0, 0, 63, 63);
        gamma.end(1.8f);
        SDL_RenderPresent(renderer);
    }
    ASSERT_TRUE(wait_for_log(log, "3D pipelines warmed: ", std::chrono::seconds(240)));
    EXPECT_EQ(warmed_count(log), 284);
}

TEST(Pipelines, RacingThreadsLeaveOnePipeline) {
    LogCapture log;
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    PipelineKey key;
    key.blend = 1;
    key.cull = 1;
    key.coverage = 1;
    // Each round forms a new key from the two bits of the counter: bias and clipped run through 0
    // 0, 1 0, 0 1 and 1 1. The cache must therefore grow by exactly one per round, even though two
    // threads ask for the key.
    for (int round = 0; round < 4; ++round) {
        key.depth_bias = static_cast<std::uint8_t>(round & 1);
        key.clipped = static_cast<std::uint8_t>(round >> 1);
        SDL_GPUGraphicsPipeline* results[2] = {};
        // The latch holds both threads until each has arrived, which makes it likely that both
        // look for the missing key at once. They write to separate array elements, and the joins
        // come before the results are read.
        std::latch start(2);
        std::thread a([&] { start.arrive_and_wait(); results[0] = context.pipeline(key); });
        std::thread b([&] { start.arrive_and_wait(); results[1] = context.pipeline(key); });
        a.join();
        b.join();
        EXPECT_NE(results[0], nullptr);
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(context.cached_pipeline_count(), static_cast<std::size_t>(round + 1));
    }
    // Keys that differ only in coverage_keep are separate entries with the same log line.
    PipelineKey keep = key;
    keep.coverage_keep = 1;
    log.clear();
    // The order in which the two arguments are evaluated does not matter: key is cached from the
    // last round, so only keep is built and one line is logged.
    EXPECT_NE(context.pipeline(keep), context.pipeline(key));
    EXPECT_EQ(log.count_containing("3D pipeline built on first use"), 1);
    // The result tells whether this call added a pipeline: false for keep, which was cached just
    // above, and true for the default key, which had not been requested yet.
    EXPECT_FALSE(context.build_pipeline(keep));
    EXPECT_TRUE(context.build_pipeline(PipelineKey{}));
}

} // namespace
