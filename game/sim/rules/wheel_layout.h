#pragma once

// A car's wheel and axle map: 67 bytes packed from a row of the program's wheel layout table
// (byte 1 is the number of wheels), copied whole, byte for byte.

#include <array>
#include <cstdint>
#include <type_traits>

namespace kelv::sim::rules {

struct WheelLayout {
    std::array<std::uint8_t, 67> bytes{};
    constexpr std::uint8_t wheels() const { return bytes[1]; }
    friend bool operator==(const WheelLayout&, const WheelLayout&) = default;
};

static_assert(sizeof(WheelLayout) == 67 && std::is_trivially_copyable_v<WheelLayout>);

// The four-wheel layout used when the program holds no wheel layout table.
constexpr WheelLayout default_wheel_layout() {
    WheelLayout l;
    l.bytes[1] = 4;
    for (int b : {2, 3, 4, 7, 8, 12}) l.bytes[b] = 2;
    for (int b : {16, 21, 22, 28, 30, 59}) l.bytes[b] = 1;
    l.bytes[61] = 3;
    l.bytes[62] = 2;
    return l;
}

} // namespace kelv::sim::rules

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

// Program address of row `index` of the full edition's wheel layout table.
constexpr std::uint32_t wheel_layout_row(std::uint8_t index) { return 0x620478u + 84u * index; }

// Row `index` of the full edition's wheel layout table (84-byte rows at 0x620478), packed;
// the default layout for any other program. Never fails.
WheelLayout wheel_layout(const Program& program, std::uint8_t index);

} // namespace kelv::sim::rules
