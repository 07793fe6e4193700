/*
 * Pins down which glow and halo geometry the lamp code puts into a screen batch, mostly by
 * counting vertices: a round lamp's glow adds 3 and its halo 28, so a full lamp gives 31. loaded()
 * supplies an object whose load has succeeded, lamp() a record ten units in front of the eye, and
 * draw() runs one add with nothing in the way and returns the batch. The load rules and the bar
 * halo's matrix are checked directly, without drawing.
 */
#include "engine/race/course_lights.h"

#include "tests/support/course_files.h"
#include "tests/support/flare_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using torv::race::CarLampGlows;
using torv::race::CarLampRecord;
using torv::race::CarLampSet;
using torv::render::Vec3;

const torv::render::Frustum kFrustum{-1.0f, 1.0f, -0.7f, 0.7f};
const SDL_FRect kView{0.0f, 0.0f, 640.0f, 448.0f};
const torv::race::Blocked kNothing = [](const Vec3&, const Vec3&) { return false; };

std::vector<std::uint8_t> small_flare() { return kelv::test::small_flare_file(); }

kelv::test::Env0 look_env(std::size_t size = 2588, std::uint32_t flags = 1u << 15) {
    kelv::test::Env0 e;
    e.size = size;
    e.flags = flags;
    // Keys are byte offsets. The last float, at 0xA18 = 2584, ends at 2588, which is why a block
    // one byte shorter does not hold the whole look.
    e.floats = {{0x9F0, 1.0f}, {0x9F4, 0.5f}, {0x9F8, 0.25f}, {0x9FC, 1.0f}, {0xA00, 0.05f},
                {0xA04, 0.5f}, {0xA08, 1.0f}, {0xA0C, 1.0f}, {0xA18, 500.0f}};
    return e;
}

CarLampGlows loaded() {
    CarLampGlows g;
    const auto env = look_env().bytes();
    const auto flare = small_flare();
    EXPECT_TRUE(g.load(nullptr, nullptr, env, flare));
    return g;
}

CarLampRecord lamp(float x, float size_a = 1.0f, float size_b = 1.0f) {
    CarLampRecord r;
    r.position = {x, 0.0f, -10.0f};
    r.halo_point = {x, 0.0f, -10.0f};
    r.direction = {0.0f, 0.0f, 1.0f};
    r.axis = {1.0f, 0.0f, 0.0f};
    r.size_a = size_a;
    r.size_b = size_b;
    r.tint = {1.0f, 1.0f, 1.0f};
    return r;
}

torv::render::ScreenBatch draw(const CarLampGlows& g, const std::vector<CarLampGlows::Car>& cars) {
    torv::render::ScreenBatch batch;
    g.add(batch, kView, torv::render::Mat4{}, Vec3{}, kFrustum, cars, kNothing, nullptr);
    return batch;
}

TEST(CarLampGlows, LoadNeedsTheBitAndTheWholeLook) {
    const auto flare = small_flare();
    struct Case {
        std::size_t size;
        std::uint32_t flags;
        bool enabled;
    };
    // Size and flag are needed together: 2587 is one byte short, 4000 with bit 14 alone lacks the
    // flag, and other bits set beside bit 15 do no harm.
    for (const Case& c : {Case{2588, 1u << 15, true}, Case{2587, 1u << 15, false}, Case{4000, 1u << 14, false},
                          Case{4000, 0xFFFFFFFFu, true}}) {
        SCOPED_TRACE(c.size);
        CarLampGlows g;
        const auto env = look_env(c.size, c.flags).bytes();
        EXPECT_EQ(g.load(nullptr, nullptr, env, flare), c.enabled);
        EXPECT_EQ(g.enabled, c.enabled);
        if (c.enabled) {
            EXPECT_EQ(g.look.glow_size, 0.05f * 8.0f);
            EXPECT_EQ(g.look.max_distance, 500.0f);
            EXPECT_EQ(g.look.color[2], 0.25f);
        }
    }
    // Without flare meshes and without a renderer there is no look to draw with.
    CarLampGlows g;
    const auto env = look_env().bytes();
    EXPECT_FALSE(g.load(nullptr, nullptr, env, {}));
    // Every block size up to the whole look, with the bit set.
    for (std::size_t size = 0; size <= 2588; size += 1) {
        // Cutting a valid 4000-byte block leaves the bytes before the cut intact, so the length
        // alone decides.
        auto bytes = look_env(4000).bytes();
        bytes.resize(size);
        CarLampGlows h;
        EXPECT_EQ(h.load(nullptr, nullptr, bytes, flare), size == 2588);
    }
}

