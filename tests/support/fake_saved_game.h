#pragma once

// A saved game held in memory for the game options: whether it differs from what was read,
// and a write that fails with a set reason, counting its calls. Header-only.

#include "game/app/game_options.h"
#include "game/session/game_state.h"

#include <string>

namespace kelv::test {

class FakeSave : public SavedGame {
public:
    menu::GameState game;
    bool differs = true;
    std::string fail;
    int writes = 0;
    std::string backups;
    menu::GameState& state() override { return game; }
    bool changed() const override { return differs; }
    bool write(const std::string& folder, std::string& error) override {
        ++writes;
        backups = folder;
        error = fail;
        return fail.empty();
    }
};

} // namespace kelv::test
