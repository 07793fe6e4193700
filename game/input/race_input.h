#pragma once

// A player's console driving controls for one race frame. The input manager has already
// evaluated the player's devices into a menu pad and a race pad; read_player reads them by
// one of three roads: a wheel port read through the wheel's setup in the port, a pad port
// read through the port's pad setup (the console layout), or the modern layout's fixed
// mapping of the race pad. Fine values and trigger travel that are not finite count as
// centred or released. Main thread only; everything but read_player is pure.

#include "engine/base/ini.h"
#include "engine/input/input_manager.h"
#include "engine/input/pad_state.h"
#include "game/input/port_config.h"
#include "game/sim/rules/pad_frame.h"

#include <array>
#include <cstdint>

namespace kelv::input {

// The section "wheel" of config.ini.
struct WheelSettings {
    Device kind = Device::cheetah; // jaguar (200° native) or cheetah (900° native)
    float rotation = 900.0f;       // degrees the player turns, 90..1440

    static WheelSettings load(const torv::IniDocument& doc);
    void save(torv::IniDocument& doc) const;
};

enum class Mode : std::uint8_t {
    full = 0,
    sticks_only = 1, // console roads fill the sticks only; the modern road gives nothing
    no_dpad = 2,     // the directional keys do nothing; the modern road drops digital steering
};

// The emulated console controller port of one frame.
struct GamePort {
    std::uint8_t pad_kind = 0;  // 4 for a pad port
    std::uint8_t wheel_kind = 0; // the wheel's Device for a wheel port
    std::array<std::int16_t, 4> sticks{}; // RX, RY, LX, LY: 0..255, 128 centre
    std::array<std::int16_t, 8> halves{}; // per stick: low half, high half (0..127)
    std::int16_t wheel_value = 0;         // -8192..8191
    std::uint16_t accel_pedal = 0;        // low byte read
    std::uint16_t brake_pedal = 0;
    std::uint64_t button_bits = 0;
    std::array<float, 4> fine{}; // RX, RY, LX, LY, -1..1; NaN when absent
    float l2_analog = 0.0f;      // 0..1; NaN when absent
    float r2_analog = 0.0f;

    void make_halves();
};

struct RaceInput {
    sim::rules::PadFrame frame;
    std::uint32_t views = 0;
    std::uint32_t commands = 0;
    std::uint32_t extras = 0;
    float left_x = 0.0f; // -1..1, x to the right, y up
    float left_y = 0.0f;
    float right_x = 0.0f;
    float right_y = 0.0f;

    bool operator==(const RaceInput&) const = default;
};

inline constexpr std::uint32_t kViewBack = 0x1;
inline constexpr std::uint32_t kViewPlay = 0x2;
inline constexpr std::uint32_t kViewLeft = 0x4000;
inline constexpr std::uint32_t kViewRight = 0x8000;
inline constexpr std::uint32_t kViewFront = 0x10000;
inline constexpr std::uint32_t kViewRear = 0x20000;
inline constexpr std::uint32_t kCommandPause = 0x40;
inline constexpr std::uint32_t kExtraBestLine = 0x1;
inline constexpr std::uint32_t kExtraGhost = 0x2;

// Steering sources of the frame.
inline constexpr std::uint8_t kSourceStick = 2;
inline constexpr std::uint8_t kSourceWheel200 = 4;
inline constexpr std::uint8_t kSourceWheel900 = 6;

RaceInput read_player(const torv::InputManager& input, int player, const PortConfig& port,
                      const WheelSettings& wheel, Mode mode);

GamePort pad_port(const torv::PadState& menu, const torv::PadState& race);
GamePort wheel_port(const torv::PadState& menu, const torv::PadState& race, const WheelSettings& wheel);
RaceInput modern_input(const torv::PadState& menu, const torv::PadState& race);
RaceInput read_port(const GamePort& port, const PortConfig& setup, Mode mode);

void press(RaceInput& input, ButtonAction action);
// Values -32768..32767 for steering, 0..32767 otherwise.
void move(RaceInput& input, std::uint8_t source, AxisAction action, int value);

// The bit of button_bits for a button key; 0 beyond the device's keys.
int button_bit(Device device, std::size_t key);
int signed_value(int byte);
int travel_value(int byte);
std::int16_t wheel_axis(std::uint8_t kind, float x, float rotation);

} // namespace kelv::input
