// The turbocharged test car pulls away from rest on a low-grip surface at full throttle for
// 300 steps of the force and motion step with its driving aids, once with traction control
// and once without. With it the throttle is cut, the status reads acting and the driven
// wheels spin less. The digests of the car image and the snapshot after every step are
// regression pins taken from this code: a change that is meant must explain itself and take
// new ones.

#include "engine/base/ee_constants.h"
#include "engine/base/sha256.h"
#include "engine/base/text.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/aids.h"
#include "game/sim/rules/brake_heat.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/tire_prep.h"
#include "game/sim/snapshot.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float f) { return torv::ee::from_host(f); }
using torv::ee::constants::kOne;
constexpr std::uint8_t kIce = 7; // the surface class given low grip below

struct Outcome {
    std::string car_image, snapshot;
    int cut_steps = 0, acting_steps = 0;
    double spin = 0; // the driven wheels' slip ratios' sizes, summed over the steps
    float top_speed = 0;
};

Outcome pull_away(bool traction) {
    const kelv::sim::Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
    const rules::Tables tables = rules::tables(program, torv::sim::exact::Statics{});
    const kelv::sim::Spec spec = kelv::test::turbo_car();
    auto r = std::make_unique<kelv::sim::Record>();
    kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *r, nullptr, nullptr);
    // The ordinary four wheels, rear ones behind the centre of gravity (the drive marks).
    auto& b = r->layout.bytes;
    b = {};
    b[1] = 4, b[2] = 2, b[7] = 2, b[8] = 2, b[12] = 2, b[16] = 1;
    b[21] = 1, b[22] = 1, b[28] = 1, b[30] = 1, b[37] = 1, b[38] = 1;
    b[43] = 1, b[44] = 1, b[45] = 0xFF, b[46] = 0xFF, b[59] = 1, b[61] = 3, b[62] = 2;
    for (auto& t : r->extra.tire.tire) t.mu[kIce] = fl(0.1f);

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
    c.control = 0;
    c.gear = 1;
    c.clutch = 1;
    c.omega = torv::ee::mul(torv::ee::from_int(r->extra.drive.e.idle), F{0x3DD6774Eu});
    c.rpm = static_cast<std::int16_t>(r->extra.drive.e.idle);
    auto& aid = r->extra.aid;
    // Traction: gain 2.0, target scale 1; no stability parts.
    aid.aids = rules::aid_block({0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(traction ? 20 : 0), 0});
    aid.brake_slip_scale = {kOne, kOne};
    aid.abs_peak_scale = {kOne, kOne};
    const rules::AidRace race{};
    const std::array<F, 2> brake_factors{kOne, fl(0.8f)};

    Outcome out;
    torv::Sha256 image_digest, snapshot_digest;
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize), snap(kelv::sim::kSnapshotSize);
    for (int step = 0; step < 300; ++step) {
        c.clutch_req = kOne;
        c.throttle = kOne;
        c.throttle_pedal = kOne;
        c.brake_pedal = F{};
        for (auto& w : c.w) {
            w.surface = kIce;
            w.slip_intensity = F{w.slip_ratio.bits & 0x7FFFFFFFu};
            w.load = fl(3000.0f);
            w.brake = F{};
            w.hub_vx = c.speed;
            w.hub_vy = F{};
        }
        rules::prep_tires(c, r->extra, r->layout, tables, nullptr);
        rules::slip_ratios(c, r->extra.tire, r->layout, tables.slip);
        rules::aids(c, aid, r->extra.tire, r->extra.drive, r->layout, tables.aid, race, nullptr);
        out.cut_steps += c.throttle < kOne ? 1 : 0;
        out.acting_steps += c.tcs_status == 2 ? 1 : 0;
        rules::dynamics(c, r->extra, r->layout, tables, nullptr);
        rules::brake_heat(c, r->layout, tables.heat_consts, brake_factors);
        for (int i = 2; i < 4; ++i) out.spin += std::abs(torv::ee::to_host(c.w[i].slip_ratio));
        const float v = torv::ee::to_host(c.speed);
        if (v > out.top_speed) out.top_speed = v;
        torv::sim::exact::store_image(c, image);
        kelv::sim::store_car_record(*r, snap);
        image_digest.update(image);
        snapshot_digest.update(snap);
    }
    out.car_image = torv::to_hex(image_digest.finish());
    out.snapshot = torv::to_hex(snapshot_digest.finish());
    return out;
}

TEST(AidsRun, TractionControlCutsTheThrottleAndTheWheelsSpinLess) {
    const Outcome with = pull_away(true);
    const Outcome without = pull_away(false);
    EXPECT_GT(with.cut_steps, 50);
    EXPECT_GT(with.acting_steps, 50);
    EXPECT_EQ(without.cut_steps, 0);
    EXPECT_EQ(without.acting_steps, 0);
    EXPECT_LT(with.spin, 0.8 * without.spin);
    EXPECT_GT(with.top_speed, without.top_speed);
    EXPECT_EQ(with.car_image, "9b490366d223315e95d4393202ea2d076d9ff8d7a4a1e78dd61544d3632b2deb");
    EXPECT_EQ(with.snapshot, "851d4c2e96f6481434770b1ca9cfe150adaf82128215c6593e91f7e524abe5cb");
    EXPECT_EQ(without.car_image, "e6fac18a618970f9fe9eb8ee3debca58eec7b79fda2f005b06fe703ddf72ddf5");
    EXPECT_EQ(without.snapshot, "c83187096dd9abc53c5c8362d5739971ff8fb092c460377535a682e6d92d7420");
}

} // namespace
