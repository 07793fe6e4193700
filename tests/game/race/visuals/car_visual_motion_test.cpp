// A car visual's display motion without a GPU: the clock, the host cells the script reads, the
// weights taken from its registers and the band blended under them.

#include "game/mdls/script.h"
#include "game/race/visuals/car_visual.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_script_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace kelv::race {
namespace {

using test::host_ref;
using test::reg_ref;
using test::ScriptCode;

std::unique_ptr<CarVisual> car() {
    test::CarParts parts;
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2});
    auto visual = CarVisual::make_unuploaded(nullptr, test::car_of(parts), {}, CarSpec{}, {}, "M");
    visual->upload();
    return visual;
}

// Host cells: 0 time, 1 brake, 2 taillamp, 3 engineRPM, 4 timezone. Setup stores 5 in
// register 3; each tick copies brake to register 0 and taillamp to register 1; each draw
// copies engineRPM to register 2.
mdls::Script script() {
    ScriptCode c;
    c.push_f(5.0f).op16(0x14, reg_ref(3)).ret();
    const std::int32_t tick = c.here();
    c.op16(0x12, host_ref(1)).op16(0x14, reg_ref(0)).op16(0x12, host_ref(2)).op16(0x14, reg_ref(1)).ret();
    const std::int32_t draw = c.here();
    c.op16(0x12, host_ref(3)).op16(0x14, reg_ref(2)).ret();
    test::ScriptSet s;
    s.code = c.bytes;
    s.registers = 4;
    s.host = {{"time", 0}, {"brake", 1}, {"taillamp", 2}, {"engineRPM", 3}, {"timezone", 4}};
    s.entries = {{0, tick, draw}};
    return mdls::Script::parse(test::script_model_set(s));
}

torv::scene::Vertex vertex(float base) {
    torv::scene::Vertex v;
    v.position = {base, base, base};
    v.normal = {base, base, base};
    v.uv = {base, base};
    v.color = 0x11223344u;
    return v;
}

// Registers 0 and 1 weigh the band; one mesh of two vertices at 1, targets 3 and 0.
void give_moving(CarVisual& v) {
    v.moving = std::make_unique<CarVisual::Moving>();
    auto& m = *v.moving;
    m.script = script();
    m.time = 0;
    m.brake = 1;
    m.taillamp = 2;
    m.engine_rpm = 3;
    m.timezone = 4;
    m.registers = {0, 1};
    torv::scene::Mesh mesh;
    mesh.vertices = {vertex(1), vertex(1)};
    m.bands[0].meshes = {mesh};
    m.bands[0].targets = {{{vertex(3), vertex(3)}}, {{vertex(0)}}}; // register 1's list is short
    torv::render::Mat4 still;
    still[12] = 9;
    m.part_matrices = {still};
}

TEST(CarMotion, ACarWithoutMovingPartsHasNoMotion) {
    auto v = car();
    v->moving.reset();
    EXPECT_EQ(v->make_motion(), nullptr);
    give_moving(*v);
    auto motion = v->make_motion();
    ASSERT_NE(motion, nullptr);
    motion->time_ms = 77;
    v->moving.reset();
    v->step_motion(*motion, 1.0f, {});
    v->restart_motion(*motion);
    EXPECT_EQ(motion->time_ms, 77u);
}

TEST(CarMotion, RestartRunsSetupAndTakesTheStillMatrices) {
    auto v = car();
    v->timezone = -3;
    give_moving(*v);
    auto motion = v->make_motion();
    EXPECT_EQ(motion->state.register_f(3), 5.0f);
    EXPECT_EQ(motion->state.register_f(0), 0.0f);
    ASSERT_EQ(motion->matrices.size(), 1u);
    EXPECT_EQ(motion->matrices[0][12], 9.0f);
    EXPECT_EQ(motion->weights, (std::vector<float>{0, 0}));

    v->step_motion(*motion, 0.5f, {0.25f, 6000, 0, 0, true});
    EXPECT_EQ(motion->time_ms, 500u);
    EXPECT_EQ(motion->state.host[0], 500u);
    EXPECT_EQ(motion->state.host[4], static_cast<std::uint32_t>(-3));
    EXPECT_EQ(motion->state.register_f(0), 0.25f);  // brake, in the tick
    EXPECT_EQ(motion->state.register_f(1), 1.0f);   // tail lamps, in the tick
    EXPECT_EQ(motion->state.register_f(2), 6000.0f); // engine speed, in the draw
    EXPECT_EQ(motion->weights, (std::vector<float>{0.25f, 1}));

    motion->state.registers[3] = 0;
    v->restart_motion(*motion);
    EXPECT_EQ(motion->time_ms, 0u);
    EXPECT_EQ(motion->state.register_f(3), 5.0f);
    EXPECT_EQ(motion->state.register_f(0), 0.0f);
    EXPECT_EQ(motion->weights, (std::vector<float>{0, 0}));
}

