#pragma once

// The rule tables of the fourth game's car model, read once from the program tables and then
// passed read-only to the parameter conversion and to every car step. Members keep the order
// of the rule tables; `wear` and `bump` stay zero until the session fills them, and the race
// world sets `class_grip` before the race starts.
//
// Threads: a plain value; read from any thread once built.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "game/sim/record/spec.h"
#include "game/sim/rules/condition_table.h"
#include "game/sim/rules/aid_tables.h"
#include "game/sim/rules/body.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/feel.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/steer_force.h"
#include "game/sim/rules/steering.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/wear.h"

#include <array>
#include <cstdint>
#include <span>

namespace kelv::sim {
struct Record;
}

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Table;

// The electric motors' figures, decoded from the 27 program bytes at 0x62045A in this
// order (b0 to b26): powers in kW, torques in N m, energies in kW s. `total` below is
// float(b0) x 2.0 + float(b1); a zero `front_power` or total leaves the divisions by them at
// the console's signed largest value.
struct MotorTables {
    F front_power;        // float(b0): each front motor
    F rear_power;         // float(b1)
    F front_drive_torque; // float(b2 x 10)
    F rear_drive_torque;  // float(b3 x 10)
    F front_regen_torque; // float(b4 x 10)
    F rear_regen_torque;  // float(b5 x 10)
    F front_torque_scale; // float(b6) x 0.099999994
    F capacity;           // float(b7) x total
    F front_regen_power;  // float(b8 x 5), per front wheel
    F rear_regen_power;   // float(b9 x 5)
    F idle_rpm;           // float(b10) x 100.0: aimed at while charging with the clutch open
    F idle_slope;         // float(b11) / 100000.0: throttle per rpm below idle_rpm
    F idle_torque_share;  // float(b12) / 100.0
    F idle_power;         // float(b13): charging power with the clutch open
    F low_mark;           // (capacity x float(b14)) / 100.0: fill level 0
    F high_mark;          // (capacity x float(b15)) / 100.0: fill level 1
    F front_floor;        // float(b16) / front_power
    std::uint8_t assist_low_gear{};  // b17..b18: gears whose demand may exceed full
    std::uint8_t assist_high_gear{};
    std::uint8_t motor_off_gear{};   // b19: gears up to it get no motor demand
    F front_share;        // float(b20) / 100.0
    F drive_lat_gain;     // float(b21) / 979.99988; the gains while driving
    F drive_want_gain;    // float(b22) / 979.99988
    F drive_split_dead;   // float(b23) / 100.0: no left-right split below it
    F regen_lat_gain;     // float(b24) / 979.99988; the same while regenerating
    F regen_want_gain;    // float(b25) / 979.99988
    F regen_split_dead;   // float(b26) / 100.0
    F level_scale;        // 6000.0 / total: flow counter units per kW s
};

inline constexpr int kHybridPoints = 12;

// The hybrid drive's four point tables: 0 and 1 engine rpm to fuel rate (motor kind 1, other
// kinds), 2 and 3 road speed (m/s) to power demand in kW at full and at released pedal. The
// count is kept as the program holds it; readers and lookups use at most 12 points.
struct HybridTables {
    std::array<Table<kHybridPoints>, 4> table{};
};

// The drivetrain tables: the coupling, rate and shift bytes unpacked, and the hybrid and motor
// tables.
struct DriveTables {
    F lat_g_knee;                  // above it the lateral-g coupling loosens
    F lat_g_share;                 // the coupling share left at a lateral acceleration of 1
    std::uint8_t free_on_overrun{}; // non-zero frees the lateral-g coupling under overrun
    F cvt_rate_full;               // ratio rates of the continuously variable gearboxes
    F cvt_rate_idle;
    F cvt_rate_lower;
    F cvt_rate_raise;
    std::uint8_t shift_override{}; // how a shift request acts on the automatic
    std::uint8_t down_rpm_pedal{}; // hundreds of rpm off a downshift point above a quarter pedal
    std::uint8_t down_rpm_lift{};  // hundreds of rpm added off the pedal
    std::uint8_t down_rpm_brake{}; // hundreds of rpm added under hard braking
    HybridTables hybrid;
    MotorTables motor;
};

// The aerodynamic constants; `reference` is the air factor.
struct AeroGlobals {
    F reference;
    F drag_keep;
    F downforce_keep;
    F rise_rate;
    F fall_rate;
};

struct Tables {
    SlipBytes slip;
    RoadTables road;
    SlipForceGlobals slip_force;
    WearRules wear;
    DriveTables drive;
    torv::sim::exact::BrakeHeatConsts heat_consts; // heat gain, cool gain, cool speed, rest heat
    BodyGlobals body;
    AidTables aid;
    SteerTables steer;
    BumpTables bump;
    AeroGlobals aero;
    PadTables pad;
    SlideTables slide;
    FeelTables feel;
    ConditionTable condition;
    ForceTables force;
    std::array<std::int8_t, 4> class_grip{}; // percent per drive class; the tables start at 20
};

// Every table read through Program::b in a fixed order; `wear` and `bump` stay zero for the
// session to fill. A program without the tables reads zero bytes. The statics are not read.
// Never fails.
Tables tables(const Program& program, const torv::sim::exact::Statics& statics);

// Finishes a converted record for the step: the steering curves b, c and a into the input
// part, its class flag (1 when the Spec's byte 528 is above 149), then the speed part's
// parameters.
void step_params(const Spec& spec, Record& record);

// Each zero byte becomes 20.
std::array<std::int8_t, 4> single_race_class_grip(std::array<std::int8_t, 4> grip);

// An event's race row's grip class: its four signed bytes at 83, zero for a row under 87 bytes.
std::array<std::int8_t, 4> event_class_grip(std::span<const std::uint8_t> row);

} // namespace kelv::sim::rules
