/*
 * Holds the key assignments of one port's four devices and converts them between vectors, a
 * fixed-size byte block and lowercase hex text. The name tables drive everything: a key's position
 * in its table is its slot in the config vector and its byte in the device's part of the block.
 * port_text goes through write, and port_from_text goes through read, so both forms share one
 * layout. Lookups and edits go by key name, and edits bring the vectors to the device's lengths
 * before storing.
 */
#include "game/input/port_config.h"

#include <algorithm>
#include <cstring>

namespace kelv::input {

// The position of a name is the numeric value of its AxisAction, so the order must follow the
// enum. Stored blocks hold these numbers too, so moving an entry changes what existing blocks
// mean.
const std::array<std::string_view, 7> kAxisActions = {
    "ANALOG_STEER", "ANALOG_SHIFTDOWN", "ANALOG_SHIFTUP", "ANALOG_ACCEL",
    "ANALOG_BRAKE", "ANALOG_SIDEBRAKE", "ANALOG_REVERSEGEAR",
};

// Indexed by ButtonAction value, under the same ordering rule as the axis actions.
const std::array<std::string_view, 18> kButtonActions = {
    "BUTTON_LSTEER", "BUTTON_RSTEER", "BUTTON_SHIFTDOWN", "BUTTON_SHIFTUP", "BUTTON_ACCEL",
    "BUTTON_BRAKE", "BUTTON_SIDEBRAKE", "BUTTON_REVERSEGEAR", "BUTTON_SPECIAL", "BUTTON_PLAYVIEW",
    "BUTTON_BACKVIEW", "BUTTON_FRONTVIEW", "BUTTON_REARVIEW", "BUTTON_LEFTVIEW", "BUTTON_RIGHTVIEW",
    "BUTTON_LICENCE_BEST_LINE", "BUTTON_GHOST", "BUTTON_PAUSE",
};

// Order is storage order: LX is axis slot 0 and RYL is slot 11. The default tables below are
// matched to these names by position alone.
const std::array<std::string_view, 12> kPadAxes = {
    "LX", "LY", "RX", "RY", "LXF", "LXL", "LYF", "LYL", "RXF", "RXL", "RYF", "RYL",
};
const std::array<std::string_view, 3> kWheelAxes = {"STEER", "ACCEL", "BRAKE"};
const std::array<std::string_view, 16> kPadButtons = {
    "LEFT", "RIGHT", "UP", "DOWN", "TRIANGLE", "CIRCLE", "CROSS", "SQUARE",
    "L1", "R1", "L2", "R2", "L3", "R3", "START", "SELECT",
};
const std::array<std::string_view, 6> kCougarButtons = {"X", "Y", "A", "B", "L", "R"};
const std::array<std::string_view, 16> kJaguarButtons = {
    "LEFT", "RIGHT", "UP", "DOWN", "TRIANGLE", "CIRCLE", "CROSS", "SQUARE",
    "L1", "R1", "L2", "R2", "L", "R", "START", "SELECT",
};
// The order differs from the other devices: L2 to R3 come before L1 and R1. SHIFTUP and SHIFTDOWN
// must stay at 16 and 17, which set_preset writes by number.
const std::array<std::string_view, 18> kCheetahButtons = {
    "LEFT", "RIGHT", "UP", "DOWN", "TRIANGLE", "CIRCLE", "CROSS", "SQUARE", "L2",
    "R2", "L3", "R3", "L1", "R1", "START", "SELECT", "SHIFTUP", "SHIFTDOWN",
};
const std::array<std::string_view, 3> kCheetahFeedback = {"ON", "POWER", "POWER_ASSIST"};
const std::array<std::string_view, 1> kOn = {"ON"};

// Each device's preset, keys and feedback end before the next device's part begins.
static_assert(kDeviceBlockOffsets[0] + 1 + 12 + 16 + 1 <= kDeviceBlockOffsets[1]);
// The terms are the preset byte, axis slots, button slots and feedback slots, here 11 bytes. They
// are literals, so a change in a name table's length must be repeated here.
static_assert(kDeviceBlockOffsets[1] + 1 + 3 + 6 + 1 <= kDeviceBlockOffsets[2]);
static_assert(kDeviceBlockOffsets[2] + 1 + 3 + 16 + 1 <= kDeviceBlockOffsets[3]);
static_assert(kDeviceBlockOffsets[3] + 1 + 3 + 18 + 3 <= kPortBlockSize);

namespace {

using A = AxisAction;
using B = ButtonAction;

// Actions are stored as signed bytes; -1 in the tables below leaves a key without an action.
constexpr std::int8_t a(A action) { return static_cast<std::int8_t>(action); }
constexpr std::int8_t b(B action) { return static_cast<std::int8_t>(action); }

// Steering sits on LX, acceleration on RYF (slot 10) and braking on RYL (slot 11).
constexpr std::array<std::int8_t, 12> kPadAxisDefaults = {
    a(A::steer), -1, -1, -1, -1, -1, -1, -1, -1, -1, a(A::accel), a(A::brake),
};
constexpr std::array<std::int8_t, 3> kWheelAxisDefaults = {a(A::steer), a(A::accel), a(A::brake)};

constexpr std::array<std::int8_t, 16> kPadButtonDefaults = {
    b(B::lsteer), b(B::rsteer), b(B::ghost), -1, b(B::reverse_gear), b(B::side_brake), b(B::accel), b(B::brake),
    b(B::back_view), b(B::special), b(B::shift_down), b(B::shift_up), -1, b(B::licence_best_line), b(B::pause),
    b(B::play_view),
};
constexpr std::array<std::int8_t, 6> kCougarButtonDefaults = {
    b(B::back_view), b(B::special), b(B::pause), b(B::reverse_gear), b(B::shift_down), b(B::shift_up),
};
// Both shift actions appear twice: L2 and L shift down, R2 and R shift up.
constexpr std::array<std::int8_t, 16> kJaguarButtonDefaults = {
    b(B::left_view), b(B::right_view), b(B::ghost), b(B::rear_view), b(B::reverse_gear), b(B::side_brake), -1, -1,
    b(B::back_view), b(B::special), b(B::shift_down), b(B::shift_up), b(B::shift_down), b(B::shift_up), b(B::pause),
    b(B::play_view),
};
// The last two, the shifter keys, follow the preset.
constexpr std::array<std::int8_t, 18> kCheetahButtonDefaults = {
    b(B::left_view), b(B::right_view), b(B::ghost), b(B::rear_view), b(B::reverse_gear), b(B::side_brake), -1, -1,
    b(B::back_view), b(B::special), -1, b(B::licence_best_line), b(B::shift_down), b(B::shift_up), b(B::pause),
    b(B::play_view), b(B::shift_up), b(B::shift_down),
};

template <std::size_t N>
std::vector<std::int8_t> to_vector(const std::array<std::int8_t, N>& values) {
    return {values.begin(), values.end()};
}

std::span<const std::int8_t> default_buttons(Device device) {
    switch (device) {
    case Device::pad: return kPadButtonDefaults;
    case Device::cougar: return kCougarButtonDefaults;
    case Device::jaguar: return kJaguarButtonDefaults;
    default: return kCheetahButtonDefaults;
    }
}

// Lengths a block gives each device; the vectors are brought to these before reading.
std::size_t feedback_count(Device device) { return feedback_names(device).size(); }

// Brings the vectors to the device's slot counts: extra values are cut off, existing ones stay,
// and new slots get no action or feedback 0. Callers may then index by name position or copy by
// vector size.
void fit(DeviceConfig& config, Device device) {
    config.axes.resize(axis_names(device).size(), -1);
    config.buttons.resize(button_names(device).size(), -1);
    config.feedback.resize(feedback_count(device), 0);
}

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
    std::array<std::array<char, 2>, 256> t{};
    // Byte 0x2F gives the pair "2f": the high four bits pick the first character.
    for (std::size_t b = 0; b < t.size(); ++b) t[b] = {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
    return t;
}();

// The value of each lowercase hex digit, 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> kHexValues = [] {
    std::array<std::uint8_t, 256> t{};
    // Valid digits are at most 0x0F, so a set upper half marks an invalid byte. port_from_text
    // relies on this to test a whole text at once. Uppercase A to F stay invalid.
    t.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    return t;
}();

template <typename T>
std::vector<std::string> keys_in(std::span<const std::string_view> names, const std::vector<T>& values,
                                 std::int8_t action) {
    std::vector<std::string> keys;
    // Stops at the shorter of the two lists, so a vector of another length is never read past its
    // end.
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (static_cast<std::int8_t>(values[i]) == action) keys.emplace_back(names[i]);
    }
    return keys;
}

} // namespace

