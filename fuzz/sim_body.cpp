// The body globals, the damper, the body axes, the query points, the ground frame, the
// suspension coordinates, the spring rate, the half track, the camber and the suspension step
// over program tables, car records and suspension packs of any content (records arrive from
// replays, peers and mod cars): nothing may read or write outside a record, a layout or the
// tables (the sanitizers watch), and no division traps.
// Input (fuzz/support/rules_input.h): the flags byte and program window (for the body
// globals); the car record; the suspension pack; a switches byte (bit 0 the program's globals
// rather than the input's, bits 1-2 how many steps); three angles and a damper speed; then
// the input's own body globals.

#include "fuzz/support/rules_input.h"
#include "game/sim/rules/body.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/suspension.h"

#include <memory>

using namespace kelv;
namespace rules = kelv::sim::rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RulesInput in(data, size);
    const sim::Program program = in.program();
    const rules::BodyGlobals from_program = rules::body_globals(program);

    auto record = std::make_unique<sim::Record>();
    in.record(*record);
    rules::SuspensionCar pack;
    in.fill(pack);
    const std::uint8_t switches = in.byte();
    const torv::ee::F pitch = in.f(), roll = in.f(), heading = in.f(), speed = in.f();
    rules::BodyGlobals own;
    in.fill(own);
    const rules::BodyGlobals& globals = switches & 1 ? from_program : own;

    auto& car = record->car;
    auto& extra = record->extra;
    const rules::WheelLayout layout = record->layout;
    torv::sim::exact::Vec3 fwd, lat, up;
    rules::body_axes(pitch, roll, heading, fwd, lat, up);
    for (std::uint32_t axle = 0; axle < 4; ++axle)
        (void)rules::damper(car.p.susp[axle & 1], extra.body.susp[axle & 1], globals, speed, axle);
    for (int i = -1; i <= 4; ++i) {
        (void)rules::rest_drop(car, extra.body, layout, i & 3);
        (void)rules::spring_rate(car, layout, i, pack.mode, pack.stop_count);
        (void)rules::wheel_half_track(car, layout, i & 3, speed);
        (void)rules::wheel_camber(car, layout, i & 3, roll, speed);
    }
    const int steps = 1 + ((switches >> 1) & 3);
    for (int s = 0; s < steps; ++s) {
        rules::query_points(car, extra.body, layout);
        rules::susp_coords(car, extra.body, layout);
        rules::suspension(car, extra.body, extra.chassis, layout, globals, pack);
        rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
        rules::ground_frame(car, layout);
    }
    return 0;
}
