// The turbocharged test car's whole force and motion step through 600 steps on fixed wheel
// loads and a flat ground frame, its hub speeds following its speed: the tyre preparation,
// the slip ratios, the dynamics, the brake heat, the tyre wear and the flaps, from rest at
// full throttle and then on the brakes. It must pull away, change gear, stop and be held.
// The digests of the car image and the snapshot after every step are regression pins taken
// from this code, for the plain rules and under event and heat wear rules: a change that is
// meant must explain itself and take new ones.

#include "engine/base/ee_constants.h"
#include "engine/base/sha256.h"
#include "engine/base/text.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/brake_heat.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/tire_prep.h"
#include "game/sim/rules/wear.h"
#include "game/sim/snapshot.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float f) { return torv::ee::from_host(f); }
using torv::ee::constants::kOne;

struct Outcome {
    std::string car_image, snapshot;
    float top_speed = 0;
    int top_gear = 0, held_steps = 0;
    bool stopped = false, worn = false, heated = false;
};

Outcome drive(const rules::WearRules& wear) {
    const kelv::sim::Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
    rules::Tables tables = rules::tables(program, torv::sim::exact::Statics{});
    tables.wear = wear;
    const kelv::sim::Spec spec = kelv::test::turbo_car();
    auto r = std::make_unique<kelv::sim::Record>();
    kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *r, nullptr, nullptr);
    // The fixture program's layout rows carry no end marks or partners: the ordinary four wheels.
    auto& b = r->layout.bytes;
    b = {};
    b[1] = 4, b[2] = 2, b[7] = 2, b[8] = 2, b[11] = 0, b[12] = 2, b[15] = 0, b[16] = 1;
    b[19] = 0, b[20] = 0, b[21] = 1, b[22] = 1, b[27] = 0, b[28] = 1, b[29] = 0, b[30] = 1;
    b[35] = 0, b[36] = 0, b[37] = 1, b[38] = 1;
    b[43] = 1, b[44] = 1, b[45] = 0xFF, b[46] = 0xFF, b[59] = 1, b[60] = 0, b[61] = 3, b[62] = 2;

    auto& c = r->car;
    // The fixture's engine is small: the run goes at four times the game's pace.
    c.time_scale = fl(4.0f);
    c.dt = torv::ee::mul(c.time_scale, F{0x3C888888u});
    c.fwd = {kOne, F{}, F{}};
    c.lat = {F{}, kOne, F{}};
    c.up = {F{}, F{}, kOne};
    c.ground_fwd = c.fwd;
    c.ground_lat = c.lat;
    c.ground_up = c.up;
    c.pedal_style = 0;
    c.control = 0;
    c.gear = 1;
    c.clutch = 0;
    c.omega = torv::ee::mul(torv::ee::from_int(r->extra.drive.e.idle), F{0x3DD6774Eu});
    c.rpm = static_cast<std::int16_t>(r->extra.drive.e.idle);
    for (int i = 0; i < 4; ++i) rules::new_tire(c, r->extra.wear, i, wear);
    std::uint32_t random = 0;
    const std::array<F, 2> brake_factors{kOne, fl(0.8f)};

    Outcome out;
    torv::Sha256 image_digest, snapshot_digest;
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize), snap(kelv::sim::kSnapshotSize);
    for (int step = 0; step < 600; ++step) {
        const bool braking = step >= 360;
        c.clutch_req = kOne;
        c.throttle = braking ? F{} : kOne;
        c.throttle_pedal = c.throttle;
        c.brake_pedal = braking ? kOne : F{};
        // The slide effects are not run: a wheel's slip intensity is its slip ratio's size.
        for (auto& w : c.w) {
            w.slip_intensity = F{w.slip_ratio.bits & 0x7FFFFFFFu};
            w.load = fl(3000.0f);
            w.brake = c.brake_pedal;
            w.hub_vx = c.speed;
            w.hub_vy = F{};
        }
        rules::prep_tires(c, r->extra, r->layout, tables, nullptr);
        rules::slip_ratios(c, r->extra.tire, r->layout, tables.slip);
        rules::dynamics(c, r->extra, r->layout, tables, nullptr);
        rules::brake_heat(c, r->layout, tables.heat_consts, brake_factors);
        rules::tire_wear(c, r->extra.wear, r->extra.tire, r->layout, tables.wear);
        rules::flaps(c, r->layout, random);
        const float v = torv::ee::to_host(c.speed);
        if (v > out.top_speed) out.top_speed = v;
        if (c.gear > out.top_gear) out.top_gear = c.gear;
        if (braking && torv::ee::is_zero(c.speed) && torv::ee::is_zero(c.vel.x)) ++out.held_steps;
        out.worn = out.worn || r->extra.wear.wear_level[2] != 0;
        out.heated = out.heated || r->extra.wear.wear[2].bits != wear.copy.heat_min.bits;
        if (std::getenv("KELV_TRACE") && step % 20 == 0) std::printf("%d v%.2f g%d c%d rpm%d heat%.3f/%.3f mark%d wear%.1f sr%.3f fx%.1f\n", step, torv::ee::to_host(c.speed), c.gear, c.clutch, c.rpm, torv::ee::to_host(r->extra.wear.wear[0]), torv::ee::to_host(r->extra.wear.wear[2]), r->extra.wear.wear_level[2], torv::ee::to_host(c.w[2].wear), torv::ee::to_host(c.w[2].slip_ratio), torv::ee::to_host(c.w[2].fx_drive));
        torv::sim::exact::store_image(c, image);
        kelv::sim::store_car_record(*r, snap);
        image_digest.update(image);
        snapshot_digest.update(snap);
    }
    out.stopped = torv::ee::is_zero(c.speed);
    out.car_image = torv::to_hex(image_digest.finish());
    out.snapshot = torv::to_hex(snapshot_digest.finish());
    return out;
}

