#pragma once

// A seated driver's moving posture and the figure file a cockpit asks for. This form has no
// figure files and a posture that rests where reset puts it.
//
// Pure; any thread.

#include "engine/base/ee_float.h"
#include "game/driver/driver_figure.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::race {

// The driver figure file for a figure kind, its flag and the car's entry index; empty for none.
std::string character_driver_file(std::uint32_t kind, bool flag, std::size_t entry);

namespace posture {

// Where the hand goes for each gear; empty for a car without a gear lever.
struct GearLayout {
    std::vector<std::array<float, 2>> gears;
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
