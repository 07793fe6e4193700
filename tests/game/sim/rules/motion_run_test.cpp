// A scripted straight-line run of the turbo test car: 600 steps of the aerodynamics, the
// forward step, the airborne test, the lateral and yaw step and the stop hold on fixed tyre
// forces from a table, with a stand-in move of the position. The car must pull away, brake
// to a stop within a step and then stand held. The digests (regression pins) cover the exact
// car image and the snapshot after every step; they were taken from this code, and a change
// that is meant must explain itself and take new ones.

#include "engine/base/sha256.h"
#include "engine/base/text.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/motion.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/tables.h"
#include "game/sim/snapshot.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;

F fl(float f) { return ee::from_host(f); }
float host(F f) { return ee::to_host(f); }

// The script: from each step on, until the next row, these tyre forces (per wheel, N) and
// pedals.
struct Phase {
    int from;
    float drive_rear, brake, side, slip_target, brake_pedal;
};
constexpr Phase kScript[] = {
    {0, 3500.0f, 0.0f, 0.0f, 0.0f, 0.0f},      // pull away
    {120, 4000.0f, 0.0f, 150.0f, 0.6f, 0.0f},  // in a slipstream, a light side force
    {240, 1500.0f, 0.0f, -120.0f, 0.0f, 0.0f}, // cruise
    {330, 0.0f, -9000.0f, 0.0f, 0.0f, 0.8f},   // brake hard enough to stop within a step
    {520, 0.0f, -200.0f, 0.0f, 0.0f, 0.3f},    // still braked
};

const Phase& phase_at(int step) {
    const Phase* p = &kScript[0];
    for (const Phase& q : kScript)
        if (step >= q.from) p = &q;
    return *p;
}

struct Outcome {
    std::string car_image, snapshot;
    float top_speed = 0.0f;
    int stop_step = -1;       // the step whose brake phase brought the speed to exactly 0
    int held_steps = 0;       // steps after the stop with vel.x, vel.y and speed all zero
    int downforce_steps = 0;  // steps with rear downforce
    float distance = 0.0f;
};

Outcome run() {
    auto bytes = kelv::test::convert_program_bytes();
    bytes[0x620CD8] = 12; // air factor 1.2, keeps 0.75 and 0.5, rates 2.5 and 0.5 a second
    bytes[0x620CD9] = 9;
    bytes[0x620CDA] = 6;
    bytes[0x620CDD] = 4;
    bytes[0x620CDE] = 20;
    const kelv::sim::Program program = kelv::test::spec_program(bytes);
    const rules::Tables tables = rules::tables(program, torv::sim::exact::Statics{});
    const kelv::sim::Spec spec = kelv::test::turbo_car();
    auto r = std::make_unique<kelv::sim::Record>();
    kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *r, nullptr, nullptr);
    r->layout = rules::wheel_layout(program, spec.u8(2));

    auto& c = r->car;
    auto& x = r->extra;
    c.time_scale = fl(1.0f);
    c.fwd = {fl(1.0f), F{}, F{}};
    c.lat = {F{}, fl(1.0f), F{}};
    c.up = {F{}, F{}, fl(1.0f)};

    Outcome out;
    torv::Sha256 image_digest, snapshot_digest;
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize), snap(kelv::sim::kSnapshotSize);
    for (int step = 0; step < 600; ++step) {
        const Phase& p = phase_at(step);
        rules::step_length(c);
        rules::masses(c, x);
        c.slip_target = fl(p.slip_target);
        rules::aero(c, x.chassis, x.body.x1077, x.body.x1084, tables.aero);

        const float speed = host(c.speed);
        c.drive_sum = F{};
        c.a_x = F{};
        c.rolling = fl(speed > 0.0f ? -120.0f - 0.5f * speed : 0.0f);
        c.brake_pedal = fl(p.brake_pedal);
        for (int i = 0; i < 4; ++i) {
            auto& w = c.w[i];
            w.load = fl(3400.0f + (i < 2 ? -200.0f : 200.0f) + 0.01f * host(c.downforce[i / 2]));
            w.fx_drive = fl(i < 2 ? 0.0f : p.drive_rear);
            w.fx_brake = fl(speed > 0.0f ? p.brake : 0.0f);
            w.force_a = fl(p.side);
            w.force_b = fl(0.1f * p.side);
            w.slip_dir = fl(p.side == 0.0f ? 0.0f : 0.02f);
            w.slip_fade = fl(speed > 1.0f ? 1.0f : 0.0f);
            w.hub_vx = c.speed;
            w.rim_speed = c.speed;
            w.hub_vy = fl(0.01f * p.side);
            w.peak_force = fl(4000.0f);
        }
        const bool moving = !ee::is_zero(c.speed);
        rules::forward_step(c, x.chassis, x.tire, r->layout);
        if (moving && c.speed.bits == 0u && out.stop_step < 0) out.stop_step = step;
        const bool up = rules::airborne(c, r->layout);
        rules::lateral_yaw(c, x.chassis, x.tire, r->layout, up, tables.slip_force, nullptr);
        rules::stop_hold(c, r->layout, up);
        // Stand-in for the session's move: the position follows the velocity.
        c.pos.x = ee::add(c.pos.x, ee::mul(c.vel.x, c.dt));
        c.pos.y = ee::add(c.pos.y, ee::mul(c.vel.y, c.dt));

        out.top_speed = std::max(out.top_speed, host(c.speed));
        if (out.stop_step >= 0 && step > out.stop_step && ee::is_zero(c.vel.x) && ee::is_zero(c.vel.y) &&
            ee::is_zero(c.speed))
            ++out.held_steps;
        out.downforce_steps += host(c.downforce[1]) > 0.0f;
        torv::sim::exact::store_image(c, image);
        kelv::sim::store_car_record(*r, snap);
        image_digest.update(image);
        snapshot_digest.update(snap);
    }
    out.distance = host(c.pos.x);
    out.car_image = torv::to_hex(image_digest.finish());
    out.snapshot = torv::to_hex(snapshot_digest.finish());
    return out;
}

TEST(MotionRun, TurboCarPullsAwayBrakesToAStopAndIsHeld) {
    const Outcome r = run();
    EXPECT_GT(r.top_speed, 20.0f);
    EXPECT_GT(r.stop_step, 330);
    EXPECT_LT(r.stop_step, 520);
    EXPECT_EQ(r.held_steps, 599 - r.stop_step);
    EXPECT_GT(r.downforce_steps, 300);
    EXPECT_GT(r.distance, 80.0f);
    EXPECT_EQ(r.car_image, "08aae3ea11fe5f1f9161c2693448d70ecd105da1032dd72a390ce470f1733ffd");
    EXPECT_EQ(r.snapshot, "28a5c3c6bdd21bae6824d37790a1ef54e633add9bc9f2958b8966d5e069a1048");
}

} // namespace
