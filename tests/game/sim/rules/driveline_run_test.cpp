// The turbocharged test car launched at full throttle through 600 steps of the drivetrain in
// the force and motion step's order: the engine torques, brakes and clutch, then (with the
// tyres' reactions scripted by a plain traction model and the car's speed following them) the
// wheel torques, vectoring, the driveline step, the rim speeds, the engine speed and the gear
// step. The automatic must engage and change up through every gear in order; python3 reads the
// gear and rpm trace and checks each change against the upshift point with its own arithmetic.
// The digests of the car image and the snapshot after every step are regression pins taken
// from this code: a change that is meant must explain itself and take new ones.

#include "engine/base/sha256.h"
#include "engine/base/text.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/driveline.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/tables.h"
#include "game/sim/snapshot.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float f) { return torv::ee::from_host(f); }
float host(F f) { return torv::ee::to_host(f); }

struct Launch {
    std::string car_image, snapshot, trace;
    int top_gear = 0, changes = 0, up_rpm = 0;
    bool engaged = false, in_order = true;
};

Launch launch(std::uint8_t drive_kind, bool keep_kind) {
    const kelv::sim::Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
    const rules::Tables tables = rules::tables(program, torv::sim::exact::Statics{});
    const kelv::sim::Spec spec = kelv::test::turbo_car();
    auto r = std::make_unique<kelv::sim::Record>();
    kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *r, nullptr, nullptr);
    // The fixture program's layout rows carry no end marks or partners: the ordinary four wheels.
    auto& b = r->layout.bytes;
    b = {};
    b[1] = 4, b[2] = 2, b[7] = 2, b[8] = 2, b[11] = 0, b[12] = 2, b[15] = 0, b[16] = 1;
    b[19] = 0, b[20] = 0, b[21] = 1, b[22] = 1, b[35] = 0, b[36] = 0, b[37] = 1, b[38] = 1;
    b[43] = 1, b[44] = 1, b[45] = 0xFF, b[46] = 0xFF, b[59] = 1, b[60] = 0, b[61] = 3, b[62] = 2;
    const auto limits = rules::condition_figures(tables.condition);

    auto& c = r->car;
    auto& drive = r->extra.drive;
    if (!keep_kind) drive.d.layout = drive_kind;
    // The fixture's engine is small: the launch runs at four times the game's pace.
    c.time_scale = fl(4.0f);
    c.dt = torv::ee::mul(c.time_scale, F{0x3C888888u});
    c.pedal_style = 0;
    c.control = 0;
    c.driver_kind = 0;
    c.gear = 1;
    c.clutch = 0;
    c.omega = torv::ee::mul(torv::ee::from_int(drive.e.idle), F{0x3DD6774Eu});
    c.rpm = static_cast<std::int16_t>(drive.e.idle);

    Launch out;
    out.up_rpm = rules::up_shift_rpm(c, drive);
    torv::Sha256 image_digest, snapshot_digest;
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize), snap(kelv::sim::kSnapshotSize);
    const int wheels = r->layout.wheel_count();
    for (int step = 0; step < 600; ++step) {
        c.clutch_req = fl(1.0f);
        c.throttle = fl(1.0f);
        c.throttle_pedal = fl(1.0f);
        for (int i = 0; i < 4; ++i) {
            c.w[i].load = fl(3000.0f);
            c.w[i].brake = F{};
            c.w[i].slip_gain = F{};
            c.w[i].slip_ratio = fl(0.05f);
        }
        std::array<bool, 4> driven{};
        for (int i = 0; i < 4; ++i) driven[i] = (c.w[i].flags & 8) != 0;
        rules::engine_torques(c, drive, limits, tables.condition.oil_wear_off != 0);
        rules::brakes_and_clutch(c, drive, r->layout);
        // The driven tyres (marked in the last step) take a load that grows with their rim
        // speed; the car's speed follows the driven rims with a little slip.
        float rims = 0;
        int count = 0;
        for (int i = 0; i < wheels; ++i) {
            const float rim = host(c.w[i].rim_speed);
            c.t[i].react_drive = driven[i] ? fl(20.0f + 0.01f * rim * rim) : F{};
            c.t[i].react_brake = F{};
            if (driven[i]) rims += rim, ++count;
        }
        if (count > 0) c.speed = fl(0.97f * rims / static_cast<float>(count));
        rules::wheel_torques(c, drive, r->layout);
        rules::vectoring(c, drive, r->layout);
        rules::axle_step(c, drive, r->layout, tables.drive);
        rules::wheel_speeds(c, drive, r->layout);
        const int gear_before = c.gear;
        rules::engine_speed(c, drive, r->layout, &tables.drive);
        rules::gear_step(c, drive, r->layout, r->extra.tire, tables.drive);
        out.engaged = out.engaged || c.clutch == 1;
        if (c.gear != gear_before) {
            ++out.changes;
            out.in_order = out.in_order && c.gear == gear_before + 1;
        }
        if (c.gear > out.top_gear) out.top_gear = c.gear;
        out.trace += std::to_string(step) + "," + std::to_string(c.gear) + "," + std::to_string(c.rpm) + "\n";
        torv::sim::exact::store_image(c, image);
        kelv::sim::store_car_record(*r, snap);
        image_digest.update(image);
        snapshot_digest.update(snap);
    }
    out.car_image = torv::to_hex(image_digest.finish());
    out.snapshot = torv::to_hex(snapshot_digest.finish());
    return out;
}

