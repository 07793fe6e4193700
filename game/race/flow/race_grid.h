#pragma once

// Who races and with what, settled from the car and race database before a race is built:
// the licence or mission test's own car, the player's entry car, the event's grid with its
// equipment and paints, the pace and the event's row, the arcade rules, the race tyres and
// the course's own start. Each step writes into the setup or leaves it as it was and logs
// why; none returns a status, none throws.
//
// Log lines (WARN): "Drive: the test's car: %s", "Drive: the player's car: %s", "Drive: the
// event's grid: %s", "Drive: the program: %s", "Drive: the race's tires: %s", "Drive: the
// course's start: %s". INFO: "Drive: the test's car %s as %s (%s, %s)", "Drive: the player's
// car %s as %s", "Drive: opponent %s%s%s (output %d per mille, paint %d)", "Drive: the
// event's row %s (%zu bytes)", "Drive: the race's tires: kinds %d and %d on the player's car
// (%d chosen)".
//
// Threads: the thread that owns the database (the main thread).

#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/race/flow/race_setup.h"
#include "game/session/game_state.h"
#include "game/session/race_request.h"
#include "game/program/program.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelv {


// What the steps read: the database and whether it is the Forelap edition's, whether a disc
// is open and its region, a reader of the disc's files (race files, "crs/" files) and the
// program tables.
struct RaceData {
    db::SpecDb* db = nullptr;
    bool forelap_db = false;
    bool disc = false;
    std::string region = "us";
    db::SpecDb::Read read;
    // Throws when the disc's program cannot be read.
    std::function<sim::Program()> program;

    bool forelap() const { return db && forelap_db; }
};

// The event of the first of db::race_labels(label, region) the database knows; none for an
// empty label.
std::optional<db::RaceEvent> find_event(const db::RaceEvents& events, std::string_view label,
                                        std::string_view region);
bool is_license(std::string_view sequence);

// The licence or mission test's own car for the player, from the event's first pool entry.
void test_car(const RaceData& data, Setup& setup, const menu::RaceRequest& request);
// The menus' entry car (the stored request's car, paint and entry name) as the player's
// equipment, when no garage slot is named and no equipment is set yet.
void player_entry_car(const RaceData& data, Setup& setup, const menu::RaceRequest& stored);
// The event's opponents, their equipment and paints, the pace and the event's row.
void draw_grid(const RaceData& data, Setup& setup, const menu::RaceRequest& request);
// The menus' penalty and tyre-damage options into the event row.
void apply_arcade_options(Setup& setup);
// The course's surface kind and, with `use_start`, its start.
void apply_course_start(const RaceData& data, Setup& setup, bool use_start);
// The race's tyres on every car for a time trial or single race (`asked`, clamped to 0..12)
// and a free run (none chosen); the full edition only. A stock car made here has no paint
// of its own (paint byte 255). The log line gives the tyre asked for, unclamped.
void race_tires(const RaceData& data, Setup& setup, std::int32_t asked);
// A single race on a program other than the full game's: the tyres the program names for the
// request's grip level (`tire_type` "high" or "low") on the player's car (the setup's
// equipment, else the request car's stock equipment). Anything missing changes nothing.
void grip_tires(const RaceData& data, Setup& setup, const menu::RaceRequest& request);

// The start rules a run takes from its event, before its race is built: a Forelap licence
// test's moving starts, the B-Vex book of the menus, the event row's start, the licence data
// (conductor, rules, medal times), a test's start, the arcade rules, laps and the machine
// test. `sequence` is the screen's copy of the menus' sequence; `state` the menus' game
// state (null without menus). Returns the Forelap test value (0 otherwise). Logs WARN
// "Drive: the test's start: %s" and "Drive: the test's event: %s" and goes on; INFO
// "Drive: the test starts on the move: %d km/h, %d m before the line".
std::int32_t settle_start(const RaceData& data, Setup& setup, const std::string& sequence,
                          const menu::GameState* state);

} // namespace kelv
