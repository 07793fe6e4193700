/*
 * Turns a player's pad or wheel state into the RaceInput of one read. read_player picks the path:
 * a wheel or the console layout is first turned into a GamePort, which read_port interprets
 * through the player's key setup, while the modern layout maps buttons directly. Nearly all
 * driving actions end in press for digital keys or move for analog travel, which share the frame
 * and its analog bits. Later writes replace earlier ones, so the order of buttons, axes and
 * triggers decides which input wins. Full travel is 32767 on the way in and 4096 in the frame,
 * where positive steering is left.
 */
#include "game/input/race_input.h"

#include "engine/base/saturate.h"
#include "game/input/input_hooks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace kelv::input {

namespace {

using torv::PadAxis;
using torv::PadButton;
using torv::PadState;

// Bit numbers in button_bits by key index, in the order of the setup's button keys. Pad keys use
// bits 16 to 31 and wheel keys bits from 32 up, so one port can hold both. The wheel tables
// overlap and are read one at a time.
constexpr std::array<std::uint8_t, 16> kPadBits = {23, 21, 20, 22, 28, 29, 30, 31, 26, 27, 24, 25, 17, 18, 19, 16};
constexpr std::array<std::uint8_t, 6> kCougarBits = {42, 43, 40, 41, 58, 59};
constexpr std::array<std::uint8_t, 16> kJaguarBits = {39, 37, 36, 38, 44, 45, 46, 47, 42, 43, 40, 41, 58, 59, 35, 32};
constexpr std::array<std::uint8_t, 18> kCheetahBits = {39, 37, 36, 38, 44, 45, 46, 47, 40,
                                                       41, 33, 34, 58, 59, 35, 32, 60, 61};

// GamePort order of the sticks.
constexpr std::size_t kRX = 0, kRY = 1, kLX = 2, kLY = 3;

// Pad axis keys LX ... RYL: index into sticks (below 4) or into halves (4 and up, minus 4).
constexpr std::array<std::uint8_t, 12> kAxisElement = {kLX, kLY, kRX, kRY, 4 + 4, 4 + 5, 4 + 6, 4 + 7,
                                                       4 + 0, 4 + 1, 4 + 2, 4 + 3};

constexpr std::size_t kPadKeyLeft = 0, kPadKeyRight = 1, kPadKeyUp = 2, kPadKeyDown = 3;
constexpr std::size_t kPadKeyL2 = 10, kPadKeyR2 = 11;

// Rounds down for negative values too, where plain division would round towards zero: -12 gives
// -2, not -1.
int floor_div8(int w) { return w >= 0 ? w / 8 : -((-w + 7) / 8); }

// Bit 0 stands for no key, which is what button_bit returns for an unknown one. The range test
// also keeps the shift below the 64-bit width.
bool bit_set(std::uint64_t bits, int bit) { return bit > 0 && bit < 64 && (bits >> bit & 1u) != 0; }

std::uint64_t bit_of(int bit) { return bit > 0 && bit < 64 ? std::uint64_t{1} << bit : 0; }

// A fine value as read: not finite counts as centred.
float fine_of(const PadState& pad, PadAxis axis) {
    const float f = pad.axis_fine(axis);
    if (!std::isfinite(f)) return 0.0f;
    return std::clamp(f, -1.0f, 1.0f);
}

void take_stick(GamePort& port, std::size_t slot, const PadState& pad, PadAxis axis) {
    const float f = pad.axis_fine(axis);
    if (std::isfinite(f)) {
        port.sticks[slot] = pad.axes[static_cast<std::size_t>(axis)];
        port.fine[slot] = f;
    } else {
        port.sticks[slot] = 128;
        port.fine[slot] = 0.0f;
    }
}

std::uint8_t pressure(const PadState& pad, PadButton b) { return pad.pressure[static_cast<std::size_t>(b)]; }

int full_scale(float x) { return torv::saturate_round<int>(static_cast<double>(x) * 32767.0); }

void set_bit(std::uint8_t& set, int bit, bool on) {
    if (on) set = static_cast<std::uint8_t>(set | (1u << bit));
    else set = static_cast<std::uint8_t>(set & ~(1u << bit));
}

// Scales a travel of 0..32767 to 0..4096, rounding to nearest: 32767 gives 4096 and 4 gives 1.
// Callers drop values below 4, so the amount they store is at least 1.
std::uint16_t amount(int value) { return static_cast<std::uint16_t>(std::min((value + 4) / 8, 4096)); }

// Raises the bits of the keys set to special, so that held nitrous is read like a key press. It
// has to run before read_port and does nothing when no key has that action.
void press_special_keys(GamePort& port, const PortConfig& setup, Device device) {
    const DeviceConfig& config = setup[device];
    for (std::size_t i = 0; i < config.buttons.size(); ++i) {
        if (config.buttons[i] != static_cast<std::int8_t>(ButtonAction::special)) continue;
        port.button_bits |= bit_of(button_bit(device, i));
    }
}

std::int8_t action_at(const std::vector<std::int8_t>& actions, std::size_t i) {
    return i < actions.size() ? actions[i] : std::int8_t{-1};
}

// The pad setup's buttons, axes and analog triggers on a pad port.
void read_pad_setup(RaceInput& input, const GamePort& port, const DeviceConfig& pad, Mode mode) {
    std::array<ButtonAction, 16> actions{};
    for (std::size_t i = 0; i < actions.size(); ++i) {
        actions[i] = static_cast<ButtonAction>(action_at(pad.buttons, i));
        if (mode == Mode::no_dpad && i < 4) actions[i] = ButtonAction::none;
    }
    const auto down = [&](std::size_t key) { return bit_set(port.button_bits, button_bit(Device::pad, key)); };
    if (down(kPadKeyLeft) || down(kPadKeyRight)) {
        if (down(kPadKeyLeft)) press(input, actions[kPadKeyLeft]);
        if (down(kPadKeyRight)) press(input, actions[kPadKeyRight]);
    } else {
        if (down(kPadKeyUp)) press(input, actions[kPadKeyUp]);
        if (down(kPadKeyDown)) press(input, actions[kPadKeyDown]);
    }
    for (std::size_t key = 4; key < actions.size(); ++key) {
        if (down(key)) press(input, actions[key]);
    }

    for (std::size_t key = 0; key < kAxisElement.size(); ++key) {
        const auto action = static_cast<AxisAction>(action_at(pad.axes, key));
        const std::uint8_t e = kAxisElement[key];
        const int element = (e < 4 ? port.sticks[e] : port.halves[e - 4u]) & 0xFF;
        if (action != AxisAction::steer) {
            move(input, kSourceStick, action, travel_value(element));
            continue;
        }
        // Steering from a button wins over the axes, and the first axis key off centre wins over
        // later ones. lsteer and rsteer together cancel to 0 and leave the steering to the axes.
        if (input.frame.steer != 0) continue;
        int v = signed_value(element);
        if (e < 4 && !std::isnan(port.fine[e])) {
            const float f = port.fine[e];
            v = std::isfinite(f) ? full_scale(std::clamp(f, -1.0f, 1.0f)) : 0;
        }
        const int w = v >= 0 ? v + 4 : v - 4;
        if (w >= 0 && w <= 7) continue;
        // Right is positive on the stick but negative in the frame, hence the sign flip: v = 16384
        // gives -2048. The clamp trims v = -32768, where the division gives -4097.
        input.frame.steer = static_cast<std::int16_t>(-std::clamp(floor_div8(w), -4096, 4096));
        input.frame.steer_source = kSourceStick;
        set_bit(input.frame.analog, 0, true);
    }

    // Refines a digital press: the button loop has stored 1 with the analog bit clear, and this
    // replaces it with the measured travel and sets the bit. A pull of 128/255 makes a = 16448 and
    // stores 2056. When a is below 4, the value already stored stays.
    const auto trigger = [&](std::size_t key, float travel) {
        if (!down(key) || !std::isfinite(travel)) return;
        const ButtonAction action = actions[key];
        int bit = -1;
        std::uint16_t* target = nullptr;
        switch (action) {
        case ButtonAction::accel: bit = 1, target = &input.frame.accel; break;
        case ButtonAction::brake: bit = 2, target = &input.frame.brake; break;
        case ButtonAction::reverse_gear: bit = 3, target = &input.frame.reverse; break;
        case ButtonAction::side_brake: bit = 4, target = &input.frame.side_brake; break;
        default: return;
        }
        const int a = full_scale(std::clamp(travel, 0.0f, 1.0f));
        if (a < 4) return;
        *target = amount(a);
        set_bit(input.frame.analog, bit, true);
    };
    trigger(kPadKeyL2, port.l2_analog);
    trigger(kPadKeyR2, port.r2_analog);
}

void read_wheel_setup(RaceInput& input, const GamePort& port, const PortConfig& setup, Mode mode) {
    const auto device = static_cast<Device>(port.wheel_kind);
    const DeviceConfig& config = setup[device];
    const std::uint8_t source = device == Device::cheetah ? kSourceWheel900 : kSourceWheel200;
    // no_dpad skips the first four keys of JAGUAR and CHEETAH. COUGAR's table does not begin with
    // those direction keys, so it is read from the start.
    const std::size_t first = mode == Mode::no_dpad && device != Device::cougar ? 4 : 0;
    const std::size_t keys = button_names(device).size();
    for (std::size_t key = first; key < keys; ++key) {
        if (bit_set(port.button_bits, button_bit(device, key))) {
            press(input, static_cast<ButtonAction>(action_at(config.buttons, key)));
        }
    }
    // wheel_value runs from -8192 to 8191 with right positive; times -4 makes left positive and
    // fits the scale of move, so -8192 ends as a steer of 4096. When this axis is set to steer it
    // replaces button steering even at 0, because move has no centre gap for wheels.
    move(input, source, static_cast<AxisAction>(action_at(config.axes, 0)), port.wheel_value * -4);
    move(input, source, static_cast<AxisAction>(action_at(config.axes, 1)), travel_value(port.accel_pedal & 0xFF));
    move(input, source, static_cast<AxisAction>(action_at(config.axes, 2)), travel_value(port.brake_pedal & 0xFF));
}

std::optional<float> parse_number(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return static_cast<float>(value);
}

} // namespace

