#pragma once

// The ai command's reports on the race data of the car database, over an opened database,
// program tables and race events: every race event with its grid and pool sizes, the
// equipment bytes the grid code builds for one car or entrant, and the entrants (ENEMY_CARS
// rows: an opponent's car with its own parts and settings) against the same cars as sold.
// Report lines go to `out`, a refusal that ends a report to `err` as "error: <message>".
//
// Equipment as compared here: part ids at the places 0x20 to 0x108 (steps of 8) and the
// setting bytes 0x110 to 0x177 of the 376 bytes the reports show. The entrant rows leave the
// settings 0x157 ("ascc") and 0x15E-0x15F ("output", 16-bit) out of their counts and print
// them as columns of their own.
//
// Outside values: any database content gives a report; an entry that cannot be built is
// said and, in the list of entrants, skipped. Errors thrown by the database's table loading
// pass through.
//
// Threads: one call per database at a time, as the database allows.

#include <cstdint>
#include <cstdio>
#include <string>

namespace kelv::db {
class SpecDb;
class RaceEvents;
} // namespace kelv::db
namespace kelv::sim {
struct Equipment;
struct Program;
} // namespace kelv::sim

namespace kelvtool {

inline constexpr std::uint32_t kFirstPartPlace = 0x20;
inline constexpr std::uint32_t kLastPartPlace = 0x108;
inline constexpr std::uint32_t kFirstSetting = 0x110;
inline constexpr std::uint32_t kLastSetting = 0x177;
inline constexpr std::uint32_t kAsccSetting = 0x157;
inline constexpr std::uint32_t kOutputSetting = 0x15E;
// Bytes of equipment the reports show.
inline constexpr std::size_t kShownEquipment = 376;
// Powers at most this far apart (PS) count as the same.
inline constexpr float kSamePower = 0.5f;

// "none" for -1; else the label of its row in the table of its part kind (the upper 32 bits),
// or the whole id in decimal when that table or row has none.
std::string part_name(kelv::db::SpecDb& db, std::int64_t id);
// The part places 0x20 to 0x108 whose ids differ.
int parts_differing(const kelv::sim::Equipment& a, const kelv::sim::Equipment& b);
// The setting bytes 0x110 to 0x177 that differ, without 0x157, 0x15E and 0x15F.
int settings_differing(const kelv::sim::Equipment& a, const kelv::sim::Equipment& b);
// Further apart than kSamePower; NaN powers differ from everything.
bool powers_differ(float a, float b);

// One line an event with a RACE label, in label order.
void print_events(const kelv::db::RaceEvents& events, std::FILE* out);
// The label as a car, or as the entrant when ENEMY_CARS names it: its equipment bytes, 16 a
// line. False, with "%s: the car cannot be built" on `err`, when it cannot be built.
bool print_equipment(kelv::db::SpecDb& db, const kelv::sim::Program& program, const kelv::db::RaceEvents& events,
                     const std::string& label, std::FILE* out, std::FILE* err);
// One entrant's parts and settings that differ from the car as sold, and both cars' power and
// weight. 1 for a label without an ENEMY_CARS row or a car that cannot be built, else 0.
int print_entrant(kelv::db::SpecDb& db, const kelv::sim::Program& program, const kelv::db::RaceEvents& events,
                  const std::string& label, std::FILE* out, std::FILE* err);
// Every entrant in label order with its counts of differences and its figures, then the sums.
// 1 when the database has no ENEMY_CARS labels, else 0.
int print_entrants(kelv::db::SpecDb& db, const kelv::sim::Program& program, const kelv::db::RaceEvents& events,
                   std::FILE* out, std::FILE* err);

} // namespace kelvtool