// Exact, case-sensitive match; -1 when the name is absent, which callers test before indexing.
int name_index(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
}

std::string_view axis_action_name(AxisAction action) {
    const auto v = static_cast<int>(action);
    // The range check matters because stored bytes are cast to actions unchecked; -1 or a number
    // past the table gives an empty name.
    return v >= 0 && v < static_cast<int>(kAxisActions.size()) ? kAxisActions[static_cast<std::size_t>(v)]
                                                               : std::string_view{};
}

std::string_view button_action_name(ButtonAction action) {
    const auto v = static_cast<int>(action);
    return v >= 0 && v < static_cast<int>(kButtonActions.size()) ? kButtonActions[static_cast<std::size_t>(v)]
                                                                 : std::string_view{};
}

AxisAction axis_action(std::string_view name) {
    // An unknown name becomes the action with value -1, the same number an unassigned slot holds.
    return static_cast<AxisAction>(name_index(kAxisActions, name));
}

ButtonAction button_action(std::string_view name) {
    return static_cast<ButtonAction>(name_index(kButtonActions, name));
}

// Five pad names share index 0. An unknown name gives -1, so test the result before using it as a
// device.
int device_index(std::string_view name) {
    if (name == "DUALSHOCK 2" || name == "CONTROLLER" || name == "JOYSTICK" || name == "SINGLESHOCK" ||
        name == "DUALSHOCK")
        return 0;
    if (name == "COUGAR") return 1;
    if (name == "JAGUAR") return 2;
    if (name == "CHEETAH") return 3;
    return -1;
}

