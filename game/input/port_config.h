#pragma once

// The console game's controller setup of one controller port: for each of its four
// controller types (the analog pad and three steering wheels) which key does which driving
// action, a preset number and the feedback switches. Saves hold it as a 96-byte block, the
// menus' game state as 192 lowercase hex digits:
//
//   offset  0: pad      preset, 12 axis keys, 16 button keys, 1 feedback  (then 2 zero)
//   offset 32: COUGAR   preset,  3 axis keys,  6 button keys, 1 feedback  (then 1 zero)
//   offset 44: JAGUAR   preset,  3 axis keys, 16 button keys, 1 feedback  (then 3 zero)
//   offset 68: CHEETAH  preset,  3 axis keys, 18 button keys, 3 feedback  (then 3 zero)
//
// One byte per key holds its action (0xFF none). Bytes from outside may hold any action
// number: unknown actions name nothing and do nothing. Nothing here throws or keeps state
// beyond its arguments; every function may run on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::input {

enum class Device : std::uint8_t { pad = 0, cougar = 1, jaguar = 2, cheetah = 3 };
inline constexpr std::size_t kDeviceCount = 4;

// Analog actions of an axis key; -1 none. Values above 6 may come from a save and do nothing.
enum class AxisAction : std::int8_t {
    none = -1, steer = 0, shift_down, shift_up, accel, brake, side_brake, reverse_gear,
};

// Actions of a button key; -1 none. Values above 17 may come from a save and do nothing.
enum class ButtonAction : std::int8_t {
    none = -1, lsteer = 0, rsteer, shift_down, shift_up, accel, brake, side_brake, reverse_gear, special,
    play_view, back_view, front_view, rear_view, left_view, right_view, licence_best_line, ghost, pause,
};

extern const std::array<std::string_view, 7> kAxisActions;
extern const std::array<std::string_view, 18> kButtonActions;

extern const std::array<std::string_view, 12> kPadAxes;
extern const std::array<std::string_view, 3> kWheelAxes;
extern const std::array<std::string_view, 16> kPadButtons;
extern const std::array<std::string_view, 6> kCougarButtons;
extern const std::array<std::string_view, 16> kJaguarButtons;
extern const std::array<std::string_view, 18> kCheetahButtons;
extern const std::array<std::string_view, 3> kCheetahFeedback;
extern const std::array<std::string_view, 1> kOn;

inline constexpr std::size_t kPortBlockSize = 96;
inline constexpr std::size_t kPortTextSize = kPortBlockSize * 2;
// Where each device's part of the block starts, in Device order.
inline constexpr std::array<std::size_t, kDeviceCount> kDeviceBlockOffsets{0, 32, 44, 68};

// One controller type's setup. Operations keep the vectors at the device's key counts.
struct DeviceConfig {
    std::uint8_t preset = 1;          // 0 custom, else the preset last applied
    std::vector<std::int8_t> axes;    // AxisAction of each axis key
    std::vector<std::int8_t> buttons; // ButtonAction of each button key
    std::vector<std::uint8_t> feedback;

    bool operator==(const DeviceConfig&) const = default;
};

struct PortConfig {
    std::array<DeviceConfig, kDeviceCount> devices;

    // The four default setups.
    PortConfig();

    DeviceConfig& operator[](Device d) { return devices[static_cast<std::size_t>(d) % kDeviceCount]; }
    const DeviceConfig& operator[](Device d) const { return devices[static_cast<std::size_t>(d) % kDeviceCount]; }

    void read(std::span<const std::uint8_t, kPortBlockSize> block);
    void write(std::span<std::uint8_t, kPortBlockSize> block) const;
    std::array<std::uint8_t, kPortBlockSize> block() const;

    bool operator==(const PortConfig&) const = default;
};

std::string_view axis_action_name(AxisAction action);
std::string_view button_action_name(ButtonAction action);
AxisAction axis_action(std::string_view name);
ButtonAction button_action(std::string_view name);
// The Device of a controller name ("DUALSHOCK 2", "COUGAR", ...); -1 for any other text.
int device_index(std::string_view name);

std::span<const std::string_view> axis_names(Device device);
std::span<const std::string_view> button_names(Device device);
std::span<const std::string_view> feedback_names(Device device);

// Rebuilds the key assignments of the preset (0 counts as 1); feedback stays.
void set_preset(DeviceConfig& config, Device device, int preset);
DeviceConfig default_config(Device device);
// The keys differ from the defaults of preset 1.
bool keys_changed(const DeviceConfig& config, Device device);

std::string port_text(const PortConfig& port);
// The defaults unless the text is exactly 192 lowercase hex digits.
PortConfig port_from_text(std::string_view text);

// "VIBRATION" (the pad's "ON") and "WHEEL FEEDBACK" (any wheel's "ON").
bool get_option(const PortConfig& port, std::string_view name);
void set_option(PortConfig& port, std::string_view name, bool on);

int get_feedback(const DeviceConfig& config, Device device, std::string_view name);
void set_feedback(DeviceConfig& config, Device device, std::string_view name, int value);

AxisAction get_axis(const DeviceConfig& config, Device device, std::string_view key);
ButtonAction get_button(const DeviceConfig& config, Device device, std::string_view key);
// Assigning makes the setup custom (preset 0); an unknown key changes nothing.
void set_axis(DeviceConfig& config, Device device, std::string_view key, AxisAction action);
void set_button(DeviceConfig& config, Device device, std::string_view key, ButtonAction action);

std::vector<std::string> keys_with(const DeviceConfig& config, Device device, AxisAction action);
std::vector<std::string> keys_with(const DeviceConfig& config, Device device, ButtonAction action);

// Index of a name in a table; -1 when absent.
int name_index(std::span<const std::string_view> names, std::string_view name);

} // namespace kelv::input
