#include "game/menu_cars/program_random.h"

#include "engine/base/game_random.h"

#include <bit>

namespace kelv::menu {

float ProgramRandom::next01() {
    const std::uint32_t x = torv::GameRandom::next(state);
    if (x == 0) return 0.0f;
    // The halves of x are equal, so its leading one lies in the upper half: n <= 15.
    const int n = std::countl_zero(x);
    const std::uint32_t mantissa = (x << (n + 2)) >> 9;
    return std::bit_cast<float>((static_cast<std::uint32_t>(126 - n) << 23) | mantissa);
}

} // namespace kelv::menu
