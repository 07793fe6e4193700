// Tyre smoke on the CPU (a load without a GPU context keeps the puffs and their vertices):
// kinds by surface, emission rules, the full pool, the ground split, dying, the generator
// against a python3 transcription, and the broken-picture warning.
#include "engine/race/tyre_smoke.h"

#include "tests/support/effect_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

using torv::race::SmokeParticle;
using torv::race::TyreSmoke;
using torv::render::Vec3;
using namespace kelv::test;

constexpr float kT1[8] = {0.9953f, 0.0044f, 0.1186f, 0.5101f, 0.0353f, 0.7672f, 0.2763f, 0.9419f};

std::array<SmokeKindRecord, 6> dense_kinds() {
    std::array<SmokeKindRecord, 6> kinds{};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        kinds[k].density = 0.5f;
        kinds[k].size = 1.0f + static_cast<float>(k);  // tells the kinds apart
    }
    return kinds;
}

TyreSmoke loaded(const std::array<SmokeKindRecord, 6>& kinds, std::uint32_t word_a = 0) {
    TyreSmoke smoke;
    EXPECT_TRUE(smoke.load(nullptr, smoke_env(kinds, 0.42f, word_a).bytes(), solid_tex1(3, 3, 0x80FFFFFFu)));
    return smoke;
}

const SmokeParticle* only_live(const TyreSmoke& s) {
    const SmokeParticle* found = nullptr;
    for (const auto& p : s.particles)
        if (p.alive) {
            if (found) return nullptr;
            found = &p;
        }
    return found;
}

TEST(TyreSmoke, SurfacesChooseTheirKinds) {
    struct Case {
        int surface;
        int kind;
    };
    for (const Case c : {Case{1, 0}, Case{7, 0}, Case{11, 0}, Case{0, 0}, Case{-3, 0}, Case{2, 1}, Case{3, 2},
                         Case{5, 4}, Case{6, 5}, Case{12, 5}, Case{40, 5}}) {
        TyreSmoke smoke = loaded(dense_kinds());
        smoke.emit({0, 0, 0}, c.surface, 0.5f, 1.0f, true);
        const SmokeParticle* p = only_live(smoke);
        ASSERT_NE(p, nullptr) << c.surface;
        EXPECT_EQ(p->kind, c.kind) << c.surface;
    }
}

TEST(TyreSmoke, AmountsAndDensitiesGateEmission) {
    TyreSmoke smoke = loaded(dense_kinds());
    smoke.emit({0, 0, 0}, 1, 0.0005f, 1.0f, true);
    smoke.emit({0, 0, 0}, 1, 0.001f, 1.0f, true);
    EXPECT_EQ(smoke.live(), 0u);
    smoke.emit({0, 0, 0}, 1, 3.0f, 1.0f, true);
    const SmokeParticle* p = only_live(smoke);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->strength, kT1[p->variant]);  // min(3, 1) x the table
    EXPECT_EQ(p->size, kT1[p->variant]);      // kind 0's size 1

    // Values that are not finite emit nothing (a NaN amount would pass the 0.001 test).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TyreSmoke other = loaded(dense_kinds());
    other.emit({0, 0, 0}, 1, nan, 1.0f, true);
    other.emit({0, 0, 0}, 1, inf, 1.0f, true);
    other.emit({0, 0, 0}, 1, 0.5f, nan, true);
    other.emit({nan, 0, 0}, 1, 0.5f, 1.0f, true);
    other.emit({0, inf, 0}, 1, 0.5f, 1.0f, true);
    EXPECT_EQ(other.live(), 0u);

    // Default kinds (density 0) never emit; nor does an unloaded smoke.
    TyreSmoke plain = loaded(std::array<SmokeKindRecord, 6>{});
    for (int surface = 0; surface < 14; ++surface) plain.emit({0, 0, 0}, surface, 1.0f, 1.0f, false);
    EXPECT_EQ(plain.live(), 0u);
    TyreSmoke unloaded;
    unloaded.emit({0, 0, 0}, 1, 1.0f, 1.0f, false);
    EXPECT_EQ(unloaded.live(), 0u);
}

TEST(TyreSmoke, TheFullPoolReplacesTheWeakestPuff) {
    TyreSmoke smoke = loaded(dense_kinds());
    for (int i = 0; i < 256; ++i) smoke.emit({static_cast<float>(i), 0, 0}, 1, 1.0f, 1.0f, true);
    ASSERT_EQ(smoke.live(), 256u);
    for (auto& p : smoke.particles) {
        p.strength = 1.0f;
        p.strength_scale = 1.0f;
    }
    // By strength alone puff 10 would go; by strength x strength_scale (0.06 < 0.09) puff 20.
    smoke.particles[10].strength = 0.1f;
    smoke.particles[10].strength_scale = 0.9f;
    smoke.particles[20].strength = 0.2f;
    smoke.particles[20].strength_scale = 0.3f;
    smoke.particles[30].strength = 0.2f;  // an equal product later in the pool stays
    smoke.particles[30].strength_scale = 0.3f;
    const std::size_t weakest = 20;
    smoke.emit({-1000, 0, 0}, 1, 1.0f, 1.0f, true);
    EXPECT_EQ(smoke.live(), 256u);
    EXPECT_EQ(smoke.particles[weakest].origin.x, -1000.0f);
    for (std::size_t i = 0; i < 256; ++i)
        if (i != weakest) { EXPECT_EQ(smoke.particles[i].origin.x, static_cast<float>(i)) << i; }
}

