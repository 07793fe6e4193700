#pragma once

// Which tyres a car wears in a race: the car's part record (the parts that fit it, read from
// the database folder or from a mod car), tyre rows chosen by kind for dirt and snow courses,
// the quick tune and a pit stop's tyre choice; and the race rule block an event gives.
//
// The part record "CARS/%016llX" (the car's 64-bit id in upper-case hexadecimal), little-endian:
//   0        u64 count n
//   8 + 16k  i64 part id of entry k
//   16 + 16k u8  kind of entry k (a tyre's kind for tyre parts); 7 bytes not read
// The file keeps its entries grouped by table number, ascending. Only the entries the file
// holds are taken, whatever the count says: nothing is allocated by the count.
//
// A tyre row keeps its kind at byte 58 (FRONTTIRE) or 56 (REARTIRE). Tyre kinds are 0 to 12;
// a course of kind 2 fits kind 11, one of kind 3 kind 12.
//
// Errors: none of their own; the reader, the database and the spec build may throw.
// Threads: no state; the SpecDb is used by one thread at a time (its own rule).

#include "game/sim/record/equipment.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::db {
class SpecDb;
}

namespace kelv::sim {

struct Program;
struct ParamBlock;
struct Spec;

// A path in the disc's file namespace to the file's bytes, or nothing.
using FileRead = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;

inline constexpr unsigned kFrontTireTable = 25;
inline constexpr unsigned kRearTireTable = 26;
inline constexpr std::uint8_t kNoTireKind = 255;

struct FittingPart {
    std::int64_t part = kNoPart;
    std::uint8_t kind = 0;
    friend bool operator==(const FittingPart&, const FittingPart&) = default;
};

// The entries of a part record; empty for a file under 8 bytes.
std::vector<FittingPart> parse_fitting_parts(std::span<const std::uint8_t> file);
// The car's part record: a mod car's from the database, else `read` of the database folder
// followed by "CARS/%016llX". Empty for car -1, an empty reader or no file.
std::vector<FittingPart> fitting_parts(const FileRead& read, const db::SpecDb& db, std::int64_t car);
// The first entry of the table with that kind; the walk stops after the first entry of a
// higher table. -1 when none.
std::int64_t fitting_part(std::span<const FittingPart> list, unsigned table, std::uint8_t kind);

// The fitted tyre's kind (rear 0: the front tyre): 255 with none fitted, 0 for a short row.
std::uint8_t tire_kind(db::SpecDb& db, const Equipment& equipment, int rear);

// The tyres a pit stop can fit. Slot s of an axle holds kind low + s.
struct PitTires {
    std::uint8_t front_kind = kNoTireKind;
    std::uint8_t rear_kind = kNoTireKind;
    std::uint8_t front_low = 0;
    std::uint8_t rear_low = 0;
    std::uint8_t front_high = 0;
    std::uint8_t rear_high = 0;
    std::array<std::int64_t, 5> front{kNoPart, kNoPart, kNoPart, kNoPart, kNoPart};
    std::array<std::int64_t, 5> rear{kNoPart, kNoPart, kNoPart, kNoPart, kNoPart};

    // -1 unless axle is 0 (front) or 1 (rear) and kind lies in its low..high, at most 4 above low.
    std::int64_t part(int axle, int kind) const;
};

// The kinds on offer come from the program's bytes at 0x620860 + kind (low) and 0x620870 +
// kind (high) of each fitted kind; with no tyre fitted that is kind 255, past the table.
PitTires pit_tires(db::SpecDb& db, const Program& program, const Equipment& equipment,
                   std::span<const FittingPart> list);
// Fits the chosen kinds that are on offer (255 asks for none): bit 1 front fitted, bit 2 rear.
unsigned fit_chosen_tires(Equipment& equipment, PitTires& pit, std::uint8_t front, std::uint8_t rear);

// Builds the car's Spec, rebuilds the block's tyre records of `choice` (1 front, 2 rear,
// else all) from it and gives the Spec when `out` is not null.
void change_tire_records(db::SpecDb& db, const Program& program, const Equipment& equipment, int course_kind,
                         ParamBlock& block, unsigned choice, Spec* out);

// Fits the race's tyres: kind 11 on a course of kind 2, 12 on kind 3, else `kind` on both
// axles (a negative kind: the fitted ones, and then nothing changes unless the course does).
// True when a part was set.
bool fit_race_tires(db::SpecDb& db, const FileRead& read, Equipment& equipment, int course_kind, int kind);
// The same with a kind per axle; false, nothing done, when the wanted kinds are the fitted ones.
// Kinds above 12 (an unsigned compare) fit nothing.
bool fit_race_tires(db::SpecDb& db, const FileRead& read, Equipment& equipment, int course_kind, int front, int rear);

// The quick tune's game values.
struct QuickTune {
    std::int32_t power = 0;
    std::int32_t weight = 0;
    std::int32_t front_tire = 0;
    std::int32_t rear_tire = 0;
    std::int32_t gear_max_speed = 0;
};

struct QuickTuneGears {
    std::uint8_t position = 0;
    std::uint8_t lowest = 0;
    std::uint8_t highest = 0;
    friend bool operator==(const QuickTuneGears&, const QuickTuneGears&) = default;
};

// (gear_slider, GEAR row byte 38, byte 39) for a fitted gearbox whose row has 40 bytes or
// more and a nonzero byte 37; else all 0.
QuickTuneGears quick_tune_gears(db::SpecDb& db, const Equipment& equipment);
// Levels (low byte + 100, wrapping), tyre kinds, the gear slider and gears, byte 357 = 0;
// then the two-kind fit_race_tires, whose answer it returns.
bool apply_quick_tune(db::SpecDb& db, const Program& program, const FileRead& read, Equipment& equipment,
                      const QuickTune& tune, int course_kind);

// The race rule block (26 bytes), from an event record and, on the Forelap edition, the
// lesson rules of event byte 114 (1 to 36):
//   0-3 event bytes 117, 139, 138, 136; 4 lesson byte 0; 6 50; 7 lesson byte 1;
//   8 event byte 66; 9-13 lesson bytes 2-6, a 0 taking event byte 66; 14-15 event u16 at 20;
//   16-23 lesson bytes 8-15; 24-25 lesson u16 at 16.
// All zero for an event under 140 bytes; the full edition fills bytes 0 to 3 and 6 only; a
// Forelap program whose code places are not found bytes 0 to 3 only.
struct RaceRules {
    std::array<std::uint8_t, 26> bytes{};
    friend bool operator==(const RaceRules&, const RaceRules&) = default;
};
RaceRules race_rules(std::span<const std::uint8_t> event, const Program& program);

} // namespace kelv::sim