TEST(CarLampGlows, RoundAndBarLamps) {
    const CarLampGlows g = loaded();
    struct Case {
        float size_b;
        std::size_t vertices; // a glow adds 3, a halo disc 28
        bool bar;
    };
    // A size_b of 1.005 against a size_a of 1 still counts as round, 1.02 as a bar, which loses
    // the 3 glow vertices and keeps its halo.
    for (const Case& c : {Case{1.0f, 3 + 28, false}, Case{1.005f, 3 + 28, false}, Case{1.02f, 28, true}}) {
        SCOPED_TRACE(c.size_b);
        CarLampSet set;
        set.glow_lamps = {lamp(0.0f, 1.0f, c.size_b)};
        const auto batch = draw(g, {CarLampGlows::Car{&set, {}, 0.0f, false}});
        ASSERT_EQ(batch.vertices.size(), c.vertices);
        // The halo disc's rim point at angle 0 lies half_size x size_a, or the bar's stretch, right of the centre.
        const auto& disc = batch.vertices[c.vertices - 28];
        const auto& centre = batch.vertices[c.vertices - 27];
        const float a = 10.0f + 0.5f * 1.0f; // the direction points away: half a unit farther
        // Half the view's 640 pixels span one frustum unit at distance 1, so at 10.5 a unit is 320
        // / 10.5 = 30.48 pixels and the round halo's 0.5 is 15.24.
        const float per_unit = 640.0f / 2.0f / a;
        const float along = c.bar ? CarLampGlows::bar_halo(1, 0, 1.0f, c.size_b, 0.5f)[0] : 0.5f;
        EXPECT_NEAR(disc.x - centre.x, along * per_unit, 1e-3f);
    }
}

