#pragma once

#include <cstdint>

namespace torv {

// The kind of device a player holds; a player without a device counts as `keyboard`.
enum class DeviceKind : std::uint8_t { gamepad = 0, wheel = 1, keyboard = 2, joystick = 3 };

} // namespace torv