// Splits each stick byte into two travels away from the centre: 0 gives 127 and 0, 255 gives 0 and
// 127, while 127 and 128 give 0 on both sides. The sticks have to be set before the call.
void GamePort::make_halves() {
    for (std::size_t i = 0; i < sticks.size(); ++i) {
        const int v = sticks[i];
        halves[2 * i] = static_cast<std::int16_t>(std::max(127 - v, 0));
        halves[2 * i + 1] = static_cast<std::int16_t>(std::max(v - 128, 0));
    }
}

int button_bit(Device device, std::size_t key) {
    switch (device) {
    case Device::pad: return key < kPadBits.size() ? kPadBits[key] : 0;
    case Device::cougar: return key < kCougarBits.size() ? kCougarBits[key] : 0;
    case Device::jaguar: return key < kJaguarBits.size() ? kJaguarBits[key] : 0;
    case Device::cheetah: return key < kCheetahBits.size() ? kCheetahBits[key] : 0;
    }
    return 0;
}

// Spreads a byte over the signed 16-bit range with 128 at zero: 0 gives -32768, 127 gives -256 and
// 254 gives 32508. 255 has its own case because the formula would stop at 32766.
int signed_value(int byte) {
    if (byte <= 127) return byte * 256 - 32768;
    if (byte == 255) return 32767;
    return byte * 258 - 33024;
}