std::span<const std::string_view> axis_names(Device device) {
    if (device == Device::pad) return kPadAxes;
    return kWheelAxes;
}

std::span<const std::string_view> button_names(Device device) {
    switch (device) {
    case Device::pad: return kPadButtons;
    case Device::cougar: return kCougarButtons;
    case Device::jaguar: return kJaguarButtons;
    default: return kCheetahButtons;
    }
}

std::span<const std::string_view> feedback_names(Device device) {
    if (device == Device::cheetah) return kCheetahFeedback;
    return kOn;
}

// Replaces all axis and button assignments but leaves feedback alone. The preset number is stored
// for each device, yet only the Cheetah has keys that depend on it.
void set_preset(DeviceConfig& config, Device device, int preset) {
    // Presets 0 and 1 are both stored as 1, because 0 is the mark set_axis and set_button leave
    // after a single-key edit.
    config.preset = preset == 0 || preset == 1 ? std::uint8_t{1} : static_cast<std::uint8_t>(preset);
    if (device == Device::pad) config.axes = to_vector(kPadAxisDefaults);
    else config.axes = to_vector(kWheelAxisDefaults);
    const std::span<const std::int8_t> buttons = default_buttons(device);
    config.buttons.assign(buttons.begin(), buttons.end());
    if (device != Device::cheetah) return;
    std::int8_t up = b(B::shift_up), down = b(B::shift_down);
    // Preset 2 swaps the shifter's directions. Preset 3 makes SHIFTUP the side brake and SHIFTDOWN
    // the reverse gear; other numbers keep the table's assignment.
    if (config.preset == 2) {
        up = b(B::shift_down);
        down = b(B::shift_up);
    } else if (config.preset == 3) {
        up = b(B::side_brake);
        down = b(B::reverse_gear);
    }
    config.buttons[16] = up;
    config.buttons[17] = down;
}

DeviceConfig default_config(Device device) {
    DeviceConfig config;
    set_preset(config, device, 0);
    // Every feedback slot starts at 1, so the Cheetah gets ON, POWER and POWER_ASSIST all at 1.
    config.feedback.assign(feedback_count(device), 1);
    return config;
}

