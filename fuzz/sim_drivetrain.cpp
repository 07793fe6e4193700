// The drivetrain's tables and steps, the driveline step, the engine speed and the gear steps,
// and the engine over program tables and car records of any
// content (records arrive from replays, peers and mod cars): nothing may read or write outside
// a record, a layout or the tables (the sanitizers watch), and every loop ends.
// Input (fuzz/support/rules_input.h): the flags byte and program window; the car record; nine
// condition limits and a flag byte; then steps to the end, each a throttle word, two speed
// half-words and a gear byte.

#include "fuzz/support/rules_input.h"
#include "game/sim/rules/driveline.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"

#include <array>
#include <memory>

using namespace kelv;
namespace rules = kelv::sim::rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RulesInput in(data, size);
    const sim::Program program = in.program();
    const rules::DriveTables tables = rules::drive_tables(program);
    const rules::DriveTables bytes = rules::drive_tables_bytes(program);
    (void)bytes;

    auto record = std::make_unique<sim::Record>();
    in.record(*record);
    std::array<torv::ee::F, 9> limits;
    for (auto& c : limits) c = in.f();
    const bool flag = (in.byte() & 1) != 0;

    auto& car = record->car;
    auto& drive = record->extra.drive;
    const rules::WheelLayout& layout = record->layout;
    for (int step = 0; step < 256 && in.left() > 0; ++step) {
        const torv::ee::F throttle = in.f();
        const auto s0 = static_cast<std::int16_t>(in.byte() | in.byte() << 8);
        const auto s1 = static_cast<std::int16_t>(in.byte() | in.byte() << 8);
        const int gear = in.byte();
        (void)rules::driven_axle_speed(car, drive.d);
        (void)rules::wheel_side_speed(car, drive.d);
        rules::brakes_and_clutch(car, drive, layout);
        rules::wheel_torques(car, drive, layout);
        rules::vectoring(car, drive, layout);
        rules::axle_step(car, drive, layout, tables);
        rules::wheel_speeds(car, drive, layout);
        rules::engine_speed(car, drive, layout, (gear & 1) != 0 ? &tables : nullptr);
        rules::gear_step(car, drive, layout, record->extra.tire, tables);
        (void)rules::shift_auto(car, drive, layout, record->extra.tire, tables, (gear & 2) != 0);
        (void)rules::gear_for_speed(car, drive, throttle);
        rules::engine_torques(car, drive, limits, flag);
        (void)rules::condition_factor(car, limits, flag);
        (void)rules::engine_torque(car, drive, throttle);
        (void)rules::engine_output_torque(car, drive, throttle);
        (void)rules::boost_capped(drive.e, s0, s1);
        (void)rules::turbo_boost(drive.e, s0, gear);
        (void)rules::up_shift_rpm(car, drive);
        (void)rules::down_shift_rpm(car, drive, gear - 128);
        car.rpm = s1;
    }
    return 0;
}