// The gear only rises, one at a time, and each rise is made in a step whose engine speed (the
// rpm the gear step saw, written on its row) was above the upshift point.
constexpr const char* kCheck = R"(
import sys
up = int(sys.argv[2])
rows = [tuple(int(v) for v in line.split(',')) for line in open(sys.argv[1]) if line.strip()]
bad = 0
rises = 0
for (s0, g0, r0), (s1, g1, r1) in zip(rows, rows[1:]):
    if g1 < g0 or g1 > g0 + 1:
        print('step', s1, 'gear', g0, 'to', g1); bad += 1
    if g1 == g0 + 1:
        rises += 1
        if not r1 > up:
            print('step', s1, 'rose at rpm', r1, 'not above', up); bad += 1
print('rises', rises)
sys.exit(1 if bad or rises < 5 else 0)
)";

TEST(DrivelineRun, LaunchChangesUpThroughEveryGear) {
    const Launch run = launch(0, true);
    EXPECT_TRUE(run.engaged);
    EXPECT_TRUE(run.in_order);
    EXPECT_EQ(run.top_gear, 6);
    EXPECT_EQ(run.changes, 5);
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "trace.csv", run.trace);
    kelv::test::write_file(dir / "check.py", kCheck);
    EXPECT_EQ(kelv::test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "trace.csv").string() +
                                      "' " + std::to_string(run.up_rpm)),
              0);
    EXPECT_EQ(run.car_image, "802b24be35a334bd504efd773be7196f59a766c628803c5ac883bf4eee06a0c0");
    EXPECT_EQ(run.snapshot, "417ebd2d2022ae0334831555b5d6ee70b4a3b9bdeae461b2674cfb356bc8e599");
}

TEST(DrivelineRun, OtherDriveKindsArePinned) {
    struct Case {
        std::uint8_t kind;
        const char* image;
        const char* snapshot;
    };
    // The fixture's coupling is 0, so the lateral-g coupling (kind 5) carries nothing and the
    // car runs as the rear-drive car it is.
    for (const Case k : {Case{3, "252e2c95d33c66f6616189ecb643bb6fc9eff69c60f7f620ca41d7a520d99fa2",
                              "9d6bc8c8f91d4d1fb4a8cabc75f2d7a37694b8e28dbdf8edd6bf9d76ad6dcba6"},
                         Case{5, "802b24be35a334bd504efd773be7196f59a766c628803c5ac883bf4eee06a0c0",
                              "417ebd2d2022ae0334831555b5d6ee70b4a3b9bdeae461b2674cfb356bc8e599"},
                         Case{9, "692559dd7dbded3296c3293a2e574d340c50bb554d93c5033b36d90ced8068d0",
                              "ee0edfc44d2b4cd028d7d328ffefd27cc6f9365f3cef4ec76daf21bde397fca5"}}) {
        const Launch run = launch(k.kind, false);
        EXPECT_TRUE(run.engaged) << int{k.kind};
        EXPECT_TRUE(run.in_order) << int{k.kind};
        EXPECT_LE(run.top_gear, 6) << int{k.kind};
        EXPECT_EQ(run.car_image, k.image) << int{k.kind};
        EXPECT_EQ(run.snapshot, k.snapshot) << int{k.kind};
    }
}

} // namespace
