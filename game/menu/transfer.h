#pragma once

// The transfer of an earlier game's credits or licences: the choice that the card natives
// leave for the application to ask the player (taken and answered through game_natives.h).
//
// Threads: the Runtime's thread.

#include "game/save/earlier_game.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelv::menu {

// The transfer a probe serves.
enum class Probe : std::uint8_t { credits = 0, licenses = 1 };

// What a transfer probe asks the player to choose.
struct TransferChoice {
    Probe probe = Probe::credits;
    bool third_games = false;   // saves of the third game and of the sibling product offered
    bool forelap_games = false; // Forelap saves offered
    std::string region;
    std::vector<save::EarlierGame> games;
    std::string searched_folder; // where the sibling product's saves were looked for; empty: nowhere
};

// One per game natives, made on first use.
struct TransferState {
    bool enabled = false;
    std::array<std::optional<save::EarlierGame>, 2> chosen;
    std::array<bool, 2> done{};
    bool declined = false;
    std::optional<TransferChoice> pending;
    bool awaiting = false;
    Probe asking = Probe::credits;
    std::map<std::string, std::string> disc_questions;
};

} // namespace kelv::menu