// Compares assignments, not the preset number or feedback. A key changed and then set back counts
// as unchanged although its preset is 0, while a Cheetah on preset 2 counts as changed. Vectors of
// a different length also count as changed.
bool keys_changed(const DeviceConfig& config, Device device) {
    // The tables hold the keys of preset 1; comparing with them spares building a setup,
    // since the race input asks every frame.
    const std::span<const std::int8_t> axes =
        device == Device::pad ? std::span<const std::int8_t>(kPadAxisDefaults) : kWheelAxisDefaults;
    const std::span<const std::int8_t> buttons = default_buttons(device);
    return !std::equal(config.axes.begin(), config.axes.end(), axes.begin(), axes.end()) ||
           !std::equal(config.buttons.begin(), config.buttons.end(), buttons.begin(), buttons.end());
}

PortConfig::PortConfig() {
    for (std::size_t i = 0; i < kDeviceCount; ++i) devices[i] = default_config(static_cast<Device>(i));
}

void PortConfig::read(std::span<const std::uint8_t, kPortBlockSize> block) {
    for (std::size_t i = 0; i < kDeviceCount; ++i) {
        DeviceConfig& d = devices[i];
        // Must come before the copies: the vector sizes below decide both how many bytes are read
        // and where the next field starts.
        fit(d, static_cast<Device>(i));
        std::size_t at = kDeviceBlockOffsets[i];
        // For the pad, the preset is at offset 0 of its part, axes at 1 to 12, buttons at 13 to 28
        // and feedback at 29.
        d.preset = block[at++];
        std::memcpy(d.axes.data(), &block[at], d.axes.size());
        at += d.axes.size();
        std::memcpy(d.buttons.data(), &block[at], d.buttons.size());
        at += d.buttons.size();
        std::memcpy(d.feedback.data(), &block[at], d.feedback.size());
    }
}

void PortConfig::write(std::span<std::uint8_t, kPortBlockSize> block) const {
    // Clears the bytes between device parts, which nothing below writes, so equal setups produce
    // equal blocks whatever the buffer held before.
    std::memset(block.data(), 0, block.size());
    for (std::size_t i = 0; i < kDeviceCount; ++i) {
        const auto device = static_cast<Device>(i);
        const DeviceConfig& d = devices[i];
        std::size_t at = kDeviceBlockOffsets[i];
        block[at++] = d.preset;
        // A vector changed to another length writes its slots only, never the next device's.
        const auto put = [&](const void* values, std::size_t count, std::size_t slots, std::uint8_t fill) {
            // A Cougar vector of 4 buttons writes 4 bytes and then two fill bytes; one of 9 writes
            // its first 6. Either way `at` moves by 6, keeping feedback in its place.
            const std::size_t n = std::min(count, slots);
            std::memcpy(&block[at], values, n);
            std::memset(&block[at + n], fill, slots - n);
            at += slots;
        };
        // 0xFF reads back as -1, so missing axis and button slots return as unassigned, matching
        // what fit puts there. Feedback is unsigned and is filled with 0 instead.
        put(d.axes.data(), d.axes.size(), axis_names(device).size(), 0xFF);
        put(d.buttons.data(), d.buttons.size(), button_names(device).size(), 0xFF);
        put(d.feedback.data(), d.feedback.size(), feedback_count(device), 0);
    }
}

std::array<std::uint8_t, kPortBlockSize> PortConfig::block() const {
    std::array<std::uint8_t, kPortBlockSize> out{};
    write(out);
    return out;
}

std::string port_text(const PortConfig& port) {
    const std::array<std::uint8_t, kPortBlockSize> block = port.block();
    std::array<char, kPortTextSize> text;
    // Byte i fills characters 2i and 2i + 1, the positions port_from_text reads back.
    for (std::size_t i = 0; i < block.size(); ++i) std::memcpy(&text[2 * i], kHexPairs[block[i]].data(), 2);
    return std::string(text.data(), text.size());
}

PortConfig port_from_text(std::string_view text) {
    // Copying the built defaults is cheaper than building them again for every text.
    static const PortConfig kDefaults;
    PortConfig port = kDefaults;
    // A text of the wrong length yields the defaults, as does one with a bad digit below; a text
    // is taken whole or not at all.
    if (text.size() != kPortTextSize) return port;
    std::array<std::uint8_t, kPortBlockSize> block{};
    unsigned bad = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const std::uint8_t high = kHexValues[static_cast<unsigned char>(text[2 * i])];
        const std::uint8_t low = kHexValues[static_cast<unsigned char>(text[2 * i + 1])];
        // Collects the upper halves of all lookups, so one test after the loop covers the whole
        // text. "2f" gives 0x02 and 0x0F and leaves the upper half clear; a "G" gives 0xFF and
        // sets it.
        bad |= high | low;
        block[i] = static_cast<std::uint8_t>(high << 4 | (low & 0x0F));
    }
    // Tested before `port` is touched, so a rejected text cannot leave a partly filled setup.
    if (bad & 0xF0) return port;
    port.read(block);
    return port;
}

