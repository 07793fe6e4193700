// The rule tables, wheel layouts and tyre forces over program tables and car records of any
// content (records arrive from replays, peers and mod cars): nothing may read or write
// outside a record, a layout or the tables (the sanitizers watch), and every loop ends.
// Input (fuzz/support/rules_input.h): the flags byte and program window; a layout number;
// an 84-byte layout row; the car record; the slip bytes, road tables and slip-force globals;
// three class grips; a switches byte (bit 0 wear, bit 1 class grips, bit 2 the row's layout,
// bit 3 the program's); then angle pairs (two words and a release byte) to the end.

#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/tire_record.h"
#include "fuzz/support/rules_input.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire.h"

#include <array>
#include <memory>

using namespace kelv;
namespace rules = kelv::sim::rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RulesInput in(data, size);
    const sim::Program program = in.program();
    const rules::Tables tables = rules::tables(program, torv::sim::exact::Statics{});
    const rules::WheelLayout from_program = rules::wheel_layout(program, in.byte());
    std::array<unsigned char, 84> row{};
    for (auto& b : row) b = in.byte();
    const rules::WheelLayout from_row = rules::wheel_layout(row.data());

    auto record = std::make_unique<sim::Record>();
    in.record(*record);
    rules::SlipBytes slip;
    rules::RoadTables road;
    rules::SlipForceGlobals globals;
    in.fill(slip);
    in.fill(road);
    in.fill(globals);
    const std::array<torv::ee::F, 3> grip{in.f(), in.f(), in.f()};
    const std::uint8_t switches = in.byte();

    sim::Spec spec;
    spec.bytes[528] = row[0];
    rules::step_params(spec, *record);

    auto& car = record->car;
    auto& tire = record->extra.tire;
    const rules::WheelLayout own = record->layout;
    for (const rules::WheelLayout* layout : {&own, &from_row, &from_program}) {
        if (layout == &from_row && !(switches & 4)) continue;
        if (layout == &from_program && !(switches & 8)) continue;
        rules::slip_angles(car, *layout);
        rules::peak_force(car, tire, *layout, switches & 1, switches & 2 ? &grip : nullptr);
        rules::slip_ratios(car, tire, *layout, slip);
        rules::rolling_resistance(car, *layout, road);
        rules::tire_curves(car, tire, *layout);
        rules::tire_long_force(car, *layout, slip);
        rules::tire_slip_force(car, tire, *layout, globals);
        // The program's own tables too.
        rules::slip_ratios(car, tire, *layout, tables.slip);
        rules::rolling_resistance(car, *layout, tables.road);
        rules::tire_slip_force(car, tire, *layout, tables.slip_force);
        for (int w = -1; w < 6; ++w) {
            (void)rules::tire_record(tire, *layout, w, static_cast<std::uint8_t>(switches + w));
            (void)rules::load_per_width(tire, *layout, w, car.w[w & 3].load);
        }
    }
    for (int w = 0; w < 8; ++w) (void)torv::sim::exact::tire_record(car.p, w, static_cast<std::uint8_t>(row[w]));
    (void)rules::driver_grip(tire, &grip, row[1]);

    while (in.left() > 0) {
        const torv::ee::F a = in.f(), b = in.f();
        const auto release = static_cast<torv::sim::Program>(in.byte());
        (void)torv::sim::exact::angle_wrap(a, release);
        (void)torv::sim::exact::angle_diff(a, b, release);
        (void)rules::angle_blend(a, b, b, a);
        (void)rules::angle_diff(a, b);
        torv::ee::F sign;
        (void)rules::slip_angle_fold(a, sign);
        (void)rules::slip_angle(a, b, sign);
    }
    return 0;
}
