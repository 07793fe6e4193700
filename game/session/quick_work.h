#pragma once

// The race sequence's quick work: the values that the race's quick menu keeps between the
// races of one sequence, read by key.
//
// Threads: main thread, with its game state.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv::menu {

class GameState;

// One car of the quick menu's grid.
struct QuickRow {
    std::string name; // the entry's name or car label
    std::int32_t paint = 0;
    std::int32_t standing = -1; // -1: none
    std::int32_t tire = 0;      // the chosen tyre
    std::int32_t value = 0;
    std::int32_t time = 359'999'999; // ms; 359999999: no time
};

class QuickWork {
public:
    // The value under a key; "BestTime" answers 359999999 (no time) until a race set it,
    // other absent keys 0.
    std::int32_t get(const std::string& key) const;
    // Creates the key when absent.
    void set(const std::string& key, std::int32_t value) { values[key] = value; }
    // The command word once, then "COMMAND_NOTHING" until another is given.
    std::string take_command();

    std::map<std::string, std::int32_t, std::less<>> values;
    std::vector<QuickRow> rows;
    std::string course;
    std::string event;
    std::string entry_car;
    std::string command = "COMMAND_NOTHING";
};

// The game state's quick work; null when no sequence made one.
std::shared_ptr<QuickWork> quick_work(const GameState& game);

} // namespace kelv::menu
