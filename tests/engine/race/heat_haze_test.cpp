/*
 * Checks the heat haze points, the lenses made from them and the vignette ring, without a
 * renderer. HeatHaze::setup fills the points from SunParams, step moves them, and lenses projects
 * them into a list that add_haze_lenses turns into batch vertices. The setup test repeats the
 * random sequence in a second, plain implementation and compares raw bits, so the order of draws
 * and of float operations is part of what is fixed.
 */
#include "engine/race/heat_haze.h"

#include "engine/base/ee_float.h"
#include "engine/render/screen_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using torv::race::HeatHaze;
using torv::race::SunParams;
namespace ee = torv::ee;

// The tests below bear out the order of the values: lens size, spread, height, distance, bound of
// the sideways velocities, upward velocity.
SunParams haze(std::int32_t count) {
    SunParams s;
    s.haze_on = true;
    s.haze_count = count;
    s.haze_values = {3.0f, 40.0f, 12.0f, 20.0f, 0.25f, 0.02f};
    return s;
}

TEST(HeatHaze, PointCounts) {
    // 800 is the cap. A negative count gives the cap too, not an empty set.
    for (auto [count, want] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{800, 800}, std::pair{5000, 800},
                               std::pair{-1, 800}}) {
        SCOPED_TRACE(count);
        HeatHaze h;
        h.setup(haze(count));
        EXPECT_EQ(h.points.size(), static_cast<std::size_t>(want));
    }
    HeatHaze off;
    SunParams s = haze(10);
    s.haze_on = false;
    off.setup(s);
    EXPECT_TRUE(off.points.empty());
}

// The source transcribed plainly, one console operation a line.
struct PlainRandom {
    std::uint32_t state = 2139062143u;
    // The low 23 state bits become the mantissa of a float in [1, 2); taking 1 away leaves r in
    // [0, 1), and the result is lo + r * (hi - lo). Mantissa bits 0x400000 give 1.5, so r = 0.5
    // and a range of -40 to 40 yields 0. Regrouping the steps could round differently and break
    // the bit comparison.
    ee::F draw(ee::F lo, ee::F hi) {
        state = state * 1566083941u + 1u;
        const ee::F pattern(0x3F800000u | (state & 0x7FFFFFu));
        const ee::F minus_one = ee::from_host(-1.0f);
        const ee::F r = ee::add(pattern, minus_one);
        const ee::F difference = ee::sub(hi, lo);
        const ee::F product = ee::mul(r, difference);
        return ee::add(lo, product);
    }
};

TEST(HeatHaze, SetupMatchesAPlainTranscription) {
    const SunParams s = haze(3);
    HeatHaze a, b;
    a.setup(s);
    // A second object must get the same points as the first, so the random state starts afresh
    // with each setup and is not shared.
    b.setup(s);
    PlainRandom random;
    std::vector<HeatHaze::Point> plain(3);
    auto fill = [&](float sv, float hv, float vv, float rv, float dv) {
        const ee::F S = ee::from_host(sv), H = ee::from_host(hv), V = ee::from_host(vv), D = ee::from_host(dv);
        const ee::F half = ee::mul(H, ee::from_host(0.5f));
        // Negation flips the sign bit, which needs no rounding.
        const ee::F minus_s(S.bits ^ 0x80000000u), minus_half(half.bits ^ 0x80000000u);
        const ee::F minus_v(V.bits ^ 0x80000000u), minus_d(D.bits ^ 0x80000000u);
        // Points are filled from last to first, and vz is drawn straight after vx. vy takes no
        // draw, so each point uses five random numbers; another order would hand the numbers to
        // different fields.
        for (int i = 2; i >= 0; --i) {
            plain[i].x = random.draw(minus_s, S);
            plain[i].y = random.draw(minus_half, half);
            plain[i].z = random.draw(minus_s, S);
            plain[i].vx = random.draw(minus_v, V);
            plain[i].vz = random.draw(minus_d, D);
            plain[i].vy = ee::from_host(rv);
        }
    };
    // The first pass uses fixed values and is wholly overwritten by the second, yet it cannot be
    // left out: it uses up 3 * 5 = 15 draws, and the second pass carries on from that state.
    fill(32.0f, 8.0f, 0.5f, 0.01f, 0.5f);
    fill(40.0f, 12.0f, 0.25f, 0.02f, 0.25f);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (auto field : {&HeatHaze::Point::x, &HeatHaze::Point::y, &HeatHaze::Point::z, &HeatHaze::Point::vx,
                           &HeatHaze::Point::vy, &HeatHaze::Point::vz}) {
            EXPECT_EQ((a.points[i].*field).bits, (plain[i].*field).bits);
            EXPECT_EQ((b.points[i].*field).bits, (plain[i].*field).bits);
        }
    }
    EXPECT_EQ(a.settings.lens_size, 3.0f);
    EXPECT_EQ(a.settings.distance, 20.0f);
    // A step adds each velocity once, in the console float.
    const auto before = a.points[1];
    a.step();
    EXPECT_EQ(a.points[1].x.bits, ee::add(before.x, before.vx).bits);
    EXPECT_EQ(a.points[1].y.bits, ee::add(before.y, before.vy).bits);
}

