#pragma once

// The Forelap edition's switch colours: twelve RGBA colours (floats 0..1) of the switch
// actor's "base" and "text" parts by state and of its "ring", from the edition's program.
//
// Threads: any thread.

#include <array>
#include <optional>

namespace kelv::menu {

struct RuntimeConfig;

using SwitchColor = std::array<float, 4>;
using SwitchColors = std::array<SwitchColor, 12>;

// None when the program image holds no such table.
std::optional<SwitchColors> forelap_switch_colors(const RuntimeConfig& config);

} // namespace kelv::menu