int travel_value(int byte) { return (byte * 32767 + 127) / 255; }

// x spans the rotation of the player's wheel and is rescaled to the range native to the kind. With
// a rotation of 900 and a native 200, x = 0.1 gives 3686 and full lock comes at about x = 0.22.
// With 900 on both sides x = 1 makes 8192, which the clamp brings to 8191.
std::int16_t wheel_axis(std::uint8_t kind, float x, float rotation) {
    const double native = kind == static_cast<std::uint8_t>(Device::cheetah) ? 900.0 : 200.0;
    const double v = static_cast<double>(x) * static_cast<double>(rotation) / native * 8192.0;
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int16_t>(std::clamp(torv::saturate_round<int>(v), -8192, 8191));
}

// The digital writer of the frame. A pressed pedal is stored as 1 with its analog bit clear, which
// tells it from an analog amount of 1. The analog bits are 0 steer, 1 accel, 2 brake, 3 reverse
// and 4 side brake. none and unknown actions reach the default and change nothing.
void press(RaceInput& input, ButtonAction action) {
    sim::rules::PadFrame& f = input.frame;
    switch (action) {
    case ButtonAction::lsteer:
    case ButtonAction::rsteer:
        set_bit(f.analog, 0, false);
        f.steer_source = 0;
        // A port read by both a pad and a wheel setup may add to a full lock: keep the range.
        f.steer = static_cast<std::int16_t>(std::clamp(f.steer + (action == ButtonAction::lsteer ? 2 : -2), -4096, 4096));
        break;
    case ButtonAction::shift_down: f.shift = static_cast<std::int8_t>(f.shift - 1); break;
    case ButtonAction::shift_up: f.shift = static_cast<std::int8_t>(f.shift + 1); break;
    case ButtonAction::accel: f.accel = 1, set_bit(f.analog, 1, false); break;
    case ButtonAction::brake: f.brake = 1, set_bit(f.analog, 2, false); break;
    case ButtonAction::side_brake: f.side_brake = 1, set_bit(f.analog, 4, false); break;
    case ButtonAction::reverse_gear: f.reverse = 1, set_bit(f.analog, 3, false); break;
    case ButtonAction::special: f.special = 1; break;
    case ButtonAction::play_view: input.views |= kViewPlay; break;
    case ButtonAction::back_view: input.views |= kViewBack; break;
    case ButtonAction::front_view: input.views |= kViewFront; break;
    case ButtonAction::rear_view: input.views |= kViewRear; break;
    case ButtonAction::left_view: input.views |= kViewLeft; break;
    case ButtonAction::right_view: input.views |= kViewRight; break;
    case ButtonAction::licence_best_line: input.extras |= kExtraBestLine; break;
    case ButtonAction::ghost: input.extras |= kExtraGhost; break;
    case ButtonAction::pause: input.commands |= kCommandPause; break;
    default: break;
    }
}

