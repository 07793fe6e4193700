#pragma once

#include <cstdint>
#include <span>

namespace kelv {

// The window icon, a PNG picture built into the program.
std::span<const std::uint8_t> app_icon_png();

} // namespace kelv
