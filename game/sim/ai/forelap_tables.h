#pragma once

// The Forelap drivers' tables, copied byte for byte from the Forelap program image: the line
// fallback rows and measuring order, the start-line candidates, the grid slots' start lines,
// the driver records by course kind, and the corner bonus. A program that is the full edition
// or that ForelapProgram::locate does not recognise gives `found` 0.

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::ai::forelap {

struct DriverTables {
    std::uint8_t found = 0;
    std::array<std::array<std::uint8_t, 6>, 8> fallbacks{};
    std::array<std::uint8_t, 8> line_order{};  // each byte AND 7
    std::array<std::uint32_t, 3> start_lines{};
    std::array<std::uint32_t, 6> extra_words{};
    std::array<std::array<std::uint8_t, 32>, 3> driver_records{};
    std::uint8_t slip_gain_on = 0;
    std::uint8_t bonus_angle = 0;
    std::uint8_t bonus_speed = 0;
};

inline constexpr std::uint32_t kFallbacksAt = 0x5066F0;
inline constexpr std::uint32_t kLineOrderAt = 0x5066E8;
inline constexpr std::uint32_t kStartLinesAt = 0x506510;
inline constexpr std::uint32_t kExtraWordsAt = 0x504518;
inline constexpr std::uint32_t kDriverRecordsAt = 0x5065B0;
inline constexpr std::uint32_t kSlipGainAt = 0x5066BA;
inline constexpr std::uint32_t kBonusAngleAt = 0x5032E4;
inline constexpr std::uint32_t kBonusSpeedAt = 0x5032E5;

DriverTables driver_tables(const Program& program);

} // namespace kelv::sim::ai::forelap
