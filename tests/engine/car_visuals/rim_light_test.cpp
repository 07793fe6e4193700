#include "engine/car_visuals/rim_light.h"

#include "engine/base/png.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace {

using namespace torv;

constexpr std::uint32_t kSide = 64;

// A rim disc of radius 1 in the wheel plane (y, z), a fan of 64 triangles around the axle,
// mapped onto a 64 × 64 texture: u = (1 + y) / 2, v = (1 + z) / 2 (32 texels per unit).
// `mirror` adds the same disc mirrored in y on the same texels; `half` keeps the triangles
// with y >= 0 only.
scene::Model rim(std::vector<std::uint32_t> texels, bool mirror = false, bool half = false) {
    scene::Model m;
    scene::Texture t;
    t.width = kSide;
    t.height = kSide;
    t.texels = std::move(texels);
    m.textures.push_back(std::move(t));
    scene::Mesh mesh;
    auto vertex = [&](float y, float z, float sign) {
        scene::Vertex v;
        v.position = {0, sign * y, z};
        v.uv = {(1 + y) / 2, (1 + z) / 2};
        mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
        mesh.vertices.push_back(v);
    };
    for (float sign : mirror ? std::vector<float>{1, -1} : std::vector<float>{1}) {
        for (int i = 0; i < 64; ++i) {
            const float a0 = static_cast<float>(i) * 2 * std::numbers::pi_v<float> / 64;
            const float a1 = static_cast<float>(i + 1) * 2 * std::numbers::pi_v<float> / 64;
            if (half && (std::sin(a0) < -1e-6f || std::sin(a1) < -1e-6f)) continue;
            vertex(0, 0, sign);
            vertex(std::sin(a0), std::cos(a0), sign);
            vertex(std::sin(a1), std::cos(a1), sign);
        }
    }
    scene::Primitive p;
    p.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    p.texture = 0;
    mesh.primitives.push_back(p);
    m.meshes.push_back(std::move(mesh));
    return m;
}

// The texture from a colour per texel column (the wheel's y).
std::vector<std::uint32_t> by_column(auto&& colour) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t row = 0; row < kSide; ++row)
        for (std::uint32_t col = 0; col < kSide; ++col) out.push_back(colour(col, row));
    return out;
}

std::uint32_t rgba(int r, int g, int b, int a = 255) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(a) << 24;
}

struct RingStats {
    int lo = 255, hi = 0;
    double sum = 0;
    int count = 0;
};

// Per ring (floor of the place's radius) and channel: the range and the mean over opaque texels.
std::map<int, std::array<RingStats, 3>> rings_of(const scene::Texture& t, const RimTexelPlaces& places) {
    std::map<int, std::array<RingStats, 3>> out;
    for (std::size_t i = 0; i < places.places.size(); ++i) {
        if (places.places[i].radius < 0 || (t.texels[i] >> 24) == 0) continue;
        auto& ring = out[static_cast<int>(std::floor(places.places[i].radius))];
        for (int c = 0; c < 3; ++c) {
            const int v = static_cast<int>((t.texels[i] >> (8 * c)) & 0xFF);
            ring[static_cast<std::size_t>(c)].lo = std::min(ring[static_cast<std::size_t>(c)].lo, v);
            ring[static_cast<std::size_t>(c)].hi = std::max(ring[static_cast<std::size_t>(c)].hi, v);
            ring[static_cast<std::size_t>(c)].sum += v;
            ++ring[static_cast<std::size_t>(c)].count;
        }
    }
    return out;
}

TEST(RimLight, PlacesFollowTheTextureMapping) {
    const scene::Model m = rim(std::vector<std::uint32_t>(kSide * kSide, rgba(100, 100, 100)));
    const RimTexelPlaces places = rim_texel_places(m, 0);
    ASSERT_EQ(places.width, kSide);
    ASSERT_EQ(places.places.size(), kSide * kSide);
    // Texel (col 48, row 32): centre (48.5, 32.5), wheel point (0.515625, 0.015625), 32 texels a unit.
    const RimTexelPlace& p = places.places[32 * kSide + 48];
    EXPECT_NEAR(p.radius, std::hypot(16.5, 0.5), 1e-3);
    EXPECT_NEAR(p.dir_y, 16.5 / std::hypot(16.5, 0.5), 1e-4);
    EXPECT_NEAR(p.dir_z, 0.5 / std::hypot(16.5, 0.5), 1e-4);
    // A corner texel lies on no triangle.
    EXPECT_EQ(places.places[0].radius, -1.0f);
    EXPECT_EQ(rim_texel_places(m, 1).places.size(), 0u);
    EXPECT_EQ(rim_texel_places(m, -1).width, 0u);
}

