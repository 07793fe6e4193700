// Regression pins: the test cars' four tyres through 600 scripted steps of the seven tyre
// operations. The digests cover the exact car image and the snapshot after every step, so
// any change of a result bit in any step shows. They were taken from this code; a change
// that is meant must explain itself and take new ones.

#include "engine/base/sha256.h"
#include "engine/base/text.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire.h"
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
    // Step and phase must not be negative, since % would then give a negative k. For a period of
    // 120, k = 0 gives (0 - 120) / 120 = -1, k = 30 gives 0 and k = 60 gives (240 - 120) / 120 =
    // 1, after which the wave falls again.
    const int k = (step + phase) % period;
    return static_cast<float>(4 * (k < period / 2 ? k : period - k) - period) / static_cast<float>(period);
}

// The counts stand beside the digests because a run whose forces are all zero would still give
// stable digests while pinning very little.
struct Digests {
    std::string car_image, snapshot;
    int lateral_steps = 0, longitudinal_steps = 0; // steps with some wheel's force not zero
};

Digests run_car(const kelv::sim::Spec& spec) {
    const kelv::sim::Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
    const rules::Tables tables = rules::tables(program, torv::sim::exact::Statics{});
    auto r = std::make_unique<kelv::sim::Record>();
    kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *r, nullptr, nullptr);
    // Written after the build, so the seven operations work from this layout whatever the build
    // left in the record.
    r->layout = rules::wheel_layout(program, spec.u8(2));

    rules::SlipBytes slip;
    slip.fade_speed = {10, 5};
    slip.gain_mode = {2, 1};
    slip.gain_floor = {50, 30};
    slip.gain_speed = {20, 40};
    rules::RoadTables road;
    road.count = 4;
    road.curve_speed = {F{}, fl(10.0f), fl(30.0f), fl(60.0f)};
    road.curve_factor = {fl(0.01f), fl(0.012f), fl(0.02f), fl(0.035f)};
    for (int j = 0; j < 24; ++j) road.surface_coef[j] = fl(0.001f * static_cast<float>(1 + j % 5));
    const std::array<F, 3> class_grip{fl(1.0f), fl(0.9f), fl(1.1f)};

    auto& c = r->car;
    Digests out;
    torv::Sha256 image_digest, snapshot_digest;
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize), snap(kelv::sim::kSnapshotSize);
    for (int step = 0; step < 600; ++step) {
        const float s = static_cast<float>(step);
        const float speed = 0.25f * static_cast<float>(step % 200);
        // Runs from -30 to 19.75 and crosses zero at step 120 of each 200, so the tyres are taken
        // backwards, through standstill and forwards.
        c.speed = fl(speed - 30.0f);
        c.roll = fl(0.0625f * tri(step, 120, 0));
        c.ground_roll = fl(0.015625f * tri(step, 200, 50));
        for (int i = 0; i < 4; ++i) {
            auto& w = c.w[i];
            const float fi = static_cast<float>(i);
            w.load = fl(3500.0f + 800.0f * tri(step, 90, 20 * i));
            // step / 50 ends at 11, so wheel 3 gets as far as surface 14; neighbouring wheels
            // stand on different surfaces.
            w.surface = static_cast<std::uint8_t>((step / 50 + i) % 26);
            w.steer = i < 2 ? fl(0.3125f * tri(step, 300, 0)) : F{};
            w.camber = fl(-0.02f + 0.01f * fi);
            w.hub_vx = fl(speed - 30.0f + 0.5f * fi);
            w.hub_vy = fl(3.0f * tri(step, 160, 40 * i));
            // The factor lies between 0.75 and 1.25, each wheel at its own phase, so the rim falls
            // on both sides of the base speed. Where that speed is zero only the offset of 1/128
            // is left, and every 97th step drops the offset.
            w.rim_speed = fl((speed - 30.0f) * (1.0f + 0.25f * tri(step, 60, 15 * i)) + (step % 97 == 0 ? 0.0f : 0.0078125f));
            w.wear_grip = fl(1.0f - 0.0005f * s);
        }
        for (auto& o : r->extra.tire.steer_offset) o = fl(0.015625f * tri(step, 50, 0));
        const rules::SlipForceGlobals globals{step % 3, fl(5.0f), fl(0.25f), 1};
        // The order matters: tire_long_force works from the peak forces, slip states and signs
        // that peak_force and slip_ratios have written in this same step.
        rules::slip_angles(c, r->layout);
        // Over ten steps each pairing of the two last arguments comes up: true or false, with and
        // without a grip table.
        rules::peak_force(c, r->extra.tire, r->layout, step % 2 == 0, step % 5 == 0 ? nullptr : &class_grip);
        rules::slip_ratios(c, r->extra.tire, r->layout, slip);
        rules::rolling_resistance(c, r->layout, road);
        rules::tire_curves(c, r->extra.tire, r->layout);
        rules::tire_long_force(c, r->layout, slip);
        rules::tire_slip_force(c, r->extra.tire, r->layout, globals);
        // Both buffers are overwritten each step and fed into running digests, which therefore
        // depend on all 600 states and their order.
        torv::sim::exact::store_image(c, image);
        kelv::sim::store_car_record(*r, snap);
        bool lateral = false, longitudinal = false;
        for (const auto& w : c.w) {
            lateral = lateral || !torv::ee::is_zero(w.force_a);
            longitudinal = longitudinal || !torv::ee::is_zero(w.fx_drive) || !torv::ee::is_zero(w.fx_brake);
        }
        out.lateral_steps += lateral;
        out.longitudinal_steps += longitudinal;
        image_digest.update(image);
        snapshot_digest.update(snap);
    }
    out.car_image = torv::to_hex(image_digest.finish());
    out.snapshot = torv::to_hex(snapshot_digest.finish());
    return out;
}

TEST(TireRun, TurboCarTyresOver600Steps) {
    const Digests run = run_car(kelv::test::turbo_car());
    // A run without tyre forces fails here by its count, which tells it apart from a mere change
    // of result bits.
    EXPECT_GT(run.lateral_steps, 400);
    EXPECT_GT(run.longitudinal_steps, 400);
    EXPECT_EQ(run.car_image, "e7e0b839b0acf8e55fbdd1515d6e24ff8534f863eaf13ce5aa2c9ae51688260a");
    EXPECT_EQ(run.snapshot, "9f32ae18030927b014afd44002d7af73b554dd7f825b9403e0b6e41618d3e663");
}

TEST(TireRun, FourWheelDriveCarTyresOver600Steps) {
    const Digests run = run_car(kelv::test::awd_car());
    EXPECT_GT(run.lateral_steps, 400);
    EXPECT_GT(run.longitudinal_steps, 400);
    EXPECT_EQ(run.car_image, "fc2de9d7dd6b42d56c560bbc3b34ebdf0278beaab9e1c2dd24f5709f292992a9");
    EXPECT_EQ(run.snapshot, "56f26084410ec2316aa22bf04a9b220d16ed13bc1ffdb01abb9a07b2d438b85f");
}

} // namespace
