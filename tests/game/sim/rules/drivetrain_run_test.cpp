// Regression pins: the turbocharged test car's drivetrain and engine through 600 steps under
// scripted pedals, clutch requests and engine-speed ramps. The digests cover the exact car
// image and the snapshot after every step, so any change of a result bit in any step shows.
// They were taken from this code; a change that is meant must explain itself and take new
// ones.

#include "engine/base/sha256.h"
#include "engine/base/text.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/tables.h"
#include "game/sim/snapshot.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float f) { return torv::ee::from_host(f); }

// A triangle wave in [-1, 1] of the given period, exact in host floats (no libm).
float tri(int step, int period, int phase) {
    // The phase shifts the start of the wave. With period 80, k = 0 gives -1, k = 20 gives 0, k =
    // 40 gives +1 and k = 60 is back at 0.
    const int k = (step + phase) % period;
    return static_cast<float>(4 * (k < period / 2 ? k : period - k) - period) / static_cast<float>(period);
}

// Two digests that pin the results, and four counts of the steps that reached a given regime, so a
// script that no longer exercises the clutch, turbo, limiter or brakes is caught by name.
struct Outcome {
    std::string car_image, snapshot;
    int engaging = 0, spooling = 0, limited = 0, braked = 0;
};

Outcome run_car(const kelv::sim::Spec& spec) {
    const kelv::sim::Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
    const rules::Tables tables = rules::tables(program, torv::sim::exact::Statics{});
    auto r = std::make_unique<kelv::sim::Record>();
    kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *r, nullptr, nullptr);
    r->layout = rules::wheel_layout(program, spec.u8(2));
    const auto limits = rules::condition_figures(tables.condition);

    auto& c = r->car;
    auto& drive = r->extra.drive;
    Outcome out;
    torv::Sha256 image_digest, snapshot_digest;
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize), snap(kelv::sim::kSnapshotSize);
    // Given as bits to fix the exact step: a float just under 1/60, one unit below the nearest
    // one.
    c.dt = F{0x3C888888u};
    for (int step = 0; step < 600; ++step) {
        const float s = static_cast<float>(step);
        // Gears 1 to 6, a hundred steps each, so every gear comes up once in the run.
        c.gear = static_cast<std::uint8_t>(1 + (step / 100) % 6);
        // The clutch is forced only here, to 0 at steps 0 and 300 and to 3 at the other hundreds.
        // Between those steps it carries over from one step to the next, so an early difference
        // spreads into later ones.
        if (step % 100 == 0) c.clutch = static_cast<std::uint8_t>(step % 300 == 0 ? 0 : 3);
        // The request drops for the last ten steps of every 150, which makes the clutch open.
        c.clutch_req = step % 150 < 140 ? fl(1.0f) : F{};
        c.throttle = fl(0.5f + 0.5f * tri(step, 80, 0));
        c.handbrake = step % 200 > 180 ? fl(1.0f) : F{};
        // Runs from -5 to 54.9 and passes zero at step 50, so rolling backwards is covered too.
        c.speed = fl(0.1f * s - 5.0f);
        c.steer_cmd = fl(0.4f * tri(step, 120, 30));
        // Climbs by 37 a step and wraps at step 217, from 9192 down to 1229. It stays below 9200
        // and so fits the 16-bit field.
        c.rpm = static_cast<std::int16_t>(1200 + (step * 37) % 8000);
        c.omega = fl(static_cast<float>(c.rpm) * 0.10471976f);
        c.axle_speed = {fl(0.12f * s), fl(0.12f * s + 2.0f * tri(step, 60, 10))};
        c.drive_torque = {fl(300.0f * tri(step, 90, 0)), fl(-200.0f * tri(step, 70, 5))};
        // Wear and oil both start below zero and cross it at step 100.
        c.engine_wear = fl(20.0f * s - 2000.0f);
        c.oil = fl(3.0f * s - 300.0f);
        for (int i = 0; i < 4; ++i) {
            const float fi = static_cast<float>(i);
            c.w[i].brake = step % 50 < 10 ? fl(0.25f * fi) : F{};
            // Wheel 1 loses its load for a single step at 0, 97, 194 and so on, seven times in
            // all.
            c.w[i].load = step % 97 == 0 && i == 1 ? F{} : fl(3500.0f + 300.0f * tri(step, 40, 10 * i));
            c.t[i].react_drive = fl(250.0f * tri(step, 30, 7 * i));
            c.t[i].react_brake = fl(-80.0f * tri(step, 45, 3 * i));
        }
        // The order matters: the brake torques set here go into wheel_torques, vectoring then
        // alters the wheel torques, and wheel_speeds turns the result into rim speeds.
        rules::brakes_and_clutch(c, drive, r->layout);
        rules::engine_torques(c, drive, limits, tables.condition.oil_wear_off != 0);
        rules::wheel_torques(c, drive, r->layout);
        rules::vectoring(c, drive, r->layout);
        rules::wheel_speeds(c, drive, r->layout);
        (void)rules::engine_torque(c, drive, c.throttle);
        out.engaging += c.clutch == 2 || c.clutch == 3;
        out.spooling += c.turbo_pitch > 500;
        out.limited += c.rev_limiter != 0;
        // Bit 2 of the flags marks a braked wheel. The script puts a brake of 0.5 on wheel 2 in
        // 120 of the 600 steps.
        out.braked += (c.w[2].flags & 2) != 0;
        torv::sim::exact::store_image(c, image);
        kelv::sim::store_car_record(*r, snap);
        image_digest.update(image);
        snapshot_digest.update(snap);
    }
    out.car_image = torv::to_hex(image_digest.finish());
    out.snapshot = torv::to_hex(snapshot_digest.finish());
    return out;
}

TEST(DrivetrainRun, TurboCarOver600Steps) {
    const Outcome run = run_car(kelv::test::turbo_car());
    // Floors rather than exact counts: they only show that the digests below cover these regimes.
    EXPECT_GT(run.engaging, 50);
    EXPECT_GT(run.spooling, 50);
    EXPECT_GT(run.limited, 5);
    EXPECT_GT(run.braked, 50);
    EXPECT_EQ(run.car_image, "91db63b6685cec1a8e9365c0c36b1c906a124bc4dbb70e1831dad2b7d4529031");
    // If this digest alone changes, the car image held in every step and the difference lies in
    // what the snapshot stores.
    EXPECT_EQ(run.snapshot, "fc1965f9e24ee504897cd2095647be3b2a6224ae989672852e5feae0825ab8cb");
}

} // namespace