TEST(RimLight, EvenLightStaysApartFromRounding) {
    scene::Model m = rim(std::vector<std::uint32_t>(kSide * kSide, rgba(120, 80, 40, 200)));
    const auto before = m.textures[0].texels;
    even_rim_light(m);
    for (std::size_t i = 0; i < before.size(); ++i)
        for (int c = 0; c < 4; ++c) {
            const int a = static_cast<int>((before[i] >> (8 * c)) & 0xFF);
            const int b = static_cast<int>((m.textures[0].texels[i] >> (8 * c)) & 0xFF);
            EXPECT_LE(std::abs(a - b), c == 3 ? 0 : 1) << i;
        }
}

TEST(RimLight, UnusableTexturesStayUnchanged) {
    const auto gradient = by_column([](std::uint32_t col, std::uint32_t) { return rgba(static_cast<int>(40 + 3 * col), 90, 90); });
    struct Case {
        const char* name;
        scene::Model model;
    };
    scene::Model one_texel = rim(gradient);
    for (auto& v : one_texel.meshes[0].vertices) v.uv = {0.3f, 0.3f};
    scene::Model unlit = rim(gradient);
    unlit.meshes[0].primitives[0].flags = 0x10;
    scene::Model short_texels = rim(gradient);
    short_texels.textures[0].texels.resize(kSide * kSide - 1);
    Case cases[] = {
        {"one_texel", std::move(one_texel)},
        {"one_sided_rings", rim(gradient, false, true)},
        {"flag_0x10", std::move(unlit)},
        {"fewer_texels_than_size", std::move(short_texels)},
    };
    for (Case& c : cases) {
        const auto before = c.model.textures[0].texels;
        EXPECT_EQ(even_rim_light(c.model), 0) << c.name;
        EXPECT_EQ(c.model.textures[0].texels, before) << c.name;
    }
}

TEST(RimLight, MirroredUseLeavesSharedTexelsAlone) {
    const auto gradient = by_column([](std::uint32_t col, std::uint32_t) { return rgba(static_cast<int>(40 + 3 * col), 90, 90); });
    scene::Model mirrored = rim(gradient, true);
    const RimTexelPlaces places = rim_texel_places(mirrored, 0);
    const RimTexelPlaces plain = rim_texel_places(rim(gradient), 0);
    // Inside the disc, the two uses of a texel lie 2 |y| apart: only the column next to the
    // axle (|y| of half a texel) stays known.
    int unknown = 0;
    for (std::size_t i = 0; i < places.places.size(); ++i) {
        const RimTexelPlace& p = plain.places[i];
        if (p.radius < 0 || p.radius >= 31) continue;
        const float y = p.radius * p.dir_y;
        EXPECT_EQ(places.places[i].radius >= 0, std::fabs(y) * 2 <= 1.5f) << i;
        if (places.places[i].radius < 0) ++unknown;
    }
    EXPECT_GT(unknown, 2500);
    even_rim_light(mirrored);
    for (std::size_t i = 0; i < places.places.size(); ++i)
        if (places.places[i].radius < 0) { EXPECT_EQ(mirrored.textures[0].texels[i], gradient[i]) << i; }
}

TEST(RimLight, SparseRingsAndInnerRingsAreNotCorrected) {
    // Opaque texels only near the axle (rings 0 to 2) and on ring 20 in four texels.
    auto texels = by_column([](std::uint32_t col, std::uint32_t row) {
        const double y = col + 0.5 - 32, z = row + 0.5 - 32;
        const double r = std::hypot(y, z);
        const bool opaque = r < 3 || (r >= 20 && r < 21 && std::fabs(z) < 0.6);
        return rgba(static_cast<int>(40 + 3 * col), 90, 90, opaque ? 255 : 0);
    });
    scene::Model m = rim(texels);
    const RimTexelPlaces places = rim_texel_places(m, 0);
    even_rim_light(m);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const float r = places.places[i].radius;
        if (r >= 0 && r < 2) { EXPECT_EQ(m.textures[0].texels[i], texels[i]) << "ring " << r; }
        if (r >= 20 && r < 21) { EXPECT_EQ(m.textures[0].texels[i], texels[i]) << "ring " << r; }
    }
}

