// A scripted run of the turbo test car: 600 steps of the suspension coordinates and the
// suspension over flat ground while the body rises and falls and rolls on console sines, so
// that the wheels lift off and land again. Every wheel's contact states must follow one
// another as the step allows (from the ground or a touch-down: on the ground or lifting off;
// from the air or a lift-off: in the air or touching down). The digests (regression pins)
// cover the exact car image and the snapshot after every step; they were taken from this
// code, and a change that is meant must explain itself and take new ones.

#include "engine/base/ee_math.h"
#include "engine/base/sha256.h"
#include "engine/base/text.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/suspension.h"
#include "game/sim/rules/tables.h"
#include "game/sim/snapshot.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;

F fl(float f) { return ee::from_host(f); }

struct Outcome {
    std::string car_image, snapshot;
    int bad_moves = 0;
    std::array<std::array<int, 4>, 4> moves{}; // [from][to], all wheels
    int airborne_steps = 0;                    // steps with some wheel in the air
};

Outcome run() {
    auto bytes = kelv::test::convert_program_bytes();
    bytes[0x620DDA] = 1; // the square-root damper with its low-speed blend
    const std::uint8_t blend[8] = {20, 20, 30, 30, 20, 20, 30, 30};
    for (std::uint32_t k = 0; k < 8; ++k) bytes[0x620DDD + k] = blend[k];
    const kelv::sim::Program program = kelv::test::spec_program(bytes);
    const rules::Tables tables = rules::tables(program, torv::sim::exact::Statics{});
    const kelv::sim::Spec spec = kelv::test::turbo_car();
    auto r = std::make_unique<kelv::sim::Record>();
    kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *r, nullptr, nullptr);
    r->layout = rules::wheel_layout(program, spec.u8(2));

    auto& c = r->car;
    auto& x = r->extra;
    c.dt = F{0x3C888888u};
    c.inv_dt = F{0x42700000u};
    c.ground_up = {F{}, F{}, fl(1.0f)};
    x.body.terrain = {fl(1.0f), fl(1.0f), fl(1.0f), fl(1.0f)};
    for (int i = 0; i < 4; ++i) {
        const float side = i % 2 == 0 ? -1.0f : 1.0f;
        c.w[i].hub = {ee::mul(fl(side), c.p.half_track[i / 2]), i < 2 ? c.p.dist_front : -c.p.dist_rear, F{}};
    }
    const rules::SuspensionCar pack{{fl(0.5f), fl(0.5f)}, 0, 0};

    // The body's height: its rest height from the wheels' rest drop, then a sine of 9 cm.
    const F rest = ee::sub(ee::add(c.p.tire_radius[0], c.p.susp[0].x_static), rules::rest_drop(c, x.body, r->layout, 0));
    const F lift_rate = fl(0.05f), roll_rate = fl(0.11f);

    Outcome out;
    torv::Sha256 image_digest, snapshot_digest;
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize), snap(kelv::sim::kSnapshotSize);
    std::array<int, 4> last{};
    for (int i = 0; i < 4; ++i) last[i] = ee::compare(c.w[i].load, F{}) > 0 ? 1 : 0;
    for (int step = 0; step < 600; ++step) {
        const F t = ee::from_int(step);
        const F a = ee::mul(t, lift_rate);
        const F b = ee::mul(t, roll_rate);
        c.pos.z = ee::add(rest, ee::mul(fl(0.09f), ee::sin(a)));
        c.vel.z = ee::mul(ee::mul(fl(0.09f), ee::cos(a)), ee::mul(lift_rate, c.inv_dt));
        c.roll = ee::mul(fl(0.04f), ee::sin(b));
        c.roll_rate = ee::mul(ee::mul(fl(0.04f), ee::cos(b)), ee::mul(roll_rate, c.inv_dt));
        rules::body_axes(c.pitch, c.roll, c.heading, c.fwd, c.lat, c.up);
        for (int i = 0; i < 4; ++i) c.w[i].hub.z = ee::mul(c.w[i].hub.x, ee::sin(c.roll));
        c.a_y = ee::mul(fl(6.0f), ee::sin(b));
        c.drive_sum = ee::mul(fl(1500.0f), ee::cos(a));

        rules::susp_coords(c, x.body, r->layout);
        rules::suspension(c, x.body, x.chassis, r->layout, tables.body, pack);

        bool air = false;
        for (int i = 0; i < r->layout.wheel_count(); ++i) {
            const int now = x.body.wheel_body_byte[i];
            const bool from_ground = last[i] == 1 || last[i] == 2;
            const bool allowed = from_ground ? (now == 1 || now == 3) : (now == 0 || now == 2);
            out.bad_moves += allowed ? 0 : 1;
            if (now < 4) ++out.moves[last[i]][now];
            air = air || now == 0 || now == 3;
            last[i] = now < 4 ? now : 0;
        }
        out.airborne_steps += air;
        torv::sim::exact::store_image(c, image);
        kelv::sim::store_car_record(*r, snap);
        image_digest.update(image);
        snapshot_digest.update(snap);
    }
    out.car_image = torv::to_hex(image_digest.finish());
    out.snapshot = torv::to_hex(snapshot_digest.finish());
    return out;
}

TEST(SuspensionRun, TurboCarsWheelsLiftOffAndLandOnlyAsTheStepAllows) {
    const Outcome o = run();
    EXPECT_EQ(o.bad_moves, 0);
    // The whole cycle shows: touch down, stay, lift off, stay in the air.
    EXPECT_GT(o.moves[0][2], 5);
    EXPECT_GT(o.moves[2][1], 5);
    EXPECT_GT(o.moves[1][1], 100);
    EXPECT_GT(o.moves[1][3], 5);
    EXPECT_GT(o.moves[3][0], 5);
    EXPECT_GT(o.moves[0][0], 20);
    EXPECT_GT(o.airborne_steps, 60);
    EXPECT_LT(o.airborne_steps, 540);
    EXPECT_EQ(o.car_image, "4234914fa879f20c2fdc8051f092d2360c6ae16e73bf04fabe2998a787d9a1fc");
    EXPECT_EQ(o.snapshot, "98721d38881b5230a436d80969de49f99aac4e943632683fabb6dd284d23ebd2");
    if (HasFailure())
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) std::fprintf(stderr, "%d -> %d: %d\n", a, b, o.moves[a][b]);
}

} // namespace