void move(RaceInput& input, std::uint8_t source, AxisAction action, int value) {
    sim::rules::PadFrame& f = input.frame;
    switch (action) {
    case AxisAction::steer: {
        const int w = value >= 0 ? value + 4 : value - 4;
        int s = std::clamp(floor_div8(w), -4096, 4096);
        if (source == kSourceStick) {
            // Stick values 0 to 3 write nothing, so a centred stick does not wipe steering already
            // stored.
            if (w >= 0 && w <= 7) return;
            s = -s;
        }
        f.steer = static_cast<std::int16_t>(s);
        f.steer_source = source;
        set_bit(f.analog, 0, true);
        return;
    }
    case AxisAction::shift_down:
        // The threshold falls between the bytes 127 and 128, whose travels are 16319 and 16448.
        // Shifts add up within one read, so one down and one up cancel.
        if (value >= 16384) f.shift = static_cast<std::int8_t>(f.shift - 1);
        return;
    case AxisAction::shift_up:
        if (value >= 16384) f.shift = static_cast<std::int8_t>(f.shift + 1);
        return;
    case AxisAction::accel:
    case AxisAction::brake:
    case AxisAction::side_brake:
    case AxisAction::reverse_gear: {
        // Smaller travels would round to 0; returning here lets a pedal at rest leave a button's
        // value and its analog bit alone.
        if (value < 4) return;
        const std::uint16_t a = amount(value);
        if (action == AxisAction::accel) f.accel = a, set_bit(f.analog, 1, true);
        else if (action == AxisAction::brake) f.brake = a, set_bit(f.analog, 2, true);
        else if (action == AxisAction::side_brake) f.side_brake = a, set_bit(f.analog, 4, true);
        else f.reverse = a, set_bit(f.analog, 3, true);
        return;
    }
    default: return;
    }
}

// LX comes from the race pad, everything else from the menu pad. The buttons move up by 16 to
// match the pad's bit table. A trigger's travel stays NaN unless it is pressed, which
// read_pad_setup takes as no reading. make_halves follows the sticks it is computed from.
GamePort pad_port(const PadState& menu, const PadState& race) {
    GamePort port;
    port.pad_kind = 4;
    port.l2_analog = NAN;
    port.r2_analog = NAN;
    port.button_bits = static_cast<std::uint64_t>(menu.buttons) << 16;
    take_stick(port, kLX, race, PadAxis::LX);
    take_stick(port, kLY, menu, PadAxis::LY);
    take_stick(port, kRX, menu, PadAxis::RX);
    take_stick(port, kRY, menu, PadAxis::RY);
    port.make_halves();
    if (menu.is_down(PadButton::L2)) port.l2_analog = static_cast<float>(pressure(menu, PadButton::L2)) / 255.0f;
    if (menu.is_down(PadButton::R2)) port.r2_analog = static_cast<float>(pressure(menu, PadButton::R2)) / 255.0f;
    return port;
}

