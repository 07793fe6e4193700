// A car dropped onto a flat road through the session's step settles: every wheel touches the
// ground and stays on it, and the body comes to rest in height; started at 20 m/s on a road of
// ridges it rolls on with every wheel on the road. The car is the turbocharged
// test car with the rules' run tests' program tables, wheel layout and damper law; the
// digests of the car image and the snapshot after 600 steps are regression pins taken from
// this code: a change that is meant must explain itself and take new ones.

#include "engine/base/sha256.h"
#include "game/course/runway.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/feel.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/start.h"
#include "game/sim/rules/tables.h"
#include "game/sim/session.h"
#include "game/sim/snapshot.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/course_files.h"
#include "tests/support/driving_car.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

namespace ee = torv::ee;

struct Outcome {
    int first_all_down = -1;  // the first step with every wheel on the ground
    bool stayed = true;       // no wheel off the ground after that
    float rest = 0;           // the start's height
    float low = 1e30f, high = -1e30f; // the height over the last 60 steps
    float end_speed = 0, end_y = 0;
    bool finite = true;
    std::string image, snapshot, view;
};

// The inputs of a scripted lap at a step: full throttle, then a weave, a stop and a pull away.
std::vector<race::CarInput> lap_input(int step) {
    race::CarInput in;
    in.throttle = step < 300 ? 1.0f : step < 450 ? 0.6f : step < 520 ? 0.0f : 0.5f;
    in.brake = step >= 450 && step < 520 ? 0.8f : 0.0f;
    in.steer = step >= 300 && step < 450 ? 0.4f * std::sin(static_cast<float>(step - 300) * 0.08f) : 0.0f;
    return {in};
}

// The turbo test car started on `road` at `place` with `speed` (m/s), dropped `drop` above
// its start height, run 600 steps with no input.
Outcome run(test::Rnw4 road, const course::Runway::Place& place, float speed, float drop, bool scripted = false) {
    // The rules' run tests' program tables over the session's race tables, with the
    // square-root damper and its low-speed blend.
    const Program program = test::spec_program(test::driving_program_bytes());

    test::PartDb db;
    std::vector<Entry> entries(1);
    entries[0].equipment = test::full_car(db);
    Session::Options o;
    o.settle_steps = 0;
    road.places = {{place.x, place.y, place.z, place.heading}};
    auto runway = std::make_shared<const course::Runway>(course::Runway::parse(road.bytes()));
    Session s(db.db(), program, runway, entries, std::nullopt, &o);
    if (scripted) {
        // Feel and slide tables the fixture program lacks: followers, both sways, the jolt and
        // the sound cues on, and every slide record with curves.
        rules::FeelTables& feel = s.rules_tables.feel;
        feel.follow_spring = ee::from_host(12.0f);
        feel.follow_damping = ee::from_host(5.0f);
        feel.pitch_sway_on = feel.roll_sway_on = 1;
        const std::uint8_t sway[10] = {1, 100, 25, 30, 4, 1, 50, 10, 200, 7};
        feel.sway = rules::sway_constants(sway);
        feel.jolt_bytes = {1, 10, 50, 5, 20, 3, 4};
        std::array<std::uint8_t, rules::kSlideBlockSize> block{};
        for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::uint8_t>((k * 37 + 11) % 251);
        feel.cues = rules::cue_table(rules::effect_bytes(block.data()).data() + rules::kCueBytesAt);
        s.rules_tables.slide = rules::slide_tables(block.data());
    }

    // The turbo car in place of the session's own build, built and started as the session
    // builds its cars.
    test::drive_turbo_car(s, 0, program, place, speed);
    auto& car = s.sim_cars[0];
    Outcome out;
    out.rest = ee::to_host(car.pos.z);
    car.pos.z = ee::add(car.pos.z, ee::from_host(drop));

    constexpr int kSteps = 600, kLast = 60;
    for (int step = 0; step < kSteps; ++step) {
        s.step_once(scripted ? lap_input(step) : std::vector<race::CarInput>{});
        const auto& contact = s.extras[0].body.wheel_body_byte;
        const bool down = std::all_of(contact.begin(), contact.end(), [](std::uint8_t c) { return c == 1; });
        if (out.first_all_down < 0 && down) out.first_all_down = step;
        if (out.first_all_down >= 0 && !down) out.stayed = false;
        const float z = ee::to_host(car.pos.z);
        out.finite = out.finite && std::isfinite(z) && std::isfinite(ee::to_host(car.pos.y)) &&
                     std::isfinite(ee::to_host(car.vel.y));
        if (step >= kSteps - kLast) {
            out.low = std::min(out.low, z);
            out.high = std::max(out.high, z);
        }
    }
    out.end_speed = ee::to_host(car.speed);
    out.end_y = ee::to_host(car.pos.y);
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize), snap(kSnapshotSize);
    torv::sim::exact::store_image(car, image);
    const Record now{car, s.extras[0], s.wheel_layouts[0]};
    store_car_record(now, snap);
    out.image = torv::sha256_hex(image);
    out.snapshot = torv::sha256_hex(snap);
    const auto* view = reinterpret_cast<const std::uint8_t*>(&s.extras[0].view);
    out.view = torv::sha256_hex(std::vector<std::uint8_t>(view, view + sizeof s.extras[0].view));
    return out;
}