// One puff of the given size at the origin, turned to 0 degrees, in a view that takes all.
std::size_t fans_of(TyreSmoke& smoke, float size, bool alternate, torv::scene::Vertex (&out)[10]) {
    smoke.clear();
    smoke.emit({0, 0, 0}, 1, 1.0f, 1.0f, true);
    SmokeParticle& p = smoke.particles[0];
    p.size = size;
    p.angle = 0.0f;
    EXPECT_EQ(smoke.fill_vertices({0, 0, 10}, {1, 0, 0}, {0, 1, 0}, {}, alternate), 1u);
    for (int i = 0; i < 10; ++i) out[i] = smoke.vertices[static_cast<std::size_t>(i)];
    return 1;
}

TEST(TyreSmoke, PuffsStraddlingTheGroundSplitIntoTwoFans) {
    TyreSmoke smoke = loaded(dense_kinds());
    torv::scene::Vertex v[10];
    // Size 2 spans y -2 .. 2 around a ground line at -0.05: the lower fan holds the part below.
    fans_of(smoke, 2.0f, false, v);
    for (int k = 0; k < 5; ++k) EXPECT_GE(v[k].position[1], -0.05f - 1e-6f) << k;
    for (int k = 5; k < 10; ++k) {
        EXPECT_LE(v[k].position[1], -0.05f + 1e-6f) << k;
        EXPECT_NE(v[k].color >> 24, 0u) << k;  // a drawn fan, not the empty one
    }
    // The lowest corner's alpha: a × clamp((y - g) / size + 1, 0, 1) with y = -2.
    const SmokeParticle& p = smoke.particles[0];
    const float a = std::min(p.strength * 1.99f * p.strength_scale * 0.5f, 1.0f);
    const float lowest = a * std::clamp((-2.0f + 0.05f) / 2.0f + 1.0f, 0.0f, 1.0f);
    bool found = false;
    for (int k = 5; k < 10; ++k)
        if (std::fabs(v[k].position[1] + 2.0f) < 1e-5f) {
            EXPECT_EQ(v[k].color >> 24, static_cast<std::uint32_t>(lowest * 255.0f)) << k;
            found = true;
        }
    EXPECT_TRUE(found);

    // Size 3.5 is never split; nor is any puff drawn for the alternate pass.
    for (const auto& [size, alternate] : {std::pair{3.5f, false}, std::pair{2.0f, true}}) {
        fans_of(smoke, size, alternate, v);
        EXPECT_FLOAT_EQ(v[0].position[1], -size) << size;
        EXPECT_FLOAT_EQ(v[2].position[1], size) << size;
        for (int k = 5; k < 10; ++k) {
            EXPECT_EQ(v[k].color, 0u) << size;
            EXPECT_EQ(v[k].position, v[0].position) << size;
        }
    }
}

TEST(TyreSmoke, PuffsDieBelowTheirOriginOrWhenSpent) {
    std::array<SmokeKindRecord, 6> kinds = dense_kinds();
    kinds[0].rise = -10.0f;
    kinds[0].growth = 0.0f;
    kinds[0].fade = 0.0f;
    TyreSmoke smoke = loaded(kinds);
    smoke.emit({0, 5, 0}, 1, 1.0f, 1.0f, true);
    SmokeParticle& p = smoke.particles[0];
    p.size = 1.0f;
    p.rise_speed = -1.0f;
    // Falling at 1 a second: alive while y + 1.2071 size stays at or above the origin's 5.
    smoke.update(1.2f);
    EXPECT_TRUE(p.alive);
    smoke.update(0.02f);
    EXPECT_FALSE(p.alive);

    // A settings value that is not a number ends the puff rather than keeping it for ever.
    kinds[0].fade = std::numeric_limits<float>::quiet_NaN();
    kinds[0].rise = 0.0f;
    TyreSmoke broken = loaded(kinds);
    broken.emit({0, 0, 0}, 1, 1.0f, 1.0f, true);
    ASSERT_EQ(broken.live(), 1u);
    broken.update(0.01);
    EXPECT_EQ(broken.live(), 0u);
}

