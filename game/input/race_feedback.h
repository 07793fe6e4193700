#pragma once

// The player's car felt through the player's devices during a race: car_feel reads one car
// of the running session, RaceFeedback steps a rumble model with every simulation step and
// sends, once a displayed frame, the rumble pair and the force-feedback state through the
// input manager. A race that stops stepping falls silent after 0.1 s. Main thread only.
//
// The session is read through FeelSession, a narrow view of the values the feel needs by
// role; every console float of it converts through torv::ee::to_host. Outputs stay finite
// and within their ranges whatever the session holds (zero divisors and limits, the largest
// console magnitudes, empty wheel layouts).

#include "engine/base/ee_float.h"
#include "engine/input/input_manager.h"
#include "engine/input/rumble_model.h"
#include "game/input/port_config.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::input {

using ConsoleFloat = torv::ee::F;

// One wheel of the car record.
struct FeelWheel {
    ConsoleFloat contact;   // above 0 while the wheel touches the ground
    ConsoleFloat slip;      // W1: positive under braking, negative under spin
    ConsoleFloat side_slip;
    std::array<ConsoleFloat, 7> w{}; // W2 .. W8
    std::uint8_t surface = 0;
};

// One car of the session: its console car record, the rules' extras, its wheel layout and
// its presented collision value.
struct FeelCar {
    std::array<std::uint8_t, 2> state{};
    ConsoleFloat speed;       // metres per second
    ConsoleFloat throttle;
    ConsoleFloat brake;
    std::uint8_t pad_motor = 0;   // the record's console motor byte
    std::uint8_t steer_force = 0; // 128 is no force
    std::array<FeelWheel, 4> wheels{};
    std::uint8_t mode = 0;
    ConsoleFloat drive;           // d
    ConsoleFloat shock_divisor;
    ConsoleFloat collision;       // of the presented state

    // Rules extras.
    std::uint8_t motor_level = 0;
    std::uint8_t motor_on = 0;
    bool strip = false;
    std::uint8_t drive_kind = 0;   // which wheels are driven
    std::uint8_t drive_kind2 = 0;
    std::array<ConsoleFloat, 2> k1{}; // by axle: lowest bit of the wheel's layout byte
    std::array<ConsoleFloat, 2> k2{};
    ConsoleFloat understeer;
    ConsoleFloat load_loss;

    std::vector<std::int8_t> layout; // one signed byte per wheel
};

struct FeelContact {
    std::size_t car = 0;
    std::uint8_t kind = 0;
    ConsoleFloat impulse;
};

// Grip limits of a wheel's tyre on a surface.
struct FeelTyre {
    ConsoleFloat t1; // spin
    ConsoleFloat t2; // spin
    ConsoleFloat t3; // lock
};

class FeelSession {
public:
    virtual ~FeelSession() = default;
    virtual std::size_t car_count() const = 0;
    virtual const FeelCar& car(std::size_t index) const = 0;
    virtual std::span<const FeelContact> contacts() const = 0;
    virtual FeelTyre tyre(std::size_t car, std::size_t wheel, std::uint8_t surface) const = 0;
    // The full reading of the rules, and the console-style rumble switch.
    virtual bool rules() const = 0;
    virtual bool console_rumble() const = 0;
};

struct CarFeel {
    struct Wheel {
        bool contact = false;
        float slip = 0.0f;
        float side_slip = 0.0f;
        bool rough = false;
    };

    bool valid = false;
    float speed = 0.0f;    // m/s, not negative
    float throttle = 0.0f; // 0..1
    float brake = 0.0f;    // 0..1
    std::uint8_t motor_level = 0;
    std::uint8_t motor_on = 0;
    float torque = 0.0f; // -1..1
    std::array<Wheel, 4> wheels{};
    bool strip = false;
    float shock = 0.0f;
    float impact = 0.0f;
    float brake_lock = 0.0f; // 0..1
    float wheel_spin = 0.0f; // 0..1
    float understeer = 0.0f; // 0..1
    float load_loss = 0.0f;  // 0..1
};

CarFeel car_feel(const FeelSession& session, std::size_t car);

struct FeedbackOptions {
    bool vibration = false;
    bool wheel_feedback = false;

    // The wheel is COUGAR for kind 1, JAGUAR for 2, CHEETAH for any other.
    static FeedbackOptions from(const PortConfig& port, std::uint8_t wheel_kind);
};

class RaceFeedback {
public:
    torv::race::RumbleModel model;
    CarFeel feel;
    float hit = 0.0f;
    double since = 1e9;
    bool sent = false;

    void step(const CarFeel& feel, float dt);
    void frame(torv::InputManager& input, int player, const FeedbackOptions& options, double dt);
    void stop(torv::InputManager& input, int player);

    torv::PadRumble rumble(bool console, bool dualsense) const;
    torv::ForceFeedbackState force(const FeedbackOptions& options) const;

private:
    void silence(torv::InputManager& input, int player);
};

} // namespace kelv::input
