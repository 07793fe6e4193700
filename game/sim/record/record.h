#pragma once

// The simulation's record of one car: the exact car state, the fourth game's per-car state
// beside it and the car's wheel layout. A plain value: copying it byte for byte is a complete
// copy (the drive part's hybrid car pointer is null in every record).

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace kelv::sim {

struct Extra {
    rules::TireExtra tire;
    rules::ChassisExtra chassis;
    rules::DriveExtra drive;
    // The per-axle brake factors (front, rear) that the brake heat reads. Nothing converts
    // them and a zero factor would keep every brake cold, so each starts at 1.0.
    std::array<torv::ee::F, 2> brake_factors{0x3F800000u, 0x3F800000u};
    rules::AidExtra aid;
    rules::InputExtra input;
    rules::WearExtra wear;
    rules::BodyExtra body;
    rules::SteerExtra steer;
    rules::NearExtra near;
    rules::PhaseExtra phase;
    std::int16_t pit_wait_steps{};
    std::array<std::uint8_t, 2> pit_answer{};
    std::uint8_t start_setting{};
    std::uint8_t setup_byte{};
    std::int16_t release_steps{};
    std::uint8_t force_fade_steps{};
    std::array<std::uint8_t, 5> setup_bytes{};
    torv::ee::F setup_word;
    torv::ee::F setup_word_b;
    std::uint8_t setup_flag{};
    rules::SpeedExtra speed;
    torv::ee::F sway_input;
    rules::ViewState view;
    std::array<std::uint8_t, 2> rumble{}; // the pad rumble's output; [1] the level
    std::array<torv::ee::F, 4> tail_words{};
    std::uint8_t steer_force_byte = 128; // centred on 128
    std::array<std::uint8_t, 3> force_device_bytes{}; // the wheel device's bytes of this step
    torv::ee::F steer_force;
    rules::StartExtra start;
    // The car's two warning bytes (1 and 2 the warnings shown).
    std::array<std::uint8_t, 2> warnings{};
};

// The car's class figure, 0.01 to 1 (0 for a car no conversion reached): the hold figure the
// conversion makes from its power, torque, grip, mass and aero. The B-Vex class and skill and
// the A-Vex points all read it.
inline torv::ee::F class_figure(const Extra& extra) { return extra.drive.xfe0; }

struct Record {
    torv::sim::exact::Car car;
    Extra extra;
    rules::WheelLayout layout = rules::default_wheel_layout();
};

static_assert(std::is_trivially_copyable_v<Extra> && std::is_standard_layout_v<Extra>);
static_assert(std::is_trivially_copyable_v<Record>);

} // namespace kelv::sim
