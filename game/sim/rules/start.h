#pragma once

// The race start of a car of the full model: its identity and control bytes, its pose on the
// road with its wheels grounded, the standing state, new tyres and fuel, and a moving start
// with a matching gear and engine speed; then, during the race, the start holds and their
// release, and the lift of a held car in place of the attitude step.
//
// Start kinds: 0 and 8 put the car's front on the start point; 2, 3, 4 and 8 are rolling
// (held until released), 3 and 8 with a start-hold timer of 180 and 300 steps; 4 never moves
// off; 6 and 7 hold the car for 120 steps; any other value none of these.
//
// Extra members by their start names: `pit_answer` the pit tyres, `aid.penalty_steps` the
// penalty timer, `release_steps` the start-hold timer, `force_fade_steps` the release delay,
// `input.steer_kind` the input part's mode byte, `setup_bytes`, `setup_word`,
// `setup_word_b` and `setup_flag` the start block's five bytes, two words and fuel-start byte
// (its other bytes in `start`), `body.x1077` the speed part's kind, `chassis.aero_term` and
// `near.level2` the two speed-part levels, `near.speed_part_state` its two states,
// `chassis.mass_with_fuel` and `body.body_mass_with_fuel` the two mass figures,
// `body.front_weight` and `body.x1060` the body's front share and front level, `input.line_point`
// and `input.line_cell` the road point and cell; the phase part's bytes as moods.h names them
// (`wheels_out` the off-course and pit-lane wheel counts). Drive part: `d.kind` the
// driveline kind byte, `d.gears` the gear count, `d.unequal` and `d.driven_axle` its second and
// fourth bytes, `d.launch_rpm` the minimum engine speed, `d.ratio` the ratios by gear,
// `e.idle`, `e.rev_limit`, `e.turbo_peak` and `e.boost_max` the engine's figures.
//
// Outside bytes: any car, extra, layout or arguments are safe; at most four wheels are visited
// and every table index is bounded.
//
// Threads: plain functions on the caller's records and callables.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/body.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/wear.h"
#include "game/sim/record/wheel_layout.h"

#include <cstdint>
#include <functional>

namespace kelv::sim {
struct Program;
struct Extra;
} // namespace kelv::sim

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Car;
using torv::sim::exact::Ground;

inline constexpr std::uint32_t kFuelByteAt = 0x620E24;
inline constexpr std::uint32_t kSteerModeAt = 0x845BF0;
inline constexpr std::uint32_t kNoLap = 359999999;
inline constexpr std::uint16_t kKindHold = 120;
inline constexpr std::uint8_t kStartLockout = 12;
inline constexpr std::uint8_t kForceFadeSteps = 30; // the steering force's fade-in after a start

namespace start_bits {
inline constexpr std::uint32_t pi_down = 0x40490FDA;     // 3.1415925
inline constexpr std::uint32_t pi_up = 0x40490FDB;       // 3.1415927
inline constexpr std::uint32_t per_kmh = 0x3E8E38E3;     // 1 / 3.6
inline constexpr std::uint32_t turn_rate = 0x3F060A90;   // pi / 6 a second
inline constexpr std::uint32_t hold_height = 0x3EEB851D; // 0.46
inline constexpr std::uint32_t rpm_rad = 0x3DD6774E;     // 0.10471974
inline constexpr std::uint32_t two_pi = 0x40C90FDA;      // 6.2831850
inline constexpr std::uint32_t rest_level = 0x3E1D89D8;  // 0.15384614
} // namespace start_bits

// Zero for a program that is not the full edition's.
struct StartTables {
    std::uint8_t fuel_byte{};
    F motor_store;
    std::uint32_t steer_mode{};
};

struct SetupArgs {
    std::uint32_t car{};
    std::uint8_t ghost{};
    std::uint8_t setup_byte{};
    std::uint8_t driver{};
    std::uint8_t pedal_style{};
    std::int32_t start_kind{};
    F start_speed; // km/h
    std::uint8_t fuel_flag{};
    std::int32_t segment = -1;
    F x, y, z;
    F heading;
    std::uint8_t mode{};
    std::uint8_t mode2{};
};

struct PoseHooks {
    // Fills the record under (g.x, g.h, g.z) near g.seg; the surface index, 0 on a miss.
    std::function<std::uint8_t(Ground&)> road;
    std::function<bool(const Ground&)> off_course;
    // Empty: true.
    std::function<bool()> pit_lane;
    std::function<F(const Car&)> course_distance;
};

struct SetupHooks : PoseHooks {
    // Empty: true.
    std::function<bool()> start_throttle;
};

StartTables start_tables(const Program& program);
// base + spacing x (count - place - 1), wrapping.
std::int32_t rolling_start_distance(std::int32_t base, std::int32_t spacing, std::int32_t count, std::int32_t place);

void car_setup(Car& car, Extra& extra, const WheelLayout& layout, const StartTables& tables, const WearRules& wear,
               const SetupArgs& args, const SetupHooks& hooks);
void pose(Car& car, Extra& extra, const WheelLayout& layout, const StartTables& tables, const PoseHooks& hooks,
          std::int32_t segment, F x, F y, F z, F heading);
void pose_wheels(Car& car, Extra& extra, const WheelLayout& layout, const StartTables& tables);
void clear_view_lags(Car& car);
void standing_start(Car& car, Extra& extra, const WheelLayout& layout);
void start_fuel(Car& car, Extra& extra, std::uint8_t fuel_flag, const StartTables& tables);
void moving_start(Car& car, DriveExtra& drive, F speed, bool full_throttle);
bool rolling_hold(Car& car, Extra& extra);
bool release(Car& car, Extra& extra, bool force);
bool start_hold(Car& car, bool held, std::uint32_t& counter);
F hold_lift(std::uint32_t t, F lift, std::uint32_t& phase);
bool hold_lift_body(Car& car, const BodyExtra& body, F lift);
bool attitude_hold(Car& car, const BodyExtra& body, F heading);

} // namespace kelv::sim::rules
