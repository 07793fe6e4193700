#pragma once

// The rule tables of the fourth game's car model, read once from the program tables and then
// passed read-only to the parameter conversion and to every car step. Members keep the order
// of the rule tables; `wear` and `bump` stay zero until the session fills them, and the race
// world sets `class_grip` before the race starts.
//
// Threads: a plain value; read from any thread once built.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/table_readers.h"
#include "game/sim/convert.h"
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

namespace kelv::sim {
struct Record;
}

namespace kelv::sim::rules {

using torv::ee::F;

// The electric motor's tables: the 27 program bytes at 0x62045A and the stored-charge figure
// float(byte 7) x (2 x float(byte 0) + float(byte 1)), which the record build and the start take.
struct MotorTables {
    F capacity;
    std::array<std::uint8_t, 27> bytes{};
};

// The hybrid drive's tables; their reader comes with the hybrid drive.
struct HybridTables {};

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

// Every table read through Program::b in a fixed order; members whose readers are not built
// yet stay zero. A program without the tables reads zero bytes. The statics are not read.
// Never fails.
Tables tables(const Program& program, const torv::sim::exact::Statics& statics);

// Finishes a converted record for the step: the steering curves b, c and a into the input
// part, its class flag (1 when the Spec's byte 528 is above 149), then the speed part's
// parameters.
void step_params(const Spec& spec, Record& record);

// Each zero byte becomes 20.
std::array<std::int8_t, 4> single_race_class_grip(std::array<std::int8_t, 4> grip);

} // namespace kelv::sim::rules
