// The driver input over input of any content: the frame filter, the mail steps (pit answer,
// B-Vex command), a person's pad controls (steering command or lean steering, pedals, side
// brake, clutch), the whole driver input step and the fuel's burn and economy on a car, its side record, wheel layout and tables of any bytes, for a
// run of steps. Every figure stays a console float, the lock curves are read within their six
// points whatever their count and the sanitizers catch any undefined step.
// Input: the controller tables' bytes (sizeof PadTables), the steering tables' bytes
// (sizeof SteerTables), the wheel layout's 67 bytes, the InputExtra's bytes, the course
// kind, then per car word: speed, yaw_rate, lat_speed, heading, dt, inv_dt, steer_cmd,
// lock_lo, lock_hi, max_lock, dist_front, roll, ground_roll, roll_rate, tire_radius[0],
// slip_angle of tyre 0, line heading, lean_term, lean_state; four wheels of slip_dir,
// rim_speed, force_a (words) and a surface byte; the bytes x535, aid_flags, pit_phase and
// lean_class; torque_wot, torque_friction, throttle_pedal, brake_pedal, handbrake (words);
// pit_flags, hold, idle, rpm and laps (16 bits each); the bytes pedal_style, drive kind,
// driven axle, clutch, race_hold, driver_kind, gear, aid mode (car_category), control; the fuel's tank
// litres (byte), consumption, nitrous strength, capacity and content, base mass (words), fuel
// flag and margin (bytes), the engine speed and distance (words), the hybrid kind byte; then
// per step a 32-byte frame and the engine torque word until the end. The fuel never falls
// below 0 nor rises above the tank, the nitrous never below 0.
#include "engine/sim/exact/car.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/driver_input.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/steer_command.h"
#include "game/sim/rules/steering.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace kelv;
using torv::ee::F;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    auto word = [&] {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t{next()} << (8 * k);
        return F{v};
    };
    auto fill = [&](auto& record) {
        unsigned char bytes[sizeof record];
        for (auto& b : bytes) b = next();
        std::memcpy(static_cast<void*>(&record), bytes, sizeof record);
    };
    sim::rules::PadTables tables;
    fill(tables);
    sim::rules::SteerTables steer;
    fill(steer);
    auto rec = std::make_unique<sim::Record>();
    for (auto& b : rec->layout.bytes) b = next();
    fill(rec->extra.input);
    sim::rules::InputRace race;
    race.course_kind = next();

    auto& car = rec->car;
    for (F* f : {&car.speed, &car.yaw_rate, &car.lat_speed, &car.heading, &car.dt, &car.inv_dt, &car.steer_cmd,
                 &car.lock_lo, &car.lock_hi, &car.p.max_lock, &car.p.dist_front, &car.roll, &car.ground_roll,
                 &car.roll_rate, &car.p.tire_radius[0], &car.t[0].slip_angle, &race.line_heading,
                 &rec->extra.body.lean_term, &rec->extra.body.lean_state})
        *f = word();
    for (auto& w : car.w) {
        w.slip_dir = word();
        w.rim_speed = word();
        w.force_a = word();
        w.surface = next();
    }
    car.x535 = next();
    rec->extra.aid.aid_flags = next();
    rec->extra.phase.pit_phase = next();
    rec->extra.steer.lean_class = next();
    for (F* f : {&car.torque_wot, &car.torque_friction, &car.throttle_pedal, &car.brake_pedal, &car.handbrake})
        *f = word();
    auto half = [&] { return static_cast<std::uint16_t>(next() | next() << 8); };
    rec->extra.phase.pit_flags = half();
    car.hold = half();
    car.p.e.idle = half();
    car.rpm = static_cast<std::int16_t>(half());
    car.laps = static_cast<std::int16_t>(half());
    car.pedal_style = next();
    car.p.d.kind = next();
    car.p.d.driven_axle = next();
    car.clutch = next();
    car.race_hold = next();
    car.driver_kind = next();
    car.gear = next();
    rec->extra.aid.car_category = next();
    car.control = static_cast<std::int8_t>(next());
    const sim::rules::InputHooks hooks;

    // The fuel as a race start leaves it; the session's step time, the engine speed and the
    // car's consumption are never negative.
    sim::rules::FuelState& fuel = rec->extra.drive.fuel;
    fuel.tank_litres = next();
    fuel.consumption = F{word().bits & 0x7FFFFFFFu};
    fuel.nitrous_strength = word();
    fuel.nitrous_capacity = F{word().bits & 0x7FFFFFFFu};
    fuel.nitrous_left = F{word().bits & 0x7FFFFFFFu};
    fuel.base_mass = word();
    const std::uint8_t fuel_flag = next();
    const std::uint8_t margin = next();
    sim::rules::fuel_start(car, fuel, fuel_flag, margin, rec->extra.chassis.mass_with_fuel,
                           rec->extra.body.body_mass_with_fuel);
    car.dt = F{car.dt.bits & 0x7FFFFFFFu};
    car.omega = F{word().bits & 0x7FFFFFFFu};
    car.dist_total = word();
    const std::uint8_t hybrid_kind = next();
    const auto below_zero = [](F v) { return !torv::ee::is_zero(v) && (v.bits & 0x80000000u) != 0; };

    volatile std::uint32_t sink = 0;
    do {
        std::array<std::uint8_t, 32> bytes{};
        for (auto& b : bytes) b = next();
        sim::rules::PadFrame frame = sim::rules::PadFrame::from_bytes(bytes.data());
        sim::rules::steer_prefilter(car, rec->extra.input, tables, race, frame);
        // Pads filter on row 0; mode 0 leaves the frame as it came.
        const bool filtered = frame.steer_source != 6 && tables.settings[3] != 0;
        if (filtered && (frame.steer < -4096 || frame.steer > 4096)) std::abort();
        sim::rules::pit_answer(car, rec->extra, frame);
        sim::rules::bvex_command(car, rec->extra, tables, hooks, frame.mail[4], frame.mail[5]);
        sim::rules::pad_input(car, rec->extra, rec->layout, tables, steer, race, frame);
        sim::rules::driver_input(car, rec->extra, rec->layout, tables, steer, race, hooks, frame);
        sim::rules::fuel_use(car, fuel, hybrid_kind, word());
        sim::rules::fuel_economy(car, fuel, 0);
        if (below_zero(fuel.fuel) || below_zero(fuel.nitrous_left)) std::abort();
        if (torv::ee::compare(fuel.fuel, fuel.tank) > 0 && !torv::ee::is_zero(fuel.fuel)) std::abort();
        sink = sink ^ car.steer_cmd.bits ^ rec->extra.input.steer_level.bits ^ fuel.burnt.bits;
    } while (at < size);
    (void)sink;
    return 0;
}
