#pragma once

// The booking of a finished race into the player's game: prizes and place counters, the
// race record unit word, the championship table, the licence, course and machine-test
// rankings, the distances, the B-Vex driver's book, the garage car and the calendar day; and
// the outcome in the quick-menu record (rows, place, prize, grand prize, series rank).
//
// Results come from the race screen or the progress player and are not trusted: places,
// car indexes and classes are clamped or checked, float-to-integer conversions saturate, a
// race without a unit word books into a scratch word, and the championship entrants grow
// only to car indexes below the number of finishers. Script objects the booking calls
// ("game"'s `license_record`, `course_record`, `license`) are skipped when missing; errors
// raised by the scripts they run reach the caller.
//
// Notes through the Runtime (its only log lines): "B-vex: the run did not start from the
// saved book, the book kept" and "B-vex: a doubled change below zero, the book kept".
//
// Threads: the Runtime's thread.

#include <cstdint>

namespace kelv::menu {

class Runtime;
struct RaceResult;

// The common update of a race record unit word (type in bits 0 to 3, result 4 to 7, present
// result 8 to 11): a word of type 0 takes the type and the result as both results in its low
// 12 bits; a word of the given type (at most 3) takes the present result and the better
// (lower) result; any other word is returned unchanged. Only the low 4 bits of type and
// result count.
std::uint32_t unit_result(std::uint32_t word, std::uint32_t type, std::uint32_t result);

// Books the result; the prize money added to the total (0 without game natives, for licence
// tests and other drives).
std::int64_t book_race_result(Runtime& runtime, const RaceResult& result);

} // namespace kelv::menu
