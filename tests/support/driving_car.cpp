#include "tests/support/driving_car.h"

#include "game/db/parts.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/start.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/wheel_layout.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <array>
#include <memory>
#include <utility>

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
    s.speed_tables[i] = sim::rules::speed_tables(program, s.course_kind);
    s.setup(i, place, 0, speed, false, nullptr, 0, 0, {});
}

namespace {

namespace at = sim::spec_at;
using db::PartTable;

// A row of `size` zero bytes.
DbBytes zeros(std::size_t size) { return DbBytes(size, 0); }

// The turbo car's bytes `from` to `from + count` of its spec into the row at `to`.
void take(DbBytes& row, std::size_t to, const sim::Spec& spec, std::uint32_t from, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) row.at(to + k) = spec.u8(from + static_cast<std::uint32_t>(k));
}

// A setting row's start triple (low, high, start) all `value`, so the stock setting is `value`.
void triple(DbBytes& row, std::size_t at, std::uint8_t value) {
    for (std::size_t k = 0; k < 3; ++k) row.at(at + k) = value;
}

// A level's (count, low) with count 1, so the level is `value` whatever the setting.
void level(DbBytes& row, std::size_t count_at, std::size_t low_at, std::uint8_t value) {
    row.at(count_at) = 1;
    row.at(low_at) = value;
}

} // namespace

