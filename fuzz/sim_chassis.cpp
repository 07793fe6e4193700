// The speed and bump tables, the hub offsets and speeds, the free wheels, the speed ramp, the
// wheel spin and drawn pose, the road bumps, the terrain, the bump mask, the bump nudge, the
// pitch terms and the body attitude over program tables, car records and surface bytes of
// any content (records arrive from replays, peers and mod cars): nothing may read or write
// outside a record, a layout or the tables (the sanitizers watch), and no division traps.
// Input: a flags byte (bit 0 the full edition, bits 1-2 the release), the program bytes from
// 0x6205D8 to 0x6224B0 (the speed blocks, the follow words, the wear cap, the bump tables, the
// condition table and the surface flags); the car record; four surface and four material
// bytes; a switches byte (bits 0-1 the course kind, bits 2-3 how many steps); lean gain and
// lean input; the input's own body globals.

#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "fuzz/support/program_window.h"
#include "fuzz/support/rules_input.h"
#include "game/sim/rules/attitude.h"
#include "game/sim/rules/body.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/suspension.h"

#include <memory>

using namespace kelv;
namespace rules = kelv::sim::rules;

namespace {

constexpr std::uint32_t kLoad = 0x6205D8;
constexpr std::uint32_t kEnd = 0x6224B0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RulesInput in(data, size);
    const sim::Program program = in.program<kLoad, kEnd>();

    auto record = std::make_unique<sim::Record>();
    in.record(*record);
    std::array<std::uint8_t, 4> surface{}, material{};
    in.fill(surface);
    in.fill(material);
    const std::uint8_t switches = in.byte();
    const torv::ee::F lean_gain = in.f(), lean_input = in.f();
    rules::BodyGlobals globals;
    in.fill(globals);

    const rules::SpeedTables speed = rules::speed_tables(program, switches & 3);
    (void)rules::speed_tables(program, 255);
    const rules::BumpTables bumps = rules::bump_tables(program, (switches & 3) % 3);
    (void)rules::bump_tables(program, 200);

    auto& car = record->car;
    auto& extra = record->extra;
    const rules::WheelLayout layout = record->layout;
    const int steps = 1 + ((switches >> 2) & 3);
    for (int s = 0; s < steps; ++s) {
        rules::hub_offsets_xy(car, layout);
        rules::speed_ramp(car, layout);
        rules::road_bumps(car, layout, bumps, surface, material);
        rules::terrain(car, extra.body, layout);
        rules::suspension(car, extra.body, extra.chassis, layout, globals, rules::SuspensionCar{});
        rules::attitude(car, extra.body, extra.chassis, extra.tire, layout, globals);
        rules::bump_nudge(car, extra.body, layout);
        rules::hub_offsets_z(car, layout);
        rules::hub_offsets_xy(car, layout);
        rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
        rules::ground_frame(car, layout);
        rules::speeds(car, extra.speed, layout, speed, lean_gain);
        rules::wheel_spin(car, extra.tail_words, layout, speed.pose_lift, extra.drive.d.kind, lean_input,
                          speed.throttle_follow, speed.brake_follow);
    }
    torv::ee::F pm, lift;
    rules::pitch_terms(car, layout, pm, lift);
    rules::free_wheels(car, layout);
    (void)rules::bump_mask(car, layout, switches);
    (void)rules::bump_wave(static_cast<std::int8_t>(switches), lean_gain, lean_input, car.heading);
    return 0;
}