// Cross and Square serve as pedals through their pressure and set no button bits. The sticks rest
// at 128, and their NaN fine values mark that just the bytes count.
GamePort wheel_port(const PadState& menu, const PadState& race, const WheelSettings& wheel) {
    GamePort port;
    port.sticks = {128, 128, 128, 128};
    port.fine = {NAN, NAN, NAN, NAN};
    port.l2_analog = NAN;
    port.r2_analog = NAN;
    port.wheel_kind = static_cast<std::uint8_t>(wheel.kind);
    port.wheel_value = wheel_axis(port.wheel_kind, fine_of(race, PadAxis::LX), wheel.rotation);
    port.accel_pedal = race.is_down(PadButton::Cross) ? pressure(race, PadButton::Cross) : 0;
    port.brake_pedal = race.is_down(PadButton::Square) ? pressure(race, PadButton::Square) : 0;
    const bool cheetah = wheel.kind == Device::cheetah;
    const std::pair<PadButton, int> bits[] = {
        {PadButton::Up, 36},       {PadButton::Right, 37},       {PadButton::Down, 38},
        {PadButton::Left, 39},     {PadButton::Triangle, 44},    {PadButton::Circle, 45},
        {PadButton::L3, 33},       {PadButton::R3, 34},          {PadButton::Start, 35},
        {PadButton::L1, 58},       {PadButton::R1, 59},          {PadButton::R2, cheetah ? 60 : 41},
        {PadButton::L2, cheetah ? 61 : 40},
    };
    for (const auto& [button, bit] : bits) {
        if (race.is_down(button)) port.button_bits |= bit_of(bit);
    }
    if (menu.is_down(PadButton::Select)) port.button_bits |= bit_of(32);
    return port;
}

// A fixed layout that needs no key setup. The d-pad is pressed first, and the stick steers just
// when that leaves steer at 0.
RaceInput modern_input(const PadState& menu, const PadState& race) {
    RaceInput input;
    if (race.is_down(PadButton::Left)) press(input, ButtonAction::lsteer);
    if (race.is_down(PadButton::Right)) press(input, ButtonAction::rsteer);
    if (input.frame.steer == 0) move(input, kSourceStick, AxisAction::steer, full_scale(fine_of(race, PadAxis::LX)));
    if (race.is_down(PadButton::Cross)) move(input, kSourceStick, AxisAction::accel, pressure(race, PadButton::Cross) * 32767 / 255);
    if (race.is_down(PadButton::Square)) move(input, kSourceStick, AxisAction::brake, pressure(race, PadButton::Square) * 32767 / 255);
    if (race.is_down(PadButton::Circle)) press(input, ButtonAction::side_brake);
    if (race.is_down(PadButton::Triangle)) {
        const int p = pressure(race, PadButton::Triangle);
        // Full pressure counts as a digital press, stored as 1 with the analog bit clear. Anything
        // less is an amount: 128 gives 2056.
        if (p == 255) press(input, ButtonAction::reverse_gear);
        else move(input, kSourceStick, AxisAction::reverse_gear, p * 32767 / 255);
    }
    if (race.is_down(PadButton::R2)) press(input, ButtonAction::shift_up);
    if (race.is_down(PadButton::L2)) press(input, ButtonAction::shift_down);
    if (race.is_down(PadButton::R1)) press(input, ButtonAction::play_view);
    if (race.is_down(PadButton::L1)) press(input, ButtonAction::back_view);
    if (race.is_down(PadButton::Up)) press(input, ButtonAction::ghost);
    // R1 on the menu pad means special just while the race pad has neither R1 nor R2 down, so that
    // it does not fire beside play_view or an upshift.
    const bool menu_r1 = menu.is_down(PadButton::R1) && !race.is_down(PadButton::R1) && !race.is_down(PadButton::R2);
    if (menu_r1 || race.is_down(PadButton::Down) || menu.is_down(PadButton::L3)) press(input, ButtonAction::special);
    if (menu.is_down(PadButton::Select)) press(input, ButtonAction::play_view);
    if (race.is_down(PadButton::Start)) press(input, ButtonAction::pause);
    input.left_x = fine_of(race, PadAxis::LX);
    input.left_y = -fine_of(race, PadAxis::LY);
    input.right_x = fine_of(race, PadAxis::RX);
    input.right_y = -fine_of(race, PadAxis::RY);
    return input;
}

