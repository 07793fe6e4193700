#include "tests/support/driving_car.h"

#include "game/sim/record_build.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/start.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/wheel_layout.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <array>
#include <memory>

namespace kelv::test {

std::map<std::uint32_t, std::uint8_t> driving_program_bytes() {
    auto bytes = race_program_bytes();
    for (const auto& [at, v] : convert_program_bytes()) bytes[at] = v;
    // The square-root damper and its low-speed blend.
    bytes[0x620DDA] = 1;
    const std::uint8_t blend[8] = {20, 20, 30, 30, 20, 20, 30, 30};
    for (std::uint32_t k = 0; k < 8; ++k) bytes[0x620DDD + k] = blend[k];
    return bytes;
}

std::array<std::uint8_t, 84> four_wheel_layout_row() {
    // The ordinary four wheels, two to an axle, with their sides, ends, shares and partners.
    sim::rules::WheelLayout l;
    auto& b = l.bytes;
    b[1] = 4, b[2] = 2, b[3] = 2, b[4] = 2, b[7] = 2, b[8] = 2, b[11] = 0, b[12] = 2, b[15] = 0, b[16] = 1;
    b[19] = 0, b[20] = 0, b[21] = 1, b[22] = 1, b[27] = 0, b[28] = 1, b[29] = 0, b[30] = 1;
    b[35] = 0, b[36] = 0, b[37] = 1, b[38] = 1;
    b[43] = 1, b[44] = 1, b[45] = 0xFF, b[46] = 0xFF, b[59] = 1, b[60] = 0, b[61] = 3, b[62] = 2;
    // The row's runs as the layout packs them (first row byte, first layout byte, length).
    static constexpr struct {
        std::uint32_t from, to, size;
    } kRuns[] = {{0, 0, 1}, {1, 1, 2}, {4, 3, 16}, {20, 19, 16}, {44, 35, 8}, {60, 43, 16}, {36, 59, 8}};
    std::array<std::uint8_t, 84> row{};
    for (const auto& r : kRuns)
        for (std::uint32_t k = 0; k < r.size; ++k) row[r.from + k] = b[r.to + k];
    return row;
}

void drive_turbo_car(sim::Session& s, std::size_t i, const sim::Program& program, const course::Runway::Place& place,
                     float speed) {
    namespace ee = torv::ee;
    const sim::Spec spec = turbo_car();
    auto record = std::make_unique<sim::Record>();
    record->car = s.sim_cars[i];
    sim::build_record(spec, program, s.rules_tables, sim::ConvertIn{}, *record, nullptr, nullptr);
    // The fixture program's layout rows carry no sides, ends, shares or partners.
    const auto row = four_wheel_layout_row();
    record->layout = sim::rules::wheel_layout(row.data());
    // The fixture's dampers are all zero: dampers of about a road car's strength.
    for (auto& a : record->car.p.susp) {
        a.bump_g = ee::from_host(3000.0f);
        a.reb_g = ee::from_host(3000.0f);
    }
    auto& car = s.sim_cars[i];
    car.p = record->car.p;
    sim::rules::FuelState& fuel = record->extra.drive.fuel;
    sim::rules::fuel_start(car, fuel, 0, program.b(sim::rules::kFuelByteAt), record->extra.chassis.mass_with_fuel,
                           record->extra.body.body_mass_with_fuel);
    record->extra.start.fuel_copy = {fuel.tank, fuel.fuel};
    sim::rules::step_params(spec, *record);
    s.extras[i] = record->extra;
    s.wheel_layouts[i] = record->layout;
    s.speed_tables[i] = sim::rules::speed_tables(program, s.extras[i].body.x1076);
    s.setup(i, place, 0, speed, false, nullptr, 0, 0, {});
}

} // namespace kelv::test
