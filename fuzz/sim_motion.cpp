// The aerodynamics, the lateral and yaw step, the forward step, the airborne test and the
// stop hold over program tables and car records of any content (records arrive from replays,
// peers and mod cars): nothing may read or write outside a record, a layout or the tables
// (the sanitizers watch), and no division traps.
// Input (fuzz/support/rules_input.h): the flags byte and program window (for the aerodynamic
// constants); the car record; the slip-force globals; three driver grips; a switches byte
// (bit 0 the driver grips, bit 1 the program's constants, bits 2-3 how many steps, bit 4 a
// zero time scale); then the aerodynamic constants as five words.

#include "fuzz/support/rules_input.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/motion.h"
#include "game/sim/rules/prep.h"

#include <array>
#include <memory>

using namespace kelv;
namespace rules = kelv::sim::rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RulesInput in(data, size);
    const sim::Program program = in.program();
    const rules::AeroGlobals from_program = rules::aero_globals(program);

    auto record = std::make_unique<sim::Record>();
    in.record(*record);
    rules::SlipForceGlobals globals;
    in.fill(globals);
    const std::array<torv::ee::F, 3> grips{in.f(), in.f(), in.f()};
    const std::uint8_t switches = in.byte();
    rules::AeroGlobals own;
    in.fill(own);
    const rules::AeroGlobals& aero_globals = switches & 2 ? from_program : own;

    auto& car = record->car;
    auto& extra = record->extra;
    const rules::WheelLayout layout = record->layout;
    if (switches & 16) {
        car.time_scale = torv::ee::F{};
        rules::step_length(car);
    }
    const int steps = 1 + ((switches >> 2) & 3);
    for (int s = 0; s < steps; ++s) {
        rules::aero(car, extra.chassis, extra.body.x1077, extra.body.x1084, aero_globals);
        for (const auto& w : car.w) (void)rules::low_speed_hold(w);
        rules::forward_step(car, extra.chassis, extra.tire, layout);
        const bool up = rules::airborne(car, layout);
        rules::lateral_yaw(car, extra.chassis, extra.tire, layout, up, globals, switches & 1 ? &grips : nullptr);
        rules::stop_hold(car, layout, up);
    }
    return 0;
}
