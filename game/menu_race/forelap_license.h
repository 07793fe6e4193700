#pragma once

// The Forelap edition's licence record: the native object of class "MForelapLicense" that the
// game object holds as its member "license", with the 48 test records that a save keeps and
// one "MLicenseUnit" object per test. The category and detail names, the blank pass code and
// the pass coder come from the player's program once ForelapProgram::locate accepts it; any
// other program leaves them empty (no names, no coder).
//
// Unit record (736 bytes, little-endian): u32 category at 0, u32 detail (0 not passed, 3
// passed completely) at 4, u32 best points at 8, then ten 72-byte ranking entries from 16,
// best first: 16 name bytes, u32 time at 16 (359,999,999 empty), u64 date at 24 (seconds
// from the Julian-day epoch of the local wall clock read as UTC; 0 none), u32 points at 32
// and 32 pass-code bytes at 36 (a booked code keeps at most 31).
//
// Units come from saves: every value is taken as it is, every text read stops inside its
// field, and a hostile date still gives a bounded text.
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"
#include "game/menu_race/pass_code.h"
#include "game/program/program_tables_forelap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::menu {

struct RuntimeConfig;

inline constexpr std::size_t kForelapLicenseUnits = 48;
inline constexpr std::size_t kForelapLicenseUnitSize = 736;
inline constexpr std::size_t kForelapLicenseBytes = kForelapLicenseUnits * kForelapLicenseUnitSize; // 35,328

// Where the program keeps the names and the blank pass code.
inline constexpr std::uint32_t kForelapCategoryNames = 0x504FD0; // 13 pointers
inline constexpr std::uint32_t kForelapDetailNames = 0x505008;   // 4 pointers
inline constexpr std::uint32_t kForelapBlankPassCode = 0x573200;
// Seconds from the Julian-day epoch to 1970-01-01 0:00 UTC.
inline constexpr std::uint64_t kJulianEpochSeconds = 210'866'760'000;

class LicenseRecord final : public Object {
public:
    LicenseRecord() : Object("MForelapLicense") {}

    std::array<std::array<std::uint8_t, kForelapLicenseUnitSize>, kForelapLicenseUnits> units{};
    std::vector<std::string> categories;
    std::vector<std::string> details;
    std::string blank_pass_code;
    std::optional<PassCoder> coder;
    std::string default_name;
    // The booking time; the system clock when empty.
    std::function<std::time_t()> clock;
    // The unit objects made so far; each holds the record, so the record only watches them.
    std::map<std::size_t, std::weak_ptr<Object>> unit_objects;
};

// The licence record behind the game object's "license" member, or null.
LicenseRecord* license_record_of(const Object& game);
// install_forelap_license recognising the program by other routine records (for tests; an
// empty list accepts every image).
void install_forelap_license(Object& game, const RuntimeConfig& config,
                             std::span<const sim::ForelapProgram::Routine> routines);
// The 48 units one after another (35,328 bytes); empty without a licence record.
std::vector<std::uint8_t> forelap_license_units(const Object& game);
// Copies 48 units from the bytes into the licence record: false, with nothing copied, without a
// record or when the bytes are not exactly 35,328 long. Names, coder and unit objects stay.
bool forelap_license_load(Object& game, std::span<const std::uint8_t> bytes);
// The points of a licence run of the "RACE" row: "gold", "silver" or "bronze" (exactly), else
// 0; a row shorter than 124 bytes gives 0. Products are taken in 64 bits and the result held
// to 32 bits; a time slower than the time its medal's points count down to gives 0.
std::uint32_t forelap_license_points(std::span<const std::uint8_t> row, const std::string& medal, std::uint32_t time);

// The texts that `count` pointers at `table` point to; an empty list when a pointer does not
// lie wholly inside the image, an empty text for a pointer outside it.
std::vector<std::string> program_names(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t table,
                                       std::uint32_t count);
// The zero-terminated text at the address, ending at the image's end at the latest; empty
// outside the image.
std::string program_text(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t address);
// The stored date of a booking at `now` (0 when the local time cannot be had), and its text
// "'yy/mm/dd hh:mm'ss\"" (dashes for 0).
std::uint64_t license_date(std::time_t now);
std::string license_date_text(std::uint64_t date);

} // namespace kelv::menu
