#pragma once

// The HUD's dial faces from the game program's tables, the needle and bar arithmetic, the
// two time formats of the race displays, the console's half-intensity colours and the tyre
// colour scale.
//
// Face tables: little-endian rows, rev rows of 16 bytes (u32 up_to, f32 scale_max, f32
// scale_min, u32 name address), speed rows of 12 (u32 up_to, f32 scale_max, u32 name
// address). An up_to of 0x7FFFFFFF marks the last row and reads as 1.0e30. A name is a
// NUL-ended run of at most 32 ASCII letters, digits and underscores (longer names are cut).
// At most 16 faces; a row cut by the image's end, a 17th row, an empty or foreign name, a
// scale_max above 1,000,000 or not above scale_min (or a speed name without "speed_") empty
// the whole list. Nothing is thrown or logged.
//
// Threads: pure functions; any thread.

#include "game/program/program_view.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {

inline constexpr std::size_t kMaxDialFaces = 16;
inline constexpr std::size_t kMaxFaceName = 32;
inline constexpr std::uint32_t kLastFaceMark = 0x7FFFFFFF;

// Table addresses: US v1.01 / EU v1.00, then JP v1.05.
inline constexpr std::uint32_t kSpeedFacesMph[2] = {0x6A3C50, 0x69A108};
inline constexpr std::uint32_t kSpeedFacesKmh[2] = {0x6A3C88, 0x69A140};
inline constexpr std::uint32_t kRevFaces[2] = {0x6A3D38, 0x69A1F0};

struct DialFace {
    float up_to = 0;     // the largest dial maximum this face serves
    float scale_min = 0; // value at the needle's start angle
    float scale_max = 0; // value at its end angle
    std::string picture; // "rev_" and the table's name, or the "speed_" name
    bool operator==(const DialFace&) const = default;
};

std::vector<DialFace> read_rev_faces(const ProgramView& program);
std::vector<DialFace> read_speed_faces(const ProgramView& program, bool mph);
std::vector<DialFace> read_rev_faces(std::span<const std::uint8_t> image, std::uint32_t base);
std::vector<DialFace> read_speed_faces(std::span<const std::uint8_t> image, std::uint32_t base, bool mph);

// The first face serving `maximum`, else the last; null for no faces.
const DialFace* pick_face(const std::vector<DialFace>& faces, float maximum);
// floor((limit + 900) / 1000) x 1000.
float rev_dial_maximum(float rev_limit);
// Degrees; may pass the end mark by 2 degrees, never the start; 90 added.
float needle_angle(float value, float lo, float hi, float angle_lo, float angle_hi);
// 0 to 1 in 40 steps, full at rpm = maximum / 0.7.
float rev_bar_fraction(float rpm, float maximum);

// "%d:%02d'%02d.%03d"; from 360,000,000 ms (and for negative times) 7F 3A 7F 7F 27 7F 7F 2E
// 7F 7F 7F.
std::string format_total_time(std::int64_t ms);

// A console colour (0x80 full intensity, red in the low byte) as a display colour, its alpha
// multiplied by `alpha` (NaN counts as 0).
std::uint32_t gs_color(std::uint32_t console_rgba, float alpha);
// A tyre's level -128..127 from black through blue and green to red; alpha byte 0.
std::uint32_t tire_color(int value);

} // namespace kelv::race