TEST(CarLampGlows, HaloOnlyAndSwitchedLamps) {
    const CarLampGlows g = loaded();
    CarLampSet set;
    set.halo_lamps = {lamp(0.0f)};
    EXPECT_EQ(draw(g, {CarLampGlows::Car{&set, {}, 1.0f, true}}).vertices.size(), 28u);
    CarLampSet switched;
    switched.switched_lamps = {lamp(0.0f), lamp(0.1f)};
    // A level of 0 or less darkens both switched lamps. Above 0, the lamp with uses_level draws
    // whatever the car's lit flag says, and the other needs that flag: level 0.5 gives 31 unlit
    // and 62 lit.
    switched.switched_lamps[1].uses_level = true;
    struct Case {
        float level;
        bool lit;
        std::size_t vertices;
    };
    for (const Case& c : {Case{0.0f, true, 0}, Case{0.5f, false, 31}, Case{0.5f, true, 62}, Case{-1.0f, true, 0}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(draw(g, {CarLampGlows::Car{&switched, {}, c.level, c.lit}}).vertices.size(), c.vertices);
    }
    // The level scales the glow of a lamp that uses it.
    CarLampSet one;
    one.switched_lamps = {lamp(0.0f)};
    one.switched_lamps[0].uses_level = true;
    const auto dim = draw(g, {CarLampGlows::Car{&one, {}, 0.5f, false}});
    const auto full = draw(g, {CarLampGlows::Car{&one, {}, 1.0f, false}});
    ASSERT_EQ(dim.vertices.size(), 31u);
    // The expected value scales the colour as a byte and rounds down, e.g. 101 at level 0.5
    // becomes 50; the tolerance is one and a half byte steps.
    EXPECT_NEAR(dim.vertices[0].g, std::floor(full.vertices[0].g * 255.0f * 0.5f) / 255.0f, 1.5f / 255.0f);
}

TEST(CarLampGlows, BarHalo) {
    const auto m = CarLampGlows::bar_halo(1, 0, 2, 1, 3);
    EXPECT_EQ(m[0], 6.0f);
    EXPECT_EQ(m[1], 0.0f);
    EXPECT_EQ(m[2], 0.0f);
    // -0.0 == 0.0 holds, so the sign of the zero needs its own check.
    EXPECT_TRUE(std::signbit(m[2]));
    EXPECT_EQ(m[3], 3.0f);
    // An axis seen end-on keeps the round form; size a of 0 gives no across extent.
    const auto end_on = CarLampGlows::bar_halo(0, 0, 2, 1, 3);
    EXPECT_EQ(end_on[0], 6.0f);
    EXPECT_EQ(end_on[3], 3.0f);
    EXPECT_EQ(CarLampGlows::bar_halo(0, 0, 0, 1, 3)[3], 0.0f);
    const auto zero = CarLampGlows::bar_halo(1, 0, 1, 1, 3); // s = 1: along 3, across 3
    EXPECT_EQ(zero[0], 3.0f);
    EXPECT_EQ(zero[3], 3.0f);
}

TEST(CarLampGlows, HundredLampsACall) {
    const CarLampGlows g = loaded();
    CarLampSet set;
    for (int i = 0; i < 32; ++i) set.halo_lamps.push_back(lamp(0.01f * float(i)));
    std::vector<CarLampGlows::Car> cars(4, CarLampGlows::Car{&set, {}, 0.0f, false});
    // The cap of 100 spans the cars of one call: three cars use 96 of the 128 lamps offered, and
    // the fourth gets the last 4.
    EXPECT_EQ(draw(g, cars).vertices.size(), 28u * 100u);
}

TEST(CarLampGlows, FacingAndCulling) {
    const CarLampGlows g = loaded();
    CarLampSet set;
    set.glow_lamps = {lamp(0.0f)};
    set.glow_lamps[0].facing_power = 1;
    // The lamp's direction points away from the eye: no glow, its halo stays.
    EXPECT_EQ(draw(g, {CarLampGlows::Car{&set, {}, 0.0f, false}}).vertices.size(), 28u);
    set.glow_lamps[0].direction = {0, 0, -1};
    set.glow_lamps[0].halo_point = {0, 0, -10.0f};
    // Facing the eye; the halo's depth point moves half a unit nearer.
    EXPECT_EQ(draw(g, {CarLampGlows::Car{&set, {}, 0.0f, false}}).vertices.size(), 31u);
    // Behind the eye, past the distance or NaN: nothing.
    for (float z : {5.0f, -600.0f, NAN}) {
        SCOPED_TRACE(z);
        CarLampSet far;
        far.glow_lamps = {lamp(0.0f)};
        // Only position changes; halo_point stays at -10, so the empty batch shows that position
        // decides for the halo as well. -600 lies past the look's max_distance of 500.
        far.glow_lamps[0].position[2] = z;
        EXPECT_TRUE(draw(g, {CarLampGlows::Car{&far, {}, 0.0f, false}}).vertices.empty());
    }
    // A car without lamps and an empty blocked.
    torv::render::ScreenBatch batch;
    // The default Car adds nothing and an empty Blocked hides nothing, so the 31 vertices are the
    // second car's.
    g.add(batch, kView, torv::render::Mat4{}, Vec3{}, kFrustum, {CarLampGlows::Car{}, CarLampGlows::Car{&set, {}, 0, false}},
          torv::race::Blocked{}, nullptr);
    EXPECT_EQ(batch.vertices.size(), 31u);
}

} // namespace
