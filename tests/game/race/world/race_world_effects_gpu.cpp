// The race world's kept pictures and glow filter on an App with its window and GPU context
// (x11 on the test's private X server, Mesa's software Vulkan), read back from the renderer:
// a camera transition dissolves from the last picture before it, the motion trail lays the
// previous picture over the new one, and a course whose Env0 turns the glow filter on draws a
// glow around its bright parts.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/visuals/view_pose.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/two_car_world.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kelv {
namespace {

using Pixels = std::vector<std::uint8_t>;
using test::two_cars;

// Two cars ahead of the eye on the plain test course, drawn over the whole output.
struct World : test::TwoCarWorld {
    explicit World(const test::RaceDiscSpec& spec = two_cars()) : TwoCarWorld(spec) {
        if (!world) ADD_FAILURE() << "no GPU App";
    }
};

int value(const Pixels& p, std::size_t i, int c) { return static_cast<int>(p[i * 4 + static_cast<std::size_t>(c)]); }

// The pixels (RGB sums) where two pictures differ by more than 24.
std::vector<std::size_t> differing(const Pixels& a, const Pixels& b) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.size() / 4; ++i) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(value(a, i, c) - value(b, i, c));
        if (d > 24) out.push_back(i);
    }
    return out;
}

// Channels of `got` that lie further than `tolerance` from share x a + (1 - share) x b, over
// the pixels given.
int off_the_mix(const Pixels& got, const Pixels& a, const Pixels& b, float share,
                const std::vector<std::size_t>& pixels, int tolerance) {
    int n = 0;
    for (std::size_t i : pixels)
        for (int c = 0; c < 3; ++c) {
            const float want = share * static_cast<float>(value(a, i, c)) +
                               (1.0f - share) * static_cast<float>(value(b, i, c));
            if (std::fabs(static_cast<float>(value(got, i, c)) - want) > static_cast<float>(tolerance)) ++n;
        }
    return n;
}

// Picture a is the cars, picture b the course without them.
struct TwoPictures {
    Pixels a, b;
    std::vector<std::size_t> cars;
};

TwoPictures two_pictures(World& d) {
    TwoPictures p;
    d.world->cars_hidden = false;
    for (int i = 0; i < 3; ++i) d.frame(); // pipelines built, the environment cube whole
    p.a = d.frame();
    d.world->cars_hidden = true;
    d.frame();
    p.b = d.frame();
    p.cars = differing(p.a, p.b);
    d.world->cars_hidden = false;
    EXPECT_EQ(d.frame(), p.a) << "the picture is steady from frame to frame";
    return p;
}

