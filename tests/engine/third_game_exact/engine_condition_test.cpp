/*
 * Checks the condition factor, the wear step and the odometer step against tables of inputs, using
 * exact comparisons plus a few rounded landmarks. A local reference form of the factor supplies
 * expected values where rounding matters, and a sweep around the branch limits compares it with
 * the engine's function bit for bit. The step functions change their arguments in place, so the
 * tests run them on local copies and read those afterwards.
 */
#include "engine/third_game_exact/engine_condition.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using torv::sim::engine_condition_factor;
using torv::sim::engine_condition_step;
using torv::sim::odometer_step;
using torv::sim::oil_worn;

// Plain forms, one float operation a line.
float plain_factor(float engine, float oil) {
    float c;
    if (engine < -300000.0F) {
        c = 0.97F;
    } else if (engine < 0.0F) {
        float t = engine * 0.03F;
        t = t / 300000.0F;
        c = t + 1.0F;
    } else if (engine <= 500000.0F) {
        c = 1.0F;
    } else if (engine < 600000.0F) {
        float t = engine - 500000.0F;
        t = t * -0.02F;
        t = t / 100000.0F;
        c = t + 1.0F;
    } else {
        c = 0.98F;
    }
    if (oil < -100000.0F) return c * 1.05F;
    if (oil < 0.0F) {
        float t = oil * -0.05F;
        t = t / 100000.0F;
        t = t + 1.0F;
        return c * t;
    }
    return c * 1.0F;
}

TEST(EngineCondition, FactorTable) {
    struct Case {
        float engine, oil, factor;
    };
    const Case cases[] = {
        {-300000.0F, 0, plain_factor(-300000.0F, 0)}, // the ramp's end: 0.97
        {-400000.0F, 0, 0.97F},
        {0, 0, 1.0F},
        {500000.0F, 0, 1.0F},
        {700000.0F, 0, 0.98F},
        {600000.0F, 0, 0.98F},
        {0, -300000.0F, 1.05F},
        {0, 1000.0F, 1.0F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine_condition_factor(c.engine, c.oil), c.factor) << c.engine << " " << c.oil;
    EXPECT_NEAR(engine_condition_factor(-300000.0F, 0), 0.97F, 1e-6F);
    EXPECT_NEAR(engine_condition_factor(-150000.0F, 0), 0.985F, 1e-6F);
    EXPECT_NEAR(engine_condition_factor(550000.0F, 0), 0.99F, 1e-6F);
    EXPECT_NEAR(engine_condition_factor(0, -50000.0F), 1.025F, 1e-6F);
}

TEST(EngineCondition, FactorMatchesThePlainFormBitForBit) {
    const float engines[] = {-1e9F, -300001.0F, -300000.0F, -299999.5F, -150000.0F, -1.0F, -0.0F, 0.0F,
                             1.0F, 500000.0F, 500000.06F, 550000.0F, 599999.94F, 600000.0F, 1e9F};
    const float oils[] = {-1e9F, -300000.0F, -100000.01F, -100000.0F, -50000.0F, -3.0F, 0.0F, 12.0F, 300000.0F};
    for (float e : engines)
        for (float o : oils)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(engine_condition_factor(e, o)),
                      std::bit_cast<std::uint32_t>(plain_factor(e, o)))
                << e << " " << o;
}

TEST(EngineCondition, StepTable) {
    struct Case {
        float engine, oil, distance, engine_after, oil_after;
    };
    // Oil that reaches 0 from below jumps to 300000, which is also its cap: 299995 + 10 gives
    // 300000, not 300005.
    const Case cases[] = {
        {0, -10.0F, 10.0F, 10.0F, 300000.0F},       // fresh oil reaching 0 is worn at once
        {0, -300000.0F, 100.0F, 100.0F, -299900.0F},
        {0, 299995.0F, 10.0F, 10.0F, 300000.0F},
        {0, 100.0F, 10.0F, 10.0F, 110.0F},
        {599990.0F, 0, 20.0F, 600000.0F, 20.0F},
        {-300000.0F, 0, 50.0F, -299950.0F, 50.0F},
    };
    for (const Case& c : cases) {
        float engine = c.engine;
        float oil = c.oil;
        engine_condition_step(engine, oil, c.distance);
        EXPECT_EQ(engine, c.engine_after) << c.engine;
        EXPECT_EQ(oil, c.oil_after) << c.oil;
    }
    float engine = 0;
    float oil = -10.0F;
    engine_condition_step(engine, oil, 10.0F);
    EXPECT_TRUE(oil_worn(oil));
    // The nearest float below 300000, so oil counts as worn only from the cap itself.
    EXPECT_FALSE(oil_worn(299999.97F));
    EXPECT_FALSE(oil_worn(-300000.0F));
}

TEST(EngineCondition, OdometerTable) {
    struct Case {
        std::uint32_t odometer;
        float distance;
        std::uint32_t after;
        float rest;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One count stands for 2 units of distance and the remainder is returned: 7.6 adds 3 and
    // leaves 1.6. At the cap of 3999999910 the remainder is dropped, so 3999999909 with 4.0 gains
    // one count and returns 0.
    const Case cases[] = {
        {100, 7.6F, 103, 7.6F - 6.0F},
        {100, 1.0F, 100, 1.0F},
        {100, -2.0F, 100, 0.0F},
        {100, 0.0F, 100, 0.0F},
        {3999999909U, 4.0F, 3999999910U, 0.0F},
        {3999999905U, 8.0F, 3999999909U, 0.0F},
        {0, 1e30F, 3999999910U, 0.0F}, // huge: capped, no overflow
        {100, nan, 100, 0.0F},
    };
    for (const Case& c : cases) {
        std::uint32_t odometer = c.odometer;
        EXPECT_EQ(odometer_step(odometer, c.distance), c.rest) << c.odometer << " " << c.distance;
        EXPECT_EQ(odometer, c.after) << c.odometer << " " << c.distance;
    }
    std::uint32_t odometer = 100;
    EXPECT_NEAR(odometer_step(odometer, 7.6F), 1.6F, 1e-6F);
}

TEST(EngineCondition, NaNValuesGiveNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The reference form cannot serve here: every comparison with NaN is false, so it would fall
    // through to 0.98.
    EXPECT_EQ(engine_condition_factor(nan, nan), 1.0F);
    EXPECT_FALSE(oil_worn(nan));
}

} // namespace