TEST(HeatHaze, Lenses) {
    HeatHaze h;
    h.setup(haze(800));
    const torv::render::Mat4 view;
    torv::render::Mat4 projection = torv::render::perspective(1.0f, 640.0f / 448.0f, 0.5f, 1000.0f);
    // The list starts with a bogus lens whose depth of 4 would fail the range check below, so the
    // loop also proves that lenses clears its output.
    std::vector<torv::race::HazeLens> out{{1, 2, 3, 4}};
    h.lenses(view, projection, out);
    EXPECT_FALSE(out.empty());
    for (const auto& l : out) {
        EXPECT_GE(l.x, 0.0f);
        EXPECT_LE(l.x, 640.0f);
        EXPECT_GE(l.depth, 0.0f);
        EXPECT_LE(l.depth, 1.0f);
        // The size comes from the projection and the lens size, 3, and not from the point's depth,
        // so the lenses all share one size.
        EXPECT_FLOAT_EQ(l.size, std::sqrt(projection[0]) * 3.0f);
    }
    torv::render::Mat4 flat = projection;
    // A zero x scale must leave the list empty, also when it still holds the lenses of the call
    // before.
    flat[0] = 0.0f;
    h.lenses(view, flat, out);
    EXPECT_TRUE(out.empty());
    // A spread or height of 0 would wrap by zero: no lenses.
    for (int field : {1, 2}) {
        SunParams s = haze(800);
        s.haze_values[static_cast<std::size_t>(field)] = 0.0f;
        HeatHaze z;
        z.setup(s);
        z.settings.spread = field == 1 ? 0.0f : z.settings.spread;
        z.lenses(view, projection, out);
        EXPECT_TRUE(out.empty());
    }
}