bool get_option(const PortConfig& port, std::string_view name) {
    if (name == "VIBRATION") return get_feedback(port[Device::pad], Device::pad, "ON") != 0;
    if (name == "WHEEL FEEDBACK") {
        // One wheel with feedback on is enough for true, whereas set_option writes all three.
        // Switching the option off therefore clears each wheel, and an unknown option name reads
        // as false.
        for (Device d : {Device::cougar, Device::jaguar, Device::cheetah}) {
            if (get_feedback(port[d], d, "ON") != 0) return true;
        }
    }
    return false;
}

void set_option(PortConfig& port, std::string_view name, bool on) {
    const int value = on ? 1 : 0;
    if (name == "VIBRATION") {
        set_feedback(port[Device::pad], Device::pad, "ON", value);
    } else if (name == "WHEEL FEEDBACK") {
        // Only the ON slot changes; the Cheetah's POWER and POWER_ASSIST keep their values.
        for (Device d : {Device::cougar, Device::jaguar, Device::cheetah}) set_feedback(port[d], d, "ON", value);
    }
}

int get_feedback(const DeviceConfig& config, Device device, std::string_view name) {
    const int i = name_index(feedback_names(device), name);
    // The vectors can be shorter than the name table, so the index is checked against the actual
    // size; a missing slot reads as 0.
    if (i < 0 || static_cast<std::size_t>(i) >= config.feedback.size()) return 0;
    return config.feedback[static_cast<std::size_t>(i)];
}

void set_feedback(DeviceConfig& config, Device device, std::string_view name, int value) {
    const int i = name_index(feedback_names(device), name);
    if (i < 0) return;
    // Grows a short vector first, so the index found in the name table is valid for the write.
    fit(config, device);
    config.feedback[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
}

AxisAction get_axis(const DeviceConfig& config, Device device, std::string_view key) {
    const int i = name_index(axis_names(device), key);
    // An unknown key and a slot the vector lacks both read as no action.
    if (i < 0 || static_cast<std::size_t>(i) >= config.axes.size()) return AxisAction::none;
    return static_cast<AxisAction>(config.axes[static_cast<std::size_t>(i)]);
}

ButtonAction get_button(const DeviceConfig& config, Device device, std::string_view key) {
    const int i = name_index(button_names(device), key);
    if (i < 0 || static_cast<std::size_t>(i) >= config.buttons.size()) return ButtonAction::none;
    return static_cast<ButtonAction>(config.buttons[static_cast<std::size_t>(i)]);
}

void set_axis(DeviceConfig& config, Device device, std::string_view key, AxisAction action) {
    const int i = name_index(axis_names(device), key);
    if (i < 0) return;
    fit(config, device);
    config.axes[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(action);
    // Marks the setup as edited by hand, even if the key already had this action. An unknown key
    // returns earlier and leaves the preset number alone.
    config.preset = 0;
}

void set_button(DeviceConfig& config, Device device, std::string_view key, ButtonAction action) {
    const int i = name_index(button_names(device), key);
    if (i < 0) return;
    fit(config, device);
    config.buttons[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(action);
    // Same mark as in set_axis; set_preset replaces it with a preset number again.
    config.preset = 0;
}

// Returns the key names in table order, or an empty list when no key has the action.
std::vector<std::string> keys_with(const DeviceConfig& config, Device device, AxisAction action) {
    return keys_in(axis_names(device), config.axes, static_cast<std::int8_t>(action));
}

std::vector<std::string> keys_with(const DeviceConfig& config, Device device, ButtonAction action) {
    // One action may sit on several keys: shift_down on a default Jaguar gives L2, then L.
    return keys_in(button_names(device), config.buttons, static_cast<std::int8_t>(action));
}

} // namespace kelv::input
