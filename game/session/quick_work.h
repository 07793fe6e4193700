#pragma once

// The race sequence's quick work: the values that the race's quick menu keeps between the
// races of one sequence, read by key.
//
// Threads: main thread, with its game state.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kelv::menu {

class GameState;

class QuickWork {
public:
    // The value under a key; "BestTime" answers 359999999 (no time) until a race set it,
    // other absent keys 0.
    std::int32_t get(const std::string& key) const;

    std::map<std::string, std::int32_t, std::less<>> values;
};

// The game state's quick work; null when no sequence made one.
std::shared_ptr<QuickWork> quick_work(const GameState& game);

} // namespace kelv::menu
