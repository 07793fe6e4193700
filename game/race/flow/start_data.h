#pragma once

// How a course and an event start, and the event's rule block, read from the database's
// rows in the console game's own layouts (little-endian, byte offsets into the row):
//
//   COURSE row: u32 string index 8 (into "UnistrDB"), grid kind 16 (255 reads as 0), form
//   18, flag 19 (> 1), flag 20 (set, grid kind neither 2 nor 3). Each field is read only when
//   the row holds it; a row of 11 bytes or fewer is not found.
//   Event (RACE) row, at least 146 bytes: start distances i16 at 20 (slot 0) and 46-55 (slots
//   1 to 5), start speeds u8 at 66 (slot 0) and 128-132 (slots 1 to 5); the rule block copies
//   bytes from 20 to 145 (see event_rule_block).
//   Drivers' file: the parameter block of section 2: rolling start metres / 10 at 35, km/h 36,
//   gap 37; free-run metres / 10 at 25, km/h / 5 at 26.
//
// Every reader checks the row length first and keeps its defaults for a short row; a drivers'
// file that fails to parse gives the defaults; nothing here throws. Pure; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelv::db {
class SpecDb;
}

namespace kelv::race {

// Who conducts an event: an ordinary race, a licence test, a licence test numbered 5, 10 or
// 15, a mission.
using Conductor = std::uint8_t;
inline constexpr Conductor kConductorRace = 0;
inline constexpr Conductor kConductorLicence = 1;
inline constexpr Conductor kConductorLicenceStep = 2;
inline constexpr Conductor kConductorMission = 3;

inline constexpr std::size_t kRowStartBytes = 146;
inline constexpr std::size_t kRuleBlockBytes = 128;
inline constexpr std::size_t kArcadeRowBytes = 140;
inline constexpr std::size_t kTireRowBytes = 116;
inline constexpr int kStartSlots = 6;
// The drivers' file block the start values come from: section 2's, the first of AiData's.
inline constexpr std::size_t kStartBlock = 0;

struct RowStart {
    std::array<std::int16_t, kStartSlots> distances{};
    std::array<std::uint8_t, kStartSlots> speeds{};

    static RowStart from_row(std::span<const std::uint8_t> row);
    int distance_of(Conductor conductor, int slot) const;
    int speed_of(Conductor conductor, int slot) const;
};

struct CarStart {
    std::int32_t kind = 0; // 0 none, 1 at a distance, 2 rolling (before the line with a speed)
    std::int32_t distance = 0;
    std::int32_t speed = 0;
    std::int32_t side = 0; // 1 the row distance was negative, 2 positive; 0 without a section start
};

struct CourseStart {
    bool found = false;
    std::string code;
    bool rolling = false;
    float rolling_metres = 400;
    float rolling_kmh = 80;
    float rolling_gap = 20;
    float run_metres = 0;
    float run_kmh = 0;
    std::int32_t grid_kind = 0;
    std::int32_t course_form = 0;
    bool flag19 = false;
    bool flag20 = false;
};

// The character at `position` as a hexadecimal digit; -1 for any other or past the end.
int start_code_digit(std::string_view text, std::size_t position);
CourseStart course_start(db::SpecDb& db, const std::string& code);
void apply_drivers_file(CourseStart& start, std::span<const std::uint8_t> bytes);
CarStart car_start(const RowStart& row, Conductor conductor, std::size_t car, std::int32_t section_start);
// The integer part of `start` when 1 <= start <= lap length - 1; else 0.
std::int32_t section_start_metres(float start, float lap_length);
std::array<std::uint8_t, kRuleBlockBytes> event_rule_block(std::span<const std::uint8_t> row);
// Type 1 or 2 sets the arcade bytes of an event row of at least 140 bytes; then the tyre damage.
void arcade_rules(std::span<std::uint8_t> row, int type, int damage);
// Bytes 107-115 of a row of at least 116 bytes become the damage level's (1 or 2; else 0).
void put_tire_damage(std::span<std::uint8_t> row, int damage);
Conductor conductor_for(std::string_view kind, std::string_view code);

} // namespace kelv::race