TEST(TyreSmoke, DrawsFollowAnOutsideGenerator) {
    if (!require_program("python3")) return;
    TempDir dir;
    const auto out = dir / "draws.txt";
    const std::string script = std::string(KELV_RACE_EFFECTS_TEST_DIR) + "/smoke_random.py";
    ASSERT_EQ(run_command("python3 " + script + " 11 > " + out.string()), 0);
    std::istringstream theirs(read_file(out));
    std::vector<double> draws;
    for (long long v; theirs >> v;) draws.push_back(std::ldexp(static_cast<double>(v), -24));
    ASSERT_EQ(draws.size(), 11u);

    TyreSmoke smoke;
    EXPECT_EQ(static_cast<double>(smoke.rand01()), draws[0]);
    // load does not reset the generator: the emission takes draws 2 to 6.
    smoke.load(nullptr, smoke_env(dense_kinds()).bytes(), solid_tex1(3, 3, 0x80FFFFFFu));
    smoke.emit({0, 0, 0}, 1, 1.0f, 1.0f, true);
    const SmokeParticle& p = smoke.particles[0];
    EXPECT_EQ(p.variant, std::min(static_cast<int>(draws[1] * 8), 7));
    EXPECT_EQ(p.angle, static_cast<float>(draws[3]) * 360.0f);
    EXPECT_EQ(p.growth_rate, 1.0f + 0.2f * (static_cast<float>(draws[5]) - 0.5f));
    for (std::size_t i = 6; i < draws.size(); ++i) EXPECT_EQ(static_cast<double>(smoke.rand01()), draws[i]) << i;
}

TEST(TyreSmoke, LoadRules) {
    LogCapture log;
    const auto tex = solid_tex1(3, 3, 0x80FFFFFFu);
    auto env = smoke_env(dense_kinds()).bytes();
    TyreSmoke smoke;
    auto short_env = env;
    short_env.resize(2335);
    EXPECT_FALSE(smoke.load(nullptr, short_env, tex));
    auto wrong = env;
    wrong[0] = 'X';
    EXPECT_FALSE(smoke.load(nullptr, wrong, tex));
    EXPECT_FALSE(smoke.load(nullptr, env, std::vector<std::uint8_t>(64, 0)));
    EXPECT_TRUE(log.lines().empty());

    auto broken = tex;
    broken[12] = 0xFF;  // the set's size beyond its bytes
    broken[13] = 0xFF;
    EXPECT_FALSE(smoke.load(nullptr, env, broken));
    EXPECT_FALSE(smoke.loaded());
    EXPECT_TRUE(log.has("Tyre smoke: Tex1 truncated"));

    // Two models when either word minus 2 is below 63.
    struct Case {
        std::uint32_t a, b;
        bool two;
    };
    for (const Case c : {Case{0, 0, false}, Case{2, 0, true}, Case{64, 0, true}, Case{65, 0, false},
                         Case{1, 0, false}, Case{0, 30, true}}) {
        auto e = smoke_env(dense_kinds(), 0.42f, c.a, c.b).bytes();
        const auto settings = TyreSmoke::parse_settings(e);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->two_models, c.two) << c.a << " " << c.b;
    }
    const auto model = TyreSmoke::build_model(TyreSmoke::parse_texture(tex, nullptr), true);
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].vertices.size(), 2560u);
    EXPECT_EQ(model.meshes[0].indices.size(), 256u * 18u);
    EXPECT_EQ(model.meshes[0].primitives[0].flags, 0x6Au);
    EXPECT_EQ(model.bounds_min[0], -5000.0f);
    EXPECT_EQ(model.bounds_max[0], 5000.0f);
    EXPECT_EQ(model.textures[0].name, "smoke");
}

TEST(TyreSmoke, ViewsKeepPuffsByDepthFarthestFirst) {
    TyreSmoke smoke = loaded(dense_kinds());
    for (float z : {-2.0f, -8.0f, -5.0f, -30.0f}) smoke.emit({0, 0, z}, 1, 1.0f, 1.0f, true);
    torv::race::SmokeView view;
    view.direction = {0, 0, -1};
    view.near = 1.0f;
    view.far = 20.0f;
    ASSERT_EQ(smoke.fill_vertices({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, view, false), 3u);
    EXPECT_FLOAT_EQ(smoke.vertices[0].position[2], -8.0f);
    EXPECT_FLOAT_EQ(smoke.vertices[10].position[2], -5.0f);
    EXPECT_FLOAT_EQ(smoke.vertices[20].position[2], -2.0f);
    EXPECT_EQ(smoke.vertices[30].color, 0xFFFFFFFFu);  // unused slots stay at the origin
    EXPECT_EQ(smoke.vertices[30].position, (std::array<float, 3>{0, 0, 0}));
}

} // namespace

namespace {

TEST(TyreSmoke, ColoursThatAreNotNumbersDrawBlack) {
    std::array<SmokeKindRecord, 6> kinds = dense_kinds();
    kinds[0].color = {std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f};
    kinds[0].strength_floor = std::numeric_limits<float>::quiet_NaN();
    TyreSmoke smoke = loaded(kinds);
    smoke.emit({0, 0, 0}, 1, 1.0f, 1.0f, true);
    smoke.particles[0].size = 0.5f;
    ASSERT_EQ(smoke.fill_vertices({0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {}, false), 1u);
    EXPECT_EQ(smoke.vertices[0].color, 0x0000FF00u);  // red 0, green 255, blue 0, alpha 0
}

} // namespace
