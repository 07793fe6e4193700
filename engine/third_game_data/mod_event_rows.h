#pragma once

// A mod event definition becomes rows of the car database: one tuned variant a tune (table
// car_variant, built by the database's variant builder), one regulation when it lists allowed
// cars (a zeroed copy of the first regulation record: 0 its id, 8 + 8k the car ids), and one
// event record a race on a copy of a template event of the disc, then a registered ModEvent.
//
// Labels: series "X" + the lower-cased "<mod>_<label>" (or "<label>") with every byte but ASCII
// letters and digits made '_', at most 40 bytes (past that its first 31, '_' and the low 32
// bits of fnv1a64 of the whole, 8 lower-case hex digits); races "<series>_%04d" from 0501 in a
// championship, else from 0001; championship "<series>_0500"; regulation "<series>_reg";
// variant "<series>_<tune name lower-cased>" with every byte but letters, digits and '_' made
// '_'. All but the series are added to the id names.
//
// Event record written on the template's bytes (little-endian, at least 504 bytes):
//   0 u64 event id            8 u64 regulation id ("-" without one)   16 32 x u64 lineup ids ("-" past it)
//   272 32 x i32 paints (-1)  400 u64 course id   408 u8 start (from a source event)   409 u8 laps 1..99
//   411 u8 licence 0..6       412..435 skill block (from the skill event)
//   437 u8 opponents (race cars, else the lineup up to 5; 1..31) + 1   445..451 tyre-wear block
//   466 u8 9 on a course of kind 2, else 0   468 6 x u16 prizes and 482 u16 championship bonus
//   in hundreds ((amount + 50) / 100, at most 65535)   484, 485 u8 0   498 u16 start (source)
//   500 u8 class 0..3   501 u8 aspiration 0..2   502 u8 drivetrain 0..5
//
// Errors (false, with `error` set; records already put stay, no ModEvent is registered):
// "no races", "more than 10 races", "this disc has no VX Mode race to build it on", "race <n>:
// no course '<c>' on this disc", "race <n>: no opponents", "none of its allowed cars is on this
// disc", "this disc has no regulations to build one on". WARN lines "Mod event <label>: ..." for
// tunes ("tune <t>: no car '<c>' here, left out", "tune <t>: no part '<p>' for <c>, left out",
// "tune <t>: no car variants can be built here, left out"), lineup entries ("<context>: no car
// '<c>' here, left out"), prize cars ("no prize car '<c>' here, left out", "single races of
// more than one race give one prize car, the first"), "<n> allowed cars, only the first <m>
// fit" and "race <n>: this disc has no rolling/standing start to copy"; INFO "Mod event '<title>'
// (<series>): <n> race(s)[ as a championship], built on <template>". A FormatError of the
// database's decode (run when a tune was added) or of the variant builder passes through.
// The event records take effect on the caller's decode.
//
// Threads: add_mod_event changes the database on the caller's thread; the others only read it.

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_event_def.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv::data {

inline constexpr std::size_t kModEventLabelLength = 40;
inline constexpr std::size_t kEventOpponentSlots = 32;

bool add_mod_event(CarDatabase& database, const ModEventDef& def, std::string* error = nullptr,
                   const VariantRecordBuilder& variants = {});

std::string mod_event_series(std::string_view mod, std::string_view label);
// The car's stock parts with the tune's shop items fitted (a front tyre brings its rear tyre);
// nothing without the car. Names that fit nothing go to `missing`.
std::optional<Parts> mod_event_tune_parts(const CarDatabase& database, const ModEventTune& tune,
                                          std::vector<std::string>* missing = nullptr);
// "A" + "ENHP"[skill] + "AD" (dirt) or "ST" + "0001" when the database has that event, else empty.
std::string mod_event_skill_event(const CarDatabase& database, std::int32_t skill, bool dirt);

} // namespace torv::data