rules::WearRules event_and_heat() {
    kelv::test::FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    const std::pair<std::uint32_t, std::uint8_t> bytes[] = {
        {0x620B60, 1},  {0x620B62, 0xE8}, {0x620B63, 0x03}, {0x620B64, 0xE8}, {0x620B65, 0x03}, {0x620B66, 0xE8}, {0x620B67, 0x03}, {0x620B68, 0x02},
        {0x620B6A, 50}, {0x620B6C, 0x20}, {0x620B6D, 0x03}, {0x620B6E, 0x0A}, {0x620B70, 0x10}, {0x620B71, 0x27},
        {0x620B72, 40}, {0x620B73, 10},   {0x620B74, 30},   {0x620B75, 5},    {0x620B76, 25},   {0x620D96, 90},
        {0x620D9A, 50}, {0x620D9B, 20}};
    for (const auto& [a, v] : bytes) fake.put8(a, v);
    std::array<std::uint8_t, 128> event{};
    const std::uint8_t v[9] = {50, 60, 10, 30, 20, 20, 40, 10, 30};
    for (int k = 0; k < 9; ++k) event[107 + k] = v[k];
    std::array<std::uint8_t, 64> r{};
    rules::event_wear_bytes(event, r);
    return rules::wear_rules(rules::wear_rules_block(r, true, kelv::test::test_program(fake.image())));
}

TEST(ForceStepRun, PullsAwayChangesGearStopsAndIsHeld) {
    const Outcome run = drive(rules::WearRules{});
    EXPECT_GT(run.top_speed, 10.0f);
    EXPECT_GE(run.top_gear, 2);
    EXPECT_TRUE(run.stopped);
    EXPECT_GT(run.held_steps, 20);
    EXPECT_EQ(run.car_image, "48027730cc1d5fb605d68968225e50d389c34e1cec185ed68cc12c86e80cee52");
    EXPECT_EQ(run.snapshot, "1252f06c327542680f1fc2496e2fb11c8ffbcff544b94b9be7e0aedffb531d4c");
}

TEST(ForceStepRun, UnderEventAndHeatWearRules) {
    const rules::WearRules wear = event_and_heat();
    ASSERT_EQ(wear.copy.event_on, 1);
    ASSERT_EQ(wear.copy.heat_on, 1);
    const Outcome run = drive(wear);
    EXPECT_TRUE(run.worn);
    EXPECT_TRUE(run.heated);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.car_image, "2af7bc2ca0527ba0c542fbf9278727d332984d667e5a4d985d9400b12985bb45");
    EXPECT_EQ(run.snapshot, "255caba504c0d90d8562a5ab5462469954eb9562e1345185615ebb82c15d5ae2");
}

} // namespace