TEST(HeatHaze, WrapAndHexagon) {
    // The result is the value's non-negative remainder less half the size, so it lies in [-5, 5)
    // for size 10: -2 has remainder 8 and gives 3, and 10 itself wraps to -5.
    EXPECT_EQ(torv::race::haze_wrap(0.0f, 10.0f), -5.0f);
    EXPECT_EQ(torv::race::haze_wrap(10.0f, 10.0f), -5.0f);
    EXPECT_EQ(torv::race::haze_wrap(12.0f, 10.0f), -3.0f);
    EXPECT_EQ(torv::race::haze_wrap(-2.0f, 10.0f), 3.0f);
    const auto hex = torv::race::haze_hexagon(100.0f, 50.0f, 10.0f);
    const float f = 0.58f * 10.0f, hh = 0.5f * 10.0f * 2.0f, g = 0.45f * 10.0f * 2.0f;
    // Six x, y positions come first, then six texture points in the same order. The texture points
    // lie closer to the centre, 1.6 * f = 9.28 against 2 * f = 11.6 sideways, so the picture
    // inside a lens is magnified.
    const std::array<float, 24> want{100 + f, 50 + hh, 100 - f, 50 + hh, 100 + 2 * f, 50, 100 - 2 * f, 50,
                                     100 + f, 50 - hh, 100 - f, 50 - hh, 100 + f, 50 + g, 100 - f, 50 + g,
                                     100 + 1.6f * f, 50, 100 - 1.6f * f, 50, 100 + f, 50 - g, 100 - f, 50 - g};
    EXPECT_EQ(hex, want);
    // Near the corner: the left and upper points clamp at 0, except vertex 4's position.
    const auto corner = torv::race::haze_hexagon(2.0f, 3.0f, 10.0f);
    // 2 - 5.8 is below 0 and clamps, while 3 - 10 = -7 is kept for the position and clamped just
    // in the texture point.
    EXPECT_EQ(corner[2], 0.0f);
    EXPECT_EQ(corner[9], 3.0f - hh);
    EXPECT_EQ(corner[11], 0.0f);
    torv::render::ScreenBatch batch;
    torv::race::add_haze_lenses(batch, {{2.0f, 3.0f, 10.0f, 0.25f}, {700.0f, 500.0f, 10.0f, 0.5f}});
    EXPECT_EQ(batch.origin[0], 0.0f);
    EXPECT_EQ(batch.size[0], 640.0f);
    EXPECT_EQ(batch.size[1], 448.0f);
    ASSERT_EQ(batch.vertices.size(), 12u);
    ASSERT_EQ(batch.indices.size(), 24u);
    // A lens is a strip of six vertices and four triangles, 12 indices. Index 21 opens the second
    // lens's last triangle, which starts at its vertex 3.
    EXPECT_EQ(batch.indices[21], 6u + 3u);
    // 700 + 5.8 and 500 + 9 lie outside the screen, so the texture point clamps to 640 by 448.
    EXPECT_EQ(batch.vertices[6].u, 640.0f);
    EXPECT_EQ(batch.vertices[6].v, 448.0f);
    EXPECT_EQ(batch.vertices[0].depth, 0.25f);
    EXPECT_EQ(batch.draws[0].repeat, 1);
    EXPECT_EQ(batch.draws[0].mode, torv::render::BlendMode::alpha);
}

TEST(Vignette, Ring) {
    SunParams s;
    // Two radii come first, then the inner and the outer colour with alpha last. Alpha 1 becomes
    // 128, not 255, and negative values become 0.
    s.vignette = {200.0f, 260.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f};
    const auto ring = torv::race::vignette_ring(s);
    EXPECT_EQ(ring[0].color, (std::array<std::uint8_t, 4>{128, 255, 0, 128}));
    EXPECT_EQ(ring[1].color, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(ring[62].x, 200.0f); // angle exactly 0 closes the ring
    EXPECT_EQ(ring[62].y, 0.0f);
    EXPECT_EQ(ring[63].x, 260.0f);
    torv::render::ScreenBatch batch;
    torv::race::add_vignette(batch, s);
    EXPECT_EQ(batch.size[0], 640.0f);
    EXPECT_EQ(batch.size[1], 448.0f);
    ASSERT_EQ(batch.vertices.size(), 64u);
    // The ring is one strip of 32 inner and outer pairs: 64 - 2 = 62 triangles, 186 indices.
    EXPECT_EQ(batch.indices.size(), 186u);
    EXPECT_EQ(batch.vertices[0].a, 1.0f);
    EXPECT_EQ(batch.vertices[1].a, 0.0f);
    // The ring is centred on the 640 by 448 screen: 320 + 200 = 520.
    EXPECT_EQ(batch.vertices[0].x, 520.0f);
    EXPECT_EQ(batch.vertices[0].y, 224.0f);
    s.vignette[5] = 2.0f;
    EXPECT_EQ(torv::race::vignette_ring(s)[0].color[3], 255);
    torv::render::ScreenBatch bright;
    torv::race::add_vignette(bright, s);
    // A stored alpha of 128 already counts as full, so 255 clamps to 1 as well.
    EXPECT_EQ(bright.vertices[0].a, 1.0f);
}

} // namespace