TEST(RaceWorldKeptPictures, ACameraTransitionDissolvesFromTheLastPictureOverItsSteps) {
    World d;
    ASSERT_NE(d.world, nullptr);
    const TwoPictures p = two_pictures(d);
    ASSERT_GT(p.cars.size(), static_cast<std::size_t>(d.w * d.h / 100)) << "the cars fill part of the picture";
    const int few = static_cast<int>(p.cars.size() / 200); // edge channels the post pass filters

    // A dissolve of four steps from the cars to the course alone: on its first frame the
    // last picture shows whole, then a quarter less on each step, and the new picture at 0.
    d.world->cars_hidden = false;
    d.frame();
    d.world->cars_hidden = true;
    const float shares[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    for (std::size_t step = 0; step < std::size(shares); ++step) {
        SCOPED_TRACE(step);
        d.world->transition_start = step == 0;
        d.world->transition_share = shares[step];
        const Pixels got = d.frame();
        EXPECT_LE(off_the_mix(got, p.a, p.b, shares[step], p.cars, 3), few);
        if (step > 0 && step + 1 < std::size(shares)) {
            // Between the two pictures: neither the one nor the other.
            EXPECT_GT(differing(got, p.a).size(), p.cars.size() / 2);
            EXPECT_GT(differing(got, p.b).size(), p.cars.size() / 2);
        }
    }
    EXPECT_EQ(d.frame(), p.b);

    // Without a transition a change of picture is a hard cut.
    d.world->transition_start = false;
    d.world->transition_share = 0.0f;
    d.world->cars_hidden = false;
    EXPECT_EQ(d.frame(), p.a);
    d.world->cars_hidden = true;
    EXPECT_EQ(d.frame(), p.b);
}

TEST(RaceWorldKeptPictures, TheMotionTrailLaysThePreviousPictureOverTheNewOne) {
    World d;
    ASSERT_NE(d.world, nullptr);
    const TwoPictures p = two_pictures(d);
    ASSERT_GT(p.cars.size(), static_cast<std::size_t>(d.w * d.h / 100));
    const int few = static_cast<int>(p.cars.size() / 200); // edge channels the post pass filters

    // The music cut's strength 0.8: the cars leave a trail that fades by 0.8 a frame.
    d.world->effect_strength = 0.8f;
    d.world->cars_hidden = false;
    EXPECT_LE(off_the_mix(d.frame(), p.a, p.a, 1.0f, p.cars, 2), few) << "a steady picture stays as it is";
    d.world->cars_hidden = true;
    const Pixels first = d.frame();
    EXPECT_LE(off_the_mix(first, p.a, p.b, 0.8f, p.cars, 3), few);
    const Pixels second = d.frame();
    EXPECT_LE(off_the_mix(second, p.a, p.b, 0.64f, p.cars, 4), few);
    // A strength above 0.8 is held at 0.8.
    d.world->effect_strength = 1.0f;
    d.world->cars_hidden = false;
    for (int i = 0; i < 40; ++i) d.frame(); // the trail settles on the cars
    d.world->cars_hidden = true;
    EXPECT_LE(off_the_mix(d.frame(), p.a, p.b, 0.8f, p.cars, 4), few);

    // With the trail off (strength 0, as the race screen hands it when the setting is off)
    // the new picture shows straight away.
    d.world->effect_strength = 0.0f;
    d.world->cars_hidden = false;
    EXPECT_EQ(d.frame(), p.a);
    d.world->cars_hidden = true;
    EXPECT_EQ(d.frame(), p.b);
    // The switch without a strength draws no trail either.
    d.world->effect_on = true;
    d.world->cars_hidden = false;
    EXPECT_EQ(d.frame(), p.a);
}

// ---- The glow filter ----

// Env0 turning the glow filter on: a, gain and sum source values, the radius in picture
// pixels (of 640 x 448) and the points a side.
test::RaceDiscSpec glowing_course(bool on) {
    test::RaceDiscSpec spec = two_cars();
    spec.env_size = 6000;
    spec.env_floats[5968] = std::bit_cast<float>(on ? 1u : 0u);
    spec.env_floats[5972] = 0.5f;               // a
    spec.env_floats[5976] = 2.0f;               // gain source: gain 1
    spec.env_floats[5980] = 2.0f;               // sum source: sum 4
    spec.env_floats[5984] = 12.0f;              // radius
    spec.env_floats[5988] = std::bit_cast<float>(3u); // points
    return spec;
}

TEST(RaceWorldGlow, ACourseWhoseEnvTurnsTheGlowOnLightsAroundItsBrightParts) {
    // The course without the filter, then the same course with it, one App at a time.
    const auto draw = [](bool on, int& w, int& h) {
        World d(glowing_course(on));
        if (!d.world) return Pixels{};
        EXPECT_EQ(d.world->glow_filter.on, on);
        for (int i = 0; i < 3; ++i) d.frame();
        w = d.w;
        h = d.h;
        return d.frame();
    };
    int w = 0, h = 0, lit_w = 0, lit_h = 0;
    const Pixels sharp = draw(false, w, h);
    const Pixels glowing = draw(true, lit_w, lit_h);
    ASSERT_FALSE(sharp.empty());
    ASSERT_EQ(glowing.size(), sharp.size());
    ASSERT_EQ(lit_w, w);

    // Bright pixels (a channel above a = 0.5) of the sharp picture, and how far each pixel
    // lies from the nearest of them (Chebyshev distance, capped).
    const auto bright = [&](std::size_t i) {
        return value(sharp, i, 0) > 127 || value(sharp, i, 1) > 127 || value(sharp, i, 2) > 127;
    };
    std::size_t bright_count = 0;
    for (std::size_t i = 0; i < sharp.size() / 4; ++i) bright_count += bright(i) ? 1 : 0;
    ASSERT_GT(bright_count, 0u) << "the course has bright parts";
    const int reach = static_cast<int>(std::ceil(12.0f / 781.2196f * std::hypot(float(w), float(h)))) + 2;
    std::vector<int> distance(static_cast<std::size_t>(w * h), 1000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!bright(static_cast<std::size_t>(y * w + x))) continue;
            for (int yy = std::max(0, y - reach); yy < std::min(h, y + reach + 1); ++yy)
                for (int xx = std::max(0, x - reach); xx < std::min(w, x + reach + 1); ++xx) {
                    int& dd = distance[static_cast<std::size_t>(yy * w + xx)];
                    dd = std::min(dd, std::max(std::abs(xx - x), std::abs(yy - y)));
                }
        }
    // Near the bright parts the picture is lighter; far from every one of them it is unchanged.
    int lighter_near = 0, near = 0, changed_far = 0, far = 0;
    for (std::size_t i = 0; i < sharp.size() / 4; ++i) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += value(glowing, i, c) - value(sharp, i, c);
        if (distance[i] >= 1 && distance[i] <= 2) {
            ++near;
            lighter_near += d > 6 ? 1 : 0;
        } else if (distance[i] > reach) {
            ++far;
            changed_far += std::abs(d) > 3 ? 1 : 0;
        }
    }
    ASSERT_GT(near, 0);
    EXPECT_GT(lighter_near, near / 2) << near << " pixels beside bright ones";
    EXPECT_GT(far, 0);
    EXPECT_LT(changed_far, far / 200 + 1) << far << " pixels far from bright ones";
}

} // namespace
} // namespace kelv
