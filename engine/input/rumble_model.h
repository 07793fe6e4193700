#pragma once

// Two small driving models over the pad: RumbleModel turns one car's state of a simulation
// step into the levels of the pad's two motors; ControlMapper turns a pad into plain driving
// controls for callers that have no console controller setup. Plain values, no SDL; an
// object belongs to one thread.

#include "engine/input/input_manager.h"
#include "engine/input/pad_state.h"

#include <array>
#include <cstdint>

namespace torv::race {

// What the rumble model reads of a car, by role.
struct RumbleWheel {
    bool contact = false;
    float slip = 0.0f; // positive while braking, negative while the wheel spins
};

struct RumbleState {
    std::array<RumbleWheel, 4> wheels{};
    float speed_kmh = 0.0f;
};

struct RumbleTelemetry {
    bool valid = false;
    std::array<float, 4> second_slip{};
    int motor_level = 0; // the console's large-motor level
};

struct RumbleControls {
    float throttle = 0.0f; // 0..1
    float brake = 0.0f;    // 0..1
};

class RumbleModel {
public:
    struct Events {
        bool rough = false;  // a wheel touches a rough surface
        bool strip = false;  // the car rolls over a surface that rumbles continuously
        float impact = 0.0f; // collision strength
    };

    std::array<std::uint8_t, 2> console{}; // console-style pair: first always 0, second the motor level
    float low = 0.0f;                      // large motor, 0..1
    float high = 0.0f;                     // small motor, 0..1
    float impact_time = 0.0f;              // seconds left of the impact rumble
    float impact = 0.0f;                   // 0..1
    double clock = 0.0;

    // Everything but the clock to zero.
    void reset();
    void update(const RumbleState& state, const RumbleTelemetry* telemetry, const Events& events,
                const RumbleControls& controls, double dt);
    // Console: the console pair as it is; otherwise the two motors, each helped by the other
    // (more so on an adaptive-trigger pad).
    PadRumble rumble(bool console_style, bool dualsense) const;
};

// Simple driving controls of one pad frame.
struct DriveControls {
    float steer = 0.0f;    // -1..1, positive to the right
    float throttle = 0.0f; // 0..1
    float brake = 0.0f;    // 0..1
    bool hand_brake = false;
    int shift = 0; // +1 up, -1 down, on a new press
    bool reverse = false;

    bool operator==(const DriveControls&) const = default;
};

// The LX byte through a dead zone and a response power: -1..1, positive to the right.
float stick_to_steer(std::uint8_t lx, float dead_zone, float power);
// A pressure above the threshold as 0..1; a press with pressure 0 counts as full.
float pressure_to_pedal(bool down, std::uint8_t pressure, std::uint8_t threshold);

class ControlMapper {
public:
    float dead_zone = 0.1f;
    float power = 1.0f;
    std::uint8_t pedal_threshold = 10;

    DriveControls map(const PadState& pad);

private:
    std::uint16_t previous_ = 0;
};

} // namespace torv::race
