#include "game/sim/rules/wheel_layout.h"

#include "game/sim/program.h"

namespace kelv::sim::rules {

WheelLayout wheel_layout(const Program& program, std::uint8_t index) {
    if (!program.full_game) return default_wheel_layout();
    const std::uint32_t row = wheel_layout_row(index);
    auto at = [&](std::uint32_t k) { return program.b(row + k); };
    WheelLayout l;
    // (first row byte, first layout byte, length): the row's runs as the layout packs them.
    static constexpr struct {
        std::uint32_t from, to, size;
    } kRuns[] = {{0, 0, 1}, {1, 1, 2}, {4, 3, 16}, {20, 19, 16}, {44, 35, 8}, {60, 43, 16}, {36, 59, 8}};
    for (const auto& r : kRuns)
        for (std::uint32_t k = 0; k < r.size; ++k) l.bytes[r.to + k] = at(r.from + k);
    return l;
}

} // namespace kelv::sim::rules
