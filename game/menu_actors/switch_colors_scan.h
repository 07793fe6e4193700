#pragma once

// How the Forelap edition's switch colours are read from its program: the code from
// 0x2EBC48 to 0x2EC600 calls the routine at 0x1D74B0 once per colour set with the set's
// address in general register 4 and its four floats in floating-point registers 12 to 15;
// the constants that reach them are followed word by word, without running the code.
//
// Threads: plain functions; any thread.

#include "game/menu_actors/switch_colors.h"
#include "game/program/program_tables_forelap.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kelv::menu {

inline constexpr std::uint32_t kSwitchCodeStart = 0x2EBC48;
inline constexpr std::uint32_t kSwitchCodeEnd = 0x2EC600;
inline constexpr std::uint32_t kSwitchColorCall = 0x0C075D2C; // jal 0x1D74B0
inline constexpr std::uint32_t kSwitchColorBase = 0x70C238;

// The twelve sets that the stretch's calls give, for an image whose first byte lies at
// `base`; none when the image does not cover the stretch or a slot's address has no call
// with all five registers known.
std::optional<SwitchColors> colors_made(std::span<const std::uint8_t> image, std::uint32_t base);
// forelap_switch_colors recognising the program by other routine records (for tests; an
// empty list accepts every image).
std::optional<SwitchColors> forelap_switch_colors(const RuntimeConfig& config,
                                                  std::span<const sim::ForelapProgram::Routine> routines);

} // namespace kelv::menu
