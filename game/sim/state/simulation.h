#pragma once

// A running race simulation as the race side sees it: one CarInput per car and step in, one
// CarState per car out. Plain records; the simulation owns its states and hands them out
// read-only until its next step.
//
// Threads: a simulation is used by one thread at a time.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace kelv::race {

// One car's controls for one step.
struct CarInput {
    float steer = 0;    // -1 to 1; opposite in sign to the pad frame's steering
    float throttle = 0; // 0 to 1
    float brake = 0;    // 0 to 1
    std::uint8_t aux = 0;
    std::uint8_t shift_up = 0;
    std::uint8_t shift_down = 0;
    std::uint8_t reverse = 0;
    // The car's steering angle in radians to set directly; the quiet NaN means none.
    float steer_angle = std::numeric_limits<float>::quiet_NaN();
    std::uint8_t computer = 0;      // bit 0: a computer drives this car
    std::uint8_t shift_lockout = 0; // nonzero: written into the car's shift lockout
    // A recorded 32-byte pad frame in place of the first seven fields; null for none.
    const std::uint8_t* pad_bytes = nullptr;
    std::uint8_t control = 2; // the control kind while a computer drives
};

// One car's presented state after a step, in the presentation frame: metres, x and z
// horizontal, y up; a console vector (a, b, c) with z up is presented as (a, c, -b). Angles
// are radians. A default record is the identity pose at the origin in gear 1 with every
// wheel on the ground.
struct CarState {
    using V3 = std::array<float, 3>;
    // Front pair first, then rear; side 0 first within a pair.
    struct Wheel {
        V3 position{};
        float steer = 0;
        float spin_angle = 0; // 0 to 2 pi
        float spin_rate = 0;  // radians a second
        float travel = 0;
        float slip = 0; // 0 to 1
        float tyre_value = 0;
        float wheel_value = 0;
        float brake_heat = 0; // 0 to 1; the brake disc glows with its square
        std::uint8_t contact = 1;
        std::uint8_t surface_flags = 0;
        std::uint8_t surface = 0;
        float height_offset = 0; // the body's height correction leaves it out
        float sound_level = 0; // the tyre's rolling or skid sound level
    };

    V3 position{};
    V3 side{1, 0, 0};
    V3 up{0, 1, 0};
    V3 forward{0, 0, 1};
    V3 velocity{};
    float speed = 0; // m/s
    float engine_rpm = 0;
    std::int32_t gear = 1; // -1 for the car record's gear 0
    std::uint8_t clutch_engaged = 1;
    float throttle = 0;
    float brake = 0;
    float steering = 0; // share of the full lock
    std::uint8_t braking = 0; // the brake lamp: the tail lamps and the lit body
    std::uint8_t no_gear = 0; // the reverse lamp
    std::array<Wheel, 4> wheels{};
    float distance = 0; // metres along the lap from the start line
    std::int32_t crossings = 0;
    // The session's per-car road memory.
    float road_level = 0;
    std::uint8_t road_kind = 0;
    std::int32_t road_index = -1;
    std::array<std::uint8_t, 8> road_extra{};
    std::uint8_t landed = 0; // a wheel touched down this step: the race sound's bump
    std::uint8_t layout_wheels = 0;
    float ride_height = 0;
    std::uint8_t extra_flag = 0;
    float extra_a = 0;
    float extra_b = 0;
    std::uint8_t extra_on = 0;
    float extra_c = 0;
    float lateral_accel = 0;
    float heave_accel = 0;
    std::uint8_t computer_driven = 0;
    std::uint8_t flags = 0; // bit 0: the position is used as given (photo film states)
    // This step's collision: 0 none, 1 a wall, 2 another car, with its strength.
    std::uint8_t contact_kind = 0;
    float contact_force = 0;
};

class Simulation {
public:
    virtual ~Simulation();
    // One step of `seconds` with the cars' inputs; cars past the span take the default input.
    virtual void step(std::span<const CarInput> inputs, float seconds) = 0;
    // One state a car, valid until the next step.
    virtual std::span<const CarState> cars() const = 0;
    // Lets a car held at the start go; the base holds none and does nothing.
    virtual void release_start(int car);
};

} // namespace kelv::race
