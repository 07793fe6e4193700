#pragma once

// A car's driver input each step: the pit menu's answer carried in the frame's mail, the B-Vex
// commands (pace, overtaking, pit request, driver switch), the nitrous button, the steering
// filter and then the pad's controls of a person's car or the session's hooks of a computer
// driver. Unknown pit kinds, command codes and controls do nothing.
//
// Threads: plain functions on the caller's records.

#include "engine/sim/exact/car.h"

#include <cstdint>

namespace kelv::sim {
struct Extra;
}

namespace kelv::sim::rules {

struct PadFrame;
struct PadTables;
struct InputHooks;
struct InputRace;
struct SteerTables;
struct WheelLayout;

// Pit flags of the car's phase block.
inline constexpr std::uint16_t kPitTyreQuestion = 1u << 2;
inline constexpr std::uint16_t kPitStayQuestion = 1u << 3;
inline constexpr std::uint16_t kPitWaiting = 1u << 4;
inline constexpr std::uint16_t kPitFrontTyres = 1u << 6;
inline constexpr std::uint16_t kPitRearTyres = 1u << 7;
inline constexpr std::uint16_t kPitStay = 1u << 8;

// The steps a car is held after a "leave now" answer with no tyres to change.
inline constexpr std::uint16_t kPitLeaveHold = 90;

// The step's entry, before the chassis, tyre and drivetrain steps; the frame is the step's copy.
void driver_input(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const PadTables& tables,
                  const SteerTables& steer, const InputRace& race, const InputHooks& hooks, PadFrame frame);

// Applies the frame's pit answer: kind 1 answers the waiting questions (tyres, stay) and
// releases the car when no flag is left; kind 2 ends a stay.
void pit_answer(torv::sim::exact::Car& car, Extra& extra, const PadFrame& frame);

// The controls of a car a person drives: the steering (lean steering for a lean layout), the
// throttle, brake and side brake pedals by pedal style with their ramps and curves, the shift
// and reverse requests and the clutch by drivetrain kind.
void pad_controls(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const PadTables& tables,
                  const SteerTables& steer, const InputRace& race, const PadFrame& frame);
// pad_controls, then the throttle and the brakes of the first min(wheel count, 4) wheels.
void pad_input(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const PadTables& tables,
               const SteerTables& steer, const InputRace& race, const PadFrame& frame);

// The clutch request of a car a person drives, by pedal style: style 3 makes the brake pedal
// the clutch pedal, style 6 opens the clutch while a shift or reverse is asked for; a held
// car (or driver kind 8) has the clutch open and nothing else changes.
void pad_clutch(torv::sim::exact::Car& car, const PadFrame& frame, std::uint8_t style);
// The one-speed car's clutch: open while braking (at a standstill once moving).
void one_speed_clutch(torv::sim::exact::Car& car);
// The one-speed car's creep while its clutch is closed: at least 0.3 throttle at a
// standstill, fading out at 15 km/h; rolling backward with no pedal asks for reverse.
void one_speed_creep(torv::sim::exact::Car& car, const PadFrame& frame);

// One B-Vex command with its argument.
void bvex_command(torv::sim::exact::Car& car, Extra& extra, const PadTables& tables, const InputHooks& hooks,
                  std::uint8_t command, std::uint8_t arg);

} // namespace kelv::sim::rules