RaceInput read_port(const GamePort& port, const PortConfig& setup, Mode mode) {
    RaceInput input;
    // Both 127 and 128 count as centre, so the range is symmetric: 0 gives -1 and 255 gives 1.
    const auto unit = [](int v) {
        v &= 0xFF;
        return v < 128 ? static_cast<float>(v - 127) / 127.0f : static_cast<float>(v - 128) / 127.0f;
    };
    input.left_x = unit(port.sticks[kLX]);
    input.left_y = -unit(port.sticks[kLY]);
    input.right_x = unit(port.sticks[kRX]);
    input.right_y = -unit(port.sticks[kRY]);
    if (mode == Mode::sticks_only) return input;
    if (port.pad_kind != 0) read_pad_setup(input, port, setup[Device::pad], mode);
    if (port.wheel_kind >= 1 && port.wheel_kind <= 3) read_wheel_setup(input, port, setup, mode);
    return input;
}

// A steering wheel takes priority, then the console layout, then the modern one. Nitrous joins the
// first two as pressed special keys before the port is read, and the modern one as a direct press,
// since that path has no key bits.
RaceInput read_player(const torv::InputManager& input, int player, const PortConfig& port,
                      const WheelSettings& wheel, Mode mode) {
    const PadState& menu = input.menu_pad(player);
    const PadState& race = input.race_pad(player);
    const bool nitrous = nitrous_held(input, player);
    if (input.wheel_steering(player)) {
        GamePort g = wheel_port(menu, race, wheel);
        if (nitrous) press_special_keys(g, port, wheel.kind == Device::jaguar ? Device::jaguar : Device::cheetah);
        return read_port(g, port, mode);
    }
    if (console_layout(input, player, port)) {
        GamePort g = pad_port(menu, race);
        if (nitrous) press_special_keys(g, port, Device::pad);
        return read_port(g, port, mode);
    }
    if (mode == Mode::sticks_only) return RaceInput{};
    RaceInput r = modern_input(menu, race);
    if (nitrous) press(r, ButtonAction::special);
    // A clear analog bit 0 means that any steering came from Left or Right, which are off in this
    // mode. Stick steering has the bit set and stays.
    if (mode == Mode::no_dpad && (r.frame.analog & 1u) == 0) r.frame.steer = 0;
    return r;
}

// A missing or unknown kind gives CHEETAH. The rotation stays 900 when it is missing, not a number
// or not above 0; otherwise it is limited, so 50 becomes 90 and 2000 becomes 1440.
WheelSettings WheelSettings::load(const torv::IniDocument& doc) {
    WheelSettings s;
    const std::optional<std::string> kind = doc.get("wheel", "kind");
    s.kind = kind && (*kind == "driving_force" || *kind == "vx_force") ? Device::jaguar : Device::cheetah;
    s.rotation = 900.0f;
    if (const std::optional<std::string> text = doc.get("wheel", "rotation")) {
        const std::optional<float> value = parse_number(*text);
        if (value && *value > 0.0f) s.rotation = std::clamp(*value, 90.0f, 1440.0f);
    }
    return s;
}

// vx_force is not written back: it loads as JAGUAR, which is saved as driving_force and loads as
// the same kind. The rotation is stored as a whole number, so 540.6 comes back as 541.
void WheelSettings::save(torv::IniDocument& doc) const {
    doc.set("wheel", "kind", kind == Device::jaguar ? "driving_force" : "driving_force_pro");
    const float r = std::isfinite(rotation) ? rotation : 900.0f;
    doc.set("wheel", "rotation", std::to_string(torv::saturate_round<int>(r)));
}

} // namespace kelv::input
