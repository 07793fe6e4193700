/*
 * Checks which course lamps LampGlows loads and what it adds to a screen batch for them. The load
 * helper builds the lamp file and its settings block in memory, and the draw helper calls add and
 * returns the batch, so most tests read the outcome from the number of vertices: 3 for a glow, 28
 * for a halo. Line of sight comes from a callback that each test can replace, which lets
 * box_visibility be tested on its own as well. The last test compares the built-in sprite with the
 * output of a Python script.
 */
#include "engine/race/course_lights.h"

#include "tests/support/flare_file.h"
#include "tests/support/lamp_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <optional>
#include <vector>

namespace {

using kelv::test::LampEntry;
using kelv::test::LampStyleRecord;
using torv::race::LampGlows;
using torv::render::Vec3;

const torv::render::Frustum kFrustum{-1.0f, 1.0f, -0.7f, 0.7f};
const SDL_FRect kView{0.0f, 0.0f, 640.0f, 448.0f};
const torv::race::Blocked kNothing = [](const Vec3&, const Vec3&) { return false; };

// One flare mesh of three vertices, so a glow adds 3 batch vertices and a halo (the disc) 28.
std::vector<std::uint8_t> small_flare() { return kelv::test::small_flare_file(); }

// Giving all eight slots the same style makes a lamp's style word irrelevant in tests that do not
// look at it.
std::array<LampStyleRecord, 8> styles_of(const LampStyleRecord& s) {
    std::array<LampStyleRecord, 8> out;
    out.fill(s);
    return out;
}

// Passes no renderer but does pass a flare mesh, so glows have something to draw with. Tests that
// need no flare, or the returned count, call LampGlows::load themselves.
void load(LampGlows& glows, const std::vector<std::optional<std::vector<LampEntry>>>& lists,
          const LampStyleRecord& style, bool lamps_on = true) {
    const auto env = kelv::test::lamp_env(styles_of(style), lamps_on).bytes();
    const auto file = kelv::test::lamp_file(lists);
    const auto flare = small_flare();
    glows.load(nullptr, nullptr, file, env, {}, flare);
}

torv::render::ScreenBatch draw(const LampGlows& glows, const torv::race::Blocked& blocked = kNothing) {
    torv::render::ScreenBatch batch;
    // With an identity view and the eye at the origin, the view runs along negative z, so a lamp
    // at z = -10 is 10 units ahead. The null projection makes halos depend on the line of sight.
    glows.add(batch, kView, torv::render::Mat4{}, Vec3{}, kFrustum, blocked, nullptr);
    return batch;
}

LampEntry at(float x, float y, float z, std::uint32_t style = 0) {
    LampEntry l;
    l.style_word = style;
    l.position = {x, y, z};
    return l;
}

TEST(LampGlows, LoadRules) {
    LampStyleRecord s;
    {
        LampGlows g;
        load(g, {std::vector<LampEntry>{at(0, 0, -10)}}, s, false);
        EXPECT_EQ(g.count(), 0u);
        EXPECT_TRUE(g.lists.empty());
    }
    {
        kelv::test::LogCapture log;
        LampGlows g;
        const auto env = kelv::test::lamp_env(styles_of(s)).bytes();
        const auto file = kelv::test::lamp_file({std::vector<LampEntry>{at(0, 0, -10)}}, 0);
        // A load that finds no lamps stays silent, and it returns 0.
        EXPECT_EQ(g.load(nullptr, nullptr, file, env, {}, {}), 0u);
        EXPECT_TRUE(log.starting("Lamp glows").empty());
    }
    {
        kelv::test::LogCapture log;
        LampGlows g;
        std::array<LampStyleRecord, 8> st = styles_of(s);
        st[5].glow_size = 0.5f;
        st[5].extra = 2.0f;
        const auto env = kelv::test::lamp_env(st).bytes();
        // The style word is cut to its low three bits: 13 becomes 5, and 2 stays 2. The missing
        // list is kept as an empty one, so the second list keeps index 1.
        const auto file = kelv::test::lamp_file({std::nullopt, std::vector<LampEntry>{at(1, 2, 3, 13), at(0, 0, 0, 2)}});
        const auto flare = small_flare();
        EXPECT_EQ(g.load(nullptr, nullptr, file, env, {}, flare), 2u);
        ASSERT_EQ(g.lists.size(), 2u);
        EXPECT_TRUE(g.lists[0].empty());
        EXPECT_EQ(g.lists[1][0].style, 5);
        EXPECT_EQ(g.lists[1][0].position.y, 2.0f);
        EXPECT_EQ(g.lists[1][1].style, 2);
        // The stored numbers are scaled on loading: the glow size by 10 (0.5 to 5) and extra by
        // 128 (2 to 256).
        EXPECT_EQ(g.styles[5].glow_size, 5.0f);
        EXPECT_EQ(g.styles[5].extra, 256.0f);
        EXPECT_TRUE(log.has("Lamp glows: 2 lamps in 2 lists, visibility lists absent, flare loaded"));
    }
}

TEST(LampGlows, CountsNearTheLimitStopAtTheEnd) {
    auto file = kelv::test::lamp_file({std::vector<LampEntry>{at(0, 0, -5), at(0, 0, -6)}});
    // Both counts now claim 0xFFFFFFFF entries. Reading has to stop at the end of the file and
    // still return the two real lamps.
    file[32] = 0xFF, file[33] = 0xFF, file[34] = 0xFF, file[35] = 0xFF; // lamp count of list 0
    file[24] = 0xFF, file[25] = 0xFF, file[26] = 0xFF, file[27] = 0xFF; // list count
    const auto env = kelv::test::lamp_env(styles_of({})).bytes();
    LampGlows g;
    EXPECT_EQ(g.load(nullptr, nullptr, file, env, {}, {}), 2u);
    // A table offset near 2^32.
    file[20] = 0xFC, file[21] = 0xFF, file[22] = 0xFF, file[23] = 0xFF;
    EXPECT_EQ(g.load(nullptr, nullptr, file, env, {}, {}), 0u);
    // A short Env0 block is no lamp setup; a truncated list table is read as far as it goes.
    const auto short_env = kelv::test::lamp_env(styles_of({})).bytes();
    EXPECT_EQ(g.load(nullptr, nullptr, file, std::span(short_env).first(3679), {}, {}), 0u);
}

TEST(LampGlows, FirstHundredInListOrder) {
    // 150 lamps are split evenly over two lists, so the limit of 100 falls inside the second: 75
    // lamps from the first list and 25 from the second.
    std::vector<LampEntry> a, b;
    for (int i = 0; i < 75; ++i) a.push_back(at(0.01f * float(i), 0, -10));
    for (int i = 75; i < 150; ++i) b.push_back(at(0.01f * float(i), 0, -10));
    LampGlows g;
    load(g, {a, b}, LampStyleRecord{});
    const auto batch = draw(g);
    ASSERT_EQ(batch.vertices.size(), 3u * 100u);
    // The last glow drawn is lamp 99: its first vertex sits at x = 0.99 / 10 of the view.
    const float h = 10.0f - 0.5f;
    const float want = ((0.99f * h / 10.0f) / h + 1.0f) / 2.0f * 640.0f;
    EXPECT_NEAR(batch.vertices[297].x, want, 1e-3f);
}

TEST(LampGlows, FacingDepthAndHalo) {
    LampStyleRecord s;
    s.halo_radius = 1.0f;
    s.halo_strength = 1.0f;
    struct Case {
        const char* name;
        LampEntry lamp;
        float facing_power;
        std::size_t vertices;
    };
    LampEntry away = at(0, 0, -10);
    // The stored direction is compared with the line from the eye to the lamp, here (0, 0, -1).
    // This opposite vector therefore counts as facing away, although it points towards the eye.
    away.direction = {0, 0, 1};
    LampEntry toward = at(0, 0, -10);
    toward.direction = {0, 0, -1};
    const Case cases[] = {
        {"facing away: halo only", away, 1.0f, 28},
        {"facing the eye: glow and halo", toward, 1.0f, 3 + 28},
        {"no facing power: glow and halo", away, 0.0f, 3 + 28},
        {"0.4 in front: nothing", at(0, 0, -0.4f), 0.0f, 0},
        {"0.9 in front: glow only", at(0, 0, -0.9f), 0.0f, 3},
        {"behind the eye: nothing", at(0, 0, 5), 0.0f, 0},
        {"NaN position: nothing", at(NAN, 0, -10), 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A power of 0 switches the facing test off, so the same lamp that lost its glow at power
        // 1 gets it back. The halo does not depend on facing.
        s.facing_power = c.facing_power;
        LampGlows g;
        load(g, {std::vector<LampEntry>{c.lamp}}, s);
        EXPECT_EQ(draw(g).vertices.size(), c.vertices);
    }
}

TEST(LampGlows, BlockedHaloAndEmptyBlocked) {
    LampStyleRecord s;
    s.halo_radius = 1.0f;
    s.halo_strength = 1.0f;
    LampGlows g;
    load(g, {std::vector<LampEntry>{at(0, 0, -10)}}, s);
    const torv::race::Blocked everything = [](const Vec3&, const Vec3&) { return true; };
    EXPECT_EQ(draw(g, everything).vertices.size(), 0u);
    // An empty callback must not be called; it counts as a clear view.
    EXPECT_EQ(draw(g, torv::race::Blocked{}).vertices.size(), 3u + 28u);
    // With a projection the halo takes no line of sight and its depth from the projection.
    torv::render::ScreenBatch batch;
    torv::render::Mat4 p;
    // With the z term at 0, the depth is 4.75 divided by the halo's distance, 10 - 0.5 = 9.5,
    // which gives 0.5. The glow is still blocked, so the 28 halo vertices stand alone.
    p[10] = 0.0f;
    p[14] = 4.75f;
    g.add(batch, kView, torv::render::Mat4{}, Vec3{}, kFrustum, everything, &p);
    ASSERT_EQ(batch.vertices.size(), 28u);
    EXPECT_EQ(batch.vertices[0].depth, 0.5f);
}

TEST(LampGlows, BoxVisibility) {
    for (int clear : {0, 4, 5, 9}) {
        SCOPED_TRACE(clear);
        int calls = 0;
        // Lets the first samples through and blocks the rest. All nine are asked for whatever the
        // earlier answers were.
        const torv::race::Blocked blocked = [&](const Vec3&, const Vec3&) { return calls++ >= clear; };
        const float w = torv::race::box_visibility(320, 224, 10, kView, kFrustum, {}, {}, blocked);
        EXPECT_EQ(calls, 9);
        // Clear samples count double: 4 give 8 / 9, while 5 give 10 / 9, clamped to 1. Slightly
        // more than half of the box is enough for full strength.
        EXPECT_EQ(w, std::min(static_cast<float>(clear * 2) / 9.0f, 1.0f));
    }
    EXPECT_EQ(torv::race::box_visibility(320, 224, 0.2f, kView, kFrustum, {}, {}, nullptr), 1.0f);
    // The centre sample lies on the line through the screen point at distance - 0.2.
    std::vector<Vec3> points;
    const torv::race::Blocked record = [&](const Vec3&, const Vec3& to) { points.push_back(to); return false; };
    torv::race::box_visibility(320, 224, 10.2f, kView, kFrustum, {}, Vec3{1, 2, 3}, record);
    ASSERT_EQ(points.size(), 9u);
    EXPECT_FLOAT_EQ(points[4].x, 1.0f);
    EXPECT_FLOAT_EQ(points[4].y, 2.0f);
    EXPECT_FLOAT_EQ(points[4].z, 3.0f - 10.0f);
    // Samples run left to right and then top to bottom, which makes index 4 the centre.
    EXPECT_LT(points[0].x, points[1].x);
    EXPECT_GT(points[0].y, points[3].y);
}

TEST(LampGlows, Blink) {
    LampStyleRecord s;
    s.blink_period = 2.0f;
    LampGlows g;
    load(g, {std::vector<LampEntry>{at(0, 0, -10)}}, s);
    // With a period of 2, 0.5 falls in the lit half and must match a lamp that does not blink; 1.5
    // falls in the dark half.
    g.clock = 0.5;
    const auto bright = draw(g);
    s.blink_period = 0.0f;
    LampGlows steady;
    load(steady, {std::vector<LampEntry>{at(0, 0, -10)}}, s);
    const auto plain = draw(steady);
    ASSERT_EQ(bright.vertices.size(), 3u);
    ASSERT_EQ(plain.vertices.size(), 3u);
    EXPECT_EQ(bright.vertices[0].r, plain.vertices[0].r);
    EXPECT_GT(bright.vertices[0].r, 0.0f);
    g.clock = 1.5;
    const auto dark = draw(g);
    // A dark lamp still adds its vertices, with the colour at 0, so dark cannot be told from the
    // vertex count.
    ASSERT_EQ(dark.vertices.size(), 3u);
    EXPECT_EQ(dark.vertices[0].r, 0.0f);
}

TEST(LampGlows, NothingWithoutLampsOrLook) {
    LampGlows g;
    EXPECT_TRUE(draw(g).vertices.empty());
    // Lamps but neither flare meshes nor a sprite (no renderer): nothing to draw with.
    const auto env = kelv::test::lamp_env(styles_of({})).bytes();
    const auto file = kelv::test::lamp_file({std::vector<LampEntry>{at(0, 0, -10)}});
    g.load(nullptr, nullptr, file, env, {}, {});
    EXPECT_EQ(g.count(), 1u);
    EXPECT_TRUE(draw(g).vertices.empty());
}

} // namespace

namespace {

// The glow sprite against an outside transcription of its formulas.
TEST(LampGlows, GlowSpriteMatchesAnOutsideScript) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const std::string out = (dir.path() / "alpha.txt").string();
    ASSERT_EQ(kelv::test::run_command("python3 " KELV_RACE_EFFECTS_TEST_DIR "/glow_sprite.py > " + out), 0);
    std::ifstream in(out);
    const auto pixels = torv::race::glow_sprite_pixels();
    ASSERT_EQ(pixels.size(), 128u * 128u);
    std::size_t i = 0;
    unsigned value = 0;
    while (in >> value) {
        // Stops before reading past the pixels if the script prints too many values; the count
        // check after the loop catches too few.
        ASSERT_LT(i, pixels.size());
        EXPECT_EQ(pixels[i] >> 24, value) << "texel " << i;
        // The texels are plain white, and the shape lies in the alpha byte alone.
        EXPECT_EQ(pixels[i] & 0xFFFFFFu, 0xFFFFFFu);
        ++i;
    }
    EXPECT_EQ(i, pixels.size());
    // The sprite's middle lies between texels 63 and 64, so these two mirror each other across it.
    EXPECT_EQ(pixels[64 * 128 + 64] >> 24, pixels[63 * 128 + 63] >> 24); // symmetric core
    EXPECT_GT(pixels[64 * 128 + 64] >> 24, 200u);
    // A fully transparent corner keeps the square outline of the sprite from showing.
    EXPECT_EQ(pixels[0] >> 24, 0u);
}

} // namespace
