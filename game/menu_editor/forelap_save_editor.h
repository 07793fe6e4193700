#pragma once

// The save editor of the shorter edition: the player's initials and the 48 licence tests of
// a save, edited in a copy of the game (`state`) that the caller saves. A private Runtime
// (built like the full editor's: no player's folder, nothing saved) runs the "forelap"
// project; a medal that needs a run books it through the project's licence object
// ("recordResult"), into which the units are loaded for the booking and out of which they
// come back.
//
// Tests are left out when the licence block is not 35,328 bytes, when "forelap::getLicenseID"
// maps no unit or when the test's "RACE" row is shorter than 124 bytes. Script errors pass
// out of the operation; "forelap::getLicenseID" and a booking's "recordResult" run on the
// machine's step count as it stands.
//
// Threads: one thread at a time.

#include "game/menu/runtime.h"
#include "game/session/game_state.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::menu {

class ForelapSaveEditor {
public:
    struct Test {
        std::string label;
        std::string name;
        std::int32_t unit_index = -1;
        // 0 none, 1 bronze, 2 silver, 3 gold.
        std::int32_t medal = 0;
        std::uint32_t best_time = kNoTime;
        // By medal; index 0 always 0.
        std::array<std::uint32_t, 4> medal_times{};
    };

    ForelapSaveEditor(ReadFile reader, RuntimeConfig config);
    ~ForelapSaveEditor();
    ForelapSaveEditor(const ForelapSaveEditor&) = delete;
    ForelapSaveEditor& operator=(const ForelapSaveEditor&) = delete;

    // Boots once, then copies the game and reads the tests.
    void start(const GameState& game);
    bool started() const { return started_; }
    void read_tests();
    // The 736-byte unit of that index in `state`; null outside 0 to 47 or a short block.
    std::uint8_t* unit(std::int32_t index);
    void set_name(const std::string& name);
    void set_medal(std::size_t index, std::int32_t medal);

    Runtime& runtime() { return *runtime_; }

private:
    std::unique_ptr<Runtime> runtime_;

public:
    GameState state;

private:
    bool started_ = false;

public:
    std::vector<Test> tests;
};

} // namespace kelv::menu
