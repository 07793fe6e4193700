/*
 * Packs an 84-byte table row into the 67-byte WheelLayout by copying seven runs of bytes, with the
 * row fetched byte by byte through Program or replaced by the default layout.
 */
#include "game/sim/record/wheel_layout.h"

#include "game/program/program.h"

#include <array>

namespace kelv::sim::rules {

WheelLayout wheel_layout(const unsigned char* row) {
    WheelLayout l;
    // (first row byte, first layout byte, length): the row's runs as the layout packs them.
    static constexpr struct {
        // Together the runs fill layout bytes 0 to 66 without gap or overlap; row bytes 36 to 43
        // land last, at 59.
        std::uint32_t from, to, size;
    } kRuns[] = {{0, 0, 1}, {1, 1, 2}, {4, 3, 16}, {20, 19, 16}, {44, 35, 8}, {60, 43, 16}, {36, 59, 8}};
    for (const auto& r : kRuns)
        for (std::uint32_t k = 0; k < r.size; ++k) l.bytes[r.to + k] = row[r.from + k];
    return l;
}

WheelLayout wheel_layout(const Program& program, std::uint8_t index) {
    if (!program.full_game) return default_wheel_layout();
    const std::uint32_t at = wheel_layout_row(index);
    std::array<unsigned char, 84> row{};
    for (std::uint32_t k = 0; k < row.size(); ++k) row[k] = program.b(at + k);
    return wheel_layout(row.data());
}

} // namespace kelv::sim::rules