sim::Equipment driving_db_car(PartDb& db, std::uint32_t first, unsigned torque_times) {
    const sim::Spec t = turbo_car();
    sim::Equipment e;
    std::uint32_t id = first;
    auto part = [&](std::uint32_t place, unsigned kind, DbBytes row) {
        db.row(kind, id, std::move(row));
        e.set_part(place, sim::part_id(kind, id));
        ++id;
    };

    DbBytes brake = zeros(16);
    take(brake, 3, t, at::brake_3, 3);
    part(sim::place::brake, PartTable::Brake, brake);
    DbBytes controller = zeros(16);
    level(controller, 3, 4, t.u8(at::brake_level_front));
    level(controller, 7, 8, t.u8(at::brake_level_rear));
    part(sim::place::brake_controller, PartTable::BrakeController, controller);

    DbBytes steer = zeros(40);
    steer[37] = t.u8(at::max_lock);
    take(steer, 1, t, at::steer_curve0, 12);
    take(steer, 13, t, at::steer_curve2, 12);
    take(steer, 25, t, at::steer_curve1, 12);
    part(sim::place::steer, PartTable::Steer, steer);

    DbBytes chassis = zeros(40);
    put16(chassis, 0, 1900); // the body's length: its halves in front of and behind the middle
    take(chassis, 4, t, at::wheelbase, 2);
    take(chassis, 6, t, at::weight, 2);
    chassis[14] = static_cast<std::uint8_t>(t.u8(at::chassis_14) - 124u);
    chassis[16] = static_cast<std::uint8_t>(t.u8(at::chassis_16) - 124u);
    take(chassis, 18, t, at::chassis_18, 8);
    chassis[28] = t.u8(at::front_weight);
    chassis[29] = t.u8(at::chassis_29);
    chassis[30] = t.u8(at::chassis_30);
    chassis[31] = 0; // wheel layout 0
    chassis[34] = t.u8(at::chassis_34);
    chassis[35] = t.u8(at::chassis_35);
    part(sim::place::chassis, PartTable::Chassis, chassis);

    DbBytes engine = zeros(120);
    take(engine, 85, t, at::curve_rpm, 24);
    for (std::uint32_t k = 0; k < 24; ++k)
        put16(engine, 30 + 2 * k, static_cast<std::uint16_t>(t.u16(at::curve_torque + 2 * k) * torque_times));
    engine[111] = static_cast<std::uint8_t>(t.u16(at::torque_scale) / 10);
    engine[83] = t.u8(at::engine_83);
    engine[82] = t.u8(at::idle);
    engine[81] = t.u8(at::rev_limit);
    engine[80] = t.u8(at::power_rev);
    engine[84] = t.u8(at::curve_points);
    take(engine, 109, t, at::engine_109, 2);
    part(sim::place::engine, PartTable::Engine, engine);

    DbBytes drive = zeros(24);
    drive[20] = t.u8(at::torque_split);
    take(drive, 16, t, at::drive_layout, 2);
    take(drive, 0, t, at::drive_0, 4);
    take(drive, 4, t, at::drive_4, 4);
    take(drive, 8, t, at::drive_8, 4);
    part(sim::place::drivetrain, PartTable::Drivetrain, drive);

    // The gears as the stock settings take them: reverse at 22, forward gears from 0, the final
    // drive as the start of the (24, 26, 28) triple; byte 37 0 keeps them (no computed gears).
    DbBytes gear = zeros(48);
    put16(gear, 22, t.u16(at::gear_settings));
    for (std::uint32_t g = 0; g < 11; ++g) put16(gear, 2 * g, t.u16(at::gear_settings + 2 + 2 * g));
    for (std::size_t k : {24, 26, 28}) put16(gear, k, t.u16(at::gear_settings + 24));
    take(gear, 30, t, at::second_final, 2);
    gear[41] = t.u8(at::second_final_mode);
    gear[35] = t.u8(at::gearbox_kind);
    gear[36] = t.u8(at::gear_count);
    part(sim::place::gear, PartTable::Gear, gear);

    DbBytes susp = zeros(111);
    triple(susp, 15, t.u8(at::camber_front));
    triple(susp, 18, t.u8(at::camber_rear));
    for (std::size_t k : {0, 2, 4}) put16(susp, k, t.u16(at::ride_height_front));
    for (std::size_t k : {6, 8, 10}) put16(susp, k, t.u16(at::ride_height_rear));
    take(susp, 21, t, at::susp_21, 2);
    take(susp, 23, t, at::susp_23, 4);
    take(susp, 31, t, at::susp_23 + 4, 4);
    take(susp, 27, t, at::susp_23 + 8, 4);
    take(susp, 35, t, at::susp_23 + 12, 4);
    susp[41] = t.u8(at::toe_front);
    susp[44] = t.u8(at::toe_rear);
    take(susp, 45, t, at::susp_45, 2);
    take(susp, 49, t, at::susp_49, 2);
    susp[58] = t.u8(at::susp_setting_front);
    susp[59] = t.u8(at::susp_setting_rear);
    susp[110] = t.u8(at::susp_110);
    for (std::size_t d = 0; d < 2; ++d) {
        const std::uint32_t block = d ? at::rear_axle : at::front_axle;
        triple(susp, 52 + 3 * d, t.u8(block + sim::axle_at::spring));
        susp[60 + d] = t.u8(block + sim::axle_at::susp_60);
        susp[62 + d] = t.u8(block + sim::axle_at::susp_62);
        susp[100 + d] = t.u8(block + sim::axle_at::susp_100);
        susp[47 + d] = static_cast<std::uint8_t>(t.u16(block + sim::axle_at::susp_47));
        level(susp, d ? 106 : 102, d ? 107 : 103, t.u8(block + sim::axle_at::antiroll));
        // Bump and rebound: each pass's (speed, force, speed, force) bytes are (3, 12, 11, 24),
        // which the damper fit takes to a square-root damper of about 3,300 with its knee
        // near 0; the turbo car's own bytes fit to no damper.
        susp[64 + d] = 3, susp[66 + d] = 11, susp[68 + d] = 3, susp[70 + d] = 11;
        const std::size_t first_level = d ? 86 : 72;
        level(susp, first_level, first_level + 1, 12);
        susp[first_level + 4] = 24;
        level(susp, first_level + 7, first_level + 8, 12);
        susp[first_level + 11] = 24;
    }
    part(sim::place::suspension, PartTable::Suspension, susp);

    DbBytes lsd = zeros(28);
    lsd[3] = t.u8(at::diff_type_front);
    lsd[15] = t.u8(at::diff_type_rear);
    constexpr std::size_t kLsdStarts[6] = {4, 16, 8, 20, 12, 24};
    for (std::uint32_t k = 0; k < 6; ++k) triple(lsd, kLsdStarts[k], t.u8(at::diff_settings + k));
    part(sim::place::lsd, PartTable::Lsd, lsd);

    // Tyres: a size row, three compound rows and three force rows a side, from the turbo car's
    // six tyre records (0 to 2 the front's compounds, 3 to 5 the rear's).
    for (std::uint32_t side = 0; side < 2; ++side) {
        DbBytes tire = zeros(64);
        DbBytes size = zeros(4);
        size[0] = t.u8(at::tire_size_0 + side);
        size[2] = t.u8(at::tire_size_2 + side);
        size[3] = t.u8(at::tire_size_3 + side);
        db.row(PartTable::TireSize, id, size);
        put64(tire, 0, sim::part_id(PartTable::TireSize, id++));
        for (std::uint32_t i = 0; i < 3; ++i) {
            auto r = [&](std::uint32_t n) { return sim::Spec::tire(3 * side + i, n); };
            DbBytes comp = zeros(90);
            comp[1] = t.u8(r(0));
            comp[0] = t.u8(r(1));
            comp[10] = t.u8(r(2));
            take(comp, 87, t, r(3), 3);
            take(comp, 11, t, r(16), 16);
            take(comp, 39, t, r(32), 6);
            take(comp, 63, t, r(40), 6);
            take(comp, 45, t, r(48), 6);
            take(comp, 69, t, r(56), 6);
            take(comp, 57, t, r(64), 6);
            take(comp, 81, t, r(72), 6);
            take(comp, 27, t, r(80), 12);
            take(comp, 2, t, r(92), 8);
            DbBytes force = zeros(18);
            take(force, 0, t, r(100), 10);
            take(force, 13, t, r(110), 5);
            force[10] = t.u8(r(120));
            force[12] = t.u8(r(121));
            force[11] = t.u8(r(122));
            db.row(PartTable::TireCompound, id, comp);
            db.row(PartTable::TireForceVol, id, force);
            put64(tire, 8 + 8 * i, sim::part_id(PartTable::TireCompound, id));
            put64(tire, 32 + 8 * i, sim::part_id(PartTable::TireForceVol, id));
            ++id;
        }
        // Byte 58 (front) or 56 (rear) is the rim kind: 0, an ordinary rim.
        if (side == 0) part(sim::place::front_tire, PartTable::FrontTire, tire);
        else part(sim::place::rear_tire, PartTable::RearTire, tire);
    }

    DbBytes racing = zeros(30);
    put16(racing, 0, 1000);
    racing[23] = 100;
    racing[12] = t.u8(at::racing_12);
    take(racing, 2, t, at::track_front, 4);
    triple(racing, 13, t.u8(at::downforce_front));
    triple(racing, 16, t.u8(at::downforce_rear));
    take(racing, 19, t, at::track_offset_front, 4);
    take(racing, 24, t, at::racing_24, 4);
    racing[28] = t.u8(at::racing_28);
    part(sim::place::racing_modify, PartTable::RacingModify, racing);

    // The turbine: the turbo car's torque scales (from 1000 and 100), its byte 9 and stages.
    DbBytes turbo = zeros(20);
    put16(turbo, 4, static_cast<std::uint16_t>(t.u16(at::torque_scale_top) / 10));
    put16(turbo, 6, t.u8(at::torque_scale_base));
    turbo[9] = t.u8(at::turbo_9);
    const std::uint32_t stages[6] = {at::turbo_set_307, at::turbo_set_308, at::turbo_set_309,
                                     at::turbo_set_310, at::turbo_set_311, at::turbo_set_312};
    for (std::uint32_t k = 0; k < 6; ++k) turbo[10 + k] = t.u8(stages[k]);
    part(sim::place::turbine_kit, PartTable::TurbineKit, turbo);

    // The stability aid's four switches and levels, and the traction aid.
    DbBytes ascc = zeros(25);
    const std::uint8_t flags = t.u8(at::asm_flags);
    ascc[3] = flags & 3, ascc[9] = (flags >> 2) & 3, ascc[14] = (flags >> 4) & 3, ascc[20] = (flags >> 6) & 3;
    level(ascc, 4, 5, t.u8(at::asm_level_1));
    ascc[8] = t.u8(at::ascc_8);
    level(ascc, 10, 11, t.u8(at::asm_level_2));
    level(ascc, 15, 16, t.u8(at::asm_level_3));
    ascc[19] = t.u8(at::ascc_19);
    level(ascc, 21, 22, t.u8(at::asm_level_4));
    part(sim::place::ascc, PartTable::Ascc, ascc);
    DbBytes tcs = zeros(10);
    tcs[5] = t.u8(at::tcs_on);
    take(tcs, 3, t, at::tcs_3, 2);
    level(tcs, 6, 7, t.u8(at::tcs_level));
    part(sim::place::tcsc, PartTable::Tcsc, tcs);

    // A clutch that keeps the inertia and friction terms and carries the turbo car's shift
    // clutch torque (its byte 7, kgf m).
    DbBytes clutch = zeros(8);
    for (std::size_t k = 3; k < 7; ++k) clutch[k] = 100;
    clutch[7] = t.u8(at::clutch_7);
    part(sim::place::clutch, PartTable::Clutch, clutch);
    return e;
}

void list_driving_stock(PartDb& db, const std::string& label, std::uint32_t car_id, std::uint32_t list_id,
                        unsigned torque_times) {
    // The car's rows once a database: the first listing writes them at ids 600 on.
    static constexpr std::uint32_t kFirst = 600;
    bool written = false;
    for (const PartDb::Entry& row : db.rows())
        if (row.table == "BRAKE" && row.id == kFirst) written = true;
    sim::Equipment car;
    if (written) {
        PartDb scratch;
        car = driving_db_car(scratch, kFirst, torque_times);
    } else {
        car = driving_db_car(db, kFirst, torque_times);
    }
    list_stock(db, label, car_id, list_id, car);
}

std::map<std::uint32_t, std::uint8_t> driving_disc_program_bytes() {
    auto bytes = driving_program_bytes();
    const auto row = four_wheel_layout_row();
    for (std::uint32_t k = 0; k < row.size(); ++k) bytes[sim::rules::wheel_layout_row(0) + k] = row[k];
    return bytes;
}

} // namespace kelv::test