TEST(RimLight, TransparentTexelsAreCorrectedButDoNotWeigh) {
    // Ring texels on the bright side carry alpha 0 and a colour far off the gradient.
    auto texels = by_column([](std::uint32_t col, std::uint32_t) {
        return col > 50 ? rgba(255, 255, 255, 0) : rgba(static_cast<int>(40 + 2 * col), 90, 90, 255);
    });
    scene::Model m = rim(texels);
    const RimTexelPlaces places = rim_texel_places(m, 0);
    even_rim_light(m);
    const auto after = rings_of(m.textures[0], places);
    int corrected = 0;
    for (std::size_t i = 0; i < texels.size(); ++i) {
        EXPECT_EQ(m.textures[0].texels[i] >> 24, texels[i] >> 24);
        if ((texels[i] >> 24) == 0 && m.textures[0].texels[i] != texels[i]) ++corrected;
    }
    EXPECT_GT(corrected, 0);
    for (const auto& [ring, stats] : after)
        if (ring >= 4 && ring <= 16) { EXPECT_LE(stats[0].hi - stats[0].lo, 4) << "ring " << ring; }
}

TEST(RimLight, OneSidedNeighboursDoNotJoinTheFit) {
    // Ring 10 goes round the wheel with a gradient; ring 11 is opaque on one side only and
    // much brighter; every other texel is transparent.
    const scene::Model probe = rim(std::vector<std::uint32_t>(kSide * kSide, 0));
    const RimTexelPlaces places = rim_texel_places(probe, 0);
    std::vector<std::uint32_t> texels(kSide * kSide, 0);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const RimTexelPlace& p = places.places[i];
        const int ring = p.radius < 0 ? -1 : static_cast<int>(std::floor(p.radius));
        const int col = static_cast<int>(i % kSide);
        if (ring == 10) texels[i] = rgba(60 + 2 * col, 90, 90);
        if (ring == 11 && p.dir_y > 0.3f) texels[i] = rgba(250, 250, 250);
    }
    scene::Model m = rim(texels);
    even_rim_light(m);
    const auto after = rings_of(m.textures[0], places);
    EXPECT_LE(after.at(10)[0].hi - after.at(10)[0].lo, 4);
    EXPECT_EQ(after.at(11)[0].lo, 250);
}

// An outside check: a linear light gradient across the wheel written by ffmpeg.
TEST(RimLight, FfmpegGradientBecomesEvenInEveryRing) {
    if (!kelv::test::require_program("ffmpeg")) return;
    kelv::test::TempDir dir;
    const std::string png = (dir / "rim.png").string();
    ASSERT_EQ(kelv::test::run_command("ffmpeg -hide_banner -loglevel error -y -f lavfi -i nullsrc=s=64x64 -vf "
                                      "\"format=rgba,geq=r='60+2*X':g='50+X':b='30+X/2':a='255'\" -frames:v 1 '" +
                                      png + "'"),
              0);
    const PngImage image = decode_png(kelv::test::read_bytes(png), 64);
    ASSERT_EQ(image.width, kSide);
    ASSERT_EQ(image.height, kSide);
    EXPECT_EQ(image.pixels[5], rgba(70, 55, 32));
    scene::Model m = rim(image.pixels);
    const RimTexelPlaces places = rim_texel_places(m, 0);
    const double before_sidedness = ring_light_one_sidedness(m.textures[0], places);
    const auto before = rings_of(m.textures[0], places);
    EXPECT_EQ(even_rim_light(m), 1);
    const double after_sidedness = ring_light_one_sidedness(m.textures[0], places);
    const auto after = rings_of(m.textures[0], places);
    EXPECT_GT(before_sidedness, 0.1);
    EXPECT_LT(after_sidedness, before_sidedness / 10);
    int checked = 0;
    for (const auto& [ring, stats] : after) {
        if (ring < 2 || ring > 30) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            const auto& b = before.at(ring)[c];
            const auto& a = stats[c];
            // Before: the gradient spans the ring's width; after: even within the rounding of
            // the stored bytes and the ring's one-texel width.
            const double slope[3] = {2, 1, 0.5};  // per texel column
            EXPECT_GT(b.hi - b.lo, 2 * ring * slope[c] - 4) << ring << " " << c;
            EXPECT_LE(a.hi - a.lo, c == 0 ? 4 : 3) << ring << " " << c;
            EXPECT_NEAR(a.sum / a.count, b.sum / b.count, 0.5) << ring << " " << c;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 29 * 3);
}

} // namespace
