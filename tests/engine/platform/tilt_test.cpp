/*
 * Checks the path from a device's accelerometer to a steering angle: the display's rotation is
 * worked out from two orientations, the reading is turned into display axes, a roll angle is taken
 * from it, and a filter smooths that angle. Each stage is tested alone with fixed numbers.
 */
#include "engine/platform/tilt.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace torv::platform;

TEST(Tilt, RotationFromOrientations) {
    struct Case {
        SDL_DisplayOrientation current, natural;
        int degrees;
    };
    // Portrait, landscape, flipped portrait and flipped landscape stand at 0, 90, 180 and 270, and
    // the answer is current minus natural, wrapped to 0..359. Portrait on a landscape device is 0
    // - 90, so 270. An unknown orientation on either side gives 0.
    const Case cases[] = {
        {SDL_ORIENTATION_PORTRAIT, SDL_ORIENTATION_LANDSCAPE, 270},
        {SDL_ORIENTATION_LANDSCAPE, SDL_ORIENTATION_LANDSCAPE, 0},
        {SDL_ORIENTATION_LANDSCAPE_FLIPPED, SDL_ORIENTATION_LANDSCAPE, 180},
        {SDL_ORIENTATION_PORTRAIT_FLIPPED, SDL_ORIENTATION_LANDSCAPE, 90},
        {SDL_ORIENTATION_LANDSCAPE, SDL_ORIENTATION_PORTRAIT, 90},
        {SDL_ORIENTATION_LANDSCAPE_FLIPPED, SDL_ORIENTATION_PORTRAIT, 270},
        {SDL_ORIENTATION_PORTRAIT_FLIPPED, SDL_ORIENTATION_PORTRAIT, 180},
        {SDL_ORIENTATION_PORTRAIT, SDL_ORIENTATION_LANDSCAPE_FLIPPED, 90},
        {SDL_ORIENTATION_UNKNOWN, SDL_ORIENTATION_LANDSCAPE, 0},
        {SDL_ORIENTATION_PORTRAIT, SDL_ORIENTATION_UNKNOWN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rotation_degrees(c.current, c.natural), c.degrees) << c.current << " " << c.natural;
    // Without video there is no primary display.
    EXPECT_EQ(display_rotation_degrees(), 0);
}

TEST(Tilt, AccelerometerToDisplayAxes) {
    const float in[3] = {1.0f, 2.0f, 3.0f};
    struct Case {
        int degrees;
        float x, y;
    };
    // A quarter turn maps (x, y) to (-y, x), so (1, 2) becomes (-2, 1). Angles wrap, making -90
    // equal 270 and 450 equal 90, and 45, not a quarter turn, leaves the axes alone.
    const Case cases[] = {
        {0, 1, 2}, {90, -2, 1}, {180, -1, -2}, {270, 2, -1}, {-90, 2, -1}, {450, -2, 1}, {45, 1, 2}, {360, 1, 2},
    };
    for (const Case& c : cases) {
        float out[3] = {};
        accel_to_display(in, out, c.degrees);
        EXPECT_EQ(out[0], c.x) << c.degrees;
        EXPECT_EQ(out[1], c.y) << c.degrees;
        EXPECT_EQ(out[2], 3.0f) << c.degrees;
    }
}

TEST(Tilt, SteeringRoll) {
    const float flat[3] = {0.0f, 0.0f, 9.81f};
    // Only the ratio of the axes matters, not their size: with y at 0 the results match atan2(-x,
    // z), here atan2(1, 1).
    const float right[3] = {-1.0f, 0.0f, 1.0f};
    const float edge[3] = {9.81f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(steering_roll(flat), 0.0f);
    EXPECT_FLOAT_EQ(steering_roll(right), static_cast<float>(M_PI / 4));
    EXPECT_FLOAT_EQ(steering_roll(edge), static_cast<float>(-M_PI / 2));
}

TEST(Tilt, RollFilterStartsAndSmooths) {
    RollFilter f;
    EXPECT_EQ(f.filter(0.5f, 0.0f), 0.5f);
    // A step of zero or less returns the input and leaves the filter unprimed, so the next real
    // sample still sets the starting value.
    EXPECT_EQ(f.filter(0.5f, -1.0f), 0.5f);
    EXPECT_FALSE(f.primed);
    EXPECT_EQ(f.filter(0.3f, 1.0f / 60), 0.3f);
    EXPECT_TRUE(f.primed);
    EXPECT_EQ(f.value, 0.3f);
    EXPECT_EQ(f.rate, 0.0f);

    // One step, in single precision as the filter does it.
    const float dt = 1.0f / 60;
    const float delta = 0.5f - 0.3f;
    const float a = 1.0f / (1.0f + (1.0f / 6.2831855f) / dt);
    const float rate = a * (delta / dt);
    // The cutoff grows with the smoothed rate. Here the rate is about 1.14, the cutoff 1 + 2 ×
    // 1.14 = 3.28 and b about 0.255, which moves the value from 0.3 to about 0.351.
    const float b = 1.0f / (1.0f + (1.0f / (6.2831855f * (1.0f + 2.0f * std::fabs(rate)))) / dt);
    const float expected = 0.3f + b * delta;
    EXPECT_EQ(f.filter(0.5f, dt), expected);
    EXPECT_EQ(f.rate, rate);
    EXPECT_GT(expected, 0.3f);
    EXPECT_LT(expected, 0.5f);

    // A held angle is reached; a fast swing is followed faster than a slow one.
    for (int i = 0; i < 600; ++i) f.filter(0.5f, dt);
    EXPECT_NEAR(f.value, 0.5f, 1e-4f);
    RollFilter slow, fast;
    slow.filter(0.0f, dt);
    fast.filter(0.0f, dt);
    for (int i = 0; i < 5; ++i) {
        slow.filter(0.01f * (i + 1), dt);
        fast.filter(0.2f * (i + 1), dt);
    }
    // Each result is divided by its own last input, 1.0 and 0.05. A filter with a constant cutoff
    // would give equal shares.
    EXPECT_GT(fast.value / 1.0f, slow.value / 0.05f);
}
