#pragma once

// A car's wheel and axle map: 67 bytes packed from a row of the program's wheel layout table
// (byte 1 is the number of wheels), copied whole, byte for byte, and read through one
// accessor per field. Per-axle and per-wheel accessors take the entry's low two bits, so any
// index stays inside the layout; the values are the row's bytes, unchecked (any byte of a
// program or a snapshot). Loops over wheels run to `wheel_count()`, which is never above 4.

#include <array>
#include <cstdint>
#include <type_traits>

namespace kelv::sim::rules {

struct WheelLayout {
    std::array<std::uint8_t, 67> bytes{};

    constexpr std::uint8_t kind() const { return bytes[0]; } // 1: a leaning two-wheeler
    constexpr std::uint8_t wheels() const { return bytes[1]; }
    constexpr std::uint8_t axles() const { return bytes[2]; }
    constexpr std::uint8_t axle_share(int axle) const { return bytes[3 + (axle & 3)]; }
    constexpr std::uint8_t axle_wheels(int axle) const { return bytes[7 + (axle & 3)]; }
    constexpr std::uint8_t axle_first(int axle) const { return bytes[11 + (axle & 3)]; }
    constexpr std::uint8_t axle_end(int axle) const { return bytes[15 + (axle & 3)]; }
    // The end (0 front, 1 rear: the lowest bit) whose tyre and suspension the wheel takes.
    constexpr std::uint8_t wheel_axle(int wheel) const { return bytes[19 + (wheel & 3)]; }
    // 1 the positive lateral side, 0 the negative one, anything else the centre line.
    constexpr std::uint8_t wheel_side(int wheel) const { return bytes[27 + (wheel & 3)]; }
    constexpr std::uint8_t wheel_lever(int wheel) const { return bytes[35 + (wheel & 3)]; }
    // Positive ahead of the centre of gravity (front, steered), negative behind it.
    constexpr std::int8_t wheel_end_mark(int wheel) const { return static_cast<std::int8_t>(bytes[43 + (wheel & 3)]); }
    // 2: the wheel takes camber thrust.
    constexpr std::uint8_t wheel_camber_mode(int wheel) const { return bytes[51 + (wheel & 3)]; }
    // The other wheel of its axle; 127 for none.
    constexpr std::uint8_t wheel_partner(int wheel) const { return bytes[59 + (wheel & 3)]; }
    // The row keeps eight partner bytes: entry `index` modulo 8, for indices that name any wheel.
    constexpr std::uint8_t partner_entry(int index) const { return bytes[59 + (index & 7)]; }

    constexpr int wheel_count() const { return bytes[1] < 4 ? bytes[1] : 4; }
    // The end of wheel i: its axle byte's lowest bit for a counted wheel, the front otherwise.
    constexpr int end_of(int wheel) const { return wheel >= 0 && wheel < wheel_count() ? wheel_axle(wheel) & 1 : 0; }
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

// Unpacks one 84-byte row: bytes 3, 52 to 59 and 76 to 83 are not used.
WheelLayout wheel_layout(const unsigned char* row);

// Program address of row `index` of the full edition's wheel layout table.
constexpr std::uint32_t wheel_layout_row(std::uint8_t index) { return 0x620478u + 84u * index; }

// Row `index` of the full edition's wheel layout table (84-byte rows at 0x620478), packed;
// the default layout for any other program. Never fails.
WheelLayout wheel_layout(const Program& program, std::uint8_t index);

} // namespace kelv::sim::rules
