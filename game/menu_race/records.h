#pragma once

// The career record objects of the game object: the calendar ("calendar", class "MCalendar"),
// the race record ("race_record"), the licence, course and machine-test rankings
// ("license_record", "course_record", "machine_record"), the presents ("present"), the
// used-car stock ("used_car") and the two favourites lists ("favorite_car",
// "favorite_course"); and the Forelap edition's licence object.
//
// Every native reads and writes the Runtime's game state at each call and keeps nothing of
// its own. Arguments of a wrong kind, missing or extra ones take the defaults (a number 0, a
// text the empty text); no native raises a script error. The ranking blocks come from saves:
// their lengths are checked at every access, and a unit that does not fit in its block
// answers nil (for the record objects) or its empty answer (0, the empty text or nil).
// Labels built for licence tests hold at most 15 characters and pass codes at most 32 bytes.
//
// Entry dates come from the services' clock (`CarServices::today`).
//
// Threads: the Runtime's thread (the save editor's Runtimes run on their owner's thread).

#include "game/menu_cars/day_time.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class Database;
class GameState;
class Object;
class Runtime;
struct RuntimeConfig;

// The layouts of the ranking units: ten ranked entries each, best first.
inline constexpr std::size_t kRankEntries = 10;
inline constexpr std::size_t kLicenseUnitSize = 504;
inline constexpr std::size_t kLicenseEntrySize = 44;
inline constexpr std::size_t kLicenseUnits = 125;
inline constexpr std::size_t kCourseUnitSize = 568;
inline constexpr std::size_t kCourseEntrySize = 48;
inline constexpr std::size_t kCourseEntries = 8;   // the entries' place in a course unit
inline constexpr std::size_t kBestScore = 560;     // a course unit's best-score byte
inline constexpr std::size_t kPassCodeBytes = 32;

// Adds the record members to the game object and, into `module` (when given), the class
// "MCalendar" whose call answers the game object's calendar. Without the Runtime's services
// nothing is added.
void install_records(Runtime& runtime, Object& game, const std::shared_ptr<script::Module>& module);
// Adds "license" unless the object has that member already.
void install_forelap_license(Object& game, const RuntimeConfig& config);

// Each of the 16 tests of the licence prefix names a race whose unit holds a result of at
// most 11 ("bronze"), whatever its type. The database must be loaded.
bool license_all_bronze(Database& database, const GameState& game, std::string_view prefix);
// Licence 0 needs none; 1 to 5 need their licence all bronze; above 5 never.
bool event_avex_allowed(Database& database, const GameState& game, std::uint8_t license);
// Sets every licence test that names a race to type "license" with result and present
// result "gold", keeping the spot result and the best score. Nothing without services.
void hold_every_license(Runtime& runtime);

// Ranks a score into the course unit at `place` of the block (time order, or larger first
// with `larger_first`, the score then a float's bits): true when ranked. The entry gets the
// date, the car's code and the pass code's bytes. A unit outside the block ranks nothing.
bool ranking_insert(Database& database, std::span<std::uint8_t> block, std::size_t place, bool larger_first,
                    std::uint32_t score, std::string_view car, std::string_view pass_code, const CalendarDate& date);
// The course's unit index in the course record block (created in code order with `create`);
// -1 for a label that is no course, a short or full block.
std::int32_t course_record_unit(Database& database, GameState& game, std::string_view course, bool create);

} // namespace kelv::menu
