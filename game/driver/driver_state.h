#pragma once

// A seated driver's moving posture, the gear lever's gate and shift timing, the shown rev count
// and the figure file a cockpit asks for. This form has no figure files and a posture that
// rests where reset puts it. Console-float arithmetic is torv::ee's, one operation at a time.
//
// Pure; any thread.

#include "engine/base/ee_float.h"
#include "game/driver/driver_figure.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelv::race {

// The driver figure file for a figure kind, its flag and the car's entry index; empty for none.
std::string character_driver_file(std::uint32_t kind, bool flag, std::size_t entry);

namespace posture {

// The gear lever's gate, from the row of the car's fitted transmission part.
struct GearLayout {
    std::int32_t lever_kind = 0; // 1 an H gate, 4 a sequential lever, else no lever movement
    std::int32_t first_slot = 0; // gate slot of first gear
    std::int32_t rest_slot = 0;  // gate slot of neutral and reverse
    std::int32_t gears = 0;      // forward gears; higher gears use the top gear's slot
};
// Bytes 44 (unsigned), 42 and 43 (signed) and 36 (unsigned); four zeros for a row shorter than
// 45 bytes.
GearLayout gear_layout(std::span<const std::uint8_t> row);

// Where a gear sits in the gate: `across` the column (-0.5 for slots 1 and 2, 0 for 3 and 4,
// 0.5 for 5 and 6, -1 for slots 0 and -1), `row` 1 for an odd slot, -1 for an even one. Gears
// above `gears` take the top gear's slot, gear 0 and below `rest_slot`. A sequential lever puts
// reverse and neutral up (1) and forward gears down (-1); any other lever leaves both 0.
void gate_place(const GearLayout& layout, std::int32_t gear, torv::ee::F& across, torv::ee::F& row);
// One step of the shifting hand towards the gear's slot, along the middle row between columns
// and along its column between rows, after a wait of 1/6 s on a new target; row speeds are held
// to 30 a second, column speeds to 15. True once the hand sits in the slot (wait then 0).
bool gate_hand(const GearLayout& layout, std::int32_t gear, torv::ee::F dt, torv::ee::F& across, torv::ee::F& row,
               torv::ee::F& across_speed, torv::ee::F& row_speed, torv::ee::F& wait, torv::ee::F& tilt,
               torv::ee::F& swing);

// What the race world gathers each frame to tell whether a shift is near.
struct ShiftInputs {
    std::int32_t rpm = 0; // the shown rev count, its fraction dropped
    std::int32_t top_gear = 0;
    std::int32_t gear = 0; // 0 neutral, negative reverse
    torv::ee::F throttle{};
    torv::ee::F brake{};
    std::int32_t wanted_gear = 0; // a computer-driven car's gear for its aimed speed, else 0
    std::int32_t up_rpm = 0;
    std::int32_t down_rpm = 0; // 0 in first gear and below
};
struct ShiftReach {
    bool up_soon = false;
    bool down_soon = false;
    bool skip_down = false;
    // The three flags in the low three bytes, in this order.
    std::uint32_t packed() const;
};
ShiftReach shift_reach(const ShiftInputs& s);

// The gear lever's inputs for one frame, filled by the race world.
struct GearInput {
    GearLayout layout;
    std::int32_t gear = 0;
    bool up_soon = false;
    bool down_soon = false;
    bool skip_down = false;
    bool hold_clutch = false;
};

// The engine's rev count as the driver follows it: a damped spring (stiffness 1000, damping 50).
struct ShownRpm {
    torv::ee::F shown{};
    torv::ee::F rate{};
    // shown = rpm as a console float (truncated), rate = 0.
    void start(std::int32_t rpm);
    void step(std::int32_t rpm, torv::ee::F dt);
    // shown with its fraction dropped, saturated to the 32-bit range.
    std::int32_t whole() const;
};

// What moves a seated driver in one frame: the car's place and motion, its roll, the steer
// the hands follow, the seat and an optional gaze target.
struct MotionInput {
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    std::array<float, 4> rotation{0, 0, 0, 1}; // quaternion x, y, z, w
    float roll = 0;
    float steer = 0;
    std::int32_t seat = 0;
    bool gaze_on = false;
    std::array<float, 3> gaze{};
    const GearInput* gear_input = nullptr; // the driver's gear lever inputs, or none
};

struct DriverState {
    torv::ee::F steer{};
    torv::ee::F shift{};
    torv::ee::F blend = 0x3F800000u; // 1
    std::int32_t gear = 0;
    Cockpit cockpit;
    GearLayout layout;

    void reset(const Cockpit& seat, const GearLayout& gears, std::int32_t number);
    // One frame of posture; this form keeps the figure where reset put it.
    void step(const Cockpit& seat, torv::ee::F lean, float dt, const std::array<torv::ee::F, 11>& speeds,
              const MotionInput& motion);
};

} // namespace posture
} // namespace kelv::race
