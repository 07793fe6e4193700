// The race's wear rules and one car's whole force and motion step over program tables, event
// and rule bytes and car records of any content (records arrive from replays, peers and mod
// cars; rule bytes from event files): nothing may read or write outside a record, a layout or
// the tables (the sanitizers watch), and every loop ends.
// Input (fuzz/support/rules_input.h): the flags byte and program window; 128 event bytes,
// 64 rule bytes and a heat switch byte; the car record; a whole wear rule block (used when
// switch bit 0 is set, so zero breakpoint differences and any heat range reach the steps);
// four class grip bytes; three driver grips; the switches byte (bit 1 the driver grips, bit 2
// a zero time scale, bits 3-4 how many steps, bits 5-7 the new tyre's wheel); two brake
// factors; the random state word.

#include "fuzz/support/rules_input.h"
#include "game/sim/rules/brake_heat.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire_prep.h"
#include "game/sim/rules/wear.h"

#include <array>
#include <memory>

using namespace kelv;
namespace rules = kelv::sim::rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RulesInput in(data, size);
    const sim::Program program = in.program();
    auto tables = std::make_unique<rules::Tables>(rules::tables(program, torv::sim::exact::Statics{}));

    std::array<std::uint8_t, 128> event{};
    std::array<std::uint8_t, 64> rule_bytes{};
    in.fill(event);
    in.fill(rule_bytes);
    const bool heat = (in.byte() & 1) != 0;
    rules::event_wear_bytes(event, rule_bytes);
    tables->wear = rules::wear_rules(rules::wear_rules_block(rule_bytes, heat, program));

    auto record = std::make_unique<sim::Record>();
    in.record(*record);
    rules::WearBlock block;
    in.fill(block);
    for (auto& g : tables->class_grip) g = static_cast<std::int8_t>(in.byte());
    const std::array<torv::ee::F, 3> grips{in.f(), in.f(), in.f()};
    const std::uint8_t switches = in.byte();
    const std::array<torv::ee::F, 2> factors{in.f(), in.f()};
    std::uint32_t random = in.u32();
    if (switches & 1) tables->wear = rules::wear_rules(block);

    auto& car = record->car;
    auto& extra = record->extra;
    const rules::WheelLayout layout = record->layout;
    if (switches & 4) {
        car.time_scale = torv::ee::F{};
        rules::step_length(car);
    }
    rules::new_tire(car, extra.wear, (switches >> 5) - 1, tables->wear);
    const std::array<torv::ee::F, 3>* driver = switches & 2 ? &grips : nullptr;
    const int steps = 1 + ((switches >> 3) & 3);
    for (int s = 0; s < steps; ++s) {
        rules::prep_tires(car, extra, layout, *tables, driver);
        rules::dynamics(car, extra, layout, *tables, driver);
        rules::brake_heat(car, layout, tables->heat_consts, factors);
        rules::tire_wear(car, extra.wear, extra.tire, layout, tables->wear);
        rules::flaps(car, layout, random);
    }
    return 0;
}