TEST(CarMotion, SixtyStepsOfASixtiethAdd960Milliseconds) {
    auto v = car();
    give_moving(*v);
    auto motion = v->make_motion();
    for (int i = 0; i < 60; ++i) v->step_motion(*motion, 1.0f / 60, {});
    EXPECT_EQ(motion->time_ms, 960u);
    v->step_motion(*motion, -1, {});
    v->step_motion(*motion, std::numeric_limits<float>::quiet_NaN(), {});
    EXPECT_EQ(motion->time_ms, 960u);
    motion->time_ms = 0xFFFFFFF0u;
    v->step_motion(*motion, 0.02f, {});
    EXPECT_EQ(motion->time_ms, 4u); // wraps
}

TEST(CarMotion, WeightsClampAndANaNKeepsTheOld) {
    auto v = car();
    give_moving(*v);
    auto motion = v->make_motion();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct { const char* name; float brake; float want; } steps[] = {
        {"above_one", 1.7f, 1.0f}, {"nan_keeps", nan, 1.0f}, {"below_zero", -0.3f, 0.0f},
        {"inside", 0.625f, 0.625f}, {"nan_again", nan, 0.625f},
    };
    for (const auto& s : steps) {
        v->step_motion(*motion, 1.0f / 60, {s.brake, 0, 0, 0, false});
        EXPECT_EQ(motion->weights[0], s.want) << s.name;
    }
}

TEST(CarMotion, TheBandBlendsEachWeightInRegisterOrder) {
    auto v = car();
    give_moving(*v);
    // 1 + (3 - 1) x 0.25 = 1.5; then register 1 (its list covers vertex 0 only): 1.5 + (0 - 1) x 0.5.
    const auto meshes = v->morphed_band(0, std::vector<float>{0.25f, 0.5f});
    ASSERT_EQ(meshes.size(), 1u);
    const auto& a = meshes[0].vertices[0];
    const auto& b = meshes[0].vertices[1];
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.position[k], 1.0f) << k;
        EXPECT_EQ(a.normal[k], 1.0f) << k;
        EXPECT_EQ(b.position[k], 1.5f) << k;
        EXPECT_EQ(b.normal[k], 1.5f) << k;
    }
    EXPECT_EQ(a.uv[1], 1.0f);
    EXPECT_EQ(b.uv[0], 1.5f);
    EXPECT_EQ(a.color, 0x11223344u);
    // A weight of 0 leaves the base; the base never changes.
    EXPECT_EQ(v->morphed_band(0, std::vector<float>{0, 0})[0].vertices[1].position[0], 1.0f);
    EXPECT_EQ(v->moving->bands[0].meshes[0].vertices[1].position[0], 1.0f);
    EXPECT_TRUE(v->morphed_band(1, std::vector<float>{1, 1}).empty());
    // One fused multiply-add per float: 0.1 + (1.3 - 0.1) x 0.3 rounded once (worked in
    // python3 with exact fractions); rounding the product first gives 0.45999998.
    v->moving->bands[0].meshes[0].vertices[0] = vertex(0.1f);
    v->moving->bands[0].targets[0][0][0] = vertex(1.3f);
    const auto blended = v->morphed_band(0, std::vector<float>{0.3f});
    const auto& fused = blended[0].vertices[0];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fused.position[k], 0.46000000834465027f) << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fused.normal[k], 0.46000000834465027f) << k;
    for (int k = 0; k < 2; ++k) EXPECT_EQ(fused.uv[k], 0.46000000834465027f) << k;
}

} // namespace
} // namespace kelv::race