TEST(SessionSettle, ADroppedCarSettlesOnAFlatRoad) {
    const Outcome r = run(test::start_road({}), {32, 0, 100, 0}, 0, 0.05f);
    ASSERT_GE(r.first_all_down, 0) << "a wheel never touched the ground";
    EXPECT_TRUE(r.stayed) << "a wheel left the ground after every wheel was down at step " << r.first_all_down;
    EXPECT_LT(r.high - r.low, 0.001f);
    // It comes to rest about where the start put it, not sunk into the road or thrown up.
    EXPECT_NEAR(r.high, r.rest, 0.05f);
    EXPECT_EQ(r.image, "5199b5cb51062719cb9deb65aef32c461e7349f0cbfc0ada02e9b4b051078c1e");
    EXPECT_EQ(r.snapshot, "2d290b11343b67b1ab1e59bd40bd1adfbe819652df9e6be63bbdb1af866ef0c8");
}

TEST(SessionSettle, ACarAtTwentyMetresASecondCrossesABumpyRoad) {
    // Every other row of the road's vertices 4 cm up (its box raised to hold them): a ridge
    // every 16 m.
    test::Rnw4 road = test::start_road({});
    for (auto& v : road.vertices)
        if (static_cast<int>(v.z / 8.0f) % 2 == 1) v.y = 0.04f;
    road.bounds_max[1] = 0.04f;
    const Outcome r = run(road, {32, 0, 20, 0}, 20.0f, 0);
    EXPECT_TRUE(r.finite);
    ASSERT_EQ(r.first_all_down, 0);
    EXPECT_TRUE(r.stayed) << "a wheel left the road";
    // It rolls on in gear with no throttle, its engine coupled at the road speed and braking
    // it: about 136 m in the 10 s, ending between 3 and 7 m/s, riding the ridges up and down
    // by some centimetres.
    EXPECT_NEAR(-r.end_y, 136.0f, 10.0f);
    EXPECT_LT(r.end_speed, 7.0f);
    EXPECT_GT(r.end_speed, 3.0f);
    EXPECT_GT(r.high - r.low, 0.01f);
    EXPECT_LT(r.high - r.low, 0.06f);
    EXPECT_EQ(r.image, "27ae2d433fe03741d8bc73e46acedcdfe5521d9350ed3c70db1d02932de22dd1");
    EXPECT_EQ(r.snapshot, "089fd743d623a0ce013923388556758fcf5043b5eecd618854b537a520352f41");
}

// The turbo car's whole step, every feel output included, over a scripted lap on the
// benchmark road (clustered as course roads are): regression pins of its image, snapshot and
// view state.
TEST(SessionSettle, TheTurboCarsScriptedLapIsPinned) {
    test::Rnw4 road = test::start_road({});
    test::add_clusters(road, 6);
    const Outcome r = run(road, {32, 0, 200, 0}, 10.0f, 0, true);
    EXPECT_TRUE(r.finite);
    EXPECT_LT(r.end_y, -200.0f); // it drove off down the road
    EXPECT_EQ(r.image, "bf78216fa4626d3a6bd796319e18096bb3fa44406ebb83a7e47a4e5cb5e20e3b");
    EXPECT_EQ(r.snapshot, "67e723032383d56300330e528a03f33bef23669ee6b7f580523e5fb2565b679f");
    EXPECT_EQ(r.view, "d48474c0908e07baae16e428ec7f08ab2d2ba50e887c7965be9f827d56b7f8cd");
}

} // namespace
} // namespace kelv::sim
