#pragma once

// The two electric drives of the fourth game's car model, in console floats in the console's
// order of operations. The power-split hybrid (driveline kind 3): its four tables from the
// program, the engine's power-to-speed table, the clutch request and the gearbox step that
// sets the engine speed, spins the generator, charges the battery and burns fuel. The
// electric motors (drive layout 7): their 27 figures, the energy store and the front and rear
// motors' drive.
//
// Outside bytes: any program, car, state or table is safe. Table counts above 12 are kept as
// read and every read and lookup stops at the 12 points held; a count below 1 reads nothing
// and looks up +0. Divisions by zero (rpm 0, a zero rim speed, front power or total) take the
// console's signed largest value; the holds to the torque limits bound what follows. `charge`
// is held to 0..1 every step; the store stays within 0..capacity while the energies passed to
// `motor_charge` and `motor_draw` are not negative (true for positive step times, motor figures
// from bytes and engine torques that are not negative).
//
// Threads: plain functions on the caller's records and callables; any thread.

#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

inline constexpr std::array<std::uint32_t, 4> kHybridTablesAt{0x620BA8, 0x620BF8, 0x620C80, 0x620C90};
inline constexpr std::array<std::uint32_t, 4> kForelapHybridTablesAt{0x504560, 0x5045B0, 0x504638, 0x504648};
inline constexpr std::uint32_t kMotorTablesAt = 0x62045A;
inline constexpr std::size_t kMotorTableBytes = 27;

// The driveline bytes the hybrid reads: `d.x247` is its motor kind (3, 2, else 1) and
// `d.driven_axle` bit 0 the axle whose speed turns the motor.

// The hybrid drive's view of one car for one step. `burnt` may be null (no fuel is counted).
struct HybridCar {
    std::uint8_t kind{};      // motor kind: 3, 2, else 1
    std::uint8_t axle{};      // bit 0: the axle whose speed drives the motor
    F gear_ratio;             // between that axle and the motor
    std::function<F(F)> engine_torque_at;       // engine torque at an engine throttle 0..1
    std::function<F(F)> engine_speed_for_power; // engine speed (rad/s) giving a power (kW)
    F* burnt = nullptr;       // burnt fuel is added here
    std::uint8_t per_hour{};  // 1: the fuel tables give fuel an hour
    std::function<void()> on_burn; // called after each fuel update when set
};

// One table at a console address: a signed 16-bit count, two bytes not read, the addresses
// of the x and of the y values; at most 12 points, none for a count below 1.
Table<kHybridPoints> read_table(const Program& program, std::uint32_t address);
// The full edition's four tables, or those at four other addresses.
HybridTables hybrid_tables(const Program& program);
HybridTables hybrid_tables(const Program& program, const std::array<std::uint32_t, 4>& addresses);

// Engine power (kW) to engine speed from the torque curve: a curve count c below 12 gives
// c + 1 points starting at (0, 0), else 12; fewer than 2 points leave the points zero.
Table<kHybridPoints> hybrid_engine_speeds(const Table<24>& curve);
// The drive motor's full torque for a motor kind at a motor speed (rad/s).
F motor_torque(std::uint8_t kind, F speed);

// The battery's step: charge + (((balance x 1000) / volts) x dt) / 23400, volts 500 for motor
// kind 3 else 274, held to 0..1 (a zero sum gives +0).
F battery_charge(F charge, F balance, std::uint8_t kind, F dt);

// Sets `clutch_req`: 0 while held or for driver kind 8; with the clutch engaged 1.0 unless
// braking above 0.1 at a standstill; else 0 while braking at 0.1 or more.
void hybrid_clutch_request(torv::sim::exact::Car& car);

// The hybrid gearbox step; returns the driving torque and writes `omega`, the state and the
// fuel. The second form builds the step's HybridCar from the DriveExtra.
F hybrid_box(torv::sim::exact::Car& car, const HybridCar& hybrid_car, HybridState& state, const HybridTables& tables,
             std::uint16_t idle_rpm);
F hybrid_box(torv::sim::exact::Car& car, DriveExtra& extra, HybridState& state, const HybridTables& tables,
             std::uint16_t idle_rpm);

// The 27 motor bytes decoded, or read at kMotorTablesAt.
MotorTables motor_tables(std::span<const std::uint8_t, kMotorTableBytes> bytes);
MotorTables motor_tables(const Program& program);

// The energy store of the motor view (kW s).
F motor_store(const HybridState& state);
// Adds energy up to `capacity`; returns the energy taken. Moves the flow counter.
F motor_charge(HybridState& state, const MotorTables& tables, F energy);
// Takes energy, at most what the store holds; returns the energy given. Moves the counter.
F motor_draw(HybridState& state, const MotorTables& tables, F energy);
// The fill level between `low_mark` (0) and `high_mark` (1.0).
F motor_level(const HybridState& state, const MotorTables& tables);

// The motors' demand: -1 none, 0 full, above 0 assistance beyond full.
F motor_demand(const torv::sim::exact::Car& car, const HybridState& state, const MotorTables& tables);
// The engine's throttle while the motors help: throttle / the engine's share, at most 1.0.
F motor_engine_throttle(const torv::sim::exact::Car& car, const MotorTables& tables);
// The lateral acceleration the steering asks for, held to the front tyres' grip.
F motor_wanted_lateral(const torv::sim::exact::Car& car, const TireExtra& tire, const WheelLayout& layout);
// The rear motor's torque; regenerates from the rear brakes and charges or draws the store.
F rear_motor(torv::sim::exact::Car& car, HybridState& state, const MotorTables& tables);
// With the clutch open: raises `throttle` to charge the store and returns the engine torque
// left; a store at 0.99999994 of capacity or more returns the plain engine torque.
F idle_charge(torv::sim::exact::Car& car, DriveExtra& extra, const MotorTables& tables);
// Adds the front motors' torques to wheels 0 and 1 `t.torque` and writes `clutch_torque`.
void front_motors(torv::sim::exact::Car& car, DriveExtra& extra, const TireExtra& tire, const WheelLayout& layout,
                  const MotorTables& tables);

} // namespace kelv::sim::rules
