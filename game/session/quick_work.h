#pragma once

// The quick-menu record: the values that a running race and its quick menu hand to each
// other (the race screen fills it, the quick menu's scripts read and write it through
// "MQuickWork", the race start prepares it and the result booking writes the outcome). One
// record lives in the game state; the race start replaces it before each race.
//
// The time 359999999 ms means "no time" in every value and row.
//
// Threads: main thread, with its game state; the command names are built once behind a
// thread-safe first-use guard.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

class GameState;
struct RaceRequest;

// One car of the quick menu (grid or results), in display order.
struct QuickRow {
    std::string name;  // the car's database label; empty: no car
    std::int32_t paint = 0;
    // The power to show, -1 for the database's; in a championship the points so far.
    std::int32_t standing = -1;
    // The weight to show, -1 for the database's; in a championship the last race's points.
    std::int32_t value = -1;
    std::int32_t tire = 0;
    std::int32_t time = 359'999'999; // ms
};

// A named value of the record with its default.
struct QuickValue {
    const char* name;
    std::int32_t initial;
};

class QuickWork {
public:
    // "COMMAND_NOTHING", no rows, empty labels and the 41 values at their defaults.
    QuickWork();

    // The value of a name; 0 for a name that is not held.
    std::int32_t get(std::string_view key) const;
    // Creates the name when absent.
    void set(const std::string& key, std::int32_t value) { values[key] = value; }
    // The command, which goes back to "COMMAND_NOTHING".
    std::string take_command();

    // The 23 command names; a command's number is its place ("COMMAND_NOTHING" 0,
    // "COMMAND_OPTION" 22).
    static const std::vector<std::string>& command_names();
    // The 41 values of a new record in their fixed order.
    static std::span<const QuickValue> defaults();

    std::string command = "COMMAND_NOTHING";
    std::vector<QuickRow> rows;
    std::string event;  // the race label the quick menu shows ("raceLabel")
    std::string course; // the race's course label ("courseLabel")
    std::map<std::string, std::int32_t, std::less<>> values;
    std::string entry_car; // the player's car label; empty until set
};

// The quick tune's starting values on a course of a road kind (-1: unknown) for the request's
// tyre, gearbox and aids: dry unless the kind is 2 or 3, tyre kind 12 on kind 3, levels 0,
// not yet tuned.
void start_quick_tune(QuickWork& work, std::int32_t road_kind, const RaceRequest& request);

// The game state's record; a default one is made and stored when the state holds none.
std::shared_ptr<QuickWork> quick_work(GameState& game);

} // namespace kelv::menu
